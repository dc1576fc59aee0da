// The picture of one player: a FrameTarget that the engine fills on its video thread with
// frames already scaled to this widget's pixel size, and that the UI thread blits 1:1,
// centred on black. Up to two frames wait for the paint: one that comes while the last is
// still unpainted waits its turn instead of replacing it, and each frame stays on screen at
// least one display refresh before the next is painted. An ordinary (non-native) widget, so
// overlays can draw over it. Zoomed in (a focused tile), the engine scales only the part that
// shows, to the size it shows at.
#pragma once

#include "engine_api/media_engine.h"
#include "rules/picture_zoom.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <mutex>

namespace pelorin {

class VideoSurface : public QWidget, public FrameTarget
{
    Q_OBJECT
public:
    explicit VideoSurface(QWidget *parent = nullptr);
    ~VideoSurface() override;

    // Video thread. Picks the contain-fit of `displaySize` in the current pixel area and
    // hands out the back buffer of that size; an empty buffer while there is no area.
    Buffer beginFrame(QSize displaySize) override;
    // Video thread. Queues the back buffer for the paint (dropping the oldest waiting frame
    // when two already wait) and wakes the UI thread (at most one pending wake-up per
    // surface).
    void endFrame() override;

    // How many frames may wait for the paint: 2, or 1 with PELORIN_SURFACE_QUEUE=1 (each
    // frame replaces an unpainted one; for measuring).
    static int queueDepth();

    // UI thread. The zoom the next frames are made with (1x: the whole picture, contain).
    // A paused player keeps its picture until its engine redraws it (MediaPlayer's
    // refreshFrame); until then the last frame is stretched to the new place.
    void setZoom(const PictureZoom &zoom);
    PictureZoom zoom() const;

    // The scaled size of a `displaySize` picture that fits (contain) into `area`, its width
    // rounded down to an even number.
    static QSize containSize(QSize displaySize, QSize area);

    // Counters for tests and the benchmark (any thread).
    quint64 framesDelivered() const { return m_framesDelivered.load(); }
    quint64 framesPainted() const { return m_framesPainted.load(); }
    // Frames dropped before any paint took them in, and of those, the ones dropped when the
    // frame that pushed them out came within kBurstMs of the one before (the video thread
    // handed on frames at once: it was late, not the UI thread).
    quint64 framesReplacedUnpainted() const { return m_framesReplaced.load(); }
    quint64 framesReplacedInBurst() const { return m_framesReplacedInBurst.load(); }
    static constexpr int kBurstMs = 8;
    // UI thread: the size in device pixels of the frame shown last (empty before the first).
    QSize shownFrameSize() const;
    // UI thread: whether a frame was refused since the last call because the program had
    // hidden the surface (a tile behind a focused one); a paused player's shows stale then.
    bool takeFramesMissedWhileHidden() { return m_missedWhileHidden.exchange(false); }
    // UI thread: the picture size (square pixels) of the frame shown last.
    QSize shownPictureSize() const { return m_buffers[m_paintIndex].displaySize; }
    // UI thread: the frame shown last, as it was painted (null before the first). It wraps
    // the surface's own buffer, valid until the next paint: copy it to keep it.
    QImage shownFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct FrameBuffer
    {
        uchar *bits = nullptr; // 32-byte aligned
        std::size_t capacity = 0;
        int stride = 0;
        QSize size;
        QSize displaySize;
        PictureZoom zoom; // what it was made with
        QSize area; // the pixel area it was made for
        QPoint at; // where it goes in that area, when zoomed
    };
    void updateTargetArea(); // UI thread
    void onFrameReady(); // UI thread
    bool takeWaitingFrame(); // UI thread: the oldest waiting frame becomes the shown one
    qint64 refreshNs() const; // UI thread: one refresh of the screen the surface is on

    // Four buffers: the video thread owns m_buffers[m_writeIndex], the UI thread paints
    // m_buffers[m_paintIndex], and m_queue holds up to two waiting ones, oldest first (with
    // the painted index, so that each side learns what is free from one word). Every hand-over
    // is one compare-and-swap of m_queue, never a lock.
    static constexpr int kBuffers = 4;
    FrameBuffer m_buffers[kBuffers];
    int m_writeIndex = 0;
    // bits 0-1: painted index, 2-3: oldest waiting, 4-5: newest waiting, 6-7: how many wait
    std::atomic<quint32> m_queue { 3 };
    int m_paintIndex = 3; // UI thread's copy of bits 0-1
    qint64 m_holdUntilNs = 0; // UI thread: the shown frame stays until then
    QTimer *m_holdTimer = nullptr;

    std::atomic<quint64> m_targetArea { 0 }; // width << 32 | height, device pixels
    mutable std::mutex m_zoomMutex; // the UI thread sets it, the video thread reads it
    PictureZoom m_zoom;
    std::atomic<bool> m_repaintPending { false };
    std::atomic<bool> m_hiddenByProgram { false };
    std::atomic<bool> m_missedWhileHidden { false };
    std::atomic<quint64> m_framesDelivered { 0 };
    std::atomic<quint64> m_framesPainted { 0 };
    std::atomic<quint64> m_framesReplaced { 0 };
    std::atomic<quint64> m_framesReplacedInBurst { 0 };
    qint64 m_lastDeliveryNs = 0; // video thread only
};

} // namespace pelorin
