// The composition root: runs the start-up sequence (window shown first, then the one
// engine start, then the views with the store at the root) and the shutdown order.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QApplication;
class QWidget;

namespace pelorin {

class DeckStore;
class MediaEngine;
class ReportRouter;
class WindowControl;

class PelorinApplication
{
public:
    static constexpr const char *kWindowTitle = "Pelorin Player!";

    explicit PelorinApplication(QApplication &app);
    ~PelorinApplication();

    // Start-up steps. Returns false when the engine could not start: the window is shown
    // and stays empty, and `error()` holds the one-line reason.
    bool startUp(const QString &engineDirectory = QString());

    // Opens `paths` as the add button opens the files picked in its dialog. After start-up.
    void openFiles(const QStringList &paths);
    // Un-minimizes and activates the window (a later start handed it files).
    void bringToFront();

    QWidget *window() const { return m_window.get(); }
    DeckStore *store() const { return m_store.get(); }
    MediaEngine *engine() const { return m_engine; }
    QString error() const { return m_error; }

private:
    void shutdown();

    QApplication &m_app;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<WindowControl> m_windowControl;
    std::unique_ptr<ReportRouter> m_router;
    std::unique_ptr<DeckStore> m_store;
    MediaEngine *m_engine = nullptr;
    QString m_error;
};

} // namespace pelorin
