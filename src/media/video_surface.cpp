// The video surface: a queue of two frames between the engine's video thread and the UI
// thread.
#include "media/video_surface.h"

#include "engine_api/aligned_memory.h"

#include <QHideEvent>
#include <QImage>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace pelorin {

namespace {

constexpr quint32 kIndexMask = 3;

struct Queue
{
    int painted, oldest, newest, waiting;
};

Queue unpack(quint32 word)
{
    return { int(word & kIndexMask), int((word >> 2) & kIndexMask), int((word >> 4) & kIndexMask),
             int((word >> 6) & kIndexMask) };
}

quint32 pack(const Queue &q)
{
    return quint32(q.painted) | quint32(q.oldest) << 2 | quint32(q.newest) << 4
        | quint32(q.waiting) << 6;
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

VideoSurface::VideoSurface(QWidget *parent)
    : QWidget(parent)
{
    // Every pixel is painted (picture or black), so Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setTimerType(Qt::PreciseTimer);
    connect(m_holdTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

int VideoSurface::queueDepth()
{
    static const int depth = qEnvironmentVariableIntValue("PELORIN_SURFACE_QUEUE") == 1 ? 1 : 2;
    return depth;
}

VideoSurface::~VideoSurface()
{
    // The owner detaches this target from its player before deleting it, so no video
    // thread touches the buffers any more.
    for (FrameBuffer &b : m_buffers)
        aligned::release(b.bits);
}

QSize VideoSurface::containSize(QSize displaySize, QSize area)
{
    if (displaySize.isEmpty() || area.isEmpty())
        return {};
    const qint64 dw = displaySize.width(), dh = displaySize.height();
    const qint64 aw = area.width(), ah = area.height();
    QSize fit;
    if (dw * ah >= aw * dh) // wider than the area: full width, bars above and below
        fit = QSize(int(aw), std::max(1, int(std::lround(double(aw) * dh / dw))));
    else
        fit = QSize(std::max(1, int(std::lround(double(ah) * dw / dh))), int(ah));
    // An even width keeps the converter on its fast paths: an odd one costs it three times
    // as much (measured); the lost column is black.
    if (fit.width() > 1)
        fit.setWidth(fit.width() & ~1);
    return fit;
}

void VideoSurface::setZoom(const PictureZoom &zoom)
{
    {
        std::lock_guard lock(m_zoomMutex);
        m_zoom = zoom;
    }
    update();
}

PictureZoom VideoSurface::zoom() const
{
    std::lock_guard lock(m_zoomMutex);
    return m_zoom;
}

FrameTarget::Buffer VideoSurface::beginFrame(QSize displaySize)
{
    const quint64 packed = m_targetArea.load(std::memory_order_acquire);
    const QSize area(int(packed >> 32), int(packed & 0xffffffffu));
    const PictureZoom zoom = this->zoom();
    QSize size;
    QRectF source(0.0, 0.0, 1.0, 1.0);
    QPoint at;
    if (zoom.isIdentity()) {
        size = containSize(displaySize, area);
    } else if (!displaySize.isEmpty() && !area.isEmpty()) {
        // Only the part that shows, at the size it shows at: a 1:1 blit still.
        const QRectF placed = zoom.targetRect(QSizeF(area), QSizeF(displaySize));
        size = QSize(int(std::lround(placed.width())) & ~1, int(std::lround(placed.height())));
        at = QPoint(int(std::lround(placed.left())), int(std::lround(placed.top())));
        source = zoom.sourceRect(QSizeF(area), QSizeF(displaySize));
    }
    if (size.isEmpty()) {
        if (m_hiddenByProgram.load(std::memory_order_acquire))
            m_missedWhileHidden.store(true, std::memory_order_release);
        return {};
    }
    // The lowest buffer that is neither painted nor waiting. Picked now rather than when the
    // last frame was handed on: by now the paint has usually taken that one, so a tile that
    // keeps up writes two buffers in turn and the others are never touched (each is a whole
    // picture at the tile's size that would stay resident). Only this thread makes a free
    // buffer busy, so the one found stays free.
    const Queue q = unpack(m_queue.load(std::memory_order_acquire));
    for (int i = 0; i < kBuffers; ++i) {
        if (i != q.painted && !(q.waiting >= 1 && i == q.oldest)
            && !(q.waiting == 2 && i == q.newest)) {
            m_writeIndex = i;
            break;
        }
    }
    FrameBuffer &b = m_buffers[m_writeIndex];
    const int stride = int(aligned::roundUp(std::size_t(size.width()) * 4));
    const std::size_t needed = std::size_t(stride) * std::size_t(size.height());
    if (b.capacity < needed) {
        aligned::release(b.bits);
        b.bits = aligned::allocate(needed);
        b.capacity = b.bits ? needed : 0;
        if (!b.bits)
            return {};
    }
    b.stride = stride;
    b.size = size;
    b.displaySize = displaySize;
    b.zoom = zoom;
    b.area = area;
    b.at = at;
    return { b.bits, stride, size, source };
}

void VideoSurface::endFrame()
{
    const qint64 now = nowNs();
    const int depth = queueDepth();
    quint32 word = m_queue.load(std::memory_order_acquire);
    Queue q {};
    bool dropped = false;
    do {
        q = unpack(word);
        dropped = false;
        if (q.waiting == 0) {
            q.oldest = m_writeIndex;
            q.waiting = 1;
        } else if (q.waiting == 1 && depth == 2) {
            q.newest = m_writeIndex;
            q.waiting = 2;
        } else if (q.waiting == 1) { // one waits at most: this frame replaces it
            q.oldest = m_writeIndex;
            dropped = true;
        } else { // two wait: the oldest goes, so the picture is at most one frame behind
            q.oldest = q.newest;
            q.newest = m_writeIndex;
            dropped = true;
        }
    } while (!m_queue.compare_exchange_weak(word, pack(q), std::memory_order_acq_rel,
                                            std::memory_order_acquire));
    if (dropped) {
        m_framesReplaced.fetch_add(1, std::memory_order_relaxed);
        if (now - m_lastDeliveryNs < qint64(kBurstMs) * 1'000'000)
            m_framesReplacedInBurst.fetch_add(1, std::memory_order_relaxed);
    }
    m_lastDeliveryNs = now;
    m_framesDelivered.fetch_add(1, std::memory_order_relaxed);
    if (m_repaintPending.exchange(true, std::memory_order_acq_rel))
        return; // the UI has not taken the last wake-up yet: it will see this frame too
    // Posted to this object: if it is gone before delivery the call is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [guard = QPointer<VideoSurface>(this)] {
            if (guard)
                guard->onFrameReady();
        },
        Qt::QueuedConnection);
}

qint64 VideoSurface::refreshNs() const
{
    const QScreen *s = screen();
    const double hz = s ? s->refreshRate() : 60.0;
    // A screen that reports nothing sensible is taken as 60 Hz.
    return qint64(1e9 / (hz >= 24.0 && hz <= 500.0 ? hz : 60.0));
}

void VideoSurface::onFrameReady()
{
    m_repaintPending.store(false, std::memory_order_release);
    const qint64 wait = m_holdUntilNs - nowNs();
    if (wait <= 0)
        update();
    else if (!m_holdTimer->isActive())
        m_holdTimer->start(int((wait + 999'999) / 1'000'000));
}

bool VideoSurface::takeWaitingFrame()
{
    quint32 word = m_queue.load(std::memory_order_acquire);
    Queue q {};
    do {
        q = unpack(word);
        if (q.waiting == 0)
            return false;
        q.painted = q.oldest;
        q.oldest = q.newest;
        --q.waiting;
    } while (!m_queue.compare_exchange_weak(word, pack(q), std::memory_order_acq_rel,
                                            std::memory_order_acquire));
    m_paintIndex = q.painted;
    m_framesPainted.fetch_add(1, std::memory_order_relaxed);
    if (queueDepth() > 1) {
        // Shown for at least one refresh: a frame that waits (or comes meanwhile) is painted
        // after that, so a late paint or a late output costs a little delay, not a picture.
        m_holdUntilNs = nowNs() + refreshNs();
        if (q.waiting > 0)
            m_holdTimer->start(int(refreshNs() / 1'000'000) + 1);
    }
    return true;
}

QSize VideoSurface::shownFrameSize() const
{
    return m_buffers[m_paintIndex].size;
}

QImage VideoSurface::shownFrame() const
{
    const FrameBuffer &b = m_buffers[m_paintIndex];
    if (!b.bits || b.size.isEmpty())
        return {};
    return QImage(b.bits, b.size.width(), b.size.height(), b.stride, QImage::Format_RGB32);
}

void VideoSurface::paintEvent(QPaintEvent *event)
{
    const qint64 hold = m_holdUntilNs - nowNs();
    if (hold <= 0) {
        takeWaitingFrame();
    } else if (unpack(m_queue.load(std::memory_order_acquire)).waiting > 0
               && !m_holdTimer->isActive()) {
        // A paint before the hold ends (a resize, a timer a moment early) leaves the waiting
        // frame to the timer; without it the frame waited for the next one, and a paused
        // player's last frame was never painted.
        m_holdTimer->start(int((hold + 999'999) / 1'000'000));
    }
    QPainter painter(this);
    const FrameBuffer &b = m_buffers[m_paintIndex];
    if (!b.bits || b.size.isEmpty()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    const qreal dpr = devicePixelRatioF();
    QImage image(b.bits, b.size.width(), b.size.height(), b.stride, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    const QSize area = (QSizeF(size()) * dpr).toSize();
    const QSize fit = containSize(b.displaySize, area);
    const PictureZoom zoom = this->zoom();
    QRectF target;
    if (!zoom.isIdentity() || !b.zoom.isIdentity()) {
        if (b.zoom == zoom && b.area == area) {
            // Made for this zoom and size: 1:1 at its place.
            const QPointF topLeft(QPointF(b.at) / dpr);
            target = QRectF(topLeft, QSizeF(b.size) / dpr);
            painter.drawImage(topLeft, image);
        } else {
            // Zoomed or resized since this frame was made: stretched to the new place until
            // the next frame (or the engine's redraw of a paused one) arrives.
            const QRectF placed = zoom.targetRect(QSizeF(area), QSizeF(b.displaySize));
            target = QRectF(placed.topLeft() / dpr, placed.size() / dpr);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, image);
        }
    } else if (fit == b.size) {
        // The usual case: the frame was made at this size, so the blit is 1:1.
        const QPointF topLeft((area.width() - b.size.width()) / 2 / dpr,
                              (area.height() - b.size.height()) / 2 / dpr);
        target = QRectF(topLeft, QSizeF(b.size) / dpr);
        painter.drawImage(topLeft, image);
    } else {
        // Resized since this frame was made (or paused, so no new frame comes): scale it
        // until the next frame arrives at the new size.
        target = QRectF(QPointF((area.width() - fit.width()) / 2 / dpr,
                                (area.height() - fit.height()) / 2 / dpr),
                        QSizeF(fit) / dpr);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    const QRegion bars = QRegion(event->rect()).subtracted(QRegion(target.toAlignedRect()));
    for (const QRect &r : bars)
        painter.fillRect(r, Qt::black);
}

void VideoSurface::updateTargetArea()
{
    const QSize area = (QSizeF(size()) * devicePixelRatioF()).toSize();
    const quint64 packed
        = (quint64(std::max(0, area.width())) << 32) | quint64(std::max(0, area.height()));
    m_targetArea.store(packed, std::memory_order_release);
}

void VideoSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTargetArea(); // the next frame is made at the new size; playback goes on
}

void VideoSurface::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_hiddenByProgram.store(false, std::memory_order_release);
    updateTargetArea(); // the screen, and so the pixel ratio, may differ from the last time
}

void VideoSurface::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hidden by the program (a tile behind a focused one): the engine skips the conversion
    // of its frames until it shows again. A minimised window is left as it was.
    if (!event->spontaneous()) {
        m_hiddenByProgram.store(true, std::memory_order_release);
        m_targetArea.store(0, std::memory_order_release);
    }
}

} // namespace pelorin
