// The melody profiles, their planners and the note context's hash.
#include "core/melody/melody_performance_profiles.h"

#include "core/melody/wind_attack_profile.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace reelvane::melody {

namespace {

// Works out how one melody note is played: its loudness, timing, length, spacing, companions and
// ornament. The lookup at the end turns a program number into a shared profile, and the profile
// carries the planner that picks ornament names. Profiles and planners keep no state between
// calls; they read the context, its dance tests and its tagged draws. A draw depends on note,
// phrase, seed and tag alone, so questions may be asked in any order and repeated with the same
// result. Decisions that should vary independently therefore need different tags.
constexpr std::uint64_t kLow31 = 0x7fffffffULL;
// Both multipliers are odd, so multiplying modulo 2^31 loses no information. Changing either one
// alters the draws, and a known seed would then play differently.
constexpr std::uint64_t kNoteMultiplier = 73244475ULL;
constexpr std::uint64_t kPhraseMultiplier = 668265261ULL;

// Non-negative remainder.
int mod(int value, int modulus) {
    // The % operator takes the sign of the dividend, so -1 % 8 is -1; adding the modulus gives 7.
    // The modulus must be positive.
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// With a draw as unit this gives 0 to factor - 1, plus factor itself in the rare case of a draw of
// exactly 1.0. A factor of 4 yields 0 to 3, and 4 only at that edge, so the callers' ranges are
// one wider than they look.
int floorTimes(double factor, double unit) { return static_cast<int>(std::floor(factor * unit)); }

bool isRich(OrnamentIntensity intensity) { return intensity == OrnamentIntensity::rich; }

bool isAiry(const MelodyPerformanceContext& context) {
    return context.isAir() || context.isWaltz();
}

// The winds' rising-phrase velocities, first match: phrase start, phrase end, strong beat,
// medium beat, other.
std::optional<int> windVelocity(const MelodyPerformanceContext& context, const int (&background)[5],
                                const int (&foregroundLift)[5]) {
    // Index 4 is the fallback for weak beats. Phrase start is tested before phrase end, so a
    // phrase of one note counts as a start. For the whistle, a foreground phrase start gives 84 +
    // 4 = 88 and a weak background note stays at 65.
    int index = 4;
    if (context.phrasePosition() == 0) {
        index = 0;
    } else if (context.lastInPhrase()) {
        index = 1;
    } else if (context.beatWeight() >= 0.85) {
        index = 2;
    } else if (context.beatWeight() >= 0.5) {
        index = 3;
    }
    return background[index] + (context.foreground() ? foregroundLift[index] : 0);
}

// The positive gap a wind note reports at a phrase end; the renderer puts its own in place.
constexpr int kWindPhraseEndGap = 14;

}  // namespace

// --- Context -------------------------------------------------------------------------------

MelodyPerformanceContext::MelodyPerformanceContext(Fields fields) : f_(std::move(fields)) {
    // Reads f_ and not the parameter, which has already been moved from.
    const QString lower = f_.rhythm.toLower();
    for (const QChar c : lower) {
        // Keeping only a to z lets the dance tests ignore spaces, hyphens and digits: "Slip Jig"
        // becomes "slipjig". Accented letters are dropped, not converted.
        if (c >= u'a' && c <= u'z') dance_.append(c);
    }
}

// The dance tests look for a word anywhere in the squeezed text, so they do not exclude each
// other. A text naming both a reel and a jig passes both, and the order of tests in the caller
// then decides.
bool MelodyPerformanceContext::isReel() const {
    return dance_.contains(u"reel") || dance_.contains(u"hornpipe");
}

bool MelodyPerformanceContext::isJig() const {
    return dance_.contains(u"jig") || dance_.contains(u"slide");
}

bool MelodyPerformanceContext::isWaltz() const {
    return dance_.contains(u"waltz") || dance_.contains(u"mazurka");
}

bool MelodyPerformanceContext::isAir() const { return dance_.contains(u"air"); }

// Folds note, phrase, seed and tag into 31 bits, stirs them twice and scales the low 16 bits.
// Dividing by 65535 and not 65536 is what makes 1.0 reachable.
double MelodyPerformanceContext::contextUnit(int tag) const {
    // Sign extension to 64 unsigned bits keeps negative seeds well defined and lets the products
    // wrap without undefined behaviour.
    const auto bits = [](std::int64_t value) { return static_cast<std::uint64_t>(value); };
    // Multiplication binds tighter than XOR, so each index is multiplied before the parts are
    // combined. The mask drops seed bits above the lowest 31; seeds that differ only there give
    // identical draws.
    std::uint64_t h = (bits(f_.noteIndex) * kNoteMultiplier ^ bits(f_.seed) ^
                       bits(f_.phraseIndex) * kPhraseMultiplier ^ bits(tag)) &
                      kLow31;
    for (int round = 0; round < 2; ++round) h = ((h ^ (h >> 16)) * kNoteMultiplier) & kLow31;
    return static_cast<double>((h ^ (h >> 16)) & 0xffffULL) / 65535.0;
}

// Gives 0 to 3, the same for every note of a phrase, so it can select one grouping pattern for the
// whole phrase. The unsigned sum wraps for negative seeds: phrase 2 with seed -1 gives 1.
int MelodyPerformanceContext::phraseSeedLowBits() const {
    return static_cast<int>(
        (static_cast<std::uint64_t>(f_.phraseIndex) + static_cast<std::uint64_t>(f_.seed)) & 3ULL);
}

// --- Planners ------------------------------------------------------------------------------

QString MelodyTechniquePlanner::techniqueFor(
    const MelodyPerformanceContext& context, OrnamentIntensity intensity,
    const std::vector<arrangement::RenderedNote>& /*renderedNotes*/) const {
    // One draw decides everything. The planner's bands are tested in ascending order against that
    // same value.
    return choose(context, intensity, context.contextUnit(tag()));
}

const FiddleTechniquePlanner& FiddleTechniquePlanner::instance() {
    static const FiddleTechniquePlanner planner;
    return planner;
}

// A band whose condition fails leaves its share to the next one that applies. A mid-phrase reel
// note of length 1 with u = 0.30 is a bowed triplet when rich (below 0.34), but a roll at other
// intensities (above 0.26, below 0.66).
QString FiddleTechniquePlanner::choose(const MelodyPerformanceContext& context,
                                       OrnamentIntensity intensity, double u) const {
    if (context.isReel() && context.duration() >= 0.75 && u < (isRich(intensity) ? 0.34 : 0.26))
        return QStringLiteral("bowedTriplet");
    if (context.lastInPhrase() && u < 0.42) return QStringLiteral("slide");
    if (context.duration() >= 1 && u < 0.66) return QStringLiteral("roll");
    return QStringLiteral("cut");
}

const ConcertinaTechniquePlanner& ConcertinaTechniquePlanner::instance() {
    static const ConcertinaTechniquePlanner planner;
    return planner;
}

QString ConcertinaTechniquePlanner::choose(const MelodyPerformanceContext& context,
                                           OrnamentIntensity intensity, double u) const {
    if (context.lastInPhrase() && isRich(intensity) && u < 0.24) return QStringLiteral("longRoll");
    if (context.duration() >= 0.75 && u < 0.38) return QStringLiteral("reedRepeat");
    // A note this long also passes the 0.75 test above, so the roll only gets draws from 0.38 up
    // to 0.68.
    if (context.duration() >= 1 && u < 0.68) return QStringLiteral("roll");
    return QStringLiteral("cut");
}

const WhistleTechniquePlanner& WhistleTechniquePlanner::instance() {
    static const WhistleTechniquePlanner planner;
    return planner;
}

QString WhistleTechniquePlanner::choose(const MelodyPerformanceContext& context,
                                        OrnamentIntensity intensity, double u) const {
    const bool rich = isRich(intensity);
    const bool airy = isAiry(context);
    // Outside airs and waltzes a slide is rare and kept for long phrase endings. For such a note
    // when rich, the bands are slide to 0.10, roll to 0.55, tap to 0.72, then cut.
    if (!airy && context.lastInPhrase() && context.duration() >= 1 && u < (rich ? 0.10 : 0.06))
        return QStringLiteral("slide");
    if (airy && context.lastInPhrase() && u < (rich ? 0.38 : 0.25)) return QStringLiteral("slide");
    if (context.duration() >= 1 && u < (rich ? 0.55 : 0.42)) return QStringLiteral("roll");
    if (u < (rich ? 0.72 : 0.60)) return QStringLiteral("tap");
    // A second slide band for airs and waltzes, open to notes anywhere in the phrase: 0.72 to 0.82
    // when rich, 0.60 to 0.82 otherwise.
    if (airy && u < 0.82) return QStringLiteral("slide");
    return QStringLiteral("cut");
}

const FluteTechniquePlanner& FluteTechniquePlanner::instance() {
    static const FluteTechniquePlanner planner;
    return planner;
}

QString FluteTechniquePlanner::choose(const MelodyPerformanceContext& context,
                                      OrnamentIntensity intensity, double u) const {
    const bool rich = isRich(intensity);
    const bool airy = isAiry(context);
    // In an air or waltz that is neither reel nor jig, this band reaches past the roll and tap
    // bands below, which end at 0.13 when rich and 0.08 otherwise. The last note of such a phrase
    // is therefore a slide or a cut.
    if (airy && context.lastInPhrase() && u < (rich ? 0.20 : 0.14)) return QStringLiteral("slide");
    if (!airy && context.lastInPhrase() && u < (rich ? 0.05 : 0.03)) return QStringLiteral("slide");
    double roll = rich ? 0.08 : 0.05;
    if (context.isReel()) {
        roll = rich ? 0.20 : 0.16;
    } else if (context.isJig()) {
        roll = rich ? 0.20 : 0.15;
    }
    if (context.duration() >= 0.75 && u < roll) return QStringLiteral("roll");
    double tap = rich ? 0.15 : 0.11;
    if (context.isReel()) {
        tap = rich ? 0.30 : 0.24;
    } else if (context.isJig()) {
        tap = rich ? 0.25 : 0.20;
    } else if (airy) {
        tap = rich ? 0.10 : 0.06;
    }
    // Only half the tap weight is added on top of the roll weight. In a rich reel the limit is
    // 0.20 + 0.15 = 0.35; notes shorter than 0.75 skip the roll, so for them the tap covers the
    // whole range below that limit.
    if (u < roll + tap / 2) return QStringLiteral("tap");
    return QStringLiteral("cut");
}

// --- Fiddle --------------------------------------------------------------------------------

const FiddlePerformanceProfile& FiddlePerformanceProfile::instance() {
    // The constructor fetches the planner first, so that static is finished earlier and destroyed
    // later than this profile, and the reference held in the base stays valid throughout.
    static const FiddlePerformanceProfile profile;
    return profile;
}

// The phrase's low seed bits choose the pattern. Jigs group by threes, by sixes, or by threes with
// an extra start on the third or second note; other dances group by twos or, for odd values, by
// fours. Airs use eights whatever the seed.
bool FiddlePerformanceProfile::groupStart(const MelodyPerformanceContext& context, int shift) {
    const int a = context.phrasePosition() + shift;
    const int s = context.phraseSeedLowBits();
    if (a <= 0) return true;
    if (context.isAir()) return mod(a, 8) == 0;
    if (context.isJig()) {
        const int r = mod(a, 3);
        switch (s) {
            case 0:
                return r == 0;
            case 1:
                return mod(a, 6) == 0;
            case 2:
                return r == 0 || r == 2;
            default:
                return r == 0 || r == 1;
        }
    }
    return mod(a, s % 2 == 1 ? 4 : 2) == 0;
}

// Adds a group accent to an arch over the phrase that peaks between 55 and 82 percent of the way.
// A foreground group start at position 4 of 8 has x = 4/7, about 0.57, and gets 6 + 2 = 8.
int FiddlePerformanceProfile::velocityDeltaFor(const MelodyPerformanceContext& context) const {
    const int base = groupStart(context) ? (context.foreground() ? 6 : 0) : -2;
    // A phrase of one note would divide by zero, so it is placed at the end of the arch.
    const double x = context.phraseNoteCount() > 1
                         ? static_cast<double>(context.phrasePosition()) /
                               static_cast<double>(context.phraseNoteCount() - 1)
                         : 1.0;
    if (x < 0.2) return base - 2;
    if (x < 0.55) return base;
    if (x < 0.82) return base + 2;
    return base - 1;
}

double FiddlePerformanceProfile::gateFor(const MelodyPerformanceContext& context) const {
    if (context.isAir()) return context.lastInPhrase() ? 0.97 : 0.99;
    if (context.lastInPhrase()) return 0.92;
    if (groupStart(context) && context.duration() <= 0.5 && context.contextUnit(71) < 0.18)
        return 0.88;
    // The shift of 1 asks whether the next note opens a group; if so, this one is shortened
    // slightly more to set the group apart. Phrase ends have already returned, so the next
    // position is still inside the phrase.
    return groupStart(context, 1) ? 0.95 : 0.98;
}

// Background notes and source-only intensity never get companions. The last weight, 0.76, stands
// for rich; with the bonus the result peaks at 0.84, so the 0.9 ceiling does not bite with these
// numbers.
double FiddlePerformanceProfile::polyphonyProbability(const MelodyPerformanceContext& context,
                                                      OrnamentIntensity intensity) const {
    if (intensity == OrnamentIntensity::sourceOnly || !context.foreground()) return 0.0;
    double p = intensity == OrnamentIntensity::light     ? 0.38
               : intensity == OrnamentIntensity::session ? 0.58
                                                         : 0.76;
    if (context.lastInPhrase() || (context.phrasePosition() == 0 && context.duration() >= 1) ||
        context.beatWeight() >= 0.72)
        p += 0.08;
    return std::clamp(p, 0.0, 0.9);
}

int FiddlePerformanceProfile::companionDelayMilliseconds(const MelodyPerformanceContext& context,
                                                         int k) const {
    // Adding k to the tag gives each companion a draw of its own, so two companions need not enter
    // together.
    return floorTimes(4, context.contextUnit(k + 97));
}

// --- Natural-bow fiddle --------------------------------------------------------------------

const NaturalBowFiddlePerformanceProfile& NaturalBowFiddlePerformanceProfile::instance() {
    static const NaturalBowFiddlePerformanceProfile profile;
    return profile;
}

// Must stay at least 1, because bowStart and downBow divide by it. The drawn lengths are 3 to 6
// for airs, 2 or 3 for waltzes and 1 or 2 for other dances, each one longer at a draw of exactly
// 1.0.
int NaturalBowFiddlePerformanceProfile::groupLength(const MelodyPerformanceContext& context) {
    if (context.isAir()) return floorTimes(4, context.contextUnit(801)) + 3;
    if (context.isWaltz()) return floorTimes(2, context.contextUnit(802)) + 2;
    const int s = context.phraseSeedLowBits();
    if (context.isJig()) return s == 1 ? 6 : 3;
    if (context.isReel()) return s <= 1 ? 2 : (s == 2 ? 4 : 3);
    return floorTimes(2, context.contextUnit(803)) + 1;
}

bool NaturalBowFiddlePerformanceProfile::bowStart(const MelodyPerformanceContext& context) {
    return context.phrasePosition() == 0 ||
           mod(context.phrasePosition(), groupLength(context)) == 0;
}

bool NaturalBowFiddlePerformanceProfile::downBow(const MelodyPerformanceContext& context) {
    const int group = context.phrasePosition() / groupLength(context);
    // About three notes in four follow the alternation, where even groups are down and odd ones
    // up; the others take the opposite direction.
    const bool follows = context.contextUnit(804) < 0.76;
    return group % 2 == 0 ? follows : !follows;
}

int NaturalBowFiddlePerformanceProfile::velocityDeltaFor(
    const MelodyPerformanceContext& context) const {
    // Repeated pitches return early and ignore the bow. Even runs can only gain 1 and odd runs
    // only lose 1, so the repeats tend to alternate. Other notes range from -1 to 2.
    if (context.repeatedPitch()) {
        if (context.repeatRun() % 2 == 0) return context.contextUnit(811) < 0.55 ? 1 : 0;
        return context.contextUnit(812) < 0.55 ? -1 : 0;
    }
    int delta = downBow(context) ? (context.contextUnit(805) < 0.55 ? 1 : 0)
                                 : (context.contextUnit(806) < 0.55 ? -1 : 0);
    if (bowStart(context) && context.contextUnit(815) < 0.5) delta += 1;
    return delta;
}

double NaturalBowFiddlePerformanceProfile::musicalOffsetRatio(
    const MelodyPerformanceContext& context) const {
    // Centres the draw on zero, giving -0.01 to 0.01; a draw of 0.75 gives 0.005.
    return (context.contextUnit(808) - 0.5) * 0.02;
}

double NaturalBowFiddlePerformanceProfile::gateFor(const MelodyPerformanceContext& context) const {
    // Tested before the phrase end, so a repeated last note also gets a gate from 0.90 to 0.98.
    if (context.repeatedPitch()) return 0.9 + 0.08 * context.contextUnit(810);
    if (context.lastInPhrase()) return context.isAir() ? 0.97 : 0.92;
    // Above 1 on purpose: a note inside a bow group sounds slightly past its length and joins the
    // next one.
    if (!bowStart(context)) return 1.01;
    return context.duration() > 0.5 ? 0.97 : 0.94;
}

int NaturalBowFiddlePerformanceProfile::articulationGapMilliseconds(
    const MelodyPerformanceContext& context) const {
    // The phrase's first note counts as a bow start but still overlaps. Later bow starts get 4 to
    // 10, or 11 at the edge; in units of 0.5 % that is 2 to 5 percent of the written length,
    // against an overlap of 1 percent here.
    if (!bowStart(context) || context.phrasePosition() <= 0) return -2;
    return floorTimes(7, context.contextUnit(807)) + 4;
}

const NeutralFiddlePerformanceProfile& NeutralFiddlePerformanceProfile::instance() {
    static const NeutralFiddlePerformanceProfile profile;
    return profile;
}

// --- Concertina ----------------------------------------------------------------------------

const ConcertinaPerformanceProfile& ConcertinaPerformanceProfile::instance() {
    static const ConcertinaPerformanceProfile profile;
    return profile;
}

int ConcertinaPerformanceProfile::velocityDeltaFor(const MelodyPerformanceContext& context) const {
    if (context.isJig()) {
        static constexpr int kJigPattern[6] = {6, -2, -4, 4, -2, -5};
        const int c = kJigPattern[mod(context.phrasePosition(), 6)];
        // Background notes lose the accents but keep the dips: 6 and 4 become 0, while -5 stays.
        return context.foreground() ? c : std::clamp(c, -5, 0);
    }
    const bool start = context.phrasePosition() == 0 || context.beatWeight() >= 0.72;
    return start ? (context.foreground() ? 6 : 0) : -3;
}

double ConcertinaPerformanceProfile::gateFor(const MelodyPerformanceContext& context) const {
    if (context.isAir()) return context.lastInPhrase() ? 0.90 : 0.94;
    // Comes before the length test, so even a long final note is cut to 0.77, the shortest gate
    // here. Airs have returned already and keep their longer endings.
    if (context.lastInPhrase()) return 0.77;
    if (context.duration() >= 1.5) return 0.92;
    if (context.isWaltz()) return 0.88;
    if (context.beatWeight() >= 0.72) return 0.87;
    return 0.82;
}

double ConcertinaPerformanceProfile::polyphonyProbability(const MelodyPerformanceContext& context,
                                                          OrnamentIntensity intensity) const {
    if (intensity == OrnamentIntensity::sourceOnly || !context.foreground()) return 0.0;
    double p = intensity == OrnamentIntensity::light     ? 0.44
               : intensity == OrnamentIntensity::session ? 0.64
                                                         : 0.82;
    if (context.phrasePosition() == 0 || context.lastInPhrase() || context.beatWeight() >= 0.72)
        p += 0.08;
    return std::clamp(p, 0.0, 0.92);
}

int ConcertinaPerformanceProfile::companionDelayMilliseconds(const MelodyPerformanceContext&,
                                                             int k) const {
    // The first companion waits 7 and the second 14, so none starts exactly with the melody.
    return 7 * (k + 1);
}

// --- Whistle -------------------------------------------------------------------------------

const WhistlePerformanceProfile& WhistlePerformanceProfile::instance() {
    static const WhistlePerformanceProfile profile;
    return profile;
}

std::optional<int> WhistlePerformanceProfile::velocityFor(
    const MelodyPerformanceContext& context) const {
    static constexpr int kBackground[5] = {84, 74, 80, 72, 65};
    static constexpr int kLift[5] = {4, 4, 4, 4, 3};
    return windVelocity(context, kBackground, kLift);
}

int WhistlePerformanceProfile::timingOffsetMilliseconds(
    const MelodyPerformanceContext& context) const {
    // Clamped before negating, so the note always starts 10 to 25 ms early, whatever the attack
    // table gives.
    return -std::clamp(WindAttackProfile::nearestMilliseconds(78, context.firstPitch()), 10, 25);
}

int WhistlePerformanceProfile::articulationGapMilliseconds(
    const MelodyPerformanceContext& context) const {
    if (context.lastInPhrase()) return kWindPhraseEndGap;
    const int position = context.phrasePosition();
    if (context.isJig()) {
        const int r = mod(position, 3);
        return r == 0 ? 14 : (r == 2 ? 7 : 0);
    }
    if (context.isReel()) {
        const int r = mod(position, 8);
        int gap = (r == 0 || r == 4) ? 14 : ((r == 2 || r == 6) ? 7 : 0);
        // Exact comparison, so hornpipes and compound names are left out although isReel accepts
        // them. The margins of 0.001 absorb rounding at offsets 1 and 3. Integer division turns 14
        // into 9 and 7 into 4.
        if (context.dance() == u"reel" && context.barOffset() >= 0.999 &&
            context.barOffset() <= 3.001)
            gap = 2 * gap / 3;
        return gap;
    }
    if (!context.isAir() && !context.isWaltz()) return context.beatWeight() >= 0.72 ? 12 : 6;
    // Airs and waltzes separate the phrase's first note; afterwards about one note in four gets a
    // small gap and the rest run on.
    if (position == 0) return 12;
    return context.contextUnit(727) < 0.25 ? 7 : 0;
}

// --- Flute ---------------------------------------------------------------------------------

const FlutePerformanceProfile& FlutePerformanceProfile::instance() {
    static const FlutePerformanceProfile profile;
    return profile;
}

std::optional<int> FlutePerformanceProfile::velocityFor(
    const MelodyPerformanceContext& context) const {
    static constexpr int kBackground[5] = {82, 72, 78, 71, 64};
    static constexpr int kLift[5] = {4, 4, 4, 4, 4};
    return windVelocity(context, kBackground, kLift);
}

int FlutePerformanceProfile::timingOffsetMilliseconds(
    const MelodyPerformanceContext& context) const {
    // The first note of a phrase may lead by at most 30 ms, later ones by 50. An attack of 40 ms
    // gives -30 at the start and -40 afterwards.
    const int upper = context.phrasePosition() == 0 ? 30 : 50;
    return -std::clamp(WindAttackProfile::nearestMilliseconds(73, context.firstPitch()), 15, upper);
}

int FlutePerformanceProfile::articulationGapMilliseconds(
    const MelodyPerformanceContext& context) const {
    if (context.lastInPhrase()) return kWindPhraseEndGap;
    // Weaker notes inside a phrase overlap the next by 5 to 12 ms. Phrase starts and strong beats
    // get a gap of 8 to 15 ms instead. A draw of exactly 1.0 adds one to either.
    if (context.phrasePosition() > 0 && context.beatWeight() < 0.85)
        return -(floorTimes(8, context.contextUnit(782)) + 5);
    return floorTimes(8, context.contextUnit(781)) + 8;
}

// --- Lookup --------------------------------------------------------------------------------

const MelodyPerformanceProfile* melodyPerformanceProfileFor(int program,
                                                            FiddleTechniqueStyle style) {
    switch (program) {
        case 21:
            return &ConcertinaPerformanceProfile::instance();
        case 73:
            return &FlutePerformanceProfile::instance();
        case 78:
            return &WhistlePerformanceProfile::instance();
        case 110:
            if (style == FiddleTechniqueStyle::naturalBow)
                return &NaturalBowFiddlePerformanceProfile::instance();
            return &FiddlePerformanceProfile::instance();
        default:
            return nullptr;
    }
}

}  // namespace reelvane::melody
