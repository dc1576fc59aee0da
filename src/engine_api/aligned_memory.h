// 32-byte aligned blocks for pictures, shared by the engine's decode buffers and the
// video surface's frame buffers (header-only: the engine library links no app code).
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace pelorin::aligned {

inline constexpr std::size_t kAlignment = 32;

// `value` rounded up to a multiple of kAlignment.
inline constexpr std::size_t roundUp(std::size_t value)
{
    return (value + kAlignment - 1) / kAlignment * kAlignment;
}

// `size` must be a multiple of kAlignment; MSVC has no std::aligned_alloc.
inline uchar *allocate(std::size_t size)
{
#if defined(_WIN32)
    return static_cast<uchar *>(_aligned_malloc(size, kAlignment));
#else
    return static_cast<uchar *>(std::aligned_alloc(kAlignment, size));
#endif
}

inline void release(void *block)
{
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}

} // namespace pelorin::aligned
