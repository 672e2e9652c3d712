// How the whistle, flute, fiddle and concertina play a note: the per-note context, the
// per-instrument profiles and their ornament planners. Every answer is a pure function of the
// note's context and the take's seed.
#pragma once

#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace reelvane::arrangement {
class RenderedNote;
}

namespace reelvane::melody {

using set_builder::FiddleTechniqueStyle;
using set_builder::OrnamentIntensity;

/// Everything a profile, planner or fiddle engine knows of one melody note. Immutable; built
/// once per note by the part renderer with every field given.
class MelodyPerformanceContext {
public:
    struct Fields {
        /// The note's dance text as the runtime note carries it ("Slip Jig").
        QString rhythm;
        /// Written length, quarters.
        double duration;
        /// 0..1; 1 on the strongest beat.
        double beatWeight;
        /// Index in the program's notes, sorted by onset, then serial.
        int noteIndex;
        /// Index among the program's notes of the same phrase (0 = first).
        int phrasePosition;
        /// Number of the program's notes in that phrase (at least 1).
        int phraseNoteCount;
        /// The covering texture span's phrase; 0 when no span covers the onset.
        int phraseIndex;
        /// phrasePosition == phraseNoteCount - 1.
        bool lastInPhrase;
        bool foreground;
        /// Onset minus the span's bar origin, quarters; 0 without a span.
        double barOffset;
        /// The take's seed.
        std::int64_t seed;
        /// Fiddle only: this note and the previous one are the same single pitch.
        bool repeatedPitch;
        /// Fiddle only: repeated pitches in a row so far (0 when not repeated).
        int repeatRun;
        /// The note's first MIDI pitch; 69 when it has none.
        int firstPitch;
    };

    explicit MelodyPerformanceContext(Fields fields);

    const QString& rhythm() const { return f_.rhythm; }
    double duration() const { return f_.duration; }
    double beatWeight() const { return f_.beatWeight; }
    int noteIndex() const { return f_.noteIndex; }
    int phrasePosition() const { return f_.phrasePosition; }
    int phraseNoteCount() const { return f_.phraseNoteCount; }
    int phraseIndex() const { return f_.phraseIndex; }
    bool lastInPhrase() const { return f_.lastInPhrase; }
    bool foreground() const { return f_.foreground; }
    double barOffset() const { return f_.barOffset; }
    std::int64_t seed() const { return f_.seed; }
    bool repeatedPitch() const { return f_.repeatedPitch; }
    int repeatRun() const { return f_.repeatRun; }
    int firstPitch() const { return f_.firstPitch; }

    /// The rhythm lower-cased with everything outside a..z removed ("slipjig").
    const QString& dance() const { return dance_; }
    /// Reels and hornpipes.
    bool isReel() const;
    /// Jigs of every kind and slides.
    bool isJig() const;
    /// Waltzes and mazurkas.
    bool isWaltz() const;
    bool isAir() const;

    /// A deterministic draw in [0, 1] for this note and the tag; exactly 1.0 when the low 16
    /// bits of the hash are all ones.
    double contextUnit(int tag) const;
    /// (phraseIndex + seed) AND 3, on the two's-complement bits.
    int phraseSeedLowBits() const;

private:
    Fields f_;
    QString dance_;
};

/// Names the ornament a chosen note is played with: "cut", "roll", "tap", "slide",
/// "longRoll", "reedRepeat" or "bowedTriplet". Stateless.
class MelodyTechniquePlanner {
public:
    virtual ~MelodyTechniquePlanner() = default;

    /// One technique name, never none. The rendered notes are accepted and not read.
    QString techniqueFor(const MelodyPerformanceContext& context, OrnamentIntensity intensity,
                         const std::vector<arrangement::RenderedNote>& renderedNotes) const;

    /// The choice for a given draw u, so that callers can sit on a band edge.
    virtual QString choose(const MelodyPerformanceContext& context, OrnamentIntensity intensity,
                           double u) const = 0;
    /// The tag of the planner's one draw.
    virtual int tag() const = 0;
};

class FiddleTechniquePlanner final : public MelodyTechniquePlanner {
public:
    static const FiddleTechniquePlanner& instance();
    QString choose(const MelodyPerformanceContext& context, OrnamentIntensity intensity,
                   double u) const override;
    int tag() const override { return 311; }
};

class ConcertinaTechniquePlanner final : public MelodyTechniquePlanner {
public:
    static const ConcertinaTechniquePlanner& instance();
    QString choose(const MelodyPerformanceContext& context, OrnamentIntensity intensity,
                   double u) const override;
    int tag() const override { return 421; }
};

class WhistleTechniquePlanner final : public MelodyTechniquePlanner {
public:
    static const WhistleTechniquePlanner& instance();
    QString choose(const MelodyPerformanceContext& context, OrnamentIntensity intensity,
                   double u) const override;
    int tag() const override { return 719; }
};

class FluteTechniquePlanner final : public MelodyTechniquePlanner {
public:
    static const FluteTechniquePlanner& instance();
    QString choose(const MelodyPerformanceContext& context, OrnamentIntensity intensity,
                   double u) const override;
    int tag() const override { return 773; }
};

/// The per-instrument way of playing a note. Immutable, one shared instance per class.
/// Operations a profile does not define give the values of a program without a profile.
class MelodyPerformanceProfile {
public:
    virtual ~MelodyPerformanceProfile() = default;

    /// An absolute velocity replacing the shaped one, or none.
    virtual std::optional<int> velocityFor(const MelodyPerformanceContext&) const { return {}; }
    /// Added to the shaped velocity when velocityFor gives none.
    virtual int velocityDeltaFor(const MelodyPerformanceContext&) const { return 0; }
    /// Attack lead, milliseconds; negative is earlier.
    virtual int timingOffsetMilliseconds(const MelodyPerformanceContext&) const { return 0; }
    /// A small signed timing offset as a fraction.
    virtual double musicalOffsetRatio(const MelodyPerformanceContext&) const { return 0.0; }
    /// Factor on the sounding length.
    virtual double gateFor(const MelodyPerformanceContext&) const { return 1.0; }
    /// Space before the next note (negative overlaps): milliseconds for the winds, 0.5 % of
    /// the written length for the others.
    virtual int articulationGapMilliseconds(const MelodyPerformanceContext&) const { return 0; }
    /// Chance weight that the note gets harmony companions.
    virtual double polyphonyProbability(const MelodyPerformanceContext&, OrnamentIntensity) const {
        return 0.0;
    }
    /// Delay of companion k (from 0), in 250ths of the melody note's written length.
    virtual int companionDelayMilliseconds(const MelodyPerformanceContext&, int) const { return 0; }

    const MelodyTechniquePlanner& planner() const { return planner_; }

protected:
    explicit MelodyPerformanceProfile(const MelodyTechniquePlanner& planner) : planner_(planner) {}

private:
    const MelodyTechniquePlanner& planner_;
};

class FiddlePerformanceProfile : public MelodyPerformanceProfile {
public:
    static const FiddlePerformanceProfile& instance();

    int velocityDeltaFor(const MelodyPerformanceContext& context) const override;
    double gateFor(const MelodyPerformanceContext& context) const override;
    double polyphonyProbability(const MelodyPerformanceContext& context,
                                OrnamentIntensity intensity) const override;
    int companionDelayMilliseconds(const MelodyPerformanceContext& context, int k) const override;

    /// Whether the note (moved on by shift) starts a phrasing group.
    static bool groupStart(const MelodyPerformanceContext& context, int shift = 0);

protected:
    FiddlePerformanceProfile() : MelodyPerformanceProfile(FiddleTechniquePlanner::instance()) {}
};

/// The bow-stroke fiddle: bow groups of a dance-dependent length alternate down and up.
class NaturalBowFiddlePerformanceProfile final : public FiddlePerformanceProfile {
public:
    static const NaturalBowFiddlePerformanceProfile& instance();

    int velocityDeltaFor(const MelodyPerformanceContext& context) const override;
    double musicalOffsetRatio(const MelodyPerformanceContext& context) const override;
    double gateFor(const MelodyPerformanceContext& context) const override;
    int articulationGapMilliseconds(const MelodyPerformanceContext& context) const override;

    static int groupLength(const MelodyPerformanceContext& context);
    static bool bowStart(const MelodyPerformanceContext& context);
    static bool downBow(const MelodyPerformanceContext& context);

private:
    NaturalBowFiddlePerformanceProfile() = default;
};

/// The fiddle's velocity and companion rules with every note at its full gated length.
class NeutralFiddlePerformanceProfile final : public FiddlePerformanceProfile {
public:
    static const NeutralFiddlePerformanceProfile& instance();
    double gateFor(const MelodyPerformanceContext&) const override { return 1.0; }

private:
    NeutralFiddlePerformanceProfile() = default;
};

class ConcertinaPerformanceProfile final : public MelodyPerformanceProfile {
public:
    static const ConcertinaPerformanceProfile& instance();

    int velocityDeltaFor(const MelodyPerformanceContext& context) const override;
    double gateFor(const MelodyPerformanceContext& context) const override;
    double polyphonyProbability(const MelodyPerformanceContext& context,
                                OrnamentIntensity intensity) const override;
    int companionDelayMilliseconds(const MelodyPerformanceContext& context, int k) const override;

private:
    ConcertinaPerformanceProfile()
        : MelodyPerformanceProfile(ConcertinaTechniquePlanner::instance()) {}
};

class WhistlePerformanceProfile final : public MelodyPerformanceProfile {
public:
    static const WhistlePerformanceProfile& instance();

    std::optional<int> velocityFor(const MelodyPerformanceContext& context) const override;
    int timingOffsetMilliseconds(const MelodyPerformanceContext& context) const override;
    int articulationGapMilliseconds(const MelodyPerformanceContext& context) const override;

private:
    WhistlePerformanceProfile() : MelodyPerformanceProfile(WhistleTechniquePlanner::instance()) {}
};

class FlutePerformanceProfile final : public MelodyPerformanceProfile {
public:
    static const FlutePerformanceProfile& instance();

    std::optional<int> velocityFor(const MelodyPerformanceContext& context) const override;
    int timingOffsetMilliseconds(const MelodyPerformanceContext& context) const override;
    int articulationGapMilliseconds(const MelodyPerformanceContext& context) const override;

private:
    FlutePerformanceProfile() : MelodyPerformanceProfile(FluteTechniquePlanner::instance()) {}
};

/// The shared profile of a program: 21 concertina, 73 flute, 78 whistle, 110 fiddle (the
/// natural-bow fiddle for that style); none for every other program.
const MelodyPerformanceProfile* melodyPerformanceProfileFor(int program,
                                                            FiddleTechniqueStyle style);

}  // namespace reelvane::melody
