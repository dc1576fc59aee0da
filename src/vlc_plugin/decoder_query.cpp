// What the decoder module tells the process that loaded it: the symbols it exports besides
// libVLC's entry point. Tests and benches find them with dlopen(RTLD_NOLOAD) on the
// module's file and dlsym; it may be called from any thread.
#include "vlc_plugin/decode_thread_share.h"
#include "vlc_plugin/picture_counts.h"

extern "C" __attribute__((visibility("default"))) void pelorin_decoder_thread_share(
    int *streams, int *threadsInUse, int *cores)
{
    const pelorin::DecodeThreadRegistry &registry = pelorin::DecodeThreadRegistry::instance();
    if (streams)
        *streams = registry.streams();
    if (threadsInUse)
        *threadsInUse = registry.threadsInUse();
    if (cores)
        *cores = registry.cores();
}

// The first `n` of PictureCounts' figures, in their order, summed over every stream since the
// module loaded; returns how many it wrote.
extern "C" __attribute__((visibility("default"))) int pelorin_decoder_picture_counts(
    unsigned long long *counts, int n)
{
    pelorin::PictureCounts &all = pelorin::PictureCounts::instance();
    int written = 0;
    for (; counts && written < n && written < pelorin::PictureCounts::FigureCount; ++written)
        counts[written] = all.figures[written].load(std::memory_order_relaxed);
    return written;
}
