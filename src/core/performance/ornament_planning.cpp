/*
 * Chooses which melody notes may carry an ornament and, separately, which accordion notes should
 * stay plain. The ornament planner filters the notes, groups them by phrase and pass, draws a
 * count for each group and takes the best-scored notes that keep their distance from those already
 * chosen. The random parts derive from the seed, program and note serials, so a plan can be
 * repeated. The second planner walks once over neighbouring notes looking for joined repetitions
 * of a pitch. Both return indices into the span they were given, which hold only while that
 * sequence is unchanged.
 */
#include "core/performance/ornament_planning.h"

#include "core/arrangement/seeded_variation.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/musical_context.h"
#include "core/foundation/rounding.h"
#include "core/melody/fiddle_dynamics_stabilizer.h"
#include "core/performance/triplet_groups.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

namespace reelvane::performance {

using arrangement::MelodyEnsembleRole;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using set_builder::OrnamentIntensity;

namespace {

std::optional<int> firstPitch(const RuntimeNote& note) {
    if (note.pitches().empty()) return std::nullopt;
    return note.pitches().front();
}

bool isFiddleReel(int program, const RuntimeNote& note) {
    return program == 110 && note.rhythm().toLower().contains(QLatin1String("reel"));
}

// Looks at the direct neighbours in the span, whether or not they are eligible themselves. Two
// notes without pitches count as equal, since both give an empty optional.
bool samePitchAsNeighbour(std::span<const RuntimeNote> notes, std::size_t i) {
    const std::optional<int> pitch = firstPitch(notes[i]);
    return (i > 0 && firstPitch(notes[i - 1]) == pitch) ||
           (i + 1 < notes.size() && firstPitch(notes[i + 1]) == pitch);
}

// The positions may be fewer than the notes; a note beyond them has no position and so never
// counts as a phrase edge.
const PhrasePosition* positionOf(std::span<const PhrasePosition> positions, std::size_t i) {
    return i < positions.size() ? &positions[i] : nullptr;
}

bool eligible(std::span<const RuntimeNote> notes, std::size_t i, int program,
              std::span<const PhrasePosition> positions, const TextureEvent* event) {
    const RuntimeNote& note = notes[i];
    if (note.kind() != QLatin1String("n") || note.grace() || note.tie().has_value() ||
        note.ending() || note.heldSupportNote() || note.fromReelDuplet() ||
        note.duration() < 0.45) {
        return false;
    }
    if (!isFiddleReel(program, note)) return true;
    // Tested before the edge rule, so a triplet member is refused even at the start or end of a
    // phrase.
    if (tripletGroupStartIndex(notes, static_cast<int>(i)).has_value()) return false;
    const PhrasePosition* position = positionOf(positions, i);
    // An edge note of at least 1.0 passes even when it repeats a neighbour's pitch or its event
    // ends a phrase; the stricter test below is for the other reel notes.
    const bool edge = note.duration() >= 1.0 && position != nullptr &&
                      (position->index == 0 || position->index == position->count - 1);
    if (edge) return true;
    return note.duration() >= 0.95 && !(event != nullptr && event->phraseEnd()) &&
           !samePitchAsNeighbour(notes, i);
}

// A group is created together with its first index, so `indices` is never empty and its front may
// be read. `firstEvent` speaks for the whole group and is null where the plan has no event.
struct Group {
    std::vector<int> indices;
    const TextureEvent* firstEvent = nullptr;
};

// Without an event the notes count as a first pass and get 0.9.
double passFactor(const TextureEvent* event) {
    const int repeat = event != nullptr ? event->repeat() : 1;
    if (repeat == 2) return 1.0;
    return repeat > 2 ? 1.05 : 0.9;
}

double danceFactor(int program, const QString& rhythm) {
    // The fiddle's own per-dance weight; its ornament density is the dance's accent weight.
    if (program == 110) return melody::FiddleDynamicsStabilizer::profileFor(rhythm).ornamentDensity;
    const QString dance = rhythm.toLower();
    // The first matching word decides; a dance that matches none keeps full weight.
    if (dance.contains(QLatin1String("slip"))) return 0.72;
    if (dance.contains(QLatin1String("polka"))) return 0.68;
    if (dance.contains(QLatin1String("waltz"))) return 0.78;
    if (dance.contains(QLatin1String("air"))) return 0.78;
    return 1.0;
}

double roleFactor(int program, const TextureEvent* event) {
    if (event == nullptr) return 1.0;
    const std::optional<MelodyEnsembleRole> role = event->melodyEnsembleRoleFor(program);
    if (!role.has_value()) return 1.0;
    switch (*role) {
        case MelodyEnsembleRole::subordinateSupport:
            return program == 21 ? 0.35 : 0.4;
        case MelodyEnsembleRole::supportBackground:
            return 0.65;
        case MelodyEnsembleRole::supportForeground:
            // With fiddle and accordion both supporting, the ornaments are thinned so that they do
            // not pile up: 0.5 for the accordion, 0.65 for the other programs.
            if (event->melodySupportActive(110) && event->melodySupportActive(21)) {
                return program == 21 ? 0.5 : 0.65;
            }
            return 1.0;
        case MelodyEnsembleRole::lead:
            return 1.0;
    }
    return 1.0;
}

int groupCount(const Group& group, std::span<const RuntimeNote> notes, OrnamentIntensity intensity,
               int program, std::int64_t seed) {
    const int n = static_cast<int>(group.indices.size());
    const RuntimeNote& first = notes[group.indices.front()];
    int minimum = 1;
    int maximum = 2;
    if (intensity == OrnamentIntensity::session) {
        minimum = 2;
        maximum = 4;
    } else if (intensity == OrnamentIntensity::rich) {
        minimum = 3;
        maximum = 6;
    }
    // Drawn from the first note's serial and the group size, so adding or removing an eligible
    // note can change the count of its whole group.
    const double v = arrangement::seededVariation(seed, {program, first.serial(), n});
    // A fiddle reel gets one ornament or none, whatever the intensity. Otherwise v = 0.5 in
    // session intensity gives 2 + floor(3 * 0.5) = 3.
    const double base = isFiddleReel(program, first)
                            ? (v < 0.3 ? 1.0 : 0.0)
                            : minimum + std::floor((maximum - minimum + 1) * v);
    // A base of 3 on a first pass with full dance and role weight becomes 2.7 and rounds back to
    // 3. A base of 0 stays 0 under every factor.
    const double count = roundHalfAwayFromZero(base * passFactor(group.firstEvent) *
                                               danceFactor(program, first.rhythm()) *
                                               roleFactor(program, group.firstEvent));
    // At most half of the group is ornamented, so a count of 3 in a group of four becomes 2. A
    // group of one note may still get its one.
    return std::clamp(static_cast<int>(count), 0, std::max(1, n / 2));
}

// Ranks a note within its group only; the value is never compared across groups. Long notes,
// phrase starts and ends, strong beats and repeated pitches raise it.
double score(std::span<const RuntimeNote> notes, std::size_t k,
             std::span<const PhrasePosition> positions, const TextureEvent* event, int program,
             std::int64_t seed) {
    const RuntimeNote& x = notes[k];
    double total = x.duration() >= 1.0 ? 1.2 : (x.duration() >= 0.5 ? 0.5 : 0.0);
    const PhrasePosition* position = positionOf(positions, k);
    if (x.duration() >= 1.0 && position != nullptr && position->index == 0) total += 2.0;
    if (x.beatStrength() >= 0.9) total += 1.0;
    if (event != nullptr && event->phraseEnd()) total += 2.0;
    if (samePitchAsNeighbour(notes, k)) total += 1.6;
    // A note starting less than 0.25 after its predecessor leaves little room, and the penalty
    // outweighs any other single bonus.
    if (k > 0 && x.start() - notes[k - 1].start() < 0.25) total -= 2.5;
    // The seeded share separates notes that are otherwise equal, and does so the same way on each
    // run.
    return total + 0.35 * arrangement::seededVariation(seed, {program, x.serial()});
}

// Whether a start lies at least half a quarter from every start already taken.
bool spaced(const std::multiset<double>& taken, double start) {
    // The set is sorted, so only the nearest start on either side needs checking. With 4.0 taken,
    // 4.25 fails and 4.5 passes.
    const auto next = taken.lower_bound(start);
    if (next != taken.end() && *next - start < 0.5) return false;
    return next == taken.begin() || start - *std::prev(next) >= 0.5;
}

}  // namespace

QString phraseGroupKey(const TextureEvent* event, double start) {
    if (event == nullptr) {
        // Without an event, blocks of 16 quarters stand in for phrases: a start of 35 gives
        // "fallback:2".
        return QStringLiteral("fallback:%1").arg(static_cast<qint64>(std::floor(start / 16.0)));
    }
    // The repeat is part of the key, so each pass of a phrase forms its own group and gets its own
    // count.
    return QStringLiteral("%1:%2:%3")
        .arg(event->entryIndex())
        .arg(event->repeat())
        .arg(event->phrase());
}

std::set<int> planOrnamentIndices(std::span<const RuntimeNote> notes, OrnamentIntensity intensity,
                                  std::span<const PhrasePosition> phrasePositions, int program,
                                  std::int64_t seed, const TexturePlan& texturePlan) {
    static constexpr int kPrograms[] = {21, 40, 73, 78, 109, 110};
    if (intensity == OrnamentIntensity::sourceOnly ||
        std::find(std::begin(kPrograms), std::end(kPrograms), program) == std::end(kPrograms)) {
        return {};
    }

    // Parallel to `notes`, so scoring can reuse each note's event without a second lookup.
    std::vector<const TextureEvent*> events(notes.size(), nullptr);
    std::vector<Group> groups;
    QHash<QString, std::size_t> groupByKey;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        events[i] = texturePlan.at(notes[i].start());
        if (!eligible(notes, i, program, phrasePositions, events[i])) continue;
        const QString key = phraseGroupKey(events[i], notes[i].start());
        auto slot = groupByKey.constFind(key);
        // The hash only finds a group's index; the groups themselves stay in order of their first
        // eligible note. That order affects the result, because earlier groups claim starts and
        // use up the total limit first. An index also survives the vector's growth, where a
        // pointer would not.
        if (slot == groupByKey.constEnd()) {
            slot = groupByKey.insert(key, groups.size());
            groups.push_back(Group{{}, events[i]});
        }
        groups[*slot].indices.push_back(static_cast<int>(i));
    }

    std::set<int> result;
    // Shared by all groups, so two ornaments cannot crowd each other across a phrase border
    // either.
    std::multiset<double> takenStarts;
    for (const Group& group : groups) {
        const int count = groupCount(group, notes, intensity, program, seed);
        if (count == 0) continue;
        std::vector<std::pair<double, int>> scored;
        scored.reserve(group.indices.size());
        for (int k : group.indices) {
            scored.emplace_back(score(notes, k, phrasePositions, events[k], program, seed), k);
        }
        // Best score first; the stable sort leaves equal scores in note order.
        std::stable_sort(scored.begin(), scored.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        int taken = 0;
        for (const auto& [value, k] : scored) {
            // The first limit holds for the whole plan, the second for this group.
            if (static_cast<int>(result.size()) >= maxPlannedOrnaments || taken >= count) break;
            const double start = notes[k].start();
            // A note too close to a chosen one is passed over without using up the count, so the
            // next best gets its chance. A group can still end with fewer than `count`.
            if (!spaced(takenStarts, start)) continue;
            result.insert(k);
            takenStarts.insert(start);
            ++taken;
        }
    }
    return result;
}

// Marks two cases among joined notes of one pitch: every note in a run of three or more, and a
// long accented jig note followed by its own pitch.
std::set<int> unadornedAccordionLeadNotes(std::span<const RuntimeNote> notes,
                                          const TexturePlan& texturePlan) {
    const auto plainSingle = [](const RuntimeNote& note) {
        return note.kind() == QLatin1String("n") && !note.grace() && !note.ending() &&
               !note.tie().has_value() && note.pitches().size() == 1;
    };
    const auto samePass = [](const TextureEvent* a, const TextureEvent* b) {
        // Two notes without events count as the same pass; a note with an event and one without do
        // not.
        if (a == nullptr || b == nullptr) return a == b;
        return a->entryIndex() == b->entryIndex() && a->repeat() == b->repeat();
    };
    std::set<int> plain;
    std::size_t runStart = 0;
    const TextureEvent* previousEvent = notes.empty() ? nullptr : texturePlan.at(notes[0].start());
    for (std::size_t i = 1; i < notes.size(); ++i) {
        const RuntimeNote& p = notes[i - 1];
        const RuntimeNote& x = notes[i];
        const TextureEvent* event = texturePlan.at(x.start());
        const TextureEvent* pEvent = previousEvent;
        previousEvent = event;
        // Both `plainSingle` tests must come first, because they guarantee the one pitch that
        // `front()` reads. The 0.001 tolerance absorbs rounding where one note ends and the next
        // begins.
        const bool continues =
            plainSingle(p) && plainSingle(x) && p.pitches().front() == x.pitches().front() &&
            std::abs(p.start() + p.duration() - x.start()) <= 0.001 && samePass(pEvent, event);
        if (!continues) {
            runStart = i;
            continue;
        }
        const int at = static_cast<int>(i);
        // From the third note on, each step adds the last three. For a run over 4 to 7, step 6
        // adds 4, 5, 6 and step 7 adds 5, 6, 7; the set drops the repeats, so the whole run is
        // covered.
        if (i - runStart >= 2) plain.insert({at - 2, at - 1, at});
        // Reached only when the next note continues this one, so two notes suffice here, and just
        // the earlier is marked. The limit 1.499 lets a length of 1.5 pass despite rounding.
        if (p.duration() >= 1.499 &&
            audio::MusicalContext::normalizeDance(p.rhythm()) == QLatin1String("jig") &&
            pEvent != nullptr && pEvent->isScoreAccentAt(p.start())) {
            plain.insert(at - 1);
        }
    }
    return plain;
}

}  // namespace reelvane::performance
