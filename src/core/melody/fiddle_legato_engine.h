// Decides how a fiddle note joins the next one: a plain bow change, a re-bowed repeated note,
// or a legato slur with an overlap, a softer arrival and a slide.
#pragma once

#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <iosfwd>

namespace reelvane::melody {

using set_builder::FiddleLegatoStyle;

/// How a note joins the next one; the order of the members is their rank.
enum class FiddleArticulation { normal, repeatedNote, legato };

/// "FiddleArticulation." followed by the member name.
QString fiddleArticulationText(FiddleArticulation articulation);

std::ostream& operator<<(std::ostream& out, FiddleArticulation articulation);

/// The dance families that set how often, and how far, the fiddle slurs.
enum class DanceFamily { reel, jig, hornpipe, polka, airOrWaltz, other };

/// "_DanceFamily." followed by the member name.
QString danceFamilyText(DanceFamily family);

std::ostream& operator<<(std::ostream& out, DanceFamily family);

/// The join from one fiddle note to the next. Immutable.
struct FiddleLegatoTransition {
    FiddleArticulation articulation = FiddleArticulation::normal;
    /// How far the note keeps sounding into the next one, in half-percent units of its length
    /// (10 means 5 %).
    int overlapShare = 0;
    /// Velocity factor of the arriving note.
    double gain = 1.0;
    /// Size of the slide into the next note, in cents; negative when the next pitch is higher.
    double slideCents = 0.0;
    /// Length of that slide, in half-percent units of the note's span.
    int slideLength = 0;

    static const FiddleLegatoTransition plain;
    static const FiddleLegatoTransition plainRepeatedNote;

    bool operator==(const FiddleLegatoTransition&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FiddleLegatoTransition& transition);

/// One join asked of the legato engine: the current note and the next one. Starts and
/// durations in quarters, single MIDI pitches.
struct FiddleLegatoJoin {
    /// The current note is a grace note, an automatic ornament, tied or ornamented.
    bool currentMarked = false;
    int currentPitch = 0;
    /// The current note's serial, which every draw of the join uses.
    std::int64_t serial = 0;
    bool nextMarked = false;
    int nextPitch = 0;
    double currentDuration = 0.0;
    double currentStart = 0.0;
    double nextStart = 0.0;
    /// The next note carries a structural or strong hornpipe attack.
    bool strongNext = false;
    /// The dance text.
    QString rhythm = {};
    /// Both notes lie in the same phrase of the same entry and repeat.
    bool samePhrase = false;
};

/// Plans the join between neighbouring fiddle notes for one take's style and seed.
class FiddleLegatoEngine {
public:
    FiddleLegatoEngine(FiddleLegatoStyle style, std::int64_t seed) : style_(style), seed_(seed) {}

    /// The plain transition when the style is off.
    FiddleLegatoTransition plan(const FiddleLegatoJoin& join) const;

    /// The dance family of a dance text: lower-cased, letters a..z only, then the first of
    /// reel, jig, hornpipe, polka, air/waltz/mazurka.
    static DanceFamily danceFamily(QStringView rhythm);

    FiddleLegatoStyle style() const { return style_; }
    std::int64_t seed() const { return seed_; }

private:
    FiddleLegatoTransition planLeap(const FiddleLegatoJoin& join, double rest) const;

    FiddleLegatoStyle style_;
    std::int64_t seed_;
};

}  // namespace reelvane::melody
