// The container of the built-in SoundFont as stored in the resource archive: a SoundFont 2
// file whose two container tags are the program's own, so the stored entry is not taken for a
// plain SoundFont by anything that scans the archive, and whose sample chunk is stored in a
// form the archive's compression packs well.
#pragma once

#include <QByteArray>

namespace reelvane::audio {

/// The tag stored at bytes 0 to 3 in place of "RIFF".
inline constexpr char bundledSoundfontFileTag[] = "RVSF";
/// The tag stored at bytes 8 to 11 in place of "sfbk".
inline constexpr char bundledSoundfontFormTag[] = "RVBK";

/// The plain SoundFont of a stored built-in entry: bytes 0 to 3 become "RIFF", bytes 8 to 11
/// "sfbk", and the "smpl" chunk of the "sdta" list is decoded (below); every other byte stays.
/// Raises FormatException "Invalid bundled ReelVane soundfont" for fewer than 12 bytes or other
/// tags. Taken by value: a caller that hands its bytes over spares a copy of the samples.
QByteArray restoreBundledSoundfont(QByteArray stored);

/// The inverse, used by the build tool: a plain SoundFont ("RIFF" … "sfbk") with our tags and
/// its sample chunk coded. The built-in SoundFont keeps its samples as 16-bit PCM, so that
/// FluidSynth loads them without decoding; PCM itself compresses poorly, but the difference of
/// neighbouring samples does, so the chunk holds those differences (modulo 2^16), their low
/// bytes first, then their high bytes. A file without a sample chunk is only retagged. Raises
/// FormatException "Not a SoundFont 2 file" for anything else.
QByteArray packBundledSoundfont(const QByteArray& soundfont);

}  // namespace reelvane::audio
