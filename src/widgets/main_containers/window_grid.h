// The tile grid: the empty-state text while the deck has no tile; rows of tiles and the
// footer band otherwise. Every layout derives afresh from the deck; the grid owns no tile.
// While a tile is focused it fills the area above the footer and the others wait hidden
// behind it (playing or paused as they were).
#pragma once

#include "models/deck_store.h"

#include <QList>
#include <QRect>
#include <QWidget>

class QLabel;

namespace pelorin {

class PelorinAppFooter;

class WindowGrid : public QWidget, public DeckObserver
{
    Q_OBJECT
public:
    static constexpr const char *kEmptyText = "Selet video files to play...";
    static constexpr int kFooterHeight = 28;
    static constexpr int kMaxColumns = 15;

    explicit WindowGrid(DeckStore &store, QWidget *parent = nullptr);
    ~WindowGrid() override;

    void rebuild() override;

    // The smallest c from 0 to 15 with c * c >= n; 0 when no c up to 15 qualifies (n > 225).
    static int calcGridColumn(int n);
    // The columns the grid actually lays out: calcGridColumn(n), except above 225 tiles,
    // where the grid keeps showing every tile with the smallest c whose square is at least n.
    static int layoutColumnCount(int n);
    // The number of tiles in each row, top to bottom: full rows of `columns` tiles in the
    // deck's order, the last one holding what remains. Empty when n or columns is 0.
    static QList<int> rowSizes(int n, int columns);
    // Where each of n tiles goes in an area of `size`, in deck order: equal-height bands
    // above the footer band, the tiles of a band sharing its width equally.
    static QList<QRect> tileGeometries(int n, QSize size);

    PelorinAppFooter *footer() const { return m_footer; }
    QLabel *emptyText() const { return m_emptyText; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeChildren();
    // The tile whose player is focused, or nullptr.
    QWidget *focusedTile() const;

    DeckStore &m_store;
    QLabel *m_emptyText = nullptr;
    PelorinAppFooter *m_footer = nullptr;
};

} // namespace pelorin
