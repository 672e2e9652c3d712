// Guitar chord mode B: a finished take's guitar down-strokes re-voiced in the low register, all
// or nothing.
#pragma once

#include "core/accompaniment/guitar_stroke_record.h"
#include "core/arrangement/midi_action.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <vector>

namespace reelvane::accompaniment {

/// A sounding note of the take as its two actions, with the id of the runtime note it came
/// from.
struct GuitarActionPair {
    arrangement::MidiAction on;
    arrangement::MidiAction off;
    QString parent;

    bool operator==(const GuitarActionPair&) const = default;
};

/// One guitar stroke of the take, in milliseconds: its earliest attack (audio advance
/// included), its bar, its chord-sample note (if any) and other notes, the release of its
/// notes, its record and the velocity of its first note.
struct GuitarABEntry {
    std::int64_t at = 0;
    std::int64_t barEndMs = 0;
    std::int64_t barStartMs = 0;
    std::optional<GuitarActionPair> body = {};
    std::vector<GuitarActionPair> companions = {};
    std::int64_t end = 0;
    GuitarStrokeRecord ref;
    int velocity = 0;

    bool operator==(const GuitarABEntry&) const = default;
};

/// A low note of another instrument: its note-on and release time.
struct LowHarmonyNote {
    std::int64_t end = 0;
    arrangement::MidiAction on;

    bool operator==(const LowHarmonyNote&) const = default;
};

/// A note chord mode B adds: the stroke's bass bound (the lowest key a tone of the stroke may
/// be lowered to), its actions, why it was added ("low_variation" or "required_chord_member")
/// and its stroke.
struct GuitarBLowNote {
    std::optional<int> bass = {};
    arrangement::MidiAction off;
    arrangement::MidiAction on;
    QString reason;
    GuitarStrokeRecord stroke;

    bool operator==(const GuitarBLowNote&) const = default;
};

/// The outcome of a re-voicing: the pairs to remove and the notes to add, or, with a fallback
/// reason, nothing at all.
class GuitarBResult {
public:
    GuitarBResult(std::vector<GuitarActionPair> replaced, bool changed,
                  std::vector<GuitarBLowNote> lowNotes, std::optional<QString> fallback)
        : replaced_(std::move(replaced)),
          changed_(changed),
          lowNotes_(std::move(lowNotes)),
          fallback_(std::move(fallback)) {}
    /// A re-voicing, without a fallback.
    GuitarBResult(std::vector<GuitarActionPair> replaced, bool changed,
                  std::vector<GuitarBLowNote> lowNotes)
        : replaced_(std::move(replaced)), changed_(changed), lowNotes_(std::move(lowNotes)) {}

    /// No change, with the reason why the take keeps its first guitar.
    static GuitarBResult fallbackFor(QString reason);

    const std::vector<GuitarActionPair>& replaced() const { return replaced_; }
    bool changed() const { return changed_; }
    const std::vector<GuitarBLowNote>& lowNotes() const { return lowNotes_; }
    const std::optional<QString>& fallback() const { return fallback_; }

    bool operator==(const GuitarBResult&) const = default;

private:
    std::vector<GuitarActionPair> replaced_;
    bool changed_;
    std::vector<GuitarBLowNote> lowNotes_;
    std::optional<QString> fallback_;
};

std::ostream& operator<<(std::ostream& out, const GuitarActionPair& pair);
std::ostream& operator<<(std::ostream& out, const LowHarmonyNote& note);
std::ostream& operator<<(std::ostream& out, const GuitarBLowNote& note);
std::ostream& operator<<(std::ostream& out, const GuitarBResult& result);

/// Re-voices the down-strokes of a take's guitar with one note per required chord tone between
/// 40 and 59, keeping chord samples (which sound root and fifth) and the bass of fretted
/// strokes, and now and then dropping a tone an octave at a bar start. Holds only the take's
/// seed and the richness; every call starts afresh.
class GuitarChordBRenderer {
public:
    GuitarChordBRenderer(std::int64_t seed, set_builder::AccompanimentRichness richness)
        : seed_(seed), richness_(richness) {}

    std::int64_t seed() const { return seed_; }
    set_builder::AccompanimentRichness richness() const { return richness_; }

    /// `entries` in ascending score start of their strokes, `actions` in time order, new notes
    /// on `guitarChannel`, `channelPrograms` from channel to logical program. A stroke that
    /// cannot be voiced cleanly gives a fallback result: "too_many_required_tones",
    /// "unsupported_single_note_bass", "no_clear_required_voicing", "single_note_bass_change"
    /// or "required_attack_too_short".
    GuitarBResult render(const std::vector<GuitarABEntry>& entries,
                         const std::vector<arrangement::MidiAction>& actions, int guitarChannel,
                         const std::map<int, int>& channelPrograms) const;

    /// The other instruments' notes below key 62 (not the guitar's programs 24, 25, 26, 126,
    /// nor the bodhrán's -1), ordered by onset.
    static std::vector<LowHarmonyNote> lowHarmony(
        const std::vector<arrangement::MidiAction>& actions,
        const std::map<int, int>& channelPrograms);

    /// The lowest key to which a tone of a chord-sample stroke may be lowered, from the sample's
    /// key and velocity; none where no tone may go below the sample.
    static std::optional<int> sampleBassBound(int key, int velocity);

private:
    std::int64_t seed_;
    set_builder::AccompanimentRichness richness_;
};

}  // namespace reelvane::accompaniment
