// The notification queue and its overlay geometry.
#include "widgets/app_frame/notification_bar.h"

#include "ui_kit/theme_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace pelorin {

namespace {
// Shows queued texts one at a time on a strip over the window's bottom edge. showNext takes the
// head of the queue and starts a single-shot timer, whose timeout calls showNext again until the
// queue is empty and the bar hides. A status stops that timer, so the queue stands still until an
// empty status sets it going again.
constexpr int kMinimumHeight = 48;
constexpr int kHorizontalPadding = 16;
} // namespace

NotificationBar::NotificationBar(QWidget *window)
    : QWidget(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("notificationBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    // A dark theme's snack bar is inverted: the theme's text colour as its background,
    // dark text on it.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, theme::darkColorScheme().onSurface);
    colours.setColor(QPalette::WindowText, QColor(0x1E, 0x1E, 0x1E));
    setPalette(colours);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kHorizontalPadding, 0, kHorizontalPadding, 0);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("notificationText"));
    layout->addWidget(m_label);

    m_timer.setSingleShot(true);
    // A coarse timer may run 5 % long; each notification stays its stated time.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &NotificationBar::showNext);
    m_window->installEventFilter(this);
    hide();
}

NotificationBar::~NotificationBar() = default;

NotificationBar *NotificationBar::of(QWidget *widget)
{
    QWidget *window = widget->window();
    // Direct children only, so the bar of a dialog parented to this window is not taken for the
    // window's own.
    if (auto *bar = window->findChild<NotificationBar *>(QString(), Qt::FindDirectChildrenOnly))
        return bar;
    return new NotificationBar(window);
}

void NotificationBar::showNotification(const QString &text)
{
    m_queue.append(text);
    // Under a status the timer is stopped too, so an idle timer alone does not mean the bar is
    // free.
    if (!m_timer.isActive() && m_status.isEmpty())
        showNext();
}

void NotificationBar::showStatus(const QString &text)
{
    m_status = text;
    if (text.isEmpty()) {
        showNext();
        return;
    }
    // A timeout still pending from a notification would call showNext and replace or hide the
    // status.
    m_timer.stop();
    m_current = text;
    m_label->setText(m_current);
    followWindow();
    show();
    raise();
    emit currentTextChanged(m_current);
}

void NotificationBar::showNext()
{
    if (m_queue.isEmpty()) {
        m_current.clear();
        hide();
        emit currentTextChanged(m_current);
        return;
    }
    m_current = m_queue.takeFirst();
    m_label->setText(m_current);
    followWindow();
    show();
    raise(); // above whatever the window gained since the last time
    // The time is read here, so setDisplayTime counts from the next notification on.
    m_timer.start(m_displayMs);
    emit currentTextChanged(m_current);
}

void NotificationBar::followWindow()
{
    // A hint of 20 gives 48; in a window 600 high the top is then 552.
    const int height = qMax(kMinimumHeight, sizeHint().height());
    setGeometry(0, m_window->height() - height, m_window->width(), height);
}

bool NotificationBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        followWindow();
    return QWidget::eventFilter(watched, event);
}

} // namespace pelorin
