// Names of exported files: safe on every file system and within the 255-byte name limit.
#pragma once

#include <QString>

namespace reelvane::exports {

/// The longest file name, in UTF-8 bytes, that common file systems accept.
inline constexpr int kMaxFileNameBytes = 255;

/// `text` as a file name: control characters (C0, DEL, C1), the double quote and / \ : * ? < > | become
/// "_", white space is trimmed at both ends, and an empty result, "." or ".." gives
/// "ReelVane".
QString safeName(const QString& text);

/// `base` + "." + `extension`, with `base` cut at a character (grapheme) boundary so that the
/// whole name fits in `kMaxFileNameBytes` UTF-8 bytes; blanks left at the cut are trimmed, and
/// a base cut to nothing gives "ReelVane". An empty extension adds no dot.
QString fittedFileName(const QString& base, const QString& extension);

/// `base` + `suffix` (taken whole), with `base` cut as `fittedFileName` cuts it so the whole
/// name fits in `kMaxFileNameBytes` UTF-8 bytes: "<set name>-<stamp>.mp3".
QString fittedFileNameWithSuffix(const QString& base, const QString& suffix);

/// `fileName` made safe and fitted: its extension is what follows the last dot (when the dot
/// is neither first nor last and the extension is short), and only the part before is cut.
QString safeFittedFileName(const QString& fileName);

/// The name of entry `index` (from 0) of a zipped set: the number from 1 with at least two
/// digits, "-", the safe title and ".abc", fitted: "01-Kesh Jig.abc".
QString numberedAbcFileName(int index, const QString& title);

}  // namespace reelvane::exports
