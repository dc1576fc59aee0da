// Short notifications at the bottom of a window, one at a time: a text asked for while
// another is shown waits its turn. An overlay over the window's bottom edge (not in any
// layout) that lets the pointer through. UI thread only.
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace pelorin {

class NotificationBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDefaultDisplayMs = 4000;

    // `window` is the widget whose bottom edge the bar covers.
    explicit NotificationBar(QWidget *window);
    ~NotificationBar() override;

    // The bar of `widget`'s window, made on first use.
    static NotificationBar *of(QWidget *widget);

    // Queues `text`; it shows for displayTime() once the ones before it have gone.
    void showNotification(const QString &text);
    // Shows `text` at once and keeps it until the next status replaces it (an empty one ends
    // it): a task's progress. Notifications asked for meanwhile wait their turn after it.
    void showStatus(const QString &text);

    int displayTime() const { return m_displayMs; }
    void setDisplayTime(int ms) { m_displayMs = ms; }

    QString currentText() const { return m_current; }
    QStringList queuedTexts() const { return m_queue; }
    // Time left for the text shown now, in ms; -1 when nothing is shown.
    int remainingTime() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

signals:
    void currentTextChanged(const QString &text); // empty when the bar hides

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNext();
    void followWindow();

    QWidget *m_window = nullptr;
    QLabel *m_label = nullptr;
    QTimer m_timer;
    QStringList m_queue;
    QString m_current;
    QString m_status;
    int m_displayMs = kDefaultDisplayMs;
};

} // namespace pelorin
