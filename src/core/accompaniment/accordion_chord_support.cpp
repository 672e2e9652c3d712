// Eligibility, chord spans per repeat, and the chord notes under held accordion notes.
#include "core/accompaniment/accordion_chord_support.h"

#include "core/accompaniment/map_numbers.h"
#include "core/accompaniment/quarter_tolerance.h"
#include "core/audio/musical_context.h"
#include "core/audio/performance_timing_map.h"
#include "core/audio/pitch_class.h"
#include "core/foundation/containers.h"
#include "core/foundation/json.h"
#include "core/foundation/rounding.h"
#include "features/set_builder/domain/instrument_mix.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace reelvane::accompaniment {

using arrangement::RenderedNote;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using audio::pitchClass;
using nlohmann::ordered_json;
using set_builder::MelodyRole;
using set_builder::TradSet;

namespace {

constexpr int kPiano = 0;
constexpr int kGuitar = 24;
constexpr int kDefaultCeiling = 74;
constexpr int kVelocityWithoutHeldNote = 49;
constexpr double kDefaultAdvanceMilliseconds = 5.0;
// Only membership counts here; which program wins is decided by the order of the set's enabled
// programs.
constexpr std::array<int, 5> kReferencePrograms{0, 73, 78, 109, 110};

// The member as an object or array, or nullptr when absent or null.
const ordered_json* optionalMember(const ordered_json* parent, const char* key) {
    // Accepting a null parent lets lookups be chained without a check at each step.
    if (parent == nullptr) return nullptr;
    const ordered_json* value = json::find(*parent, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

// One chord of the harmony plan, in tune quarters.
struct HarmonyChord {
    double start;
    double end;
    int root;
    std::vector<int> classes;
};

std::vector<HarmonyChord> readChords(const ordered_json* events) {
    std::vector<HarmonyChord> chords;
    if (events == nullptr) return chords;
    chords.reserve(json::asArray(*events, "events").size());
    for (const ordered_json& event : *events) {
        HarmonyChord chord{
            json::getNumber(event, "startQuarter"),
            json::getNumber(event, "endQuarter"),
            pitchClass(wholeNumber(json::at(event, "rootPitchClass"), "rootPitchClass")),
            {}};
        for (const ordered_json& value :
             json::asArray(json::at(event, "pitchClasses"), "pitchClasses")) {
            const int pitch = pitchClass(wholeNumber(value, "pitchClasses"));
            // Duplicates are dropped but the order of the input is kept, because apply tries the
            // classes other than root and fifth in this order.
            if (!contains(chord.classes, pitch)) chord.classes.push_back(pitch);
        }
        chords.push_back(std::move(chord));
    }
    return chords;
}

// The notes of a part by start, for overlap queries over a window.
class OverlapIndex {
public:
    // The index stores pointers into `notes`, so that vector must not change while the index is in
    // use. A null part gives an empty index whose queries visit nothing.
    explicit OverlapIndex(const std::vector<RenderedNote>* notes) {
        if (notes == nullptr) return;
        for (const RenderedNote& note : *notes) {
            order_.push_back(&note);
            longest_ = std::max(longest_, note.duration());
        }
        std::stable_sort(
            order_.begin(), order_.end(),
            [](const RenderedNote* a, const RenderedNote* b) { return a->start() < b->start(); });
    }

    // Calls `visit` for every note that sounds within the window, in start order; stops when
    // `visit` returns false.
    template <class Visit>
    void forEachOverlapping(double start, double end, Visit&& visit) const {
        // No note lasts longer than `longest_`, so one starting before this point has ended by the
        // window's start and can be skipped. With a longest note of 4 and a window from 10, the
        // search begins just after 6.
        const double earliest = start + kQuarterEpsilon - longest_;
        auto it = std::lower_bound(
            order_.begin(), order_.end(), earliest,
            [](const RenderedNote* note, double value) { return note->start() < value; });
        for (; it != order_.end() && (*it)->start() < end - kQuarterEpsilon; ++it) {
            // Notes that merely touch the window, within the tolerance, don't count as
            // overlapping. The start is checked by the loop and the end here, since a short note
            // after `earliest` may already be over.
            if ((*it)->start() + (*it)->duration() > start + kQuarterEpsilon && !visit(**it))
                return;
        }
    }

private:
    std::vector<const RenderedNote*> order_;
    double longest_ = 0.0;
};

const std::vector<RenderedNote>* partOf(const std::map<int, std::vector<RenderedNote>>& rendered,
                                        int program) {
    const auto it = rendered.find(program);
    return it == rendered.end() ? nullptr : &it->second;
}

// The reference melody's notes: the lead's, else the first guiding melody program's.
std::vector<const RuntimeNote*> melodyNotes(
    const TradSet& set, const std::map<int, std::vector<RuntimeNote>>& runtime) {
    std::optional<int> reference;
    // A lead program settles the choice even if it has no runtime notes; the melody is then empty
    // and ceilingPitch falls back to its default.
    if (set.leadInstrumentProgram() >= 0) {
        reference = set.leadInstrumentProgram();
    } else {
        for (const int candidate : set.enabledMusicalPrograms()) {
            const auto it = runtime.find(candidate);
            if (it == runtime.end() || it->second.empty()) continue;
            if (std::find(kReferencePrograms.begin(), kReferencePrograms.end(), candidate) !=
                    kReferencePrograms.end() &&
                set.melodyRoleFor(candidate) == MelodyRole::guide) {
                reference = candidate;
                break;
            }
        }
    }
    std::vector<const RuntimeNote*> notes;
    if (!reference) return notes;
    const auto it = runtime.find(*reference);
    if (it == runtime.end()) return notes;
    for (const RuntimeNote& note : it->second) {
        if (note.ending() || note.pitches().empty()) continue;
        // For piano only right-hand notes count as melody; left-hand notes would pull the ceiling
        // far down.
        if (*reference == kPiano && !note.pianoRightHand()) continue;
        notes.push_back(&note);
    }
    return notes;
}

// The lowest melody pitch sounding within the phrase; the default ceiling when none sounds.
int ceilingPitch(const std::vector<const RuntimeNote*>& melody, double phraseStart,
                 double phraseEnd) {
    std::optional<int> lowest;
    for (const RuntimeNote* note : melody) {
        // Strict comparisons leave out a note that ends exactly at the phrase start or begins
        // exactly at its end.
        if (note->start() < phraseEnd && note->start() + note->duration() > phraseStart) {
            const int pitch = *std::min_element(note->pitches().begin(), note->pitches().end());
            lowest = lowest ? std::min(*lowest, pitch) : pitch;
        }
    }
    return lowest.value_or(kDefaultCeiling);
}

ordered_json diagnosticEntry(const ChordSpan& span) {
    ordered_json entry = ordered_json::object();
    entry["source"] = "accordion_chord_support";
    entry["plan_id"] = span.planId.toStdString();
    entry["chord_event_id"] = span.chordId.toStdString();
    // Take and group joined, the same pair that apply uses to allow one chord per group.
    entry["attack_group"] = (span.take + u':' + QString::number(span.group)).toStdString();
    entry["score_start_quarter"] = span.start;
    entry["score_duration_quarter"] = span.end - span.start;
    return entry;
}

}  // namespace

// The accordion must be an audible accompaniment part in the support role and not the lead. Even
// then it gives way to the fiddle when the fiddle meets those same conditions, so the two don't
// both supply support.
bool AccordionChordSupport::eligible(const TradSet& set) {
    const std::vector<int>& accompaniment = set.accompanimentPrograms();
    if (set.mixFor(program).volume() <= 0 || !contains(accompaniment, program) ||
        set.leadInstrumentProgram() == program ||
        set.melodyRoleFor(program) != MelodyRole::support) {
        return false;
    }
    return !contains(accompaniment, set_builder::programs::fiddle) ||
           set.mixFor(set_builder::programs::fiddle).volume() < 1 ||
           set.leadInstrumentProgram() == set_builder::programs::fiddle ||
           set.melodyRoleFor(set_builder::programs::fiddle) != MelodyRole::support;
}

// Walks the bars once, with one cursor over the texture events and one over the chords, and emits
// up to two spans per full bar. Bars and chords are in tune quarters, while texture events and the
// resulting spans have `offset` added, so each comparison between the two has to convert. The
// cursors only move forward, which requires bars, events and chords in time order.
std::vector<ChordSpan> AccordionChordSupport::spans(const ordered_json& runtimeBlock,
                                                    const ordered_json& source, const QString& take,
                                                    const arrangement::TexturePlan& plan,
                                                    double offset) {
    std::vector<ChordSpan> result;
    const ordered_json* runtime = optionalMember(&source, "runtime");
    if (runtime == nullptr) return result;
    const QString rhythm =
        json::optText(json::asObject(*runtime, "runtime"), "rhythm").value_or(QString()).toLower();
    const ordered_json* harmony = optionalMember(runtime, "harmony");
    const bool jig = rhythm == u"jig";
    if (harmony == nullptr || (!jig && rhythm != u"reel")) return result;
    const ordered_json& harmonyBlock = json::asObject(*harmony, "harmony");

    const std::vector<HarmonyChord> chords = readChords(optionalMember(&harmonyBlock, "events"));
    const QString planId = json::optText(harmonyBlock, "planId").value_or(QString());
    const ordered_json* grid = optionalMember(&runtimeBlock, "bar_grid");
    const std::vector<TextureEvent>& events = plan.events();
    if (grid == nullptr) return result;

    // Start of the first and end of the last span of every phrase.
    std::map<int, std::pair<double, double>> phrases;
    for (const TextureEvent& event : events) {
        // The first event of a phrase fixes its start and each later one overwrites the end, so a
        // phrase split over several events still gets one range.
        auto [it, added] = phrases.try_emplace(event.phrase(), event.start(), event.end());
        if (!added) it->second.second = event.end();
    }

    const double fullBar = jig ? 3.0 : 4.0;
    std::size_t harmonyCursor = 0;
    std::size_t textureCursor = 0;
    int barCounter = 0;
    for (const ordered_json& bar : json::asArray(*grid, "bar_grid")) {
        const double start = json::getNumber(bar, "start");
        const double end = json::getNumber(bar, "end");
        const double length = json::optNumber(bar, "length").value_or(end - start);
        // Skips bars cut short and bars of another length, before they are counted. A reel bar
        // from 0 to 1 with a stated length of 4 fails the first test; one from 0 to 1 without a
        // length passes it but fails the second, as 1 is not 4.
        if (end - start < length - kQuarterEpsilon || length != fullBar) continue;
        while (textureCursor < events.size() &&
               events[textureCursor].end() <= offset + start + kQuarterEpsilon) {
            ++textureCursor;
        }
        if (textureCursor >= events.size()) break;
        const TextureEvent& span = events[textureCursor];
        // Counted before the support check, so bars without support still take their place in the
        // groups of four. Bars 0 to 3 form group 0 and bars 4 to 7 group 1, whichever of them are
        // active.
        const int counter = barCounter++;
        if (!span.melodySupportActive(program) ||
            !(span.start() < offset + end - kQuarterEpsilon)) {
            continue;
        }
        const auto [phraseStart, phraseEnd] = phrases.at(span.phrase());
        // Half a bar: 1.5 quarters in a jig, 2 in a reel.
        const double pulse = length / 2.0;
        for (int step = 0;; ++step) {
            const double q = start + pulse * step;
            if (!(q < end - kQuarterEpsilon)) break;
            // Passes chords that end at or before this pulse. The cursor carries over to the next
            // bar, and its value also becomes part of the chord id.
            while (harmonyCursor < chords.size() &&
                   chords[harmonyCursor].end <= q + kQuarterEpsilon) {
                ++harmonyCursor;
            }
            if (harmonyCursor >= chords.size()) break;
            const HarmonyChord& chord = chords[harmonyCursor];
            // The pulse falls in a gap before the next chord, or before the texture event begins;
            // a later pulse of the bar may still fit.
            if (chord.start > q + kQuarterEpsilon || span.start() > offset + q + kQuarterEpsilon)
                continue;
            // The span ends at whichever comes first: the chord's end, the texture event's end in
            // tune quarters, or the full pulse.
            const double pulseEnd = std::min({chord.end, span.end() - offset, q + pulse});
            // At least 62% of the pulse must remain: 1.24 quarters in a reel, 0.93 in a jig. A
            // reel chord that changes one quarter after the pulse therefore gives no span.
            if (pulseEnd - q < 0.62 * pulse) continue;
            result.push_back(ChordSpan{
                .chordId = planId + u':' + QString::number(harmonyCursor),
                .classes = chord.classes,
                .start = offset + q,
                .end = offset + pulseEnd,
                .group = counter / 4,
                .phraseStart = phraseStart,
                .phraseEnd = phraseEnd,
                .planId = planId,
                .pulse = pulse,
                .root = chord.root,
                .take = take,
            });
        }
    }
    return result;
}

// Adds at most one chord per take and group: the first span in list order that passes every test
// wins, and a rejected span leaves its group open for the next. Spans are matched to held notes by
// score position, but windows and overlaps use performed positions. New chords are gathered apart
// and merged at the end, so every test sees the accordion part as it was on entry.
void AccordionChordSupport::apply(ChordSupportDiagnostics& diagnostics,
                                  const std::map<int, std::vector<RuntimeNote>>& runtime,
                                  std::map<int, std::vector<RenderedNote>>& rendered,
                                  bool defaultAdvance, const TradSet& set,
                                  const std::vector<ChordSpan>& spans,
                                  const audio::PerformanceTimingMap& timing,
                                  std::int64_t& nextChordSerial) {
    const auto part = rendered.find(program);
    if (spans.empty() || part == rendered.end() || part->second.empty()) return;
    const std::vector<RenderedNote>& accordion = part->second;

    std::unordered_map<std::int64_t, const RuntimeNote*> accordionRuntime;
    if (const auto it = runtime.find(program); it != runtime.end()) {
        for (const RuntimeNote& note : it->second) {
            // With a repeated serial, emplace keeps the first runtime note.
            if (!note.ending()) accordionRuntime.emplace(note.serial(), &note);
        }
    }
    // Single notes with their runtime notes, ordered by the runtime start, then part order.
    struct Single {
        double runtimeStart;
        std::size_t index;
        const RuntimeNote* source;
    };
    std::vector<Single> singles;
    for (std::size_t i = 0; i < accordion.size(); ++i) {
        const RenderedNote& note = accordion[i];
        // Only a written single note can serve as the held note; ornaments and existing chords are
        // passed over.
        if (note.autoOrnament() || note.pitches().size() != 1) continue;
        const auto source = accordionRuntime.find(note.serial());
        if (source == accordionRuntime.end()) continue;
        singles.push_back({source->second->start(), i, source->second});
    }
    std::stable_sort(singles.begin(), singles.end(), [](const Single& a, const Single& b) {
        return a.runtimeStart < b.runtimeStart;
    });

    const std::vector<const RuntimeNote*> melody = melodyNotes(set, runtime);
    const OverlapIndex accordionIndex(&accordion);
    const OverlapIndex pianoIndex(partOf(rendered, kPiano));
    const OverlapIndex guitarIndex(partOf(rendered, kGuitar));

    std::set<std::pair<QString, int>> done;
    std::set<std::int64_t> heldSerials;
    std::map<std::pair<double, double>, int> ceilings;
    std::vector<RenderedNote> chords;

    for (const ChordSpan& span : spans) {
        if (done.contains({span.take, span.group})) continue;
        // The ceiling is worked out once per phrase; the 0 is a placeholder that the next line
        // replaces.
        auto [ceiling, added] = ceilings.try_emplace({span.phraseStart, span.phraseEnd}, 0);
        if (added) ceiling->second = ceilingPitch(melody, span.phraseStart, span.phraseEnd);
        const int highest = ceiling->second;

        double windowStart = timing.scoreToPerformance(span.start);
        double windowEnd = timing.scoreToPerformance(span.end);

        const RenderedNote* held = nullptr;
        const RuntimeNote* heldSource = nullptr;
        auto candidate = std::lower_bound(
            singles.begin(), singles.end(), span.start - kQuarterEpsilon,
            [](const Single& single, double value) { return single.runtimeStart < value; });
        // The part size stands for "none found", since no note has that index.
        std::size_t heldIndex = accordion.size();
        for (;
             candidate != singles.end() && candidate->runtimeStart <= span.start + kQuarterEpsilon;
             ++candidate) {
            const RenderedNote& note = accordion[candidate->index];
            // Of the matching notes the one earliest in the part wins. The index has to be
            // compared because starts that differ within the tolerance may be sorted out of part
            // order. The note must belong to the chord and last at least 62% of a pulse, 1.24 in a
            // reel.
            if (candidate->index < heldIndex &&
                contains(span.classes, pitchClass(note.pitches().front())) &&
                note.duration() >= 0.62 * span.pulse) {
                heldIndex = candidate->index;
                heldSource = candidate->source;
            }
        }
        if (heldIndex < accordion.size()) held = &accordion[heldIndex];
        if (held != nullptr && heldSource->heldSupportNote() &&
            audio::MusicalContext::normalizeDance(heldSource->rhythm()) == u"jig") {
            continue;
        }
        if (held != nullptr) {
            // With a held note the chord starts at its performed start, not the mapped score
            // position, and never outlasts it.
            windowStart = held->start();
            windowEnd = std::min(windowEnd, held->start() + held->duration());
        }
        // Checked after clipping to the held note, so a short overlap is refused too: a reel needs
        // more than 1.1, a jig more than 0.825.
        if (!(windowEnd - windowStart > 0.55 * span.pulse)) continue;

        bool blocked = false;
        // Any other accordion note in the window blocks the chord. A companion with the held
        // note's serial doesn't, because it is removed at the end if this chord is added.
        // Returning false stops the scan at the first foreign note, which also keeps a later own
        // note from resetting `blocked`.
        accordionIndex.forEachOverlapping(windowStart, windowEnd, [&](const RenderedNote& note) {
            const bool own =
                held != nullptr &&
                (&note == held || (note.companion() && note.serial() == held->serial()));
            blocked = !own;
            return !blocked;
        });
        if (blocked) continue;

        std::vector<int> sounding;
        const auto collect = [&](const RenderedNote& note) {
            sounding.insert(sounding.end(), note.pitches().begin(), note.pitches().end());
            // Returning true keeps the scan going, so the pitches of all overlapping notes are
            // gathered.
            return true;
        };
        pianoIndex.forEachOverlapping(windowStart, windowEnd, collect);
        guitarIndex.forEachOverlapping(windowStart, windowEnd, collect);

        // Without a held note no candidate has to lie below one.
        const int heldPitch = held != nullptr ? held->pitches().front() : 1000;
        std::vector<int> candidates;
        // Goes from high to low, so the choice below prefers the highest fitting pitch. The
        // default ceiling of 74 gives 72, capped to 66; a melody down to 60 gives 58. A ceiling
        // below 50 leaves no candidates.
        for (int pitch = std::min(highest - 2, 66); pitch >= 48; --pitch) {
            if (!contains(span.classes, pitchClass(pitch))) continue;
            // Keeps at least three semitones below the held note: under a held 64 the highest
            // candidate is 61.
            if (!(pitch < heldPitch - 2)) continue;
            const bool crowded = std::any_of(sounding.begin(), sounding.end(), [pitch](int other) {
                // A pitch within two semitones of a sounding piano or guitar note, unisons
                // included, is left out.
                return std::abs(other - pitch) <= 2;
            });
            if (!crowded) candidates.push_back(pitch);
        }

        const int fifth = pitchClass(span.root + 7);
        // Classes in order of preference: those other than root and fifth first, then root, then
        // fifth. For root 0 and classes 0, 4, 7 the order is 4, 0, 7. Root and fifth are added
        // even if the chord lacks them, but then no candidate matches and they have no effect.
        std::vector<int> wanted;
        for (const int pitchClassValue : span.classes) {
            if (pitchClassValue != span.root && pitchClassValue != fifth)
                wanted.push_back(pitchClassValue);
        }
        wanted.push_back(span.root);
        wanted.push_back(fifth);

        // Takes at most two pitches of different classes, more than two semitones apart, skipping
        // the class the held note already sounds. With a held 72, classes 0, 4, 7 on root 0, a
        // ceiling of 74 and no piano or guitar, the candidates are 64, 60, 55, 52 and 48. Class 4
        // gives 64, class 0 is skipped, and class 7 gives 55.
        std::vector<int> chosen;
        for (const int wantedClass : wanted) {
            if (chosen.size() >= 2) break;
            if (held != nullptr && wantedClass == pitchClass(heldPitch)) continue;
            for (const int pitch : candidates) {
                if (pitchClass(pitch) != wantedClass) continue;
                if (std::all_of(chosen.begin(), chosen.end(),
                                [pitch](int other) { return std::abs(other - pitch) > 2; })) {
                    chosen.push_back(pitch);
                    break;
                }
            }
        }
        // One pitch is enough under a held note, which completes the sonority; without one, two
        // are needed.
        if (!(chosen.size() == 2 || (chosen.size() == 1 && held != nullptr))) continue;

        // The chord gets 0.8 of this velocity, rounded and kept within 1 to 127: a held 100 gives
        // 80, and the fallback of 49 gives 39.
        const int heldVelocity = held != nullptr ? held->velocity() : kVelocityWithoutHeldNote;
        // Taking over the held note's advance keeps the two attacks together.
        const double advance = held != nullptr  ? held->audioAdvanceMilliseconds()
                               : defaultAdvance ? kDefaultAdvanceMilliseconds
                                                : 0.0;
        // Serials count downwards, and the caller's counter is updated, so chords from successive
        // calls get distinct serials as long as it is carried on.
        const std::int64_t serial = nextChordSerial--;
        chords.emplace_back(RenderedNote::Fields{
            .start = windowStart,
            .audioAdvanceMilliseconds = advance,
            .duration = windowEnd - windowStart,
            .pitches = chosen,
            .velocity = std::clamp(static_cast<int>(roundToInt(0.8 * heldVelocity)), 1, 127),
            .serial = serial,
            .companion = true,
        });
        if (held != nullptr) heldSerials.insert(held->serial());
        // Marked only once a chord exists, so spans rejected above don't use up the group.
        done.insert({span.take, span.group});
        diagnostics[serial] = diagnosticEntry(span);
    }

    std::vector<RenderedNote> result;
    result.reserve(accordion.size() + chords.size());
    for (const RenderedNote& note : accordion) {
        // Older companions of a held note that got a new chord are replaced by it; companions of
        // other notes stay.
        if (note.companion() && heldSerials.contains(note.serial())) continue;
        result.push_back(note);
    }
    // New chords go after the existing notes, so the part is no longer in start order as a whole.
    for (RenderedNote& chord : chords) result.push_back(std::move(chord));
    // Must stay last: it replaces the notes that `accordionIndex` points into.
    part->second = std::move(result);
}

}  // namespace reelvane::accompaniment
