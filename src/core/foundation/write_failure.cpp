/*
 * Turns the reason a write failed into the Chinese message shown to the user. An error number and
 * the host's English wording are both reduced to one Cause, so the two routes give identical text
 * for the same problem.
 */
#include "core/foundation/write_failure.h"

#include <cerrno>

namespace reelvane::files {
namespace {

enum class Cause { other, noSpace, quota, tooLarge, notWritable };

Cause causeOf(int errorNumber) {
    switch (errorNumber) {
        case ENOSPC:
            return Cause::noSpace;
        case EDQUOT:
            return Cause::quota;
        case EFBIG:
            return Cause::tooLarge;
        // Missing permission and a read-only file system share one message, because the remedy is
        // the same: another location.
        case EACCES:
        case EPERM:
        case EROFS:
            return Cause::notWritable;
        default:
            return Cause::other;
    }
}

QString messageOf(Cause cause) {
    switch (cause) {
        case Cause::noSpace:
            return QStringLiteral("磁盘空间不足，文件没有保存。请腾出空间后重试。");
        case Cause::quota:
            return QStringLiteral("磁盘配额已用完，文件没有保存。请腾出空间后重试。");
        case Cause::tooLarge:
            return QStringLiteral("文件超过了该位置允许的最大大小，没有保存。请换一个位置后重试。");
        case Cause::notWritable:
            return QStringLiteral("该位置不允许写入，文件没有保存。请换一个位置后重试。");
        case Cause::other:
            break;
    }
    // Reached for Cause::other; the null string tells the caller that there is no specific
    // message.
    return {};
}

}  // namespace

QString writeFailureMessage(int errorNumber) { return messageOf(causeOf(errorNumber)); }

// The comparison is exact, including case, so any change in the host's wording yields an empty
// result.
QString hostWriteFailureMessage(std::string_view hostText) {
    // The host's fixed words for the same causes.
    if (hostText == "No space left on the disk") return messageOf(Cause::noSpace);
    if (hostText == "Disk quota exceeded") return messageOf(Cause::quota);
    if (hostText == "File too large for the file system") return messageOf(Cause::tooLarge);
    if (hostText == "Location not writable") return messageOf(Cause::notWritable);
    return {};
}

}  // namespace reelvane::files
