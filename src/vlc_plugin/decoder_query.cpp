// What the decoder module tells the process that loaded it: the one symbol it exports
// besides libVLC's entry point. Tests and benches find it with dlopen(RTLD_NOLOAD) on the
// module's file and dlsym; it may be called from any thread.
#include "vlc_plugin/decode_thread_share.h"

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
