// SoundReader: demux, decode and resample to mono float. See sound_reader.h.
#include "analysis/sound_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelorin::analysis {

namespace {

// Decoding starts this long before the first wanted sample: transform codecs (AAC, Opus,
// MP3) need the packet before to build a sample, and a seek lands on a packet at or before
// the time asked for.
constexpr double kPrerollSec = 0.5;
// After a (re)start the samples are timed by the frames of this long a stretch together:
// one frame's timestamp is only as exact as the container's clock (Matroska: whole
// milliseconds) or its muxer (AAC in MP4 here: +-8 samples).
constexpr double kCalibrationSec = 1.0;
// Timestamps further than this from where the samples so far end start a new stretch (a
// gap or a jump in the file); closer ones are rounding and are ignored.
constexpr double kGapSec = 0.05;

struct FormatCloser
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecFreer
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct ResamplerFreer
{
    void operator()(SwrContext *context) const { swr_free(&context); }
};
struct PacketFreer
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameFreer
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

} // namespace

struct SoundReader::State
{
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler;
    std::unique_ptr<AVPacket, PacketFreer> packet { av_packet_alloc() };
    std::unique_ptr<AVFrame, FrameFreer> frame { av_frame_alloc() };
    int stream = -1;
    Status status = Status::Unreadable;
    double durationSec = 0;
    // The resampler's input as last set up.
    int inRate = 0;
    int inFormat = -1;
    AVChannelLayout inLayout {};
    // The time of the next sample out of the resampler; NaN before the first frame.
    double nextOutSec = NAN;
    std::vector<float> out;
    // While the timing is calibrated after a (re)start: the samples so far, the time the
    // first frame gave them, and how far each later frame's timestamp lay from that count.
    bool calibrating = false;
    std::vector<float> pending;
    double pendingSec = 0;
    double driftSum = 0;
    int driftCount = 0;

    ~State() { av_channel_layout_uninit(&inLayout); }
};

SoundReader::SoundReader(const std::string &path, int rate)
    : m_state(std::make_unique<State>())
    , m_rate(rate)
{
    State &s = *m_state;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return;
    s.format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return;
    const AVCodec *decoder = nullptr;
    s.stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (s.stream < 0 || !decoder) {
        s.status = Status::NoSound;
        return;
    }
    AVStream *stream = format->streams[s.stream];
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != s.stream)
            format->streams[i]->discard = AVDISCARD_ALL; // their packets are skipped unread
    }
    s.codec.reset(avcodec_alloc_context3(decoder));
    if (!s.codec || avcodec_parameters_to_context(s.codec.get(), stream->codecpar) < 0)
        return;
    s.codec->thread_count = 1; // one reader per file, several files at once
    s.codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(s.codec.get(), decoder, nullptr) < 0)
        return;
    if (stream->duration != AV_NOPTS_VALUE)
        s.durationSec = double(stream->duration) * av_q2d(stream->time_base);
    else if (format->duration != AV_NOPTS_VALUE)
        s.durationSec = double(format->duration) / AV_TIME_BASE;
    if (stream->start_time != AV_NOPTS_VALUE)
        s.durationSec += double(stream->start_time) * av_q2d(stream->time_base);
    s.status = Status::Ok;
}

SoundReader::~SoundReader() = default;

SoundReader::Status SoundReader::status() const
{
    return m_state->status;
}

double SoundReader::durationSec() const
{
    return m_state->durationSec;
}

bool SoundReader::read(double fromSec, double toSec, const Sink &sink,
                       const std::atomic<bool> *cancel)
{
    State &s = *m_state;
    if (s.status != Status::Ok || toSec <= fromSec)
        return false;
    AVStream *stream = s.format->streams[s.stream];
    const double timeBase = av_q2d(stream->time_base);
    const double seekSec = fromSec - kPrerollSec;
    if (av_seek_frame(s.format.get(), s.stream, std::int64_t(std::floor(seekSec / timeBase)),
                      AVSEEK_FLAG_BACKWARD)
        < 0) {
        // Some files seek only to their start.
        av_seek_frame(s.format.get(), s.stream, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    }
    avcodec_flush_buffers(s.codec.get());
    s.resampler.reset();
    s.nextOutSec = NAN;
    s.calibrating = false;

    bool done = false;
    // Hands on `count` samples of s.out, the part inside [fromSec, toSec).
    auto deliver = [&](int count) {
        if (count <= 0)
            return;
        const double first = s.nextOutSec;
        s.nextOutSec += double(count) / m_rate;
        int skip = 0;
        if (first < fromSec)
            skip = std::min(count, int(std::ceil((fromSec - first) * m_rate - 1e-6)));
        int end = count;
        if (s.nextOutSec > toSec)
            end = std::max(skip, count - int(std::floor((s.nextOutSec - toSec) * m_rate)));
        if (end > skip && !sink(first + double(skip) / m_rate, s.out.data() + skip, end - skip))
            done = true;
        if (s.nextOutSec >= toSec)
            done = true;
    };
    // The samples held while calibrating go out timed by the mean of the frames' timestamps.
    auto endCalibration = [&]() {
        if (!s.calibrating)
            return;
        s.calibrating = false;
        s.nextOutSec = s.pendingSec + (s.driftCount > 0 ? s.driftSum / s.driftCount : 0.0);
        s.out.swap(s.pending);
        deliver(int(s.out.size()));
        s.pending.clear();
    };
    auto convert = [&](const std::uint8_t **input, int inputCount) {
        const int room = int(swr_get_out_samples(s.resampler.get(), inputCount)) + 16;
        s.out.resize(std::size_t(std::max(room, 1)));
        auto *outData = reinterpret_cast<std::uint8_t *>(s.out.data());
        const int count = swr_convert(s.resampler.get(), &outData, room, input, inputCount);
        if (count <= 0)
            return count;
        if (!s.calibrating) {
            deliver(count);
            return count;
        }
        s.pending.insert(s.pending.end(), s.out.begin(), s.out.begin() + count);
        if (double(s.pending.size()) / m_rate >= kCalibrationSec)
            endCalibration();
        return count;
    };
    auto restart = [&](const AVFrame *frame, double frameSec) {
        endCalibration();
        SwrContext *resampler = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        AVChannelLayout inLayout {};
        if (frame->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        else
            av_channel_layout_default(&inLayout, 1);
        if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, inLayout.nb_channels);
        const bool made
            = swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, m_rate, &inLayout,
                                  AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr)
                >= 0
            && swr_init(resampler) >= 0;
        av_channel_layout_uninit(&inLayout);
        if (!made) {
            swr_free(&resampler);
            return false;
        }
        s.resampler.reset(resampler);
        s.inRate = frame->sample_rate;
        s.inFormat = frame->format;
        // Compared as the frames state it (a layout of unknown order stays so).
        av_channel_layout_uninit(&s.inLayout);
        av_channel_layout_copy(&s.inLayout, &frame->ch_layout);
        if (std::isfinite(frameSec))
            s.nextOutSec = frameSec;
        else if (!std::isfinite(s.nextOutSec))
            s.nextOutSec = 0;
        s.calibrating = true;
        s.pendingSec = s.nextOutSec;
        s.pending.clear();
        s.driftSum = 0;
        s.driftCount = 0;
        return true;
    };
    auto resample = [&](const AVFrame *frame) {
        double frameSec = NAN;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
            frameSec = double(frame->best_effort_timestamp) * timeBase;
        bool fresh = !s.resampler || frame->sample_rate != s.inRate || frame->format != s.inFormat
            || av_channel_layout_compare(&frame->ch_layout, &s.inLayout) != 0;
        if (!fresh && std::isfinite(frameSec)) {
            // Where this frame starts by the count: after what came out and what the
            // resampler holds. Further off is a gap or a jump in the file.
            const double held = double(swr_get_delay(s.resampler.get(), m_rate)) / m_rate;
            const double counted = held
                + (s.calibrating ? s.pendingSec + double(s.pending.size()) / m_rate : s.nextOutSec);
            fresh = std::abs(frameSec - counted) > kGapSec;
            if (s.calibrating && !fresh) {
                s.driftSum += frameSec - counted;
                ++s.driftCount;
            }
        }
        if (fresh && !restart(frame, frameSec))
            return false;
        return convert(const_cast<const std::uint8_t **>(frame->extended_data), frame->nb_samples)
            >= 0;
    };
    auto drainDecoder = [&]() {
        while (!done) {
            const int got = avcodec_receive_frame(s.codec.get(), s.frame.get());
            if (got < 0)
                return true; // wants more, the end, or a broken packet: go on with the next
            const bool fine = resample(s.frame.get());
            av_frame_unref(s.frame.get());
            if (!fine)
                return false;
        }
        return true;
    };

    while (!done) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        const int got = av_read_frame(s.format.get(), s.packet.get());
        if (got < 0) {
            // The end (or a truncated file): what the decoder and resampler hold comes out.
            avcodec_send_packet(s.codec.get(), nullptr);
            drainDecoder();
            if (s.resampler && !done)
                convert(nullptr, 0);
            if (!done)
                endCalibration();
            break;
        }
        bool ok = true;
        if (s.packet->stream_index == s.stream) {
            if (avcodec_send_packet(s.codec.get(), s.packet.get()) == AVERROR(EAGAIN)) {
                ok = drainDecoder();
                avcodec_send_packet(s.codec.get(), s.packet.get());
            }
            ok = ok && drainDecoder();
        }
        av_packet_unref(s.packet.get());
        if (!ok)
            return false;
    }
    return true;
}

} // namespace pelorin::analysis
