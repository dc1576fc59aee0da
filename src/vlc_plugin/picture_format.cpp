// Decoded picture -> libVLC picture, converting formats the output cannot take: see
// picture_format.h.
#include "vlc_plugin/picture_format.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace pelorin {

namespace {

// Rows are copied one at a time because source and destination may pad theirs differently. With
// 1920 visible bytes, a source stride of 1984 and a destination pitch of 2048, each pass copies
// 1920 bytes, then moves the two pointers on by 1984 and 2048.
void copyPlanes(picture_t *pic, const AVFrame *frame)
{
    for (int i = 0; i < pic->i_planes && i < AV_NUM_DATA_POINTERS && frame->data[i]; ++i) {
        const plane_t &plane = pic->p[i];
        // The smaller of the two widths, so a row is neither read past the source stride nor
        // written past the visible part.
        const int bytes = std::min(plane.i_visible_pitch, frame->linesize[i]);
        const uint8_t *src = frame->data[i];
        uint8_t *dst = plane.p_pixels;
        for (int line = 0; line < plane.i_visible_lines; ++line) {
            std::memcpy(dst, src, size_t(bytes));
            src += frame->linesize[i];
            dst += plane.i_pitch;
        }
    }
}

// A format libavutil has no descriptor for counts as not RGB. Planar GBR carries the flag too.
bool isRgb(int format)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
}

} // namespace

PictureFormat::~PictureFormat()
{
    sws_freeContext(m_scaler);
}

// update() takes 0 as the signal to build a scaler.
vlc_fourcc_t PictureFormat::directChroma(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
        return VLC_CODEC_I420;
    case AV_PIX_FMT_YUVJ420P:
        return VLC_CODEC_J420;
    default:
        return 0;
    }
}

void PictureFormat::setPixelAspect(decoder_t *dec, const AVCodecContext *context,
                                   video_format_t *out)
{
    // libavcodec gives an unknown aspect as 0/1, so both terms must be positive before it outranks
    // the container's.
    if (context->sample_aspect_ratio.num > 0 && context->sample_aspect_ratio.den > 0) {
        out->i_sar_num = unsigned(context->sample_aspect_ratio.num);
        out->i_sar_den = unsigned(context->sample_aspect_ratio.den);
    } else if (dec->fmt_in.video.i_sar_num && dec->fmt_in.video.i_sar_den) {
        out->i_sar_num = dec->fmt_in.video.i_sar_num;
        out->i_sar_den = dec->fmt_in.video.i_sar_den;
    } else {
        out->i_sar_num = out->i_sar_den = 1;
    }
}

bool PictureFormat::update(decoder_t *dec, const AVCodecContext *context, const AVFrame *frame)
{
    if (frame->width <= 0 || frame->height <= 0)
        return false;
    const int range = frame->color_range;
    // The remembered outcome may be a failure, so an unsupported format is not tried again for
    // every picture.
    if (frame->format == m_format && frame->width == m_width && frame->height == m_height
        && range == m_range)
        return m_ok;
    m_format = frame->format;
    m_width = frame->width;
    m_height = frame->height;
    m_range = range;
    // Stays false through the early return below, which makes the failure stick.
    m_ok = false;
    sws_freeContext(m_scaler);
    // Null also tells fill() to copy, so a scaler from the previous format must not linger.
    m_scaler = nullptr;

    const AVPixelFormat format = AVPixelFormat(frame->format);
    const bool rgb = isRgb(format);
    // Full-range YUV stays full range; RGB becomes limited-range BT.601 YUV.
    const bool fullRange = !rgb
        && (range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ422P
            || format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P);
    vlc_fourcc_t chroma = directChroma(format);
    if (!chroma) {
        m_scaler = sws_getContext(frame->width, frame->height, format, frame->width, frame->height,
                                  AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler) {
            msg_Err(dec, "no conversion from picture format %s",
                    av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "?");
            return false;
        }
        const int *table = sws_getCoefficients(SWS_CS_DEFAULT);
        // Same matrix and range on both sides, so YUV levels pass unchanged: full-range 255 stays
        // 255. Brightness 0 and 1 << 16 (1.0 in 16.16 fixed point) leave the picture unadjusted.
        sws_setColorspaceDetails(m_scaler, table, fullRange ? 1 : 0, table, fullRange ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
        chroma = fullRange ? VLC_CODEC_J420 : VLC_CODEC_I420;
        msg_Dbg(dec, "pictures in %s converted to 8-bit 4:2:0", av_get_pix_fmt_name(format));
    }

    video_format_t *out = &dec->fmt_out.video;
    dec->fmt_out.i_codec = chroma;
    out->i_chroma = chroma;
    out->i_width = out->i_visible_width = unsigned(frame->width);
    out->i_height = out->i_visible_height = unsigned(frame->height);
    // The output format began as a copy of the container's, whose crop offsets would not fit this
    // frame.
    out->i_x_offset = out->i_y_offset = 0;
    PictureFormat::setPixelAspect(dec, context, out);
    // YUVJ420P is absent from the fullRange list, so its chroma is tested here.
    out->b_color_range_full = fullRange || chroma == VLC_CODEC_J420;
    if (rgb)
        out->space = COLOR_SPACE_BT601;
    // Must follow all the assignments above, since it negotiates the output from them.
    m_ok = decoder_UpdateVideoFormat(dec) == 0;
    return m_ok;
}

// Relies on update() having returned true for this frame, as the scaler is bound to its size and
// format.
void PictureFormat::fill(picture_t *pic, const AVFrame *frame)
{
    if (!m_scaler) {
        copyPlanes(pic, frame);
        return;
    }
    uint8_t *planes[4] = {};
    int pitches[4] = {};
    for (int i = 0; i < pic->i_planes && i < 4; ++i) {
        planes[i] = pic->p[i].p_pixels;
        pitches[i] = pic->p[i].i_pitch;
    }
    sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
}

} // namespace pelorin
