// What the user reads when a file could not be written for a reason they can act on: a full
// disk, a used-up quota, a file larger than the file system takes, a place that takes no files.
#pragma once

#include <QString>

#include <string_view>

namespace reelvane::files {

/// The message for a write that failed with `errorNumber` (ENOSPC, EDQUOT, EFBIG, EACCES,
/// EPERM, EROFS), in the source language the runtime tables translate; empty for any other.
QString writeFailureMessage(int errorNumber);

/// The same message for the words the host plug-in answers a failed write with ("No space left
/// on the disk" …); empty for any other text.
QString hostWriteFailureMessage(std::string_view hostText);

}  // namespace reelvane::files
