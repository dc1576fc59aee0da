// The home page: the 35-pixel top bar above the body, a 2-pixel inset around the drop area.
#pragma once

#include <QWidget>

namespace pelorin {

class DeckStore;
class PelorinAppBar;
class WindowControl;

class MyHomePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTopBarHeight = 35;
    static constexpr int kBodyInset = 2;

    MyHomePage(DeckStore &store, WindowControl &windowControl, QWidget *parent = nullptr);

    PelorinAppBar *topBar() const { return m_topBar; }
    QWidget *body() const { return m_body; }

private:
    PelorinAppBar *m_topBar = nullptr;
    QWidget *m_body = nullptr;
};

} // namespace pelorin
