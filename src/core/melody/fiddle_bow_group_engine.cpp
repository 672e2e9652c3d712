// The fiddle bow-group engine: runs of joinable notes, the dances' group sizes and the seeded
// shaping of each slurred note.
#include "core/melody/fiddle_bow_group_engine.h"

#include "core/melody/fiddle_seeded_units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>

namespace reelvane::melody {

namespace {

// Indexed by the enumerator's numeric value, so the order must match BowFamily's declaration and a
// new member needs its name at the same position.
constexpr std::array<const char*, 6> kFamilyNames{"polka",    "reel", "jig",
                                                  "hornpipe", "air",  "other"};

// Notes closer than this count as back to back.
constexpr double kJoinGap = 0.04;
// An air's slur never spans more than about two quarters.
constexpr double kAirSpan = 2.001;
// Three notes starting within about a quarter are always slurred.
constexpr double kCompactSpan = 1.001;

// Each kind of decision passes its own salt to bowUnit beside the seed and a note's serial, which
// keeps one note's draws distinct from each other. Changing a value can change the bowing or
// shaping a given seed produces.
constexpr std::uint64_t kReelSplitSalt = 682596607;
constexpr std::uint64_t kSkipSalt = 668265261;
constexpr std::uint64_t kFirstGainSalt = 0x4FA9D65A;
constexpr std::uint64_t kGainSalt = 0x777EC187;
constexpr std::uint64_t kGateSalt = 0x9F53ACB4;
constexpr std::uint64_t kNudgeSalt = 0xC72897E1;
constexpr std::uint64_t kLastNudgeSalt = 0xEEFD830E;
constexpr std::uint64_t kSlideSizeSalt = 0x3EA75968;
constexpr std::uint64_t kSlideSignSalt = 0x16D26E3B;

int longestGroup(BowFamily family) {
    switch (family) {
        case BowFamily::reel:
            return 4;
        case BowFamily::hornpipe:
            return 2;
        case BowFamily::air:
            return 8;
        default:
            return 3;
    }
}

double longestJoinedDuration(BowFamily family) {
    switch (family) {
        case BowFamily::air:
            return 1.5;
        case BowFamily::hornpipe:
            return 0.75;
        default:
            return 0.55;
    }
}

// Draws at or above this leave a loose run unslurred.
double skipThreshold(BowFamily family) {
    // A higher value means more slurs, because plan skips a run when its draw reaches the
    // threshold. A draw of 0.65 slurs a polka or reel run but leaves a hornpipe one alone. Jigs
    // and airs never take this draw, so the default serves the family `other`.
    switch (family) {
        case BowFamily::polka:
            return 0.82;
        case BowFamily::reel:
            return 0.70;
        case BowFamily::hornpipe:
            return 0.42;
        default:
            return 0.62;
    }
}

// How a reel run of four splits into bows, by a draw on its first serial.
std::vector<int> reelSplit(double u) {
    // Every split must add up to four, since plan moves on by four notes afterwards. A draw of 0.7
    // gives {1, 3}: the first note stands alone and the next three share a bow. Four ones leave
    // the whole run unslurred.
    if (u < 0.65) return {2, 2};
    if (u < 0.8) return {1, 3};
    if (u < 0.95) return {3, 1};
    return {1, 1, 1, 1};
}

int floorTimes(double factor, double unit) { return static_cast<int>(std::floor(factor * unit)); }

// Counts the notes from i that can follow each other on one bow, at least 1 even when the next
// note does not join. Each note is tested against its direct neighbour, so a pitch may return
// later in the run. The first note's family governs the whole run.
std::size_t collectRun(std::span<const FiddleBowGroupNote> notes, std::size_t i, BowFamily family) {
    const auto longest = static_cast<std::size_t>(longestGroup(family));
    std::size_t length = 1;
    for (std::size_t k = i + 1; k < notes.size() && length < longest; ++k) {
        if (!FiddleBowGroupEngine::joins(notes[k - 1], notes[k], family)) break;
        // Measured from the run's first onset to the end of the candidate note. Four notes of 0.5
        // end at 2.0 and fit; a fifth would end at 2.5 and stops the run, so a slur of eight needs
        // shorter notes.
        if (family == BowFamily::air &&
            notes[k].start + notes[k].duration - notes[i].start > kAirSpan) {
            break;
        }
        ++length;
    }
    return length;
}

}  // namespace

QString bowFamilyText(BowFamily family) {
    return QStringLiteral("_BowFamily.") +
           QString::fromLatin1(kFamilyNames[static_cast<std::size_t>(family)]);
}

std::ostream& operator<<(std::ostream& out, BowFamily family) {
    return out << bowFamilyText(family).toStdString();
}

std::ostream& operator<<(std::ostream& out, const FiddleBowGroupExpression& e) {
    return out << "FiddleBowGroupExpression(group " << e.groupId << ", position " << e.position
               << "/" << e.size << ", gain " << e.gain << ", gate " << e.gate << ", nudge "
               << e.timingNudge << ", slide " << e.slideCents << ")";
}

BowFamily FiddleBowGroupEngine::family(QStringView rhythm) {
    QString dance;
    // Dropping everything but a..z joins separate words, so "Horn Pipe" matches "hornpipe". The
    // tests look for substrings, which is how "Slip Jig" counts as a jig.
    for (const QChar c : rhythm.toString().toLower()) {
        if (c >= u'a' && c <= u'z') dance.append(c);
    }
    if (dance.contains(u"polka")) return BowFamily::polka;
    if (dance.contains(u"reel")) return BowFamily::reel;
    if (dance.contains(u"jig") || dance.contains(u"slide")) return BowFamily::jig;
    if (dance.contains(u"hornpipe")) return BowFamily::hornpipe;
    if (dance.contains(u"air") || dance.contains(u"waltz") || dance.contains(u"mazurka")) {
        return BowFamily::air;
    }
    return BowFamily::other;
}

bool FiddleBowGroupEngine::joins(const FiddleBowGroupNote& left, const FiddleBowGroupNote& right,
                                 BowFamily family) {
    if (left.marked || right.marked || left.pitch == right.pitch) return false;
    if (left.phraseKey != right.phraseKey || right.structuralAttack) return false;
    // Negative when the notes overlap, and the absolute value limits overlaps and rests alike. A
    // left note at 1.0 lasting 0.5 joins a right one at 1.53 (gap 0.03), but not one at 1.55.
    const double gap = right.start - left.start - left.duration;
    const double longest = longestJoinedDuration(family);
    return std::abs(gap) <= kJoinGap && left.duration <= longest && right.duration <= longest;
}

// Walks the notes once from left to right, so a note belongs to one group at most and the input
// order matters. Entries stay empty for notes that end up outside a group.
FiddleBowGroupPlan FiddleBowGroupEngine::plan(std::span<const FiddleBowGroupNote> notes,
                                              std::int64_t seed, FiddleLegatoStyle style) {
    FiddleBowGroupPlan result(notes.size());
    if (style == FiddleLegatoStyle::off) return result;
    int groupNumber = 0;
    std::size_t i = 0;
    // Written as i + 1 so that an empty input cannot wrap the unsigned size; a final lone note
    // cannot open a group either.
    while (i + 1 < notes.size()) {
        const BowFamily fam = family(notes[i].rhythm);
        const std::size_t run = collectRun(notes, i, fam);
        // The length test comes first because it guards the access to notes[i + 2]. Three notes at
        // 0, 0.5 and 1.0 are compact, and so escape the skip draw below.
        const bool compact = run >= 3 && notes[i + 2].start - notes[i].start <= kCompactSpan;

        // A full reel run is divided by its own draw and takes no skip draw; reel runs of two or
        // three go on to the general rules. Group numbers are used up only by parts that are
        // written.
        if (fam == BowFamily::reel && run == 4) {
            std::size_t first = i;
            for (const int part : reelSplit(bowUnit(seed, notes[i].serial, kReelSplitSalt))) {
                if (part > 1) writeGroup(result, notes, part, groupNumber++, seed, first, style);
                first += static_cast<std::size_t>(part);
            }
            i += 4;
            continue;
        }

        const std::size_t size = std::min(run, static_cast<std::size_t>(longestGroup(fam)));
        // A jig slurs three notes or none. Only the first note is passed over, so the search
        // starts again from the second.
        if (size < (fam == BowFamily::jig ? 3U : 2U)) {
            ++i;
            continue;
        }
        // A skipped run loses only its first note: the next one may open a shorter run, with a
        // fresh draw on its own serial.
        if (!compact && fam != BowFamily::jig && fam != BowFamily::air &&
            bowUnit(seed, notes[i].serial, kSkipSalt) >= skipThreshold(fam)) {
            ++i;
            continue;
        }
        writeGroup(result, notes, static_cast<int>(size), groupNumber++, seed, i, style);
        i += size;
    }
    return result;
}

// The caller guarantees that first + size stays within the notes. The light style records only the
// group's id, position and size, leaving the factors neutral; expressive adds nudges and slides to
// the gain and gate.
void FiddleBowGroupEngine::writeGroup(FiddleBowGroupPlan& plan,
                                      std::span<const FiddleBowGroupNote> notes, int size,
                                      int groupNumber, std::int64_t seed, std::size_t first,
                                      FiddleLegatoStyle style) {
    const bool shaped = style != FiddleLegatoStyle::light;
    const bool expressive = style == FiddleLegatoStyle::expressive;
    for (int p = 0; p < size; ++p) {
        const std::size_t index = first + static_cast<std::size_t>(p);
        const auto unit = [&](std::uint64_t salt) {
            return bowUnit(seed, notes[index].serial, salt);
        };
        const bool last = p == size - 1;
        FiddleBowGroupExpression e{
            .groupId = kGroupIdBase + groupNumber, .position = p, .size = size};
        if (shaped) {
            // With units from 0 to 1, the first note gets 1.00 to 1.01 and later ones 0.97 to
            // 0.99, so the bow's attack stays the strongest.
            e.gain = p == 0 ? 1.0 + 0.01 * unit(kFirstGainSalt) : 0.97 + 0.02 * unit(kGainSalt);
            e.gate = p > 0 && !last ? 0.85 + 0.07 * unit(kGateSalt) : 0.95;
        }
        if (expressive) {
            // For units below 1, notes before the last get -3 to 3, while the last gets -8 to 0
            // and so is never early. With both draws at 0.5 the last note's lean is 7 and its
            // nudge 3 - 7 = -4.
            const int lean = last ? floorTimes(3, unit(kLastNudgeSalt)) + 6 : 3;
            e.timingNudge = floorTimes(7, unit(kNudgeSalt)) - lean;
            // The first note is bowed afresh and keeps a slide of 0. Later ones slide 1.5 to 3
            // cents either way; a size draw of 0.5 gives 2.25.
            if (p >= 1) {
                const double sign = unit(kSlideSignSalt) >= 0.5 ? 1.0 : -1.0;
                e.slideCents = sign * (1.5 + 1.5 * unit(kSlideSizeSalt));
            }
        }
        plan[index] = e;
    }
}

}  // namespace reelvane::melody
