/*
 * Works out when a sounding melody note should be let go as it runs into the next one. It first
 * indexes the rendered notes by serial and by channel and pitch, then walks neighbouring pairs of
 * written notes in order of start. Each pair that qualifies is traced through its serials to the
 * rendered note that ends and the one that begins. The fiddle and the accordion then take
 * different routes to a release time, and both pass the same final limits. The result refers to
 * positions in the rendered list, so that list must keep its order for as long as the result is
 * used.
 */
#include "core/accompaniment/melody_transition_releases.h"

#include "core/arrangement/seeded_variation.h"
#include "core/audio/tempo_map.h"
#include "core/performance/ensemble_timing_humanizer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

namespace reelvane::accompaniment {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using performance::EnsembleHumanFeel;

namespace {

constexpr double kJoinTolerance = 0.001;
constexpr std::int64_t kFiddleHold = 12;

// Earliest and latest offset from the next onset in milliseconds, both inclusive. Negative values
// leave a small gap, positive ones a small overlap.
std::pair<int, int> offsetRange(EnsembleHumanFeel feel) {
    switch (feel) {
        case EnsembleHumanFeel::tight:
            return {-2, 3};
        case EnsembleHumanFeel::session:
            return {-3, 7};
        case EnsembleHumanFeel::loose:
            return {-4, 10};
    }
    return {-3, 7};
}

bool isSinglePitch(const RuntimeNote& note, std::optional<int> pitch = std::nullopt) {
    return note.pitches().size() == 1 && (!pitch || note.pitches().front() == *pitch);
}

bool tieIs(const RuntimeNote& note, const char* a, const char* b) {
    return note.tie() && (*note.tie() == QLatin1String(a) || *note.tie() == QLatin1String(b));
}

double endOf(const RuntimeNote& note) { return note.start() + note.duration(); }

}  // namespace

MelodyReleases melodyTransitionReleases(const std::vector<RuntimeNote>& runtime,
                                        const std::vector<RenderedNote>& rendered,
                                        const audio::TempoMap& tempo, bool fiddle,
                                        EnsembleHumanFeel feel,
                                        const std::set<std::int64_t>& transitions,
                                        std::int64_t seed) {
    // Times are rounded to whole milliseconds before they are compared, so the limits below work
    // on the same integers that are returned.
    const auto ms = [&tempo](double quarter) {
        return static_cast<std::int64_t>(std::llround(tempo.millisecondsAt(quarter)));
    };
    const auto [low, high] = offsetRange(feel);

    std::vector<std::optional<double>> nextSameKey(rendered.size());
    std::unordered_map<std::int64_t, std::size_t> firstOfSerial;
    std::unordered_map<std::int64_t, std::size_t> lastOfSerial;
    {
        std::map<std::pair<int, int>, double> laterStart;
        // Walking backwards means the map holds the nearest later start for each key when a note
        // looks itself up. This relies on the list being sorted by start.
        for (std::size_t i = rendered.size(); i-- > 0;) {
            const RenderedNote& note = rendered[i];
            const std::pair<int, int> key = {note.outputChannel().value_or(-1),
                                             note.pitches().empty() ? -1 : note.pitches().front()};
            if (const auto found = laterStart.find(key); found != laterStart.end())
                nextSameKey[i] = found->second;
            laterStart[key] = note.start();
            // Companion notes are skipped only after their strike was recorded: they still limit
            // an earlier note on the same key, but never stand for a serial.
            if (note.companion()) continue;
            // In this backward walk, overwriting leaves the earliest rendered note of the serial,
            // while try_emplace keeps the latest. An automatic ornament may therefore be the onset
            // of a note but not the part that is released.
            firstOfSerial[note.serial()] = i;
            if (!note.autoOrnament()) lastOfSerial.try_emplace(note.serial(), i);
        }
    }
    const auto lastOf = [&](std::int64_t serial) -> std::optional<std::size_t> {
        const auto found = lastOfSerial.find(serial);
        return found != lastOfSerial.end() ? std::optional(found->second) : std::nullopt;
    };

    std::vector<const RuntimeNote*> written;
    for (const RuntimeNote& note : runtime) {
        if (note.kind() == QLatin1String("n") && !note.grace() && !note.ending())
            written.push_back(&note);
    }
    // Stable, so notes with equal starts keep their order from the part and the pairs stay the
    // same on every run.
    std::stable_sort(
        written.begin(), written.end(),
        [](const RuntimeNote* a, const RuntimeNote* b) { return a->start() < b->start(); });

    MelodyReleases releases;
    for (std::size_t i = 1; i < written.size(); ++i) {
        const RuntimeNote& prev = *written[i - 1];
        const RuntimeNote& next = *written[i];
        // Whole numbers make the set lookup exact: a start at quarter 2.5 is looked up as 250000.
        if (fiddle && !transitions.contains(std::llround(next.start() * 100000.0))) continue;
        if (!isSinglePitch(prev) || !isSinglePitch(next)) continue;
        if (!fiddle && (prev.heldSupportNote() || prev.tie())) continue;
        // A note tied onward continues into its neighbour, so there is nothing to let go here.
        if (tieIs(prev, "start", "continue")) continue;
        if (std::abs(endOf(prev) - next.start()) > kJoinTolerance) continue;
        const int pitch = prev.pitches().front();
        std::optional<std::size_t> note = lastOf(prev.serial());
        if (fiddle && !note) {
            // The written note was merged into the tied note it continues.
            std::size_t j = i - 1;
            // Steps back through touching tied notes of the same pitch to the one that began the
            // sound, whose serial is then looked up.
            while (j > 0 && tieIs(*written[j], "stop", "continue") &&
                   isSinglePitch(*written[j - 1], pitch) &&
                   std::abs(endOf(*written[j - 1]) - written[j]->start()) < kJoinTolerance)
                --j;
            note = lastOf(written[j]->serial());
            // Covers a pair whose first note is the third of a fingered triplet rendered under the
            // serial of its first note. The guard keeps the index i - 3 within the list.
            if (!note && i - 1 >= 2) {
                const std::optional<std::size_t> triplet = lastOf(written[i - 3]->serial());
                if (triplet &&
                    rendered[*triplet].technique() == QStringLiteral("fingeredTriplet") &&
                    rendered[*triplet].pitches() == std::vector<int>{pitch} &&
                    isSinglePitch(*written[i - 2], pitch))
                    note = triplet;
            }
        }
        const auto onsetIt = firstOfSerial.find(next.serial());
        if (!note || onsetIt == firstOfSerial.end()) continue;
        const RenderedNote& released = rendered[*note];
        const RenderedNote& onset = rendered[onsetIt->second];
        if (!(released.start() < onset.start())) continue;
        std::int64_t release = 0;
        if (fiddle) {
            // The earlier of the rendered and the written onset counts. With a limit of 1000, an
            // own end of 980 is raised to 988 and one of 1005 is cut to 1000.
            const std::int64_t limit = std::min(ms(onset.start()), ms(next.start()));
            release = ms(released.start() + released.duration()) -
                      std::llround(released.audioAdvanceMilliseconds());
            release = std::clamp(release, limit - kFiddleHold, limit);
        } else {
            // Seeded by the note's serial, so the same seed repeats the same releases. For the
            // session range of -3 to 7 there are 11 values: a draw of 0.5 gives floor(5.5) = 5,
            // hence 2 ms after the onset.
            const double draw = arrangement::seededVariation(seed, {923, prev.serial()});
            release = ms(onset.start()) + low +
                      static_cast<std::int64_t>(std::floor(draw * (high - low + 1)));
        }
        // Applied after both routes, because a release later than the new strike would cut off the
        // new note on that key.
        if (nextSameKey[*note]) release = std::min(release, ms(*nextSameKey[*note]));
        if (ms(released.start()) < release) releases[*note] = release;
    }
    return releases;
}

}  // namespace reelvane::accompaniment
