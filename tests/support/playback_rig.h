// The playing part of the window for engine tests: EngineRig's engine, a deck store, and a
// window holding the drop area (grid + footer), with videos added as a drop adds them; and
// a probe that measures how long the UI thread goes without answering.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace pelorin {
class DeckStore;
class MediaPlayer;
class MediaView;
class PelorinDragDropContainer;
class VideoPlayerWindow;
} // namespace pelorin

namespace pelorin::testing {

// A 10 ms timer on the UI thread: the largest gap between two of its shots is the longest
// time the UI thread could not answer. UI thread only.
class UiGapProbe : public QObject
{
public:
    explicit UiGapProbe(QObject *parent = nullptr);
    void restart();
    qint64 largestGapMs() const { return m_largestGapMs; }
    // When the largest gap ended, in ms since the probe (re)started.
    qint64 largestGapEndMs() const { return m_largestGapEndMs; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastMs = 0;
    qint64 m_largestGapMs = 0;
    qint64 m_largestGapEndMs = 0;
    // PELORIN_GAP_TRACE set: every gap over 100 ms is printed as it ends.
    const bool m_trace = qEnvironmentVariableIsSet("PELORIN_GAP_TRACE");
};

// The largest gap the tests allow: 200 ms, or PELORIN_UI_GAP_LIMIT_MS (sanitizer builds run
// several times slower).
qint64 uiGapLimitMs();

// Its tiles play on EngineRig's engine: start that first.
class PlaybackRig
{
public:
    explicit PlaybackRig(QSize windowSize = QSize(960, 568));
    ~PlaybackRig(); // players stop with their tiles

    QWidget *window() const { return m_window.get(); }
    PelorinDragDropContainer *area() const { return m_area; }
    DeckStore &store() const { return *m_store; }
    // Adds `paths` as one drop does and waits for the grid's rebuild.
    bool dropAndWait(const QStringList &paths, int timeoutMs = 10000);
    int tileCount() const;
    VideoPlayerWindow *tile(int i) const;
    // The newest player of deck id `id`, or nullptr.
    MediaPlayer *player(std::int64_t id) const;
    // Tile `i`'s picture view once its player is built, or nullptr.
    MediaView *view(int i) const;
    // The first `count` tiles' views once each plays and has painted a picture (`readable`:
    // one whose frame number reads, see frame_barcode.h); empty when they do not within 20 s.
    QList<MediaView *> playingViews(int count, bool readable = true) const;

private:
    std::unique_ptr<DeckStore> m_store;
    std::unique_ptr<QWidget> m_window;
    PelorinDragDropContainer *m_area = nullptr;
};

// The frame number (the clips' barcode) of the picture `view` painted last, or -1.
int shownFrameNumber(MediaView *view);

// The frame numbers `views` show once none has changed for `quietMs`; empty on a timeout.
QList<int> settledFrameNumbers(const QList<MediaView *> &views, int quietMs = 1000,
                               int timeoutMs = 15000);

} // namespace pelorin::testing
