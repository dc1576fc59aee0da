// Puts a decoded libavcodec picture into a libVLC picture the video output takes. 8-bit
// 4:2:0 YUV is copied as it is; every other format (RGB and GBR planar, YUV of any depth and
// subsampling, gray, alpha, semi-planar) is converted once with libswscale to 8-bit 4:2:0,
// which is what the engine's frame path takes from libVLC in the end anyway.
#pragma once

#include <vlc_common.h>

#include <vlc_codec.h>
#include <vlc_picture.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct SwsContext;

namespace pelorin {

class PictureFormat
{
public:
    PictureFormat() = default;
    PictureFormat(const PictureFormat &) = delete;
    PictureFormat &operator=(const PictureFormat &) = delete;
    ~PictureFormat();

    // Sets the decoder's output format for this picture (when it changed); false when the
    // picture cannot be shown.
    bool update(decoder_t *dec, const AVCodecContext *context, const AVFrame *frame);
    // Fills `pic` (made for the format update() set) from `frame`.
    void fill(picture_t *pic, const AVFrame *frame);

    // Sets `out`'s pixel aspect: the decoder's, else the container's, else square.
    static void setPixelAspect(decoder_t *dec, const AVCodecContext *context, video_format_t *out);

    // The libVLC chroma a libavcodec format is handed on as unconverted, or 0.
    static vlc_fourcc_t directChroma(int format);

private:
    int m_format = -1; // the decoded pictures' format
    int m_width = 0, m_height = 0;
    int m_range = -1;
    bool m_ok = false;
    SwsContext *m_scaler = nullptr; // null: copied unconverted
};

} // namespace pelorin
