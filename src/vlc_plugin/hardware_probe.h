// Whether to try hardware video decoding on this machine: a device node of a video decoder
// the user may open (a DRM render node, or NVIDIA's), or PELORIN_HWDEC=any|none to force it.
// Cheap: no driver is loaded here.
#pragma once

namespace pelorin {

bool hardwareDecodingWanted();

} // namespace pelorin
