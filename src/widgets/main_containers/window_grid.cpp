// Grid layout.
#include "widgets/main_containers/window_grid.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelorin {

WindowGrid::WindowGrid(DeckStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_emptyText = new QLabel(QString::fromLatin1(kEmptyText), this);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    layout->addWidget(m_emptyText, 0, Qt::AlignLeft | Qt::AlignTop);
    rebuild();
}

WindowGrid::~WindowGrid()
{
    m_store.unsubscribe(this);
    // The deck owns the tiles: hand them back before Qt deletes this widget's children.
    if (m_store.hasDeck()) {
        for (DeckTile *tile : m_store.read().VideoWidgets()) {
            auto *widget = dynamic_cast<QWidget *>(tile);
            if (widget && widget->parentWidget() == this)
                widget->setParent(nullptr);
        }
    }
}

void WindowGrid::rebuild()
{
    const VideoDeck &deck = m_store.read(this);
    m_emptyText->setVisible(deck.VideoWidgets().empty());
}

} // namespace pelorin
