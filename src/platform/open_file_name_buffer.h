// Reading the result buffer of the Windows common Open dialog with multiple selection
// (OFN_ALLOWMULTISELECT | OFN_EXPLORER). Kept portable so that it is tested everywhere.
#pragma once

#include <QStringList>

namespace pelorin {

// The buffer holds either one full path followed by two NULs, or the folder, a NUL, each
// file name followed by a NUL, and a final NUL. Returns the full paths in the buffer's
// order; an empty list for an empty buffer. `length` bounds the reading (in characters)
// even if the final NULs are missing.
QStringList parseOpenFileNameBuffer(const wchar_t *buffer, qsizetype length);

} // namespace pelorin
