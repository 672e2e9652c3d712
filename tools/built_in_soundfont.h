// The program's built-in SoundFont, made at build time from a General MIDI SoundFont: the
// presets the playback engine selects (bank, program and, where the host keys on it, the
// name), written over the source's instruments and samples, with only the samples they use.
#pragma once

#include "soundfont_file.h"

#include <QString>

#include <vector>

namespace reelvane::tools {

/// What one built preset was made from, for the build log.
struct BuiltInPresetSource {
    int bank = 0;
    int program = 0;
    QByteArray name;
    QString source;
};

struct BuiltInSoundfont {
    SoundfontFile file;
    std::vector<BuiltInPresetSource> sources;
};

/// Builds the built-in SoundFont from `source`:
/// - 0:0 piano, 0:21 "PRESET Button Accor", 0:26 and 1:26 guitar, 0:73 and 1:73 flute, 0:78 to
///   3:78 whistle, 0:109 pipes, 19:110, 24:110, 25:110 and 26:110 fiddle: the source's General
///   MIDI preset (guitar: its nylon guitar), zones and instruments as they are;
/// - 0:24 down-stroke and 0:25 up-stroke guitar chords: on keys 40 to 51 the root, fifth and
///   octave of the key, one zone each, the higher strings delayed (down) or the lower ones
///   delayed and the chord lighter (up); 0:24 also on keys 52 to 63, the chord 12 keys lower;
///   every other key the plain note;
/// - 128:0 tipper and 128:1 hotrod bodhrán: key k plays stroke 36 + ((k - 36) mod 9) for k from
///   36 to 107; strokes 36 to 38 open, 39 to 41 closed (damped), 42 to 44 colour, each a drum
///   sample of the source's standard kit played at its own key.
/// Every preset then gets its calibrated level (the accordion also a gentler velocity
/// response), so that the instruments sound at the ensemble's balance through the host.
/// `pianoMezzoOnly` keeps only the piano's mezzo-forte layer. Samples no preset uses are left
/// out; the kept sample data is copied byte for byte (compressed samples keep their relative
/// loop points). Raises FormatException when the source lacks a preset or key it needs.
BuiltInSoundfont buildBuiltInSoundfont(const SoundfontFile& source, bool pianoMezzoOnly);

}  // namespace reelvane::tools
