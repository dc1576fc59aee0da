// The test harness's scripted user, for displays that take no synthetic pointer input from
// outside (a headless Wayland compositor has no seat): one command per line on standard
// input acts on the window's own widgets, and every change of the window's state is printed
// on standard output ("state maximized 1600x860").
#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

namespace pelorin::testing {

class HarnessCommands : public QObject
{
    Q_OBJECT
public:
    // Commands: "maximize", "minimize", "close" (the bar's buttons), "doubleclick" and
    // "drag" (on the bar's empty middle), "state" (prints the state now).
    explicit HarnessCommands(QWidget *window, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readCommand();
    void printState();

    QPointer<QWidget> m_window;
    QSocketNotifier *m_stdin = nullptr;
};

} // namespace pelorin::testing
