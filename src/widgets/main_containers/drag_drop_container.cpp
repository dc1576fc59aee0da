// Drop area.
#include "widgets/main_containers/drag_drop_container.h"

#include "widgets/main_containers/window_grid.h"

#include <QVBoxLayout>

namespace pelorin {

PelorinDragDropContainer::PelorinDragDropContainer(DeckStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    m_store.read(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_grid = new WindowGrid(store, this);
    layout->addWidget(m_grid);
}

PelorinDragDropContainer::~PelorinDragDropContainer()
{
    m_store.unsubscribe(this);
}

void PelorinDragDropContainer::rebuild()
{
    m_store.read(this);
}

} // namespace pelorin
