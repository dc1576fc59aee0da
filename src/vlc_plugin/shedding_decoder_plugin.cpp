// A libVLC video decoder module over libavcodec, for every video codec libavcodec decodes
// (codec_table.h), that stays in real time when the machine cannot decode every stream in
// full: it climbs the shedding ladder of LoadSheddingPolicy (deblocking skipped on
// unreferenced frames, then on all frames, then unreferenced frames not decoded; each codec
// has the rungs its decoder honours), and when a stream is hopelessly late, or its top rung
// does not hold, it drops packets up to the next key frame (key_frames.h). Intra-only codecs
// do not decode a picture that would come out too late. It never hands on a picture decoded
// against a missing reference: after a seek, lost data or a skip it starts again at a key
// frame, or, when none comes within a bound, decodes on and shows only pictures the decoder
// reports whole; pictures the decoder flags as corrupt are not shown. Every picture format
// is shown (picture_format.h). Pictures already too late to be shown are not copied out.
// Loaded by the engine from its own plugin folder, it is chosen before libVLC's own
// decoders; codecs it does not list go to those.
//
// Threads: every function runs on the stream's decoder thread (libVLC's), one at a time.
#define MODULE_STRING "pelorin_decoder"

#include <vlc_common.h> // first: the other libVLC headers need its types

#include <vlc_codec.h>
#include <vlc_picture.h>
#include <vlc_plugin.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include "engine_api/thread_priority.h"
#include "vlc_plugin/codec_table.h"
#include "vlc_plugin/decode_thread_share.h"
#include "vlc_plugin/direct_display.h"
#include "vlc_plugin/direct_rendering.h"
#include "vlc_plugin/file_read_cache.h"
#include "vlc_plugin/hardware_probe.h"
#include "vlc_plugin/key_frames.h"
#include "vlc_plugin/load_shedding_policy.h"
#include "vlc_plugin/picture_clock.h"
#include "vlc_plugin/picture_counts.h"
#include "vlc_plugin/picture_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using pelorin::LoadSheddingPolicy;
using pelorin::PictureCounts;

// One stream's decoder state (libVLC's decoder_t::p_sys).
struct decoder_sys_t
{
    decoder_t *dec = nullptr;
    pelorin::DirectRendering directRendering; // decoding into the output's pictures
    const AVCodec *avcodec = nullptr;
    AVCodecContext *context = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    AVFrame *softwareFrame = nullptr; // a hardware picture copied back
    AVBufferRef *hardwareDevice = nullptr; // null: software decoding
    AVPixelFormat hardwareFormat = AV_PIX_FMT_NONE;
    int hardwareFailures = 0;
    bool fallBackToSoftware = false;
    bool joined = false; // counted among the streams that share the cores
    bool watched = false; // in the watch on the output pool's waits (direct rendering)
    int threadShare = 0; // the threads asked for when the decoder opened
    int threads = 0; // libavcodec threads of the open decoder (counted in the registry)
    // After a restart at a key frame: pictures shown before it (an open GOP's leading
    // pictures) may use frames that were never decoded, and are not shown.
    mtime_t restartPts = VLC_TS_INVALID;
    // A restart that found no key frame decodes on: nothing is shown until the decoder
    // hands on a key frame (a decoder that reports its own recovery is trusted instead).
    bool wholeOnly = false;
    pelorin::CodecChoice codec;
    pelorin::KeyFrames keyFrames;
    pelorin::PictureFormat pictureFormat;
    mtime_t decodeCost = 0; // the typical time one packet takes to decode

    LoadSheddingPolicy policy;
    int appliedLevel = -1;
    bool preroll = false; // the packet being decoded only leads up to a seek target
    // The times of the pictures that only lead up to a seek target: with reordering and
    // frame threads a picture comes out packets after its own, so the packet being decoded
    // says nothing about the picture coming out; its time does.
    std::vector<mtime_t> prerollPts;
    mtime_t frameDuration = 40000;
    mtime_t nextPts = VLC_TS_INVALID;
    // The next picture handed on is the first after a start or a seek; the one handed on
    // before was, while libVLC buffered, and the next waits until it is shown
    // (picture_clock.h).
    bool firstToHandOn = true;
    // For PictureTimes: the next picture may not follow the last one handed on (a start, a
    // flush), and the skipped packets counted at the last picture.
    bool timesGapNext = true;
    unsigned long packetsSkippedSeen = 0;
    bool firstAwaitsShowing = false;
    // Figures for the debug log when the decoder closes.
    unsigned long decoded = 0, lateDropped = 0, corruptDropped = 0, packetsSkipped = 0;
    unsigned long levelChanges = 0, restarts = 0;
    // PELORIN_DECODER_TRACE set: one line a second on stderr with the figures above.
    bool trace = false;
    mtime_t nextTrace = 0;
    mtime_t lastLateness = 0;
    bool priorityLowered = false; // PELORIN_DECODE_NICE applied to the decoder thread
};

using Sys = decoder_sys_t;

namespace {

int openDecoder(vlc_object_t *object);
void closeDecoder(vlc_object_t *object);
void receiveFrames(decoder_t *dec, Sys *sys);

// A hardware decoder that fails this many pictures is given up for software decoding.
constexpr int kHardwareFailuresToGiveUp = 3;

// PELORIN_DECODE_NICE=n (1-19) lowers each decoder thread by n nice steps, below the threads
// that must be on time (the video output that hands each picture on at its time, the sound,
// the UI thread that paints it); off by default (for measuring; with PELORIN_PLAYER_NICE=0 it
// gives the players' other threads normal priority). The thread is lowered once its first
// picture is handed on: the video output is made on this thread and must not inherit it.
// libavcodec threads made after that inherit it.
int decodeNice()
{
    const char *value = std::getenv("PELORIN_DECODE_NICE");
    return value ? std::clamp(std::atoi(value), 0, 19) : 0;
}

// How far ahead of its display time a picture may be made, and the longest single wait.
// Every picture ahead holds one of the output's pictures of the video's full size (3.1 MB at
// 1080p): 100 ms kept 8-9 MiB less per 1080p tile than 200 ms and lost no more pictures
// (4 tiles of grainy 1080p at load 12-29, 20 tiles of 720p); 50 ms lost 7-14 % of them
// under the same load. PELORIN_DECODE_LEAD_MS sets another lead.
constexpr mtime_t kMaxLead = 100000;
mtime_t maxLead()
{
    static const mtime_t lead = [] {
        const char *v = std::getenv("PELORIN_DECODE_LEAD_MS");
        return v && *v ? mtime_t(std::atoi(v)) * 1000 : kMaxLead;
    }();
    return lead;
}
// The shedding ladder's timings; PELORIN_SHED_LAG_MS sets another lag allowance and
// PELORIN_SHED_JUMP=0 keeps a stream on its top rung lagging up to the hopeless lateness
// (for measuring).
LoadSheddingPolicy::Timings sheddingTimings()
{
    LoadSheddingPolicy::Timings timings;
    if (const char *v = std::getenv("PELORIN_SHED_LAG_MS"); v && *v)
        timings.lagAllowance = mtime_t(std::atoi(v)) * 1000;
    if (const char *v = std::getenv("PELORIN_SHED_JUMP"); v && *v)
        timings.topRungJumpsAtAllowance = std::atoi(v) != 0;
    return timings;
}

// The most pictures a seek's lead-up is remembered for (a key frame interval is far less).
constexpr std::size_t kMaxPreroll = 1024;
constexpr mtime_t kMaxLeadWait = 100000;
// The longest the picture after a start's first waits for that one to be shown.
constexpr std::int64_t kFirstShownWait = 100000;

// The hardware decoders tried, in order, where the machine has a device for them.
const AVHWDeviceType kHardwareDevices[] = {
    AV_HWDEVICE_TYPE_VAAPI,
    AV_HWDEVICE_TYPE_VDPAU,
    AV_HWDEVICE_TYPE_CUDA,
};

// libavcodec's choice of output format: the hardware one when the device was opened for it,
// else the first software format (libavcodec then decodes in software by itself).
AVPixelFormat pickFormat(AVCodecContext *context, const AVPixelFormat *formats)
{
    auto *sys = static_cast<Sys *>(context->opaque);
    for (const AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == sys->hardwareFormat)
            return *f;
    }
    for (const AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (!(av_pix_fmt_desc_get(*f)->flags & AV_PIX_FMT_FLAG_HWACCEL))
            return *f;
    }
    return AV_PIX_FMT_NONE;
}

// The first hardware decoder that opens for this codec, or null (software decoding).
AVBufferRef *openHardwareDevice(decoder_t *dec, const AVCodec *avcodec, Sys *sys)
{
    for (AVHWDeviceType type : kHardwareDevices) {
        AVPixelFormat format = AV_PIX_FMT_NONE;
        for (int i = 0; const AVCodecHWConfig *config = avcodec_get_hw_config(avcodec, i); ++i) {
            if (config->device_type == type
                && (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX)) {
                format = config->pix_fmt;
                break;
            }
        }
        if (format == AV_PIX_FMT_NONE)
            continue;
        AVBufferRef *device = nullptr;
        if (av_hwdevice_ctx_create(&device, type, nullptr, nullptr, 0) == 0) {
            msg_Dbg(dec, "hardware decoding with %s", av_hwdevice_get_type_name(type));
            sys->hardwareFormat = format;
            return device;
        }
    }
    sys->hardwareFormat = AV_PIX_FMT_NONE;
    return nullptr;
}

// libavcodec's picture buffers: the output's own pictures where they can serve.
int getBuffer(AVCodecContext *context, AVFrame *frame, int flags)
{
    auto *sys = static_cast<Sys *>(context->opaque);
    return pelorin::directRenderingGetBuffer(
        sys->dec, sys->directRendering, context, frame, flags,
        pelorin::PictureFormat::directChroma(context->pix_fmt));
}

// (Re)opens the libavcodec decoder, on the hardware device when there is one.
bool openContext(decoder_t *dec, Sys *sys)
{
    avcodec_free_context(&sys->context);
    sys->context = avcodec_alloc_context3(sys->avcodec);
    AVCodecContext *context = sys->context;
    if (!context)
        return false;
    context->opaque = sys;
    // The stream's share of the cores: all streams together about match them (a lone stream
    // decodes in several threads, many streams in one each). A hardware decoder needs one.
    sys->threadShare
        = sys->hardwareDevice ? 1 : pelorin::DecodeThreadRegistry::instance().threadsPerStream();
    context->thread_count = sys->threadShare;
    context->thread_type = FF_THREAD_SLICE | FF_THREAD_FRAME;
    context->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT; // nothing half-decoded is shown
    context->pkt_timebase = AVRational { 1, CLOCK_FREQ };
    if (sys->hardwareDevice) {
        context->hw_device_ctx = av_buffer_ref(sys->hardwareDevice);
        context->get_format = pickFormat;
    } else {
        sys->directRendering.enabled = pelorin::directRenderingPossible(sys->avcodec);
        if (sys->directRendering.enabled) {
            context->get_buffer2 = getBuffer; // safe on libavcodec's frame threads
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
        }
    }
    if (dec->fmt_in.video.i_width && dec->fmt_in.video.i_height) {
        context->width = int(dec->fmt_in.video.i_width);
        context->height = int(dec->fmt_in.video.i_height);
    }
    if (dec->fmt_in.i_extra > 0) {
        context->extradata = static_cast<uint8_t *>(
            av_mallocz(size_t(dec->fmt_in.i_extra) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context->extradata) {
            std::memcpy(context->extradata, dec->fmt_in.p_extra, size_t(dec->fmt_in.i_extra));
            context->extradata_size = dec->fmt_in.i_extra;
        }
    }
    sys->appliedLevel = -1;
    if (avcodec_open2(context, sys->avcodec, nullptr) < 0) {
        msg_Err(dec, "cannot open the libavcodec decoder");
        return false;
    }
    const int threads = std::max(1, context->thread_count);
    pelorin::DecodeThreadRegistry::instance().addThreadsInUse(threads - sys->threads);
    sys->threads = threads;
    return true;
}

// At a key frame, when the stream's share of threads has changed since its decoder opened
// (streams opened or closed): hand on what the decoder still holds, then reopen it with the
// new share so that it starts clean at this key frame. Frame threads each hold a picture in
// flight, so fewer threads also mean less delay and memory.
void followThreadShare(decoder_t *dec, Sys *sys, const block_t *key)
{
    if (sys->hardwareDevice)
        return;
    const int wanted = pelorin::DecodeThreadRegistry::instance().threadsPerStream();
    if (wanted == sys->threadShare)
        return;
    avcodec_send_packet(sys->context, nullptr);
    receiveFrames(dec, sys);
    msg_Dbg(dec, "decoding threads %d -> %d", sys->threads, wanted);
    if (openContext(dec, sys))
        sys->restartPts = key->i_pts;
}

// Decode again from the next key frame (when the stream's key frames can be told). A
// decoder that holds back pictures until it has recovered (H.264) is left to do that: it
// then also recovers at recovery points and I pictures between key frames far apart.
void restart(Sys *sys)
{
    if (sys->keyFrames.canTell() && !sys->codec.reportsRecovery)
        sys->policy.restartAtKeyFrame();
}

// A hardware decoder that keeps failing: decode in software from the next key frame on.
void fallBackToSoftware(decoder_t *dec, Sys *sys)
{
    msg_Warn(dec, "hardware decoding failed; decoding in software");
    av_buffer_unref(&sys->hardwareDevice);
    sys->hardwareFormat = AV_PIX_FMT_NONE;
    sys->fallBackToSoftware = false;
    sys->hardwareFailures = 0;
    if (openContext(dec, sys))
        restart(sys);
}

void applyLevel(decoder_t *dec, Sys *sys)
{
    const int level = sys->policy.level();
    AVDiscard loopFilter = AVDISCARD_DEFAULT;
    AVDiscard frames = AVDISCARD_DEFAULT;
    switch (sys->policy.level()) {
    case LoadSheddingPolicy::Full:
        break;
    case LoadSheddingPolicy::SkipNonRefDeblock:
        loopFilter = AVDISCARD_NONREF;
        break;
    case LoadSheddingPolicy::SkipAllDeblock:
        loopFilter = AVDISCARD_ALL;
        break;
    case LoadSheddingPolicy::SkipNonRefFrames:
        loopFilter = AVDISCARD_ALL;
        frames = AVDISCARD_NONREF;
        break;
    }
    if (sys->preroll)
        frames = std::max(frames, AVDISCARD_NONREF);
    sys->context->skip_loop_filter = loopFilter;
    sys->context->skip_frame = frames;
    if (level != sys->appliedLevel) {
        if (sys->appliedLevel >= 0) {
            ++sys->levelChanges;
            msg_Dbg(dec, "shedding level %d -> %d", sys->appliedLevel, level);
        }
        sys->appliedLevel = level;
    }
}

// The objects above the decoder, nearest first (the input, the media player): `owners` holds
// PictureClocks::kMaxOwners.
int pictureOwners(decoder_t *dec, const void **owners)
{
    int count = 0;
    for (vlc_object_t *o = dec->obj.parent; o && count < pelorin::PictureClocks::kMaxOwners;
         o = o->obj.parent)
        owners[count++] = o;
    return count;
}

// The clock the stream's pictures are shown by, for the engine's lockstep (picture_clock.h).
void recordPictureClock(decoder_t *dec, mtime_t pts, mtime_t display)
{
    const void *owners[pelorin::PictureClocks::kMaxOwners] = {};
    const int count = pictureOwners(dec, owners);
    const int rate = decoder_GetDisplayRate(dec);
    pelorin::PictureClockReading reading;
    reading.pts = pts;
    reading.displayDate = display;
    reading.frameDuration = dec->p_sys->frameDuration;
    reading.speed = rate > 0 ? 1000.0 / rate : 1.0; // libVLC: 1000 is normal speed
    pelorin::PictureClocks::instance().record(dec, owners, count, reading);
}

// Hands on one decoded picture unless it is corrupt or already too late to be shown.
void outputFrame(decoder_t *dec, Sys *sys, AVFrame *frame)
{
    ++sys->decoded;
    PictureCounts &counts = PictureCounts::instance();
    counts.add(PictureCounts::Decoded);
    mtime_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || pts <= VLC_TS_INVALID)
        pts = sys->nextPts;
    if (pts > VLC_TS_INVALID)
        sys->nextPts = pts + sys->frameDuration * (1 + frame->repeat_pict / 2);
    if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags) {
        ++sys->corruptDropped;
        counts.add(PictureCounts::DroppedCorrupt);
        return;
    }
    if (sys->wholeOnly) {
        if (!frame->key_frame) {
            ++sys->corruptDropped;
            counts.add(PictureCounts::DroppedCorrupt);
            return;
        }
        sys->wholeOnly = false;
    }
    if (pts <= VLC_TS_INVALID)
        return;
    const void *owners[pelorin::PictureClocks::kMaxOwners] = {};
    const int ownerCount = pictureOwners(dec, owners);
    const bool gapBefore = sys->timesGapNext || sys->context->skip_frame > AVDISCARD_DEFAULT
        || sys->packetsSkipped != sys->packetsSkippedSeen;
    sys->timesGapNext = false;
    sys->packetsSkippedSeen = sys->packetsSkipped;
    pelorin::PictureTimes::instance().add(dec, owners, ownerCount, { pts, 0, gapBefore });
    if (const auto lead = std::find(sys->prerollPts.begin(), sys->prerollPts.end(), pts);
        lead != sys->prerollPts.end()) {
        sys->prerollPts.erase(lead); // leading up to a seek target: the target comes first
        return;
    }
    if (pelorin::PictureFloors &floors = pelorin::PictureFloors::instance(); floors.any()) {
        if (floors.below(owners, ownerCount, pts))
            return; // before the picture a seek was made to show (a step back)
    }
    if (sys->preroll && frame->pts == AV_NOPTS_VALUE)
        return; // untimed: as its packet says
    if (sys->restartPts > VLC_TS_INVALID && pts < sys->restartPts) {
        ++sys->corruptDropped;
        counts.add(PictureCounts::DroppedCorrupt);
        return;
    }
    const mtime_t display = decoder_GetDisplayDate(dec, pts);
    if (display > VLC_TS_INVALID && display < INT64_MAX / 2) {
        pelorin::PictureTimes::instance().add(dec, owners, ownerCount, { pts, display, true });
        const mtime_t now = mdate();
        const mtime_t lateness = now - display;
        sys->policy.onPicture(now, lateness, sys->frameDuration);
        sys->lastLateness = lateness;
        if (sys->trace && now >= sys->nextTrace) {
            sys->nextTrace = now + CLOCK_FREQ;
            std::fprintf(stderr,
                         "decoder %p: level %d%s, lateness %lld ms; decoded %lu, dropped %lu "
                         "late, %lu corrupt, skipped %lu packets; %d threads, %lu decoded in "
                         "place (longest wait %lld ms, %lu cut short)\n",
                         static_cast<void *>(dec), int(sys->policy.level()),
                         sys->policy.skipToKeyFrame() ? " (to key)" : "",
                         static_cast<long long>(lateness / 1000), sys->decoded, sys->lateDropped,
                         sys->corruptDropped, sys->packetsSkipped, sys->threads,
                         sys->directRendering.frames.load(),
                         sys->directRendering.longestWait.load() / 1000,
                         sys->directRendering.waitsCut.load());
        }
        if (!sys->codec.intraOnly && !sys->policy.shouldShow(now, lateness)) {
            ++sys->lateDropped;
            counts.add(PictureCounts::DroppedLate);
            return;
        }
    }
    if (frame->hw_frames_ctx) {
        // A hardware decoder's picture: copied back into memory for the tiles.
        av_frame_unref(sys->softwareFrame);
        if (av_hwframe_transfer_data(sys->softwareFrame, frame, 0) < 0) {
            if (++sys->hardwareFailures >= kHardwareFailuresToGiveUp)
                sys->fallBackToSoftware = true;
            return;
        }
        av_frame_copy_props(sys->softwareFrame, frame);
        frame = sys->softwareFrame;
    }
    picture_t *pic = pelorin::directRenderedPicture(frame); // decoded in place: no copy
    if (!pic) {
        std::lock_guard lock(sys->directRendering.formatLock);
        if (!sys->pictureFormat.update(dec, sys->context, frame))
            return;
    }
    if (display > VLC_TS_INVALID && display < INT64_MAX / 2) {
        // Far enough ahead: wait a little. Every picture decoded ahead holds one of libVLC's
        // pictures of the video's full size (up to 19 for H.264), so a stream that runs a
        // second ahead keeps 20-30 MiB resident per 720p tile for nothing (see kMaxLead).
        const mtime_t lead = display - mdate();
        if (lead > maxLead()) {
            counts.add(PictureCounts::LeadWaits);
            msleep(std::min<mtime_t>(lead - maxLead(), kMaxLeadWait));
        }
    }
    if (!pic) {
        pic = decoder_NewPicture(dec);
        if (!pic)
            return;
        sys->pictureFormat.fill(pic, frame);
    }
    if (display > VLC_TS_INVALID && display < INT64_MAX / 2)
        recordPictureClock(dec, pts, display);
    pic->date = pts;
    pic->b_progressive = !frame->interlaced_frame;
    pic->b_top_field_first = frame->top_field_first;
    pic->i_nb_fields = 2 + frame->repeat_pict;
    counts.add(PictureCounts::Queued);
    if (display > VLC_TS_INVALID && display < INT64_MAX / 2 && mdate() > display)
        counts.add(PictureCounts::QueuedLate);
    // The first picture after a start or a seek goes out while libVLC buffers, and the next
    // one flushes the output of what it has not shown yet as buffering ends: when the video
    // was the last stream to be ready, that came 0-1 ms after the first picture, and a loaded
    // output thread lost it (a looping tile went from its last picture to its second). The
    // next picture waits until the first is shown; buffering waits for the next picture, so
    // no picture comes later than its time for it.
    if (sys->firstAwaitsShowing) {
        sys->firstAwaitsShowing = false;
        pelorin::PictureClocks::instance().waitShown(dec, kFirstShownWait);
    }
    const bool firstWhileBuffering
        = sys->firstToHandOn && !(display > VLC_TS_INVALID && display < INT64_MAX / 2);
    sys->firstToHandOn = false;
    if (firstWhileBuffering) {
        const void *owners[pelorin::PictureClocks::kMaxOwners] = {};
        pelorin::PictureClocks::instance().expectShown(dec, owners, pictureOwners(dec, owners));
    }
    decoder_QueueVideo(dec, pic);
    sys->firstAwaitsShowing = firstWhileBuffering;
    if (!sys->priorityLowered) {
        sys->priorityLowered = true;
        pelorin::lowerThreadPriority(decodeNice());
    }
}

void receiveFrames(decoder_t *dec, Sys *sys)
{
    while (avcodec_receive_frame(sys->context, sys->frame) == 0) {
        outputFrame(dec, sys, sys->frame);
        av_frame_unref(sys->frame);
    }
}

void flushDecoder(decoder_t *dec)
{
    auto *sys = dec->p_sys;
    if (sys->trace)
        std::fprintf(stderr, "decoder %p: flushed at %lld ms (%lu decoded)\n",
                     static_cast<void *>(dec), static_cast<long long>(mdate() / 1000),
                     sys->decoded);
    avcodec_flush_buffers(sys->context);
    sys->policy.onFlush();
    pelorin::PictureClocks::instance().forget(dec);
    sys->nextPts = VLC_TS_INVALID;
    sys->restartPts = VLC_TS_INVALID;
    sys->wholeOnly = false;
    sys->prerollPts.clear();
    sys->timesGapNext = true;
    sys->firstToHandOn = true;
    sys->firstAwaitsShowing = false;
    restart(sys); // a seek may land between key frames
    if (pelorin::PictureFloors &floors = pelorin::PictureFloors::instance(); floors.any()) {
        const void *owners[pelorin::PictureClocks::kMaxOwners] = {};
        floors.arm(owners, pictureOwners(dec, owners));
    }
}

int decodeBlock(decoder_t *dec, block_t *block);

// libVLC's decode call: marks the stream as handing on pictures meanwhile (PictureClocks).
int decode(decoder_t *dec, block_t *block)
{
    const void *owners[pelorin::PictureClocks::kMaxOwners] = {};
    const int count = pictureOwners(dec, owners);
    pelorin::PictureClocks &clocks = pelorin::PictureClocks::instance();
    clocks.setDecoding(dec, owners, count, true);
    const int result = decodeBlock(dec, block);
    clocks.setDecoding(dec, owners, count, false);
    return result;
}

int decodeBlock(decoder_t *dec, block_t *block)
{
    auto *sys = dec->p_sys;
    if (!block) { // drain: hand on what the decoder still holds
        sys->preroll = false;
        avcodec_send_packet(sys->context, nullptr);
        receiveFrames(dec, sys);
        avcodec_flush_buffers(sys->context);
        return VLCDEC_SUCCESS;
    }
    if (block->i_flags & BLOCK_FLAG_CORRUPTED) {
        // Data was lost: decode again from the next key frame.
        flushDecoder(dec);
        block_Release(block);
        return VLCDEC_SUCCESS;
    }
    if (block->i_flags & BLOCK_FLAG_DISCONTINUITY)
        sys->nextPts = VLC_TS_INVALID;
    bool gradual = false;
    const bool key = sys->keyFrames.isKey(block->p_buffer, block->i_buffer,
                                          block->i_flags & BLOCK_FLAG_TYPE_I, &gradual);
    const mtime_t streamTime = block->i_dts > VLC_TS_INVALID ? block->i_dts : block->i_pts;
    if (sys->policy.skipToKeyFrame()) {
        const bool start = key;
        // A decoder that recovers by itself (H.264: at I pictures and recovery points too)
        // is not made to decode on blind after the bound: it would show nothing more.
        const bool skip = sys->codec.reportsRecovery
            || sys->policy.skipPacket(std::max<mtime_t>(streamTime, 0));
        if (!start && skip) {
            ++sys->packetsSkipped;
            PictureCounts::instance().add(PictureCounts::PacketsSkipped);
            block_Release(block);
            return VLCDEC_SUCCESS;
        }
        // Start clean here: nothing decoded before is referenced.
        avcodec_flush_buffers(sys->context);
        sys->restartPts = block->i_pts;
        ++sys->restarts;
        // No key frame came within the bound: show only what the decoder reports whole.
        sys->wholeOnly = !key && !sys->codec.reportsRecovery;
        if (!key)
            msg_Dbg(dec, "no key frame within the restart bound: decoding on");
    }
    if (key && !gradual)
        followThreadShare(dec, sys, block);
    if (!sys->context) {
        block_Release(block);
        return VLCDEC_ECRITICAL;
    }
    if (key && gradual)
        sys->policy.onRecoveryPoint();
    else if (key)
        sys->policy.onKeyFrame(block->i_pts > VLC_TS_INVALID ? block->i_pts : block->i_dts);
    sys->preroll = block->i_flags & BLOCK_FLAG_PREROLL;
    if (sys->preroll && block->i_pts > VLC_TS_INVALID && sys->prerollPts.size() < kMaxPreroll)
        sys->prerollPts.push_back(block->i_pts);
    if (sys->codec.intraOnly && !sys->preroll && block->i_pts > VLC_TS_INVALID) {
        // Every picture stands alone: one that would come out too late is not decoded.
        const mtime_t display = decoder_GetDisplayDate(dec, block->i_pts);
        if (display > VLC_TS_INVALID && display < INT64_MAX / 2) {
            const mtime_t now = mdate();
            if (!sys->policy.shouldShow(now, now + sys->decodeCost - display, false)) {
                ++sys->lateDropped;
                PictureCounts::instance().add(PictureCounts::DroppedLate);
                block_Release(block);
                return VLCDEC_SUCCESS;
            }
        }
    }
    applyLevel(dec, sys);

    sys->packet->data = block->p_buffer;
    sys->packet->size = int(block->i_buffer);
    sys->packet->pts = block->i_pts > VLC_TS_INVALID ? block->i_pts : AV_NOPTS_VALUE;
    sys->packet->dts = block->i_dts > VLC_TS_INVALID ? block->i_dts : AV_NOPTS_VALUE;
    const mtime_t started = mdate();
    int ret = avcodec_send_packet(sys->context, sys->packet);
    if (ret == AVERROR(EAGAIN)) { // its output is full: take pictures out, then retry
        receiveFrames(dec, sys);
        ret = avcodec_send_packet(sys->context, sys->packet);
    }
    receiveFrames(dec, sys);
    sys->decodeCost = (7 * sys->decodeCost + (mdate() - started)) / 8;
    block_Release(block);
    if (sys->fallBackToSoftware)
        fallBackToSoftware(dec, sys);
    if (!sys->context)
        return VLCDEC_ECRITICAL;
    if (ret == AVERROR(ENOMEM))
        return VLCDEC_ECRITICAL;
    return VLCDEC_SUCCESS;
}

int openDecoder(vlc_object_t *object)
{
    auto *dec = reinterpret_cast<decoder_t *>(object);
    if (dec->fmt_in.i_cat != VIDEO_ES)
        return VLC_EGENERIC;
    const pelorin::CodecChoice codec = pelorin::chooseCodec(dec->fmt_in.i_codec);
    if (!codec.decoder)
        return VLC_EGENERIC;
    const AVCodec *avcodec = codec.decoder;

    auto *sys = new (std::nothrow) Sys;
    if (!sys)
        return VLC_ENOMEM;
    sys->codec = codec;
    sys->dec = dec;
    // Room in the output's pool for the pictures frame threads hold while they decode into
    // them (the pool is sized when the output format is first set).
    dec->i_extra_picture_buffers
        = 2 * pelorin::decodeThreadsPerStream(pelorin::DecodeThreadRegistry::instance().cores(), 1);
    sys->policy = LoadSheddingPolicy(sheddingTimings());
    sys->policy.setRungs(codec.rungs);
    sys->keyFrames.open(avcodec, codec.intraOnly,
                        static_cast<const std::uint8_t *>(dec->fmt_in.p_extra),
                        dec->fmt_in.i_extra > 0 ? std::size_t(dec->fmt_in.i_extra) : 0);
    sys->trace = std::getenv("PELORIN_DECODER_TRACE") != nullptr;
    sys->avcodec = avcodec;
    sys->packet = av_packet_alloc();
    sys->frame = av_frame_alloc();
    sys->softwareFrame = av_frame_alloc();
    if (!sys->packet || !sys->frame || !sys->softwareFrame) {
        dec->p_sys = sys;
        closeDecoder(object);
        return VLC_ENOMEM;
    }
    sys->hardwareDevice
        = pelorin::hardwareDecodingWanted() ? openHardwareDevice(dec, avcodec, sys) : nullptr;
    pelorin::DecodeThreadRegistry::instance().join();
    sys->joined = true;
    if (pelorin::directRenderingPossible(avcodec)) {
        pelorin::joinPictureWaitWatch();
        sys->watched = true;
    }
    if (!openContext(dec, sys)) {
        dec->p_sys = sys;
        closeDecoder(object);
        return VLC_EGENERIC;
    }
    if (dec->fmt_in.video.i_frame_rate && dec->fmt_in.video.i_frame_rate_base)
        sys->frameDuration = CLOCK_FREQ * mtime_t(dec->fmt_in.video.i_frame_rate_base)
            / mtime_t(dec->fmt_in.video.i_frame_rate);
    sys->frameDuration = std::clamp<mtime_t>(sys->frameDuration, 4000, 200000);

    // The output keeps the stream's own description (orientation, colours, frame rate);
    // the chroma and the size are set from the first decoded picture.
    es_format_Copy(&dec->fmt_out, &dec->fmt_in);
    dec->fmt_out.i_cat = VIDEO_ES;
    dec->fmt_out.i_extra = 0;
    free(dec->fmt_out.p_extra);
    dec->fmt_out.p_extra = nullptr;
    dec->fmt_out.i_codec = 0;
    dec->fmt_out.video.i_chroma = 0;

    dec->p_sys = sys;
    dec->pf_decode = decode;
    dec->pf_flush = flushDecoder;
    restart(sys); // a stream cut between key frames does not start on missing references
    msg_Dbg(dec, "decoding %4.4s with %s", reinterpret_cast<const char *>(&dec->fmt_in.i_codec),
            avcodec->name);
    return VLC_SUCCESS;
}

void closeDecoder(vlc_object_t *object)
{
    auto *dec = reinterpret_cast<decoder_t *>(object);
    auto *sys = dec->p_sys;
    if (!sys)
        return;
    msg_Dbg(dec,
            "decoded %lu pictures; dropped %lu late, %lu corrupt; skipped %lu packets; "
            "%lu level changes, %lu restarts (%d gave up waiting)",
            sys->decoded, sys->lateDropped, sys->corruptDropped, sys->packetsSkipped,
            sys->levelChanges, sys->restarts, sys->policy.restartsGivenUp());
    pelorin::PictureTimes::instance().forget(dec);
    pelorin::PictureClocks::instance().forget(dec);
    avcodec_free_context(&sys->context);
    if (sys->joined) {
        pelorin::DecodeThreadRegistry::instance().addThreadsInUse(-sys->threads);
        pelorin::DecodeThreadRegistry::instance().leave();
    }
    if (sys->watched) // after the context: no frame thread waits for a picture any more
        pelorin::leavePictureWaitWatch();
    av_buffer_unref(&sys->hardwareDevice);
    av_packet_free(&sys->packet);
    av_frame_free(&sys->frame);
    av_frame_free(&sys->softwareFrame);
    delete sys;
    dec->p_sys = nullptr;
}

} // namespace

vlc_module_begin() set_shortname("Pelorin decoder")
    set_description("Video decoder that sheds work cleanly under load") set_category(CAT_INPUT)
        set_subcategory(SUBCAT_INPUT_VCODEC)
    // Above every libVLC video decoder for the codecs it takes (libVLC's dav1d is 10000,
    // its libavcodec one 70); it declines the rest.
    set_capability("video decoder", 10001) set_callbacks(openDecoder, closeDecoder)
    // The engine's players' display: answers to the name of libVLC's memory output, ahead of
    // it (score 0), and declines every output that is not one of the engine's.
    add_submodule() set_shortname("Pelorin display")
        set_description("Shows the engine's players' pictures without a copy")
            set_category(CAT_VIDEO) set_subcategory(SUBCAT_VIDEO_VOUT)
                set_capability("vout display", 1)
                    set_callbacks(pelorin::openDirectDisplay, pelorin::closeDirectDisplay)
                        add_shortcut("pelorin_display", "vmem")
    // A small read cache for local files: answers to the name of libVLC's cache, ahead of it
    // (score 0), and declines every other stream.
    add_submodule() set_shortname("Pelorin file cache")
        set_description("Small read cache for local files") set_category(CAT_INPUT)
            set_subcategory(SUBCAT_INPUT_STREAM_FILTER) set_capability("stream_filter", 1)
                set_callbacks(pelorin::openFileReadCache, pelorin::closeFileReadCache)
                    add_shortcut("pelorin_file_cache", "cache_read") vlc_module_end()
