// Turns the performed notes of the natural-bow fiddle into the pitch-bend and expression
// stream of a left hand: a small seeded intonation per note, slides into slurred notes, scoops,
// late vibrato on long phrase ends, and the finger articulation of fingered repeated notes.
#pragma once

#include "core/arrangement/midi_performance_event.h"
#include "core/arrangement/texture_event.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::audio {
class TempoMap;
}  // namespace reelvane::audio

namespace reelvane::set_builder {
enum class FiddleLegatoStyle;
enum class OrnamentIntensity;
}  // namespace reelvane::set_builder

namespace reelvane::melody {

/// Three repeated jig notes held in one bow and re-articulated by the fingers.
struct FingeredFigure {
    /// Depth of the finger flick onto the note above, cents (100 or 200).
    int cents = 0;
    /// Performance quarter of the second articulation.
    double second = 0.0;
    /// Performance quarter of the third articulation.
    double third = 0.0;

    bool operator==(const FingeredFigure&) const = default;
};

/// One sounding natural-bow fiddle note (one performed note on one channel), as the fiddle
/// event passes read it. Immutable.
class FiddleEventNote {
public:
    struct Fields {
        /// Onset, performance quarters.
        double start = 0.0;
        /// Length, performance quarters; up to the release where the note has one.
        double duration = 0.0;
        int channel = 0;
        /// The serial of the written note; shared by its ornament and companion notes.
        std::int64_t serial = 0;
        /// The tune's dance name ("reel", "slip jig", ...).
        QString rhythm = {};
        /// A grace note, a companion or an automatic ornament rather than the melody note.
        bool ornament = false;
        /// One key, or two for a double stop.
        std::vector<int> pitches = {};
        /// "roll", "cut", "fingeredTriplet", ... or none.
        std::optional<QString> technique = {};
        bool phraseStart = false;
        bool phraseEnd = false;
        /// Played in the same bow as the previous note.
        bool slurred = false;
        /// Where a slide into the note starts, cents (negative from below).
        double slideCents = 0.0;
        /// Length of that slide in half percents of the note's span; 0 without a slide.
        int slideLength = 0;
        /// A triplet note, a repeat of the previous single pitch, an automatic ornament or a
        /// grace note.
        bool embellished = false;
        std::optional<FingeredFigure> fingeredFigure = {};
        bool upBow = false;
        /// Played on the connected-bow voice (program 410).
        bool connected = false;
        /// A harmony companion beside a melody note.
        bool companion = false;
        /// `duration` ends at a release time.
        bool released = false;
        /// Sample-onset advance, milliseconds, 0..50.
        int audioAdvance = 0;
        /// Onset of the written note, quarters; `start` without bow expression.
        double sourceStart = 0.0;
        /// The bar covering `sourceStart`; none without bow expression.
        std::optional<arrangement::TextureEvent> texture = {};

        bool operator==(const Fields&) const = default;
    };

    explicit FiddleEventNote(Fields fields) : fields_(std::move(fields)) {}

    const Fields& fields() const { return fields_; }

    double start() const { return fields_.start; }
    double duration() const { return fields_.duration; }
    int channel() const { return fields_.channel; }
    std::int64_t serial() const { return fields_.serial; }
    const QString& rhythm() const { return fields_.rhythm; }
    bool ornament() const { return fields_.ornament; }
    const std::vector<int>& pitches() const { return fields_.pitches; }
    const std::optional<QString>& technique() const { return fields_.technique; }
    bool phraseStart() const { return fields_.phraseStart; }
    bool phraseEnd() const { return fields_.phraseEnd; }
    bool slurred() const { return fields_.slurred; }
    double slideCents() const { return fields_.slideCents; }
    int slideLength() const { return fields_.slideLength; }
    bool embellished() const { return fields_.embellished; }
    const std::optional<FingeredFigure>& fingeredFigure() const { return fields_.fingeredFigure; }
    bool upBow() const { return fields_.upBow; }
    bool connected() const { return fields_.connected; }
    bool companion() const { return fields_.companion; }
    bool released() const { return fields_.released; }
    int audioAdvance() const { return fields_.audioAdvance; }
    double sourceStart() const { return fields_.sourceStart; }
    const std::optional<arrangement::TextureEvent>& texture() const { return fields_.texture; }

    bool operator==(const FiddleEventNote&) const = default;

private:
    Fields fields_;
};

/// The fiddle's pitch bends and CC 11 events, sorted by time (stable). Notes of one serial and
/// channel starting within 4 ms form one group, led by its first melody note, and each group
/// writes at most up to 1 ms before the next group on its channel:
/// - a fingered figure: a CC 11 dip at its second and third articulation and a finger pitch
///   blip after the second, nothing else;
/// - otherwise an intonation offset (session and rich ornaments), a slide into slurred notes
///   (session and expressive legato), a scoop from below and a late vibrato on phrase ends
///   (rich), and a reset to no bend at the group's end.
/// With `bowExpression` the bow gain curves and finger dips of `applyWebBowExpression` follow.
/// Every draw is `seededVariation(seed, {tag, serial})`. Pure.
std::vector<arrangement::MidiPerformanceEvent> buildNaturalFiddlePerformanceEvents(
    const std::vector<FiddleEventNote>& notes, set_builder::FiddleLegatoStyle legato,
    set_builder::OrnamentIntensity intensity, std::int64_t seed, const audio::TempoMap& tempoMap,
    bool bowExpression);

}  // namespace reelvane::melody
