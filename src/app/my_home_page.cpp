// Home page layout.
#include "app/my_home_page.h"

#include "widgets/app_frame/pelorin_app_bar.h"
#include "widgets/main_containers/drag_drop_container.h"

#include <QVBoxLayout>

namespace pelorin {

// Stacks the top bar over a body that holds the drop container, with no gaps but the body's inset.
// Qt's parent links own all the widgets, so the two member pointers only refer to them.
MyHomePage::MyHomePage(DeckStore &store, WindowControl &windowControl, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_topBar = new PelorinAppBar(store, windowControl, {}, this);
    layout->addWidget(m_topBar);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("body"));
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(kBodyInset, kBodyInset, kBodyInset, kBodyInset);
    bodyLayout->setSpacing(0);
    bodyLayout->addWidget(new PelorinDragDropContainer(store, m_body));
    // Only the body has a stretch factor, so extra height goes to it.
    layout->addWidget(m_body, 1);
}

} // namespace pelorin
