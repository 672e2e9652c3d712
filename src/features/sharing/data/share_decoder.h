// Reads a share file's text into a package, refusing anything malformed or oversized.
#pragma once

#include "features/sharing/data/share_package.h"

#include <QString>

#include <cstddef>
#include <string_view>

namespace reelvane::sharing {

/// The only gate between a share file from a stranger and the import, which compiles every
/// embedded ABC and adds every tune to the library. Holds no state.
///
/// Every rejection is a FormatException whose message the import screens show as it stands;
/// nothing is partly decoded. The checks run in a fixed order: size, JSON syntax with a
/// nesting and width limit (after the bytes are known to be UTF-8 text), the file's identity, the tunes, then the sets. Only tunes that a
/// decoded entry uses reach the package, so a file cannot plant tunes no set plays.
class ReelVaneShareDecoder {
public:
    ReelVaneShareDecoder() = delete;

    /// Largest file accepted, in UTF-8 bytes.
    static constexpr std::size_t maxFileBytes = 5242880;
    /// Deepest nesting of arrays and objects; a valid file reaches level 5.
    static constexpr int maxNestingDepth = 16;
    /// Most members of one object or array; the largest valid one is "tunes" at 180.
    static constexpr std::size_t maxContainerMembers = 1000;
    /// Most sets of a play list and tunes of a set: what the program's own lists and sets hold.
    static constexpr std::size_t maxSets = 20;
    static constexpr std::size_t maxSetTunes = 9;
    /// Most tune objects: every tune of the longest play list.
    static constexpr std::size_t maxTunes = maxSets * maxSetTunes;

    /// The refusals of a file longer than `maxFileBytes`, of one past the counts and of one that is no JSON (the parser's account
    /// is the exception's detail, for the log) or nests too deep or holds too much.
    static constexpr const char* tooLargeError = "分享文件超过 5 MB。";
    static constexpr const char* tooManySetsError = "一个播单最多20个组曲";
    static constexpr const char* tooManyTunesError = "分享文件最多包含 180 首曲目。";
    static constexpr const char* notJsonError = "分享文件不是有效的 JSON 文本。";
    static constexpr const char* tooComplexError = "分享文件的层级过深或条目过多。";
    /// The refusal of bytes that are not UTF-8 text: an invalid sequence, a NUL byte, or the
    /// byte-order mark of UTF-16 or UTF-32 (a file saved in another encoding).
    static constexpr const char* notUtf8Error = "分享文件不是 UTF-8 文本（可能以其他编码保存）。";

    /// Decodes the file's UTF-8 bytes. Throws FormatException (FormatExceptionWithDetail for
    /// the JSON itself) and nothing else.
    static ReelVaneSharePackage decode(std::string_view utf8);
    /// Decodes text (as UTF-8). Throws FormatException and nothing else.
    static ReelVaneSharePackage decode(const QString& text);
};

}  // namespace reelvane::sharing
