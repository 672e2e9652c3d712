/*
 * Builds the JSON playback map of a tune from a score reading that lists its events, bar lines and
 * meter stretches. `assemble` lays the bar grid first, matches events to bars and parts, and then
 * writes the event records; the full form goes on to ties, melody parts and accompaniment, while
 * the structure form stops after events and grid. The bar list is shared state: `barsOfEvents`
 * writes meter texts into it, and the meter groups and the grid records read them later. The
 * matching steps walk events and bars forward once, so both must be sorted by start time. Times
 * are in quarter notes.
 */
#include "features/library/data/abc/abc_map_assembly.h"

#include "core/audio/harmony_key.h"
#include "core/audio/musical_context.h"
#include "core/audio/tempo_policy.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/foundation/rounding.h"
#include "features/library/data/abc/abc_bar_timeline.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/data/abc/abc_harmony_parts.h"
#include "features/library/data/abc/abc_part_structure.h"
#include "features/library/data/abc/abc_text_preparation.h"
#include "features/library/data/playback_map.h"
#include "features/library/domain/tune.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

// Slack in quarters for comparing an event's start with a bar or part edge, so rounding errors
// don't put a note in the wrong bar. With a bar ending at 4, an event at 3.999995 already belongs
// to the next bar, since it lies past 3.99999.
constexpr double kBarTolerance = 0.00001;
// The members every event record has, the part index included.
constexpr std::size_t kEventMembers = 19;

using json::appendMember;

// Appends members in a fixed order without the key search of `operator[]`; every key is
// written once.
class ObjectBuilder {
public:
    // `size` is a reservation, not a limit: a wrong count costs a reallocation or some memory but
    // no member.
    explicit ObjectBuilder(std::size_t size) : json_(Json::value_t::object) {
        members().reserve(size);
    }
    // Returns the builder so that calls chain; the order of the calls is the order of the members
    // in the JSON.
    template <typename Value>
    ObjectBuilder& add(std::string_view key, Value&& value) {
        appendMember(members(), key, std::forward<Value>(value));
        return *this;
    }
    // Moves the object out and leaves a null value behind, so call it last: a later `add` would
    // throw in `members()`.
    Json take() { return std::move(json_); }

private:
    Json::object_t& members() { return json_.get_ref<Json::object_t&>(); }
    Json json_;
};

// Key and meter texts repeat from event to event; each distinct text is converted once.
class Utf8Cache {
public:
    // Remembers just the latest text, which suits runs of equal values; D, G, D converts three
    // times. The returned reference points into the cache and changes with the next different
    // text, so copy it before calling again.
    const std::string& operator()(const QString& text) {
        if (!known_ || text != last_) {
            last_ = text;
            utf8_ = text.toStdString();
            known_ = true;
        }
        return utf8_;
    }

private:
    bool known_ = false;
    QString last_;
    std::string utf8_;
};

// The scale mask of each key text the melody uses, read once per change of key.
class ScaleCache {
public:
    // The empty optional forces a reading on the first call, even for an empty key text, which
    // would otherwise equal the default `text_`. The mask is stored before the text, so if reading
    // a key throws, the old pair stays matched.
    int operator()(const QString& keyText) {
        if (!mask_ || keyText != text_) {
            mask_ = AbcHarmonyParts::scaleMask(audio::HarmonyKey::fromAbc(keyText));
            text_ = keyText;
        }
        return *mask_;
    }

private:
    std::optional<int> mask_;
    QString text_;
};

// Accidentals other than these three give an empty string rather than null, so the record still
// gets a text member.
const char* accidentalSymbol(AbcAccidental accidental) {
    switch (accidental) {
        case AbcAccidental::Sharp:
            return "♯";
        case AbcAccidental::Flat:
            return "♭";
        case AbcAccidental::Natural:
            return "♮";
        default:
            return "";
    }
}

// Rests have no pitch. Two rests compare equal in `ties`, as both give nullopt, so there the
// `isTie` flag alone decides whether they join.
std::optional<int> firstPitch(const AbcScoreEvent& event) {
    if (event.isRest) return std::nullopt;
    return event.pitch;
}

// An empty event list is refused too, since `any_of` over nothing is false.
void requireSoundingEvent(const AbcScoreReading& reading) {
    const bool sounding = std::any_of(reading.events.begin(), reading.events.end(),
                                      [](const AbcScoreEvent& e) { return !e.isRest; });
    if (!sounding) throw FormatException(AbcCompileLimits::noNotesMessage);
}

// Index of each event's bar: a merge of the sorted events with the sorted bars. The bar takes
// the meter text of the last event that falls in it.
std::vector<std::size_t> barsOfEvents(const std::vector<AbcScoreEvent>& events,
                                      std::vector<AbcGridBar>& bars) {
    std::vector<std::size_t> measures;
    measures.reserve(events.size());
    // `k` moves forward and never back. It stops at the last bar, which therefore also takes
    // events at or past its end. With bars ending at 4 and 8, an event at 4.0 moves `k` to 1.
    // `bars` must not be empty; `assemble` checks that before the call.
    std::size_t k = 0;
    for (const AbcScoreEvent& event : events) {
        while (k + 1 < bars.size() && event.start >= bars[k].bar.end - kBarTolerance) ++k;
        // A bar in which no event starts keeps the meter text `barGrid` gave it.
        bars[k].meter = event.meter;
        measures.push_back(k);
    }
    return measures;
}

// Compares with the first bar alone, which is enough to find a difference anywhere; an empty list
// counts as unchanged.
bool changesMeter(const std::vector<AbcGridBar>& bars) {
    for (const AbcGridBar& bar : bars) {
        if (bar.meter != bars.front().meter) return true;
    }
    return false;
}

// The written beam groups of each bar, from where white space separates its notes.
void assignMeterGroups(const std::vector<AbcScoreEvent>& events, std::vector<AbcGridBar>& bars,
                       audio::Meter fallback) {
    // Runs on across the bars, so each bar picks up where the one before it stopped.
    std::size_t m = 0;
    for (AbcGridBar& bar : bars) {
        // Offsets count from the bar's start, and the first group begins at 0 whether or not a
        // note stands there. In a 6/8 bar of six eighths written "ABc def", white space before the
        // fourth note, 1.5 quarters in, gives {0, 1.5}.
        std::vector<double> offsets{0.0};
        bool first = true;
        while (m < events.size() && events[m].start < bar.bar.end - kBarTolerance) {
            // White space before the bar's first event opens no group, because 0.0 already stands
            // for it.
            if (!first && events[m].whiteSpaceBefore) {
                offsets.push_back(events[m].start - bar.bar.start);
            }
            first = false;
            ++m;
        }
        // A bar whose meter text can't be parsed is grouped by the tune's own meter.
        const audio::Meter meter = audio::TempoPolicy::parseMeter(bar.meter).value_or(fallback);
        bar.meterGroups = audio::MusicalContext::writtenMeterGroups(
            meter.numerator, meter.denominator, offsets, bar.bar.end - bar.bar.start);
    }
}

Json barRecord(const AbcGridBar& bar) {
    // Six fixed members and an optional seventh. `length` is the full bar length of the meter,
    // while end minus start is what the bar really holds: a one-quarter pickup in 4/4 has length 4
    // but spans 1.
    ObjectBuilder out(7);
    out.add(BarKey::start, bar.bar.start)
        .add(BarKey::end, bar.bar.end)
        .add(BarKey::origin, bar.bar.origin)
        .add(BarKey::number, bar.bar.number)
        .add(BarKey::length, bar.length)
        .add(BarKey::meter, bar.meter.toStdString());
    // Left out when the bar has no groups, as in tunes for which `assignMeterGroups` never ran.
    if (bar.meterGroups) out.add(BarKey::meterGroups, *bar.meterGroups);
    return out.take();
}

Json barGridRecords(const std::vector<AbcGridBar>& bars) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(bars.size());
    for (const AbcGridBar& bar : bars) out.push_back(barRecord(bar));
    return out;
}

// Appends an empty object to `list` and returns its members, reserved for `size`.
Json::object_t& appendObject(Json::array_t& list, std::size_t size) {
    auto& members = list.emplace_back(Json::value_t::object).get_ref<Json::object_t&>();
    members.reserve(size);
    return members;
}

// Each event's part index: a merge of the sorted events with the sorted part spans.
std::vector<int> partIndexes(const std::vector<AbcScoreEvent>& events) {
    const std::vector<AbcPartSpan> spans = AbcPartStructure::fromEvents(events);
    std::vector<int> indexes;
    indexes.reserve(events.size());
    // Steps on to the next span once an event reaches its start, less the tolerance. Events before
    // the first span's start count to that span, and without spans each event gets index 0.
    std::size_t l = 0;
    for (const AbcScoreEvent& e : events) {
        while (l + 1 < spans.size() && e.start >= spans[l + 1].start() - kBarTolerance) ++l;
        indexes.push_back(spans.empty() ? 0 : spans[l].index());
    }
    return indexes;
}

// Wraps one value in an array, so that a sounding note has the same shape as a rest, whose pitch
// arrays are empty.
void addSingle(Json::object_t& members, std::string_view key, Json value) {
    appendMember(members, key, Json::value_t::array)
        .get_ref<Json::array_t&>()
        .push_back(std::move(value));
}

// "chunk:offset" without intermediate strings.
std::string writtenIdOf(const AbcScoreEvent& e) {
    // Twenty characters hold any 64-bit integer with its sign, and the 27 left after the colon
    // hold the second, so the error result of `to_chars` needs no check. Chunk 3 at offset 17
    // becomes "3:17".
    char text[48];
    char* end = std::to_chars(text, text + 20, e.chunk).ptr;
    *end++ = ':';
    end = std::to_chars(end, text + sizeof text, static_cast<std::int64_t>(e.chunkOffset)).ptr;
    return std::string(text, end);
}

// The grace notes of an event, one record each.
Json graceRecords(const std::vector<AbcGraceNote>& notes) {
    // Also used for the further notes of a chord, which take the same six members.
    Json out = Json::array();
    auto& list = out.get_ref<Json::array_t&>();
    list.reserve(notes.size());
    for (const AbcGraceNote& g : notes) {
        auto& record = appendObject(list, 6);
        // A lone char would be stored as a number, so the step letter is made a terminated
        // one-letter string.
        const char step[2] = {static_cast<char>(g.step), 0};
        appendMember(record, GraceKey::midiPitch, g.pitch);
        appendMember(record, GraceKey::pitchStep, step);
        appendMember(record, GraceKey::pitchOctave, g.octave);
        appendMember(record, GraceKey::pitchAlter, g.alter);
        appendMember(record, GraceKey::accidentalSymbol, accidentalSymbol(g.accidental));
        appendMember(record, GraceKey::durationQuarter, g.duration);
    }
    return out;
}

// The event records, each built in place in the list: the tie (`tie`, when given) or the
// structure keys (`structureOnly`) close them.
Json eventRecords(const std::vector<AbcScoreEvent>& events,
                  const std::vector<std::size_t>& measures, const std::vector<AbcGridBar>& bars,
                  QStringView body, const std::vector<int>& parts,
                  const std::vector<const char*>* tie, bool structureOnly) {
    // `measures`, `parts` and, when given, `tie` run parallel to `events`: entry i of each
    // describes event i.
    Json out = Json::array();
    auto& list = out.get_ref<Json::array_t&>();
    list.reserve(events.size());
    // Key and meter need a cache each; sharing one would make the two texts push each other out at
    // every event.
    Utf8Cache keyText;
    Utf8Cache meterText;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const AbcScoreEvent& e = events[i];
        const AbcGridBar& bar = bars[measures[i]];
        const bool tied = tie && (*tie)[i];
        const bool graced = !structureOnly && !e.graceNotes.empty();
        const bool gracedAfter = !structureOnly && !e.graceNotesAfter.empty();
        // These flags both size the record and decide the appends further down, so a new optional
        // member needs its term in the sum as well. A note with a triplet mark and grace notes
        // before it reserves 19 + 1 + 2 = 22.
        const bool chord = !structureOnly && !e.chordNotes.empty();
        // Sized exactly: a few members fewer keeps the block among the small, fast ones.
        auto& record = appendObject(
            list, kEventMembers + (e.triplet ? 1 : 0) + (e.tuplet ? 1 : 0) +
                      (e.tupletMark.isEmpty() ? 0 : 1) + (e.repaired ? 1 : 0) +
                      (e.partLabel ? 1 : 0) + (tied ? 1 : 0) + (structureOnly ? 3 : 0) +
                      (graced ? 2 : 0) + (gracedAfter ? 2 : 0) + (chord ? 1 : 0));
        appendMember(record, EventKey::startQuarter, e.start);
        appendMember(record, EventKey::durationQuarter, e.duration);
        if (e.isRest) {
            // A rest keeps all five pitch keys with empty arrays, so the keys are present in every
            // event record.
            for (const char* key :
                 {EventKey::midiPitches, EventKey::pitchSteps, EventKey::pitchOctaves,
                  EventKey::pitchAlters, EventKey::accidentalSymbols}) {
                appendMember(record, key, Json::value_t::array);
            }
        } else {
            const char step[2] = {static_cast<char>(e.step), 0};
            addSingle(record, EventKey::midiPitches, e.pitch);
            addSingle(record, EventKey::pitchSteps, step);
            addSingle(record, EventKey::pitchOctaves, e.octave);
            addSingle(record, EventKey::pitchAlters, e.alter);
            addSingle(record, EventKey::accidentalSymbols, accidentalSymbol(e.accidental));
        }
        appendMember(record, EventKey::abcText, e.abcTextUtf8(body));
        if (e.triplet) appendMember(record, EventKey::triplet, *e.triplet);
        if (e.tuplet) {
            Json::array_t& tuplet =
                appendMember(record, EventKey::tuplet, Json::value_t::array).get_ref<Json::array_t&>();
            tuplet = {e.tuplet->id, e.tuplet->p, e.tuplet->q, e.tuplet->r};
        }
        if (!e.tupletMark.isEmpty())
            appendMember(record, EventKey::tupletMark, e.tupletMark.toStdString());
        if (e.repaired) appendMember(record, EventKey::abcRepaired, true);
        // The index into the bar grid, counted from 0, and not the `number` the bar carries
        // itself.
        appendMember(record, EventKey::measureNumber, static_cast<std::int64_t>(measures[i]));
        appendMember(record, EventKey::measureStartQuarter, bar.bar.start);
        // The time the bar really spans, shorter than its meter's length for a pickup or a short
        // closing bar.
        appendMember(record, EventKey::measureDurationQuarter, bar.bar.end - bar.bar.start);
        appendMember(record, EventKey::beatOrigin, bar.bar.origin);
        appendMember(record, EventKey::writtenId, writtenIdOf(e));
        appendMember(record, EventKey::writtenSection, e.section);
        if (e.partLabel)
            appendMember(record, EventKey::writtenPartLabel, e.partLabel->toStdString());
        appendMember(record, EventKey::key, keyText(e.key));
        appendMember(record, EventKey::meter, meterText(e.meter));
        appendMember(record, EventKey::isTie, e.isTie);
        appendMember(record, EventKey::isRest, e.isRest);
        appendMember(record, EventKey::partIndex, parts[i]);
        if (tied) appendMember(record, EventKey::tie, (*tie)[i]);
        if (graced) {
            appendMember(record, EventKey::graceNotes, graceRecords(e.graceNotes));
            appendMember(record, EventKey::graceAbcText, e.graceText.toStdString());
        }
        if (gracedAfter) {
            appendMember(record, EventKey::graceNotesAfter, graceRecords(e.graceNotesAfter));
            appendMember(record, EventKey::graceAbcTextAfter, e.graceTextAfter.toStdString());
        }
        if (chord) appendMember(record, EventKey::chordNotes, graceRecords(e.chordNotes));
        // Positions in the text and the written bar, added for the structure form alone; grace
        // notes, chord notes and ties are left out there.
        if (structureOnly) {
            appendMember(record, EventKey::tokenAt, e.tokenStart);
            appendMember(record, EventKey::tokenEnd, e.tokenEnd);
            appendMember(record, EventKey::writtenBar, e.writtenBar);
        }
    }
    return out;
}

// "start", "continue" or "stop" where a tie joins an event to a neighbour of the same pitch.
std::vector<const char*> ties(const std::vector<AbcScoreEvent>& events) {
    // Null means no tie, and the records then omit the member. The texts are string literals, so
    // the pointers outlive the vector.
    std::vector<const char*> out(events.size(), nullptr);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The tie flag sits on the earlier note and joins only if the next event has the same
        // pitch. Three equal notes with the flag on the first two give start, continue, stop; a
        // flagged C followed by a G gives nothing for either.
        const bool fromBefore =
            i > 0 && events[i - 1].isTie && firstPitch(events[i - 1]) == firstPitch(events[i]);
        const bool onwards = events[i].isTie && i + 1 < events.size() &&
                             firstPitch(events[i + 1]) == firstPitch(events[i]);
        if (fromBefore && onwards) {
            out[i] = "continue";
        } else if (fromBefore) {
            out[i] = "stop";
        } else if (onwards) {
            out[i] = "start";
        }
    }
    return out;
}

double strengthAt(double onset, double beatOrigin, double barLength) {
    double off = std::fmod(onset - beatOrigin, barLength);
    // `fmod` keeps the sign of its first argument, so an onset before the origin comes out
    // negative. Onset 0 with origin 1 and length 4 gives -1, which becomes 3.
    if (off < 0) off += barLength;
    if (off < 0.001) return 1.0;
    if (std::fmod(off, 1.0) < 0.001) return 0.5;
    return 0.125;
}

// The scale neighbours a melody note carries: one step up, one down, three and two down.
struct Neighbours {
    // `melodyParts` fills these by position with the steps 1, -1, -3 and -2, so reordering the
    // fields would swap values without a compile error.
    int up;
    int down;
    int threeBelow;
    int twoBelow;
};

void appendMelodyNote(Json::array_t& part, const AbcScoreEvent& e, const char* tie, double strength,
                      const Neighbours& n, int velocity) {
    // Fourteen members are written for any note; triplet and tie are added when present.
    auto& note = appendObject(part, 14 + (e.triplet ? 1 : 0) + (tie ? 1 : 0));
    appendMember(note, NoteKey::onset, e.start);
    appendMember(note, NoteKey::duration, e.duration);
    appendMember(note, NoteKey::pitches, Json::value_t::array)
        .get_ref<Json::array_t&>()
        .emplace_back(e.pitch);
    appendMember(note, NoteKey::kind, NoteKey::kindNote);
    if (e.triplet) appendMember(note, NoteKey::triplet, *e.triplet);
    if (tie) appendMember(note, NoteKey::tie, tie);
    appendMember(note, NoteKey::beatStrength, strength);
    // Accent, the pair of equal velocities and the empty chord tone lists are starting values;
    // among the three parts just the velocity differs.
    appendMember(note, NoteKey::accent, 0);
    appendMember(note, NoteKey::velocity, velocity);
    appendMember(note, NoteKey::originalVelocity, velocity);
    appendMember(note, NoteKey::up, n.up);
    appendMember(note, NoteKey::down, n.down);
    appendMember(note, NoteKey::fingerThreeBelow, n.threeBelow);
    appendMember(note, NoteKey::fingerTwoBelow, n.twoBelow);
    appendMember(note, NoteKey::chordTones2, Json::value_t::array);
    appendMember(note, NoteKey::chordTones3, Json::value_t::array);
}

struct MelodyParts {
    // Starts as an array, not null: `melodyParts` takes array references at once, and `get_ref`
    // throws on any other type.
    Json whistle = Json::array();
    Json fiddle = Json::array();
    Json accordion = Json::array();
};

// Each sounding event once in every melody part; fiddle and accordion play it softer. The
// records are built in place in their lists, not copied from one another.
MelodyParts melodyParts(const std::vector<AbcScoreEvent>& events,
                        const std::vector<std::size_t>& measures,
                        const std::vector<AbcGridBar>& bars, const std::vector<const char*>& tie,
                        double barLength) {
    MelodyParts parts;
    auto& whistle = parts.whistle.get_ref<Json::array_t&>();
    auto& fiddle = parts.fiddle.get_ref<Json::array_t&>();
    auto& accordion = parts.accordion.get_ref<Json::array_t&>();
    // Rests add no note, so counting the sounding events gives the exact size of each part.
    const auto sounding = static_cast<std::size_t>(std::count_if(
        events.begin(), events.end(), [](const AbcScoreEvent& e) { return !e.isRest; }));
    for (Json::array_t* part : {&whistle, &fiddle, &accordion}) part->reserve(sounding);
    ScaleCache scale;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const AbcScoreEvent& e = events[i];
        // Skips the rest but still advances `i`, which keeps `measures` and `tie` aligned with the
        // events.
        if (e.isRest) continue;
        const double strength = strengthAt(e.start, bars[measures[i]].bar.origin, barLength);
        const int mask = scale(e.key);
        const Neighbours n{AbcHarmonyParts::diatonicNeighbor(e.pitch, mask, 1),
                           AbcHarmonyParts::diatonicNeighbor(e.pitch, mask, -1),
                           AbcHarmonyParts::diatonicNeighbor(e.pitch, mask, -3),
                           AbcHarmonyParts::diatonicNeighbor(e.pitch, mask, -2)};
        appendMelodyNote(whistle, e, tie[i], strength, n, 90);
        appendMelodyNote(fiddle, e, tie[i], strength, n, 68);
        appendMelodyNote(accordion, e, tie[i], strength, n, 68);
    }
    return parts;
}

// Writes a count of half quarters as decimal text without going through a double: 0 gives "0.0", 1
// gives "0.5", 3 gives "1.5".
std::string strengthKey(int halfQuarters) {
    return std::to_string(halfQuarters / 2) + (halfQuarters % 2 == 0 ? ".0" : ".5");
}

}  // namespace

std::vector<AbcGridBar> AbcMapAssembly::barGrid(const std::vector<double>& boundaries,
                                                const std::vector<AbcMeterSegment>& givenSegments,
                                                double duration) {
    // A sorted copy, because the binary search for each stretch's bar lines needs ascending order.
    std::vector<double> sorted = boundaries;
    std::sort(sorted.begin(), sorted.end());
    // The meter in force where two stretches meet decides how their bars join: a stretch that
    // goes on in the meter before it (a repeat that reads its meter field again, a field that
    // writes the meter in force) is no change, so a short closing bar and the pickup after it
    // stay one bar. A stretch that ends where the next one starts sets no meter at all.
    std::vector<AbcMeterSegment> segments;
    // Empty stretches are dropped before meters are compared, so one between two equal meters
    // doesn't part them. With 4/4 at 0, 3/4 at 8 and 4/4 again at 8, the 3/4 goes, the second 4/4
    // matches the first, and a single stretch from 0 remains.
    for (std::size_t i = 0; i < givenSegments.size(); ++i) {
        const AbcMeterSegment& segment = givenSegments[i];
        const double next = i + 1 < givenSegments.size() ? givenSegments[i + 1].start : duration;
        if (!(next > segment.start)) continue;
        if (!segments.empty() && segments.back().meter == segment.meter &&
            std::abs(segments.back().barLength - segment.barLength) < 1e-9)
            continue;
        segments.push_back(segment);
    }
    std::vector<AbcGridBar> grid;
    double barsAhead = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const double b = segments[i].start;
        const double c = i + 1 < segments.size() ? segments[i + 1].start : duration;
        if (!(c > b)) continue;
        // Bar lines relative to the stretch's start. Its two ends are added by hand and the search
        // takes just the lines strictly between them, so neither end appears twice. Lines at 0, 4,
        // 8 and 12 with a stretch from 4 to 12 give {0, 4, 8}.
        std::vector<double> local{0.0};
        for (auto it = std::upper_bound(sorted.begin(), sorted.end(), b);
             it != sorted.end() && *it < c; ++it) {
            local.push_back(*it - b);
        }
        local.push_back(c - b);
        // A segment has at most one bar per bar line plus one per whole bar length; refuse
        // before building a grid beyond the cap.
        barsAhead += static_cast<double>(local.size()) + (c - b) / segments[i].barLength;
        // The sum runs over all stretches, so the cap holds for the whole tune; {0, 4, 8} with
        // bars of 4 adds 3 + 2 = 5. The negated test also refuses NaN, and a bar length of 0 makes
        // the sum infinite, so it is refused before the timeline is built.
        if (!(barsAhead <= AbcCompileLimits::maxBars)) {
            throw FormatException(AbcCompileLimits::tooManyBarsMessage);
        }
        for (AbcBar bar : AbcBarTimeline::build(std::move(local), segments[i].barLength)) {
            // The timeline works from 0 within the stretch, so all three times must move by the
            // same amount to land on the tune's clock.
            bar.start += b;
            bar.end += b;
            bar.origin += b;
            // Stores the meter's bar length, not the bar's own span. The groups stay empty until
            // `assignMeterGroups` fills them.
            grid.push_back({bar, segments[i].barLength, segments[i].meter, std::nullopt});
        }
    }
    return grid;
}

// Strengths at each half quarter of a bar, on the same scale as `strengthAt`; change the two
// together. A length of 3 gives the keys "0.0" to "2.5" with 1, 0.125, 0.5, 0.125, 0.5, 0.125.
Json AbcMapAssembly::beatStrengths(double barLength) {
    // The lower bound of 0 keeps a negative length from turning into a huge unsigned reservation.
    ObjectBuilder out(static_cast<std::size_t>(std::max(0.0, 2 * barLength)) + 1);
    // Stopping 0.001 short keeps a rounding error in the length from adding the next bar's
    // downbeat as an extra key.
    for (int k = 0; k * 0.5 < barLength - 0.001; ++k) {
        const double strength = k == 0 ? 1.0 : (k % 2 == 0 ? 0.5 : 0.125);
        out.add(strengthKey(k).c_str(), strength);
    }
    return out.take();
}

Json AbcMapAssembly::assemble(const Tune& tune, audio::Meter meter, QStringView body,
                              AbcScoreReading reading, bool structureOnly) {
    // Runs first, so a tune of rests alone is refused before any grid is built.
    requireSoundingEvent(reading);
    // This one rounded value ends the grid, goes to the accompaniment and is written to the map,
    // so the three agree.
    const double duration = round6(reading.position);
    reading.barBoundaries.push_back(duration);
    std::vector<AbcGridBar> bars = barGrid(reading.barBoundaries, reading.meterSegments, duration);
    // A tune too short to hold a bar (under 0.002 quarters in all) has nothing to play.
    if (bars.empty()) throw FormatException(AbcCompileLimits::noNotesMessage);

    const std::vector<AbcScoreEvent>& events = reading.events;
    // Must come before the meter test in the next step, since it writes the events' meter texts
    // into the bars.
    const std::vector<std::size_t> measures = barsOfEvents(events, bars);
    // Written groups are worked out only when the meter is changed inline and the bars really end
    // up with different meters; otherwise the grid records carry no groups.
    if (reading.hasInlineMeter && changesMeter(bars)) assignMeterGroups(events, bars, meter);

    const std::vector<int> partOf = partIndexes(events);
    if (structureOnly) {
        return ObjectBuilder(3)
            .add(MapKey::duration, duration)
            .add(MapKey::events, eventRecords(events, measures, bars, body, partOf, nullptr, true))
            .add(MapKey::barGrid, barGridRecords(bars))
            .take();
    }

    const std::vector<const char*> tie = ties(events);
    Json eventList = eventRecords(events, measures, bars, body, partOf, &tie, false);
    // Bar length in quarters: 6/8 gives 4 * 6 / 8 = 3. The 4.0 keeps the division fractional, so
    // 7/8 gives 3.5.
    const double barLength = 4.0 * meter.numerator / meter.denominator;
    MelodyParts melody = melodyParts(events, measures, bars, tie, reading.barLength);
    AbcAccompanimentParts accompaniment = AbcHarmonyParts::harmonyParts(
        tune.key(), tune.rhythm(), events, meter, bars, duration, barLength);

    Json parts = ObjectBuilder(5)
                     .add(PartKey::whistle, std::move(melody.whistle))
                     .add(PartKey::fiddle, std::move(melody.fiddle))
                     .add(PartKey::accordion, std::move(melody.accordion))
                     .add(PartKey::guitar, std::move(accompaniment.guitar))
                     .add(PartKey::piano, std::move(accompaniment.piano))
                     .take();
    // A first bar whose downbeat would lie before the tune has a negative origin; one bar length
    // is added to reach the first downbeat inside it. Origin -3 with length 4 becomes 1.
    const double firstOrigin = bars.front().bar.origin;
    // Despite its name this holds the playing data of all five parts, along with the grid, meter
    // and beat strengths they share.
    Json guitar =
        ObjectBuilder(8)
            .add(MapKey::barOrigin, firstOrigin < 0 ? firstOrigin + barLength : firstOrigin)
            .add(MapKey::barGrid, barGridRecords(bars))
            .add(MapKey::barLength, barLength)
            .add(MapKey::meterNumerator, meter.numerator)
            .add(MapKey::meterDenominator, meter.denominator)
            .add(MapKey::beatStrengths, beatStrengths(barLength))
            .add(MapKey::parts, std::move(parts))
            .add(MapKey::endingPlain, Json::object())
            .take();
    Json runtime = ObjectBuilder(2).add(MapKey::rhythm, tune.rhythm().toStdString()).take();
    // Puts the map into `runtime`, so it has to happen before `runtime` is moved into the result.
    PlaybackMap::setGuitarMap(runtime, std::move(guitar));

    // The large lists are moved, not copied; nothing reads them or the tempo records afterwards.
    return ObjectBuilder(9)
        .add(MapKey::sourceAbc, tune.abc().toStdString())
        .add(MapKey::key, tune.key().toStdString())
        .add(MapKey::meter, tune.meter().toStdString())
        .add(MapKey::tempoEvents, std::move(reading.tempoRecords))
        .add(MapKey::schema, PlaybackMap::schema)
        .add(MapKey::duration, duration)
        .add(MapKey::basis, AbcTextPreparation::basisForKey(tune.key()).toStdString())
        .add(MapKey::events, std::move(eventList))
        .add(MapKey::runtime, std::move(runtime))
        .take();
}

}  // namespace reelvane::library
