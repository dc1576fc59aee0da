// The footer band under the tile rows: the master slider across its full width, and right of
// it the group's speed while it is not 1x and, only while the tiles are locked to one clock, a
// small lock marker. It observes the deck:
// every change of the deck puts the slider back to 0 without seeking.
#pragma once

#include "models/deck_store.h"

#include <QPointer>
#include <QWidget>

class QMenu;

namespace pelorin {

class MainProgressBar;

class PelorinAppFooter : public QWidget, public DeckObserver
{
    Q_OBJECT
public:
    explicit PelorinAppFooter(DeckStore &store, QWidget *parent = nullptr);
    ~PelorinAppFooter() override;

    void rebuild() override;
    MainProgressBar *progressBar() const { return m_progressBar; }
    // The footer's own small menu (a right click): Loop every tile, Lock every tile to one
    // clock, Align by sound. While it exists.
    QMenu *footerMenu() const;
    // Shown while the tiles are locked.
    QWidget *lockMarker() const { return m_lockMarker; }
    // Shows the group's speed while it is not 1x.
    QWidget *speedMarker() const { return m_speedMarker; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void applyProgress(double value);

    DeckStore &m_store;
    MainProgressBar *m_progressBar = nullptr;
    QWidget *m_lockMarker = nullptr;
    QWidget *m_speedMarker = nullptr;
    QPointer<QMenu> m_menu;
};

} // namespace pelorin
