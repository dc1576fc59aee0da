// The drop area: the window body below the title bar, wrapping the tile grid.
#pragma once

#include "models/deck_store.h"

#include <QWidget>

namespace pelorin {

class WindowGrid;

class PelorinDragDropContainer : public QWidget, public DeckObserver
{
    Q_OBJECT
public:
    explicit PelorinDragDropContainer(DeckStore &store, QWidget *parent = nullptr);
    ~PelorinDragDropContainer() override;

    void rebuild() override;
    WindowGrid *grid() const { return m_grid; }

private:
    DeckStore &m_store;
    WindowGrid *m_grid = nullptr;
};

} // namespace pelorin
