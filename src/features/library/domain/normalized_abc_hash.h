// Content hash of ABC text that recognises the same tune text in the library, in share files
// and in the paths of set-local transposed tunes.
#pragma once

#include <QString>

namespace reelvane::library {

/// Prefix of every normalised ABC hash.
inline constexpr const char* kAbcHashPrefix = "sha256:";

/// "sha256:" + the lower-case hexadecimal SHA-256 of the normalised text: without its first
/// byte-order mark, with "\n" line ends, without trailing blanks and tabs on each line and
/// without white space at the end, plus one "\n", in UTF-8. Never fails.
QString normalizedAbcHash(const QString& abc);

}  // namespace reelvane::library
