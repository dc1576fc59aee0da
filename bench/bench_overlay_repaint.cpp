// What the control overlays cost while video plays: 8 tiles of 320 x 180 whose pictures are
// repainted as a playing video repaints them (a 1:1 blit per frame), with no overlay, with
// hidden overlays and with shown ones. Prints CPU milliseconds per frame of all 8 tiles.
// Offscreen, no engine: a player of a null engine stands in for the real one.
#include "media/control_overlay.h"
#include "media/media_player.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTextStream>
#include <QWidget>

#include <ctime>
#include <memory>
#include <vector>

using namespace pelorin;

namespace {

class NullEngine : public MediaEngine
{
public:
    PlayerHandle createPlayer(std::int64_t, const QStringList &) override { return ++m_players; }
    EqualizerHandle createEqualizer(int) override { return 1; }
    void setPreamplification(EqualizerHandle, double) override { }
    void setBandAmplification(EqualizerHandle, double, double) override { }
    void setEqualizer(PlayerHandle, EqualizerHandle) override { }
    void setVolume(PlayerHandle, double) override { }
    void open(PlayerHandle, const QString &, bool) override { }
    void seek(PlayerHandle, std::int64_t) override { }
    void play(PlayerHandle) override { }
    void pause(PlayerHandle) override { }
    QList<AudioOutputDevice> audioOutputDevices() override { return {}; }
    void setAudioOutputDevice(PlayerHandle, const QString &, const QString &) override { }
    void setFrameTarget(PlayerHandle, FrameTarget *) override { }
    void releasePlayer(PlayerHandle) override { }
    void shutdown() override { }

private:
    PlayerHandle m_players = 0;
};

// Blits a ready frame 1:1, as the tile's picture does.
class Picture : public QWidget
{
public:
    explicit Picture(QWidget *parent)
        : QWidget(parent)
        , m_frame(320, 180, QImage::Format_RGB32)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void nextFrame()
    {
        m_frame.fill(QColor::fromHsv(m_hue = (m_hue + 7) % 360, 160, 200));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_frame);
    }

private:
    QImage m_frame;
    int m_hue = 0;
};

double cpuMs()
{
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

enum class Mode { None, Hidden, Shown };

double measure(Mode mode, int frames)
{
    NullEngine engine;
    QWidget window;
    window.resize(4 * 322, 2 * 182);
    std::vector<std::unique_ptr<MediaPlayer>> players;
    std::vector<Picture *> pictures;
    for (int i = 0; i < 8; ++i) {
        auto *view = new QWidget(&window);
        view->setGeometry(i % 4 * 322, i / 4 * 182, 320, 180);
        players.push_back(std::make_unique<MediaPlayer>(engine, i, QStringList()));
        if (mode != Mode::None) {
            auto *overlay = new ControlOverlay(*players.back(), view);
            ControlOverlay::Timings timings;
            timings.hideDelayMs = 3600 * 1000; // stays shown for the whole run
            timings.fadeMs = 0;
            overlay->setTimings(timings);
        }
        pictures.push_back(new Picture(view));
        if (mode == Mode::Shown) {
            // A pointer move over the view reveals its overlay.
            QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10),
                             view->mapToGlobal(QPointF(10, 10)), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(view, &move);
        }
    }
    window.show();
    QCoreApplication::processEvents();
    const double start = cpuMs();
    for (int f = 0; f < frames; ++f) {
        for (Picture *picture : pictures)
            picture->nextFrame();
        QCoreApplication::processEvents();
    }
    return (cpuMs() - start) / frames;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 600;
    QTextStream out(stdout);
    out << "CPU ms per frame of 8 tiles (320x180), " << frames << " frames, 3 runs each\n";
    for (int run = 0; run < 3; ++run) {
        out << "run " << run << ": no overlay "
            << QString::number(measure(Mode::None, frames), 'f', 3) << ", hidden overlays "
            << QString::number(measure(Mode::Hidden, frames), 'f', 3) << ", shown overlays "
            << QString::number(measure(Mode::Shown, frames), 'f', 3) << "\n";
        out.flush();
    }
    return 0;
}
