// The container of the built-in SoundFont as stored in the resource archive: a SoundFont 2
// file whose two container tags are the program's own, so the stored entry is not taken for a
// plain SoundFont by anything that scans the archive.
#pragma once

#include <QByteArray>

namespace reelvane::audio {

/// The tag stored at bytes 0 to 3 in place of "RIFF".
inline constexpr char bundledSoundfontFileTag[] = "RVSF";
/// The tag stored at bytes 8 to 11 in place of "sfbk".
inline constexpr char bundledSoundfontFormTag[] = "RVBK";

/// The plain SoundFont of a stored built-in entry: bytes 0 to 3 become "RIFF" and bytes 8 to 11
/// "sfbk"; every other byte stays. Raises FormatException "Invalid bundled ReelVane soundfont"
/// for fewer than 12 bytes or other tags.
QByteArray restoreBundledSoundfont(const QByteArray& stored);

/// The inverse, used by the build tool: a plain SoundFont ("RIFF" … "sfbk") with our tags.
/// Raises FormatException "Not a SoundFont 2 file" for anything else.
QByteArray packBundledSoundfont(const QByteArray& soundfont);

}  // namespace reelvane::audio
