// The tile grid. Geometry is computed here rather than by nested box layouts: the tiles
// are the deck's own widgets, parented straight to the grid and only moved, so a re-layout
// of hundreds of tiles costs one setGeometry per tile and never re-creates or re-inserts
// one. Runs on the UI thread only.
#include "widgets/main_containers/window_grid.h"

#include "rules/tile_commands.h"
#include "widgets/app_frame/pelorin_app_footer.h"
#include "widgets/main_containers/video_player_window.h"
#include "widgets/sub_containers/vlc_player_view.h"

#include <QLabel>
#include <QResizeEvent>

namespace pelorin {

namespace {

// The tile widget behind a deck entry; every tile the program makes is a widget.
QWidget *tileWidget(DeckTile *tile)
{
    return dynamic_cast<QWidget *>(tile);
}

// Splits `total` pixels into `parts` shares that differ by at most one pixel and together
// fill it exactly; returns where share `i` begins (i == parts gives `total`).
int shareStart(int total, int parts, int i)
{
    return int((qint64(total) * i) / parts);
}

} // namespace

WindowGrid::WindowGrid(DeckStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    m_emptyText = new QLabel(QString::fromLatin1(kEmptyText), this);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    connect(&TileCommands::instance(), &TileCommands::focusChanged, this,
            &WindowGrid::placeChildren);
    rebuild();
}

WindowGrid::~WindowGrid()
{
    m_store.unsubscribe(this);
    // The deck owns the tiles: hand them back before Qt deletes this widget's children.
    if (m_store.hasDeck()) {
        for (DeckTile *tile : m_store.read().VideoWidgets()) {
            QWidget *widget = tileWidget(tile);
            if (widget && widget->parentWidget() == this)
                widget->setParent(nullptr);
        }
    }
}

int WindowGrid::calcGridColumn(int n)
{
    for (int c = 0; c <= kMaxColumns; ++c) {
        if (c * c >= n)
            return c;
    }
    return 0;
}

int WindowGrid::layoutColumnCount(int n)
{
    const int c = calcGridColumn(n);
    if (c > 0 || n <= 0)
        return c;
    // Beyond 15 columns the plain rule gives no column at all; keep the near-square shape.
    int columns = kMaxColumns + 1;
    while (qint64(columns) * columns < n)
        ++columns;
    return columns;
}

QList<int> WindowGrid::rowSizes(int n, int columns)
{
    QList<int> rows;
    if (n <= 0 || columns <= 0)
        return rows;
    for (int start = 0; start < n; start += columns)
        rows.append(qMin(columns, n - start));
    return rows;
}

QList<QRect> WindowGrid::tileGeometries(int n, QSize size)
{
    QList<QRect> rects;
    const QList<int> rows = rowSizes(n, layoutColumnCount(n));
    if (rows.isEmpty())
        return rects;
    rects.reserve(n);
    // Every band has the same weight, and every tile the same weight in its band
    // (VideoPlayerWindow::kRowWeight), so both split into equal shares.
    const int width = qMax(0, size.width());
    const int bandsHeight = qMax(0, size.height() - kFooterHeight);
    for (int r = 0; r < rows.size(); ++r) {
        const int top = shareStart(bandsHeight, rows.size(), r);
        const int bottom = shareStart(bandsHeight, rows.size(), r + 1);
        for (int i = 0; i < rows[r]; ++i) {
            const int left = shareStart(width, rows[r], i);
            const int right = shareStart(width, rows[r], i + 1);
            rects.append(QRect(left, top, right - left, bottom - top));
        }
    }
    return rects;
}

void WindowGrid::rebuild()
{
    const VideoDeck &deck = m_store.read(this);
    const bool empty = deck.VideoWidgets().empty();
    m_emptyText->setVisible(empty);
    // The footer (and with it the master slider) exists from the first tile on; the deck
    // only grows, so it is never taken away again.
    if (!empty && !m_footer) {
        m_footer = new PelorinAppFooter(m_store, this);
        m_footer->setObjectName(QStringLiteral("footer"));
    }
    placeChildren();
}

void WindowGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

QWidget *WindowGrid::focusedTile() const
{
    MediaPlayer *focused = TileCommands::instance().focusedPlayer();
    if (!focused || !m_store.hasDeck())
        return nullptr;
    for (DeckTile *tile : m_store.read().VideoWidgets()) {
        auto *window = dynamic_cast<VideoPlayerWindow *>(tile);
        if (window && window->hasPlayerContainer()
            && window->playerContainer()->player() == focused)
            return window;
    }
    return nullptr;
}

void WindowGrid::placeChildren()
{
    const VideoDeck &deck = m_store.read();
    const auto tiles = deck.VideoWidgets();
    if (tiles.empty()) {
        m_emptyText->setGeometry(QRect(QPoint(0, 0), m_emptyText->sizeHint()));
        return;
    }
    QWidget *focused = focusedTile();
    const QList<QRect> rects = tileGeometries(int(tiles.size()), size());
    const QRect whole(0, 0, width(), qMax(0, height() - kFooterHeight));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        QWidget *tile = tileWidget(tiles[i]);
        if (!tile)
            continue;
        // A tile that is already here is only moved: its player keeps playing.
        if (tile->parentWidget() != this)
            tile->setParent(this);
        if (focused && tile != focused) {
            // Behind the focused tile: its place is kept, it shows again on the way back.
            tile->setGeometry(rects[int(i)]);
            if (!tile->isHidden())
                tile->hide();
            continue;
        }
        tile->setGeometry(focused ? whole : rects[int(i)]);
        if (tile->isHidden())
            tile->show();
    }
    if (m_footer) {
        m_footer->setGeometry(0, qMax(0, height() - kFooterHeight), width(), kFooterHeight);
        m_footer->show();
    }
}

} // namespace pelorin
