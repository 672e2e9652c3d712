// The fiddle legato engine: repeated notes, slur chances by dance and style, and the shape of
// a slur.
#include "core/melody/fiddle_legato_engine.h"

#include "core/melody/fiddle_seeded_units.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>

namespace reelvane::melody {

namespace {

// Both name tables are indexed by the enum value, so their order must follow the order of the enum
// members.
constexpr std::array<const char*, 3> kArticulationNames{"normal", "repeatedNote", "legato"};
constexpr std::array<const char*, 6> kFamilyNames{"reel",  "jig",        "hornpipe",
                                                  "polka", "airOrWaltz", "other"};

// The written rest after a note, relative to its length: at or above this the bow lifts.
constexpr double kDetachedRest = 0.4;
// Below this the next note starts before the current one ends: no join is planned.
constexpr double kOverlappingRest = -0.1;
// Keeps the divisor in `plan` positive when a duration or the distance between two onsets is zero
// or negative.
constexpr double kShortestBase = 0.001;

// The draws of one join share the seed and the serial, so the salt is what tells them apart; give
// a new draw its own salt.
constexpr std::uint64_t kChanceSalt = 0x27D4EB2D;
constexpr std::uint64_t kGainSalt = 0x777EC187;
constexpr std::uint64_t kSlideSalt = 0x9F53ACB4;
constexpr std::uint64_t kOverlapSalt = 2;
constexpr std::uint64_t kSlideLengthSalt = 5;

struct SlurShape {
    // Slur chance for the light, session and expressive styles.
    std::array<double, 3> chance;
    // Overlap bounds in half-percent units: 10 to 25 for a reel means 5 % to 12.5 % of the note's
    // length.
    int overlapLow;
    int overlapHigh;
};

SlurShape slurShape(DanceFamily family) {
    switch (family) {
        case DanceFamily::reel:
            return {{0.10, 0.15, 0.20}, 10, 25};
        case DanceFamily::jig:
            return {{0.20, 0.25, 0.30}, 30, 40};
        case DanceFamily::hornpipe:
            return {{0.15, 0.20, 0.25}, 20, 30};
        case DanceFamily::airOrWaltz:
            return {{0.40, 0.50, 0.60}, 50, 80};
        // Serves the unnamed dances; polkas would land here too, but `planLeap` returns before
        // asking for their shape.
        default:
            return {{0.18, 0.24, 0.30}, 25, 45};
    }
}

std::size_t styleColumn(FiddleLegatoStyle style) {
    switch (style) {
        case FiddleLegatoStyle::session:
            return 1;
        case FiddleLegatoStyle::expressive:
            return 2;
        // The light style uses the first column; `plan` has already returned when the style is
        // off.
        default:
            return 0;
    }
}

}  // namespace

const FiddleLegatoTransition FiddleLegatoTransition::plain{};
const FiddleLegatoTransition FiddleLegatoTransition::plainRepeatedNote{
    .articulation = FiddleArticulation::repeatedNote};

QString fiddleArticulationText(FiddleArticulation articulation) {
    return QStringLiteral("FiddleArticulation.") +
           QString::fromLatin1(kArticulationNames[static_cast<std::size_t>(articulation)]);
}

std::ostream& operator<<(std::ostream& out, FiddleArticulation articulation) {
    return out << fiddleArticulationText(articulation).toStdString();
}

QString danceFamilyText(DanceFamily family) {
    return QStringLiteral("_DanceFamily.") +
           QString::fromLatin1(kFamilyNames[static_cast<std::size_t>(family)]);
}

std::ostream& operator<<(std::ostream& out, DanceFamily family) {
    return out << danceFamilyText(family).toStdString();
}

std::ostream& operator<<(std::ostream& out, const FiddleLegatoTransition& t) {
    return out << "FiddleLegatoTransition(" << t.articulation << ", overlap " << t.overlapShare
               << ", gain " << t.gain << ", slide " << t.slideCents << " over " << t.slideLength
               << ")";
}

// The order of the tests decides when a text names several dances, and matches are found inside
// words: "Slip Jig" becomes "slipjig" and is a jig. An empty text gives `other`.
DanceFamily FiddleLegatoEngine::danceFamily(QStringView rhythm) {
    QString dance;
    for (const QChar c : rhythm.toString().toLower()) {
        if (c >= u'a' && c <= u'z') dance.append(c);
    }
    if (dance.contains(u"reel")) return DanceFamily::reel;
    if (dance.contains(u"jig")) return DanceFamily::jig;
    if (dance.contains(u"hornpipe")) return DanceFamily::hornpipe;
    if (dance.contains(u"polka")) return DanceFamily::polka;
    if (dance.contains(u"air") || dance.contains(u"waltz") || dance.contains(u"mazurka")) {
        return DanceFamily::airOrWaltz;
    }
    return DanceFamily::other;
}

FiddleLegatoTransition FiddleLegatoEngine::plan(const FiddleLegatoJoin& join) const {
    if (style_ == FiddleLegatoStyle::off) return FiddleLegatoTransition::plain;
    const double interOnset = join.nextStart - join.currentStart;
    // The rest is measured against the shorter of the note and the onset distance. With onsets 1.0
    // apart, a duration of 0.8 gives a rest of 0.2 / 0.8 = 0.25, which still joins; 0.5 gives 0.5
    // / 0.5 = 1.0, which counts as detached.
    const double base = std::max(std::min(join.currentDuration, interOnset), kShortestBase);
    const double rest = (interOnset - join.currentDuration) / base;

    // Equal pitches are settled here without any draw, so `planLeap` always sees two different
    // pitches.
    if (join.currentPitch == join.nextPitch) {
        if (!join.samePhrase || join.currentMarked || join.nextMarked || join.strongNext ||
            rest < kOverlappingRest) {
            return FiddleLegatoTransition::plain;
        }
        return rest < kDetachedRest ? FiddleLegatoTransition::plainRepeatedNote
                                    : FiddleLegatoTransition::plain;
    }
    return planLeap(join, rest);
}

FiddleLegatoTransition FiddleLegatoEngine::planLeap(const FiddleLegatoJoin& join,
                                                    double rest) const {
    if (!join.samePhrase || join.currentMarked || join.nextMarked) {
        return FiddleLegatoTransition::plain;
    }
    const int interval = std::abs(join.nextPitch - join.currentPitch);
    const DanceFamily family = danceFamily(join.rhythm);
    // Slurs need an interval of 2 to 7 semitones; a semitone step or anything wider than a fifth
    // gets a plain bow change.
    if (join.strongNext || family == DanceFamily::polka || rest >= kDetachedRest ||
        rest < kOverlappingRest || interval < 2 || interval > 7) {
        return FiddleLegatoTransition::plain;
    }
    const SlurShape shape = slurShape(family);
    // The draw takes no style, and the chances rise from light to expressive. A reel join that
    // draws 0.12 therefore slurs in the session style (0.15) but not in the light one (0.10).
    if (legatoUnit(seed_, join.serial, kChanceSalt) >= shape.chance[styleColumn(style_)]) {
        return FiddleLegatoTransition::plain;
    }
    FiddleLegatoTransition result{
        .articulation = FiddleArticulation::legato,
        .overlapShare =
            legatoBetween(seed_, shape.overlapLow, shape.overlapHigh, join.serial, kOverlapSalt)};
    // The light style keeps the overlap alone: gain stays at 1 and there is no slide.
    if (style_ == FiddleLegatoStyle::light) return result;

    const bool reel = family == DanceFamily::reel;
    const double w = legatoUnit(seed_, join.serial, kSlideSalt);
    // At w = 0.5 a reel slides 3 cents, while other dances slide 6.5 in the session style and 8.5
    // in the expressive one.
    const double size =
        reel ? 2.0 + 2.0 * w : (style_ == FiddleLegatoStyle::expressive ? 7.0 : 5.0) + 3.0 * w;
    result.gain = 0.8 + 0.1 * legatoUnit(seed_, join.serial, kGainSalt);
    // A rising interval gives a negative value, so the slide comes from the side of the pitch
    // being left.
    result.slideCents = join.nextPitch > join.currentPitch ? -size : size;
    result.slideLength = reel ? legatoBetween(seed_, 10, 25, join.serial, kSlideLengthSalt)
                              : legatoBetween(seed_, 20, 60, join.serial, kSlideLengthSalt);
    return result;
}

}  // namespace reelvane::melody
