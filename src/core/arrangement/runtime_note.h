// An arranged note in set quarters before performance: read from a tune's runtime part or made
// by a part generator.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::arrangement {

/// An immutable arranged note. `start` is a set quarter (a tune quarter plus its repeat's
/// offset; performance quarters once the performance timing map has moved it), `duration` is
/// in quarters. The serial identifies the note within a take and follows it into its rendered
/// notes, actions and every map keyed by note.
class RuntimeNote {
public:
    struct Fields {
        double start = 0.0;
        double duration = 0.0;
        /// MIDI keys sounding together; a drum key for a percussion stroke.
        std::vector<int> pitches = {};
        /// "n" an ordinary note, "c" a chord tone, "u" an unpitched percussion stroke.
        QString kind = {};
        /// Metric weight of the onset, 0 to 1.
        double beatStrength = 0.0;
        /// Added to the velocity.
        int accent = 0;
        int velocity = 0;
        /// Velocity from which the note's ornament notes are derived.
        int ornamentVelocity = 0;
        std::int64_t serial = 0;
        /// "start", "continue" or "stop" of a tied chain.
        std::optional<QString> tie = {};
        bool grace = false;
        /// A held note of a supporting melody part.
        bool heldSupportNote = false;
        bool fromReelDuplet = false;
        /// Part of the final chord appended to the set.
        bool ending = false;
        /// Added by its part generator rather than written.
        bool autoOrnament = false;
        /// Scale neighbours of the first pitch.
        std::optional<int> upper = {};
        std::optional<int> lower = {};
        /// Alternative pitches for fiddle figures.
        std::optional<int> fiddlePrimary = {};
        std::optional<int> fiddleSecondary = {};
        /// Companion pitches of two- and three-note concertina chords.
        std::vector<int> concertinaTwo = {};
        std::vector<int> concertinaThree = {};
        /// Pitch classes of the chord sounding at the note.
        std::vector<int> harmonyPitchClasses = {};
        std::optional<int> tonicPitchClass = {};
        double velocityScale = 1.0;
        /// Fixed velocity of a supporting note; replaces `velocity` when present.
        std::optional<int> supportVelocity = {};
        double pianoPhraseGain = 1.0;
        bool structuralAttack = false;
        bool pianoRightHand = false;
        /// Set quarter until which a piano chord is held.
        std::optional<double> pianoChordSustainEnd = {};
        /// The tune's dance name ("reel", "jig", ...).
        QString rhythm = {};
        /// Program whose channel plays the note when it is not the part's own.
        std::optional<int> outputProgram = {};
        /// Nominal onset of the chord or stroke a staggered note belongs to.
        std::optional<double> attackAnchor = {};
        int attackDelayMilliseconds = 0;

        bool operator==(const Fields&) const = default;
    };

    /// The fields `copyWith` can replace; an absent change keeps the field, so an optional
    /// field cannot be cleared this way.
    struct Changes {
        std::optional<double> start = {};
        std::optional<double> duration = {};
        std::optional<std::vector<int>> pitches = {};
        std::optional<std::int64_t> serial = {};
        std::optional<int> upper = {};
        std::optional<int> lower = {};
        std::optional<int> fiddlePrimary = {};
        std::optional<int> fiddleSecondary = {};
        std::optional<std::vector<int>> concertinaTwo = {};
        std::optional<std::vector<int>> concertinaThree = {};
        std::optional<std::vector<int>> harmonyPitchClasses = {};
        std::optional<int> tonicPitchClass = {};
        std::optional<int> supportVelocity = {};
        std::optional<QString> rhythm = {};
    };

    explicit RuntimeNote(Fields fields) : fields_(std::move(fields)) {}

    /// Reads one note map of a tune's runtime part; `offset` is the set quarter of the tune's
    /// quarter 0. Keys are read in the order "o", "d", "p", "k", "b", "a", "v", "ov", "t", "g",
    /// "reel_duplet", "up", "down", "f0", "f1", "c2", "c3", so the first missing or mistyped
    /// one decides the error; other keys are ignored. The first eight are required. A number
    /// read as an integer is truncated toward zero. TypeError for a missing required key, a
    /// value of the wrong kind, or an integer that does not fit an `int`.
    static RuntimeNote fromJson(const nlohmann::ordered_json& json, std::int64_t serial,
                                double offset, bool heldSupportNote = false);

    RuntimeNote copyWith(const Changes& changes) const;

    const Fields& fields() const { return fields_; }

    double start() const { return fields_.start; }
    double duration() const { return fields_.duration; }
    const std::vector<int>& pitches() const { return fields_.pitches; }
    const QString& kind() const { return fields_.kind; }
    double beatStrength() const { return fields_.beatStrength; }
    int accent() const { return fields_.accent; }
    int velocity() const { return fields_.velocity; }
    int ornamentVelocity() const { return fields_.ornamentVelocity; }
    std::int64_t serial() const { return fields_.serial; }
    const std::optional<QString>& tie() const { return fields_.tie; }
    bool grace() const { return fields_.grace; }
    bool heldSupportNote() const { return fields_.heldSupportNote; }
    bool fromReelDuplet() const { return fields_.fromReelDuplet; }
    bool ending() const { return fields_.ending; }
    bool autoOrnament() const { return fields_.autoOrnament; }
    std::optional<int> upper() const { return fields_.upper; }
    std::optional<int> lower() const { return fields_.lower; }
    std::optional<int> fiddlePrimary() const { return fields_.fiddlePrimary; }
    std::optional<int> fiddleSecondary() const { return fields_.fiddleSecondary; }
    const std::vector<int>& concertinaTwo() const { return fields_.concertinaTwo; }
    const std::vector<int>& concertinaThree() const { return fields_.concertinaThree; }
    const std::vector<int>& harmonyPitchClasses() const { return fields_.harmonyPitchClasses; }
    std::optional<int> tonicPitchClass() const { return fields_.tonicPitchClass; }
    double velocityScale() const { return fields_.velocityScale; }
    std::optional<int> supportVelocity() const { return fields_.supportVelocity; }
    double pianoPhraseGain() const { return fields_.pianoPhraseGain; }
    bool structuralAttack() const { return fields_.structuralAttack; }
    bool pianoRightHand() const { return fields_.pianoRightHand; }
    std::optional<double> pianoChordSustainEnd() const { return fields_.pianoChordSustainEnd; }
    const QString& rhythm() const { return fields_.rhythm; }
    std::optional<int> outputProgram() const { return fields_.outputProgram; }
    std::optional<double> attackAnchor() const { return fields_.attackAnchor; }
    int attackDelayMilliseconds() const { return fields_.attackDelayMilliseconds; }

    bool operator==(const RuntimeNote&) const = default;

private:
    Fields fields_;
};

std::ostream& operator<<(std::ostream& out, const RuntimeNote& note);

}  // namespace reelvane::arrangement
