// Key-frame detection on compressed access units: see key_frame_probe.h.
#include "vlc_plugin/key_frame_probe.h"

namespace pelorin {

namespace {

// Reads unsigned Exp-Golomb codes from a NAL payload (emulation prevention bytes are rare
// in the first bytes of a slice header and ignored here).
class BitReader
{
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader.
    BitReader(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    // Reads from the highest bit of each byte down; at the end it returns false and leaves `out`
    // alone.
    bool bit(unsigned &out)
    {
        if (m_pos >= m_size * 8)
            return false;
        out = (m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return true;
    }
    // Counts zeros up to the first 1, then reads as many bits after it: 00110 has two zeros, value
    // grows 1, 3, 6, and the result is 5.
    bool ue(unsigned &out)
    {
        int zeros = 0;
        unsigned b = 0;
        while (bit(b) && b == 0) {
            // At most 31 zeros, so that value fits in 32 bits.
            if (++zeros > 31)
                return false;
        }
        // The loop also ends when the data runs out; b is then still 0.
        if (b != 1)
            return false;
        unsigned value = 1;
        for (int i = 0; i < zeros; ++i) {
            if (!bit(b))
                return false;
            value = (value << 1) | b;
        }
        out = value - 1;
        return true;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

bool nalStartsDecoding(VideoCodec codec, const std::uint8_t *nal, std::size_t size)
{
    if (size < 1)
        return false;
    if (codec == VideoCodec::Hevc) {
        if (size < 2)
            return false;
        // The type is the six bits below the top one: first byte 0x26 gives 19, an IDR.
        const unsigned type = (nal[0] >> 1) & 0x3f;
        return type >= 16 && type <= 21; // BLA, IDR, CRA
    }
    const unsigned type = nal[0] & 0x1f;
    if (type == 5)
        return true; // IDR
    if (type != 1)
        return false;
    // A non-IDR slice: first_mb_in_slice, then slice_type; 2 and 7 are I, 4 and 9 SI.
    BitReader bits(nal + 1, size - 1);
    unsigned firstMb = 0;
    unsigned sliceType = 0;
    if (!bits.ue(firstMb) || !bits.ue(sliceType))
        return false;
    // Types 5 to 9 repeat 0 to 4, hence the modulo.
    return sliceType % 5 == 2 || sliceType % 5 == 4;
}

// Parameter sets, SEI and delimiters fall outside these ranges, so startsDecoding() steps over
// them to the first slice.
bool isVideoSlice(VideoCodec codec, const std::uint8_t *nal, std::size_t size)
{
    if (size < 1)
        return false;
    if (codec == VideoCodec::Hevc)
        return ((nal[0] >> 1) & 0x3f) <= 31;
    const unsigned type = nal[0] & 0x1f;
    return type >= 1 && type <= 5;
}

} // namespace

bool startsDecoding(VideoCodec codec, const std::uint8_t *data, std::size_t size, int lengthSize)
{
    if (!data || size < 4)
        return false;
    const bool annexB = (data[0] == 0 && data[1] == 0 && data[2] == 1)
        || (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
    // With start codes, lengthSize plays no part.
    if (annexB) {
        // Every NAL unit after a start code; the first slice decides.
        for (std::size_t i = 0; i + 3 < size; ++i) {
            if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
                continue;
            const std::uint8_t *nal = data + i + 3;
            std::size_t end = i + 3;
            while (end + 2 < size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1))
                ++end;
            // No further start code was found: the last NAL unit runs to the end of the data.
            if (end + 2 >= size)
                end = size;
            const std::size_t nalSize = end - (i + 3);
            if (isVideoSlice(codec, nal, nalSize))
                return nalStartsDecoding(codec, nal, nalSize);
            // The loop's ++i then lands on end, where the next start code begins.
            i = end - 1;
        }
        return false;
    }
    if (lengthSize < 1 || lengthSize > 4)
        return false;
    std::size_t pos = 0;
    while (pos + std::size_t(lengthSize) <= size) {
        std::size_t nalSize = 0;
        // The prefix is big-endian: 00 00 01 2C is 300 bytes.
        for (int k = 0; k < lengthSize; ++k)
            nalSize = (nalSize << 8) | data[pos + std::size_t(k)];
        pos += std::size_t(lengthSize);
        // The loop condition keeps pos within size, so the subtraction cannot wrap. An empty or
        // overlong unit ends the search.
        if (nalSize == 0 || nalSize > size - pos)
            return false;
        if (isVideoSlice(codec, data + pos, nalSize))
            return nalStartsDecoding(codec, data + pos, nalSize);
        pos += nalSize;
    }
    return false;
}

// The low two bits hold the length minus one, so 3 means 4 bytes. Both headers start with version
// 1, whereas Annex B starts with a zero byte and gives 0, which KeyFrames::open() turns into 4.
int nalLengthSize(VideoCodec codec, const std::uint8_t *extra, std::size_t size)
{
    if (!extra)
        return 0;
    if (codec == VideoCodec::H264)
        return size >= 5 && extra[0] == 1 ? (extra[4] & 3) + 1 : 0;
    return size >= 23 && extra[0] == 1 ? (extra[21] & 3) + 1 : 0;
}

} // namespace pelorin
