// Turns the performed whistle and flute notes into the controller stream that makes the
// sampled winds breathe: phrase breath curves, flute slides and vibrato, whistle finger
// expression, breath-pitch coupling and softened tongue attacks.
#pragma once

#include "core/arrangement/midi_performance_event.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::audio {
class TempoMap;
}  // namespace reelvane::audio

namespace reelvane::performance {
enum class EnsembleHumanFeel;
}  // namespace reelvane::performance

namespace reelvane::arrangement {
class TexturePlan;
}  // namespace reelvane::arrangement

namespace reelvane::melody {

/// One sounding wind note (one performed note on one channel), as the wind events read it.
class WindEventNote {
public:
    struct Fields {
        /// Onset in performance quarters.
        double start = 0.0;
        /// Length in performance quarters.
        double duration = 0.0;
        /// The MIDI channel the note sounds on.
        int channel = 0;
        /// 78 whistle or 73 flute.
        int program = 0;
        /// The serial of the written note it was performed from.
        std::int64_t serial = 0;
        /// The tune's dance name ("reel", "slip jig", ...).
        QString rhythm = {};
        /// "cut", "tap", "roll", "slide", ... or none.
        std::optional<QString> technique = {};
        /// A grace note of an ornament figure or an automatic ornament, not the melody note.
        bool ornament = false;
        /// The last note of its phrase group.
        bool phraseEnd = false;
        /// The note's first key; 62 when it has none.
        int pitch = 62;
        /// The whistle tongues the note's attack.
        bool tongued = false;

        bool operator==(const Fields&) const = default;
    };

    explicit WindEventNote(Fields fields) : fields_(std::move(fields)) {}

    const Fields& fields() const { return fields_; }

    double start() const { return fields_.start; }
    double duration() const { return fields_.duration; }
    int channel() const { return fields_.channel; }
    int program() const { return fields_.program; }
    std::int64_t serial() const { return fields_.serial; }
    const QString& rhythm() const { return fields_.rhythm; }
    const std::optional<QString>& technique() const { return fields_.technique; }
    bool ornament() const { return fields_.ornament; }
    bool phraseEnd() const { return fields_.phraseEnd; }
    int pitch() const { return fields_.pitch; }
    bool tongued() const { return fields_.tongued; }

    bool operator==(const WindEventNote&) const = default;

private:
    Fields fields_;
};

/// The wind notes' performance events, sorted by time and event type:
/// 1. per phrase (the texture span's entry, repeat and phrase; 16-quarter blocks without a
///    span) and program, a CC 11 breath curve over the phrase on every channel of the program,
///    stepping by about 1/32 of the phrase (1..100 ms) and landing on its end;
/// 2. per non-ornament note, the whistle's finger expression (for a technique or more than
///    124 ms), or the flute's slide, slow-dance vibrato and closing bend; a note's bends end 1 ms
///    before the next wind note;
/// 3. the whistle's breath-pitch coupling (depth from the human feel);
/// 4. the dips of the tongued whistle notes.
/// `ornaments` switches the whistle's finger gestures, scoops and vibrato. Pure.
std::vector<arrangement::MidiPerformanceEvent> buildWindPerformanceEvents(
    const std::vector<WindEventNote>& notes, performance::EnsembleHumanFeel feel,
    const audio::TempoMap& tempoMap, const arrangement::TexturePlan& plan, bool ornaments);

}  // namespace reelvane::melody
