// The tile grid: the empty-state text while the deck has no tile; rows of tiles and the
// footer band otherwise. Every layout derives afresh from the deck; the grid owns no tile.
#pragma once

#include "models/deck_store.h"

#include <QWidget>

class QLabel;

namespace pelorin {

class WindowGrid : public QWidget, public DeckObserver
{
    Q_OBJECT
public:
    static constexpr const char *kEmptyText = "Selet video files to play...";

    explicit WindowGrid(DeckStore &store, QWidget *parent = nullptr);
    ~WindowGrid() override;

    void rebuild() override;

private:
    DeckStore &m_store;
    QLabel *m_emptyText = nullptr;
};

} // namespace pelorin
