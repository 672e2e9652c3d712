// The guitar part: per bar a strum pattern, per stroke the sounding chord, the texture's say
// and the stroke's notes; stroke records for the low re-voicing.
#include "core/accompaniment/guitar_part.h"

#include "core/accompaniment/guitar_stroke_record.h"
#include "core/accompaniment/guitar_strum_pattern.h"
#include "core/accompaniment/guitar_voicing.h"
#include "core/accompaniment/harmony_frame.h"
#include "core/accompaniment/map_numbers.h"
#include "core/accompaniment/quarter_tolerance.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/harmony_key.h"
#include "core/audio/musical_context.h"
#include "core/audio/pitch_class.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/foundation/rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>

namespace reelvane::accompaniment {
namespace {

using arrangement::InstrumentRole;
using arrangement::RuntimeNote;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using audio::HarmonyKey;
using audio::HarmonyMode;
using audio::MusicalContext;
using audio::pitchClass;
using nlohmann::ordered_json;
using set_builder::AccompanimentRichness;

// Programs written to the notes: 24 for a chord sample struck down, 25 for one struck up, 26 for
// single fretted notes, 126 for colour tones over a sample. 24 is also the number under which the
// texture plan is asked for density and role.
constexpr int kGuitar = 24;
constexpr int kUpSample = 25;
constexpr int kFretted = 26;
constexpr int kColour = 126;
constexpr int kBaseVelocity = 57;
// A note fills 82 % of the room before the next event, but lasts at least 0.06 quarters.
constexpr double kLengthShare = 0.82;
constexpr double kShortestNote = 0.06;

int clampVelocity(int value) { return std::clamp(value, 1, 127); }

// Treats an absent member and a null one alike, so callers need a single check.
const ordered_json* presentMember(const ordered_json& object, const char* key) {
    const ordered_json* value = json::find(object, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

// The maps of an optional list, other entries skipped.
std::vector<const ordered_json*> mapsOf(const ordered_json* list, std::string_view what) {
    // The pointers refer into the caller's JSON, which must stay alive and unchanged while they
    // are used.
    std::vector<const ordered_json*> maps;
    if (list == nullptr) return maps;
    for (const ordered_json& entry : json::asArray(*list, what)) {
        if (entry.is_object()) maps.push_back(&entry);
    }
    return maps;
}

// Follows runtime, harmony and regions; null as soon as one level is absent.
const ordered_json* harmonyRegions(const ordered_json& source) {
    const ordered_json* runtime = presentMember(source, "runtime");
    if (runtime == nullptr) return nullptr;
    const ordered_json* harmony = presentMember(json::asObject(*runtime, "runtime"), "harmony");
    if (harmony == nullptr) return nullptr;
    return presentMember(json::asObject(*harmony, "harmony"), "regions");
}

// One bar of the grid after its defaults.
struct Bar {
    // Borrowed from the bar grid, or from the writer's defaultBar_ when there is no grid.
    const ordered_json* map = nullptr;
    audio::Meter meter;
    double start = 0.0;
    double end = 0.0;
    // Stroke offsets count from here, not from `start`; the two differ where the bar is cut at its
    // front.
    double origin = 0.0;
    double length = 0.0;
    int number = 0;
    // Whether the bar covers its nominal length; false for a pickup.
    bool full = false;
};

// A mode and a tonic, each of which may be unknown. Plain values rather than optionals keep
// the compiler's flow analysis quiet in the hot path of the stroke records.
struct Tonality {
    // -1 stands for an unknown mode.
    int modeIndex = -1;
    bool hasTonic = false;
    int tonic = 0;
};

// A tonal region of the harmony block as the stroke records read it.
struct Region {
    double start = 0.0;
    double end = 0.0;
    Tonality tonality;
};

Region regionOf(const ordered_json& map) {
    Region region;
    // Without a start the region begins at infinity and so never applies; without an end it stops
    // at 0 and covers no quarter from 0 on.
    region.start =
        json::optNumber(map, "startQuarter").value_or(std::numeric_limits<double>::infinity());
    region.end = json::optNumber(map, "endQuarter").value_or(0.0);
    // A name that matches no mode leaves the index at -1, and scaleAt() then uses the key's mode.
    if (const std::optional<QString> name = json::optText(map, "effectiveMode")) {
        for (const HarmonyMode value : HarmonyMode::values()) {
            if (value.name() == *name) {
                region.tonality.modeIndex = value.index();
                break;
            }
        }
    }
    if (const std::optional<int> tonic = optionalWholeNumber(map, "tonic")) {
        region.tonality.hasTonic = true;
        region.tonality.tonic = *tonic;
    }
    return region;
}

// The facts of the take that every stroke record shares.
struct RecordContext {
    std::vector<Region> regions;
    /// The key's mode and tonic; unknown when the key text is not a key.
    Tonality key;
    std::vector<const ordered_json*> melodyEvents;
};

// The scale of the mode in force at a tune quarter: the region's mode and tonic where given,
// else the key's.
std::set<int> scaleAt(const RecordContext& context, double quarter) {
    const Region* region = nullptr;
    // Start inclusive, end exclusive. Where regions overlap, the last one in the list wins.
    for (const Region& candidate : context.regions) {
        if (candidate.start <= quarter && candidate.end > quarter) region = &candidate;
    }
    Tonality tonality = context.key;
    // Mode and tonic are replaced separately, so a region that gives just a tonic keeps the key's
    // mode.
    if (region != nullptr && region->tonality.modeIndex >= 0)
        tonality.modeIndex = region->tonality.modeIndex;
    if (region != nullptr && region->tonality.hasTonic) {
        tonality.hasTonic = true;
        tonality.tonic = region->tonality.tonic;
    }
    std::set<int> scale;
    // With either half unknown the scale is empty.
    if (tonality.modeIndex < 0 || !tonality.hasTonic) return scale;
    const HarmonyMode mode = HarmonyMode::values()[static_cast<std::size_t>(tonality.modeIndex)];
    // Steps are folded into one octave: step 11 over tonic 2 gives class 1.
    for (const int step : mode.scaleSteps()) scale.insert(pitchClass(step + tonality.tonic));
    return scale;
}

// The melody's prominent pitch classes in a bar: long or strong notes and the note on its start.
std::set<int> melodicSupport(const std::vector<const ordered_json*>& events, std::size_t& cursor,
                             double start, double end) {
    // The caller's cursor only moves forward, so bars must be asked for in ascending start and
    // events must be sorted by "o"; an event without "o" counts as being at 0.
    const auto onsetOf = [&events](std::size_t index) {
        return json::optNumber(*events[index], "o").value_or(0.0);
    };
    while (cursor < events.size() && onsetOf(cursor) < start - kQuarterEpsilon) ++cursor;
    std::set<int> classes;
    // Reads with its own index, so the cursor stays at the bar's first event and the bar could be
    // read again.
    for (std::size_t index = cursor;
         index < events.size() && onsetOf(index) < end - kQuarterEpsilon; ++index) {
        const ordered_json& event = *events[index];
        const double onset = onsetOf(index);
        // A strength "b" of 0.7, a length "d" of a whole quarter or an onset on the bar's start is
        // enough by itself.
        const bool counts = json::optNumber(event, "b").value_or(0.0) >= 0.7 ||
                            json::optNumber(event, "d").value_or(0.0) >= 1.0 ||
                            std::abs(onset - start) <= kQuarterEpsilon;
        if (!counts) continue;
        const ordered_json* pitches = presentMember(event, "p");
        if (pitches == nullptr) continue;
        for (const ordered_json& pitch : json::asArray(*pitches, "p")) {
            if (pitch.is_number()) classes.insert(pitchClass(wholeNumber(pitch, "p")));
        }
    }
    return classes;
}

// Empty when the bar has no groups.
std::vector<int> meterGroups(const ordered_json& bar) {
    std::vector<int> groups;
    if (const ordered_json* list = presentMember(bar, "meter_groups")) {
        for (const ordered_json& value : json::asArray(*list, "meter_groups")) {
            groups.push_back(wholeNumber(value, "meter_groups"));
        }
    }
    return groups;
}

// The arguments are not interchangeable: a missing `a` stands for section 0 and phrase 0, while a
// missing `b` makes the answer false.
bool sameSectionAndPhrase(const TextureEvent* a, const TextureEvent* b) {
    const int sectionA = a != nullptr ? a->section() : 0;
    const int phraseA = a != nullptr ? a->phrase() : 0;
    return b != nullptr && b->section() == sectionA && b->phrase() == phraseA;
}

// Root, either third and perfect fifth are allowed; a seventh, at interval 10 or 11, rules the
// chord out.
bool isTriad(const HarmonyFrame& frame) {
    return std::all_of(frame.classes().begin(), frame.classes().end(), [&frame](int value) {
        const int interval = pitchClass(value - frame.root());
        return interval == 0 || interval == 3 || interval == 4 || interval == 7;
    });
}

// What the phrase-strumming variation decided for one bar.
struct BarVariation {
    // One flag per stroke of the bar's pattern, so both must come from the same stroke list.
    std::vector<bool> dropped;
    // The down-stroke to be reduced to its chord sample, at most one per bar.
    std::optional<std::size_t> variationStroke;
};

// Writes the part in one forward pass over bars and strokes. The chord index, the melody cursor,
// the run counters and the running serial number carry over from bar to bar, so an object serves
// one write() and the bars must ascend in time.
class GuitarWriter {
public:
    // Holds references to the inputs and the plan, which must outlive the writer. Phrase strumming
    // takes effect only with the built-in samples.
    explicit GuitarWriter(const GuitarPartInputs& inputs)
        : in_(inputs),
          plan_(*inputs.texturePlan),
          phraseStrumming_(inputs.phraseStrumming && inputs.builtInSamples) {}

    GuitarPartResult write() {
        frames_ = harmonyFrames(
            *in_.source, in_.guitarPartNotes != nullptr ? *in_.guitarPartNotes : ordered_json(),
            in_.duration);
        // Later code indexes frames_ without a check and relies on at least one chord being there.
        if (frames_.empty()) return {};
        // Regions, key and melody feed the stroke records alone and are not read when nobody
        // receives those.
        if (in_.strokeCallback) prepareRecords();
        const std::vector<Bar> bars = readBars();
        for (std::size_t i = 0; i < bars.size(); ++i) writeBar(bars[i], static_cast<int>(i));
        return {serial_, std::move(notes_)};
    }

private:
    void prepareRecords() {
        for (const ordered_json* map : mapsOf(harmonyRegions(*in_.source), "regions")) {
            records_.regions.push_back(regionOf(*map));
        }
        // An unreadable key must not cost the tune its guitar: the tonality stays unknown and the
        // scales come from regions that name both mode and tonic.
        try {
            const HarmonyKey key = HarmonyKey::fromAbc(in_.keyText);
            records_.key = Tonality{key.mode().index(), true, key.tonic()};
        } catch (const FormatException&) {
            records_.key = Tonality{};
        }
        records_.melodyEvents = mapsOf(presentMember(*in_.source, "events"), "events");
    }

    std::vector<Bar> readBars() {
        std::vector<Bar> bars;
        // A missing, null or empty grid is replaced by a single bar over the whole duration.
        const bool hasGrid = in_.barGrid != nullptr && !in_.barGrid->is_null() &&
                             !json::asArray(*in_.barGrid, "bar_grid").empty();
        if (!hasGrid) {
            // Kept in a member because the Bar made from it points to this map after the function
            // has returned.
            defaultBar_ = ordered_json{{"start", 0.0},
                                       {"end", in_.duration},
                                       {"origin", 0.0},
                                       {"meter", std::to_string(in_.meterNumerator) + "/" +
                                                     std::to_string(in_.meterDenominator)}};
            bars.push_back(readBar(defaultBar_, 0));
            return bars;
        }
        int index = 0;
        for (const ordered_json& bar : *in_.barGrid) {
            bars.push_back(readBar(json::asObject(bar, "bar"), index++));
        }
        return bars;
    }

    Bar readBar(const ordered_json& map, int index) const {
        Bar bar;
        bar.map = &map;
        bar.meter = MusicalContext::meterFromBar(map, in_.meterNumerator, in_.meterDenominator);
        bar.start = json::getNumber(map, "start");
        bar.end = json::getNumber(map, "end");
        bar.origin = json::getNumber(map, "origin");
        // Without a stated length the meter decides: 6/8 gives 4 × 6 / 8 = 3 quarters.
        bar.length = json::optNumber(map, "length")
                         .value_or(4.0 * bar.meter.numerator / bar.meter.denominator);
        bar.number = optionalWholeNumber(map, "number").value_or(index);
        // In 4/4 a pickup from 0 to 1 is one quarter against a length of four, hence not full.
        bar.full = std::abs(bar.end - bar.start - bar.length) < kQuarterEpsilon;
        return bar;
    }

    // Written groups become down-strokes, one per group offset, with the accent on the first;
    // other families get their strokes from guitarPattern().
    std::vector<GuitarStroke> strokesOf(const Bar& bar, QStringView family) const {
        if (family == u"written_groups") {
            std::vector<GuitarStroke> strokes;
            for (const double offset :
                 MusicalContext::groupOffsets(meterGroups(*bar.map), bar.meter.denominator)) {
                const bool first = strokes.empty();
                strokes.push_back({offset, false,
                                   first ? GuitarStringSet::full : GuitarStringSet::middle,
                                   first ? 7 : 1});
            }
            return strokes;
        }
        // The plan counts quarters of the whole set, the bar those of its tune; setOffset converts
        // between them.
        const TextureEvent* span = plan_.at(bar.start + in_.setOffset);
        const std::uint64_t entry =
            static_cast<std::uint64_t>(span != nullptr ? span->entryIndex() : 0);
        const std::uint64_t repeat =
            static_cast<std::uint64_t>(span != nullptr ? span->repeat() : 1);
        // Entry and repeat are mixed into the seed, so each can bring another pattern while the
        // same take stays reproducible. Entry 2 and repeat 3 contribute 15838 ^ 111 = 15793.
        // Unsigned arithmetic lets large values wrap without undefined behaviour.
        const std::uint64_t mixed =
            static_cast<std::uint64_t>(in_.seed) ^ (entry * 7919U) ^ (repeat * 37U);
        return guitarPattern(family, std::max(bar.number, 0), in_.richness,
                             static_cast<std::int64_t>(mixed), bar.length);
    }

    // Loosens long stretches on one chord: counts how many whole bars in a row stay on the same
    // chord and section, then leaves out an up-stroke or picks a down-stroke to thin. It needs the
    // chord index at the bar's start, so it runs before the bar's strokes are written.
    BarVariation vary(const Bar& bar, const std::vector<GuitarStroke>& strokes, int section) {
        BarVariation result{std::vector<bool>(strokes.size(), false), std::nullopt};
        while (frames_[frame_].end() <= bar.start + kQuarterEpsilon && frame_ + 1 < frames_.size())
            ++frame_;
        const HarmonyFrame& chord = frames_[frame_];
        // The whole bar must lie within one chord that the samples can play; another bar ends the
        // run.
        const bool sampleBar = bar.full && chord.start() <= bar.start + kQuarterEpsilon &&
                               chord.end() >= bar.end - kQuarterEpsilon &&
                               sampleGuitarSupports(chord.root(), chord.classes());
        const auto frameIndex = static_cast<std::int64_t>(frame_);
        if (sampleBar) {
            // A new chord frame or section starts again at 1, so the bar itself is the run's
            // first.
            runLength_ =
                runFrame_ == frameIndex && previousSection_ == section ? runLength_ + 1 : 1;
            runFrame_ = frameIndex;
        } else {
            runLength_ = 0;
            runFrame_ = -1;
        }
        // The second bar qualifies only if the chord lasts through a further bar of the same
        // length, so a mere two-bar chord is left alone.
        const bool qualifies =
            runLength_ >= 3 ||
            (runLength_ == 2 && chord.end() >= bar.end + bar.length - kQuarterEpsilon);
        std::vector<std::size_t> ups;
        for (std::size_t s = 0; s < strokes.size(); ++s) {
            if (strokes[s].up) ups.push_back(s);
        }
        // One draw serves all choices of this bar; it depends on seed, section and bar number and
        // not on earlier draws.
        const double v = TexturePlan::variation({in_.seed, section, bar.number, 2501});
        std::vector<std::size_t> laterDowns;
        for (std::size_t s = 0; s < strokes.size(); ++s) {
            if (!strokes[s].up && strokes[s].offset > 0) laterDowns.push_back(s);
        }
        // Bars 2, 6, 10 of a run lose an up-stroke. Bars 3, 7, 11 get a variation stroke among the
        // least accented down-strokes after the bar's first beat, provided the chord is a triad.
        if (qualifies && runLength_ % 4 == 2 && !ups.empty()) {
            result.dropped[ups[pick(ups.size(), v)]] = true;
        } else if (qualifies && runLength_ % 4 == 3 && isTriad(chord) && !laterDowns.empty()) {
            int softest = std::numeric_limits<int>::max();
            for (const std::size_t s : laterDowns) softest = std::min(softest, strokes[s].accent);
            std::vector<std::size_t> candidates;
            for (const std::size_t s : laterDowns) {
                if (strokes[s].accent == softest) candidates.push_back(s);
            }
            result.variationStroke = candidates[pick(candidates.size(), v)];
        }
        // Before a change of root, an up-stroke in the last fifth of the bar is left out when the
        // draw is below 0.5; in a four-quarter bar that means an offset from 3.2. This can come on
        // top of the choice above.
        if (!ups.empty() && sampleBar && std::abs(chord.end() - bar.end) < kQuarterEpsilon &&
            frame_ + 1 < frames_.size() && frames_[frame_ + 1].root() != chord.root() &&
            strokes[ups.back()].offset >= 0.8 * bar.length && v < 0.5) {
            result.dropped[ups.back()] = true;
        }
        // Updated last, because the run count compares against the section of the bar before.
        previousSection_ = section;
        return result;
    }

    // Maps a draw from 0 to 1 onto an index: 3 candidates and 0.7 give floor(2.1) = 2. The minimum
    // catches a draw of exactly 1. The count must not be 0, or count - 1 would wrap.
    static std::size_t pick(std::size_t count, double v) {
        return std::min(count - 1,
                        static_cast<std::size_t>(std::floor(static_cast<double>(count) * v)));
    }

    void writeBar(const Bar& bar, int index) {
        // Must come before the strokes, whose records copy barSupport_.
        if (in_.strokeCallback) {
            barSupport_ = melodicSupport(records_.melodyEvents, melodyCursor_, bar.start, bar.end);
        }
        const QString family = MusicalContext::barDanceFamily(in_.rhythm, bar.meter.numerator,
                                                              bar.meter.denominator, *bar.map);
        const std::vector<GuitarStroke> strokes = strokesOf(bar, family);
        const TextureEvent* a = plan_.at(bar.start + in_.setOffset);
        // 0.002 quarters before the bar line, which looks up the span that was in force until
        // then.
        const TextureEvent* b = plan_.at(bar.start + in_.setOffset - 0.002);
        // A bar also opens a phrase when the one before it was not full, so the first bar and the
        // bar after a pickup qualify. previousFull_ may be overwritten only after this line.
        newPhrase_ = !(previousFull_ && sameSectionAndPhrase(a, b));
        previousFull_ = bar.full;
        spanBefore_ = b;
        BarVariation variation{std::vector<bool>(strokes.size(), false), std::nullopt};
        if (phraseStrumming_) variation = vary(bar, strokes, a != nullptr ? a->section() : 0);
        for (std::size_t s = 0; s < strokes.size(); ++s) {
            writeStroke(bar, index, strokes, s, variation);
        }
    }

    // Decides in turn whether the stroke sounds at all, how long it rings and how loud it is, then
    // reports it to the callback and writes it as a chord sample or as fretted notes.
    void writeStroke(const Bar& bar, int barIndex, const std::vector<GuitarStroke>& strokes,
                     std::size_t strokeIndex, const BarVariation& variation) {
        const GuitarStroke& stroke = strokes[strokeIndex];
        // m is the position in the tune, for bars and chords; o is the position in the set, for
        // the plan and the written notes.
        const double m = bar.origin + stroke.offset;
        const double o = m + in_.setOffset;
        // Trims the pattern to the bar: in a pickup from 0 to 1 with origin -3, offset 2 falls on
        // -1 and is skipped, while offset 3 falls on 0 and plays.
        if (m < bar.start - kQuarterEpsilon || m >= bar.end - kQuarterEpsilon) return;
        // The index stops at the last chord, so the test below must still find out whether the
        // stroke lies in a gap or after the end.
        while (frames_[frame_].end() <= m + kQuarterEpsilon && frame_ + 1 < frames_.size())
            ++frame_;
        const HarmonyFrame& chord = frames_[frame_];
        if (m < chord.start() - kQuarterEpsilon || m >= chord.end() - kQuarterEpsilon) return;
        const TextureEvent* span = plan_.at(o);
        if (span != nullptr && span->densityFor(kGuitar) == 0) return;
        const bool secondary =
            span != nullptr && span->roleFor(kGuitar) == InstrumentRole::secondary;
        // In the second half of a span that ends a phrase, another instrument's fill gets room:
        // up-strokes are left out, down-strokes move to the top strings and are 3 softer.
        const bool fillAnswer = span != nullptr && span->phraseEnd() && span->fillProgram() &&
                                *span->fillProgram() != kGuitar &&
                                o >= (span->start() + span->end()) / 2;
        if (stroke.up && fillAnswer) return;
        // The dropped up-stroke still uses up the one serial its sample would have had, so the
        // notes after it keep the same numbers with or without the drop.
        if (variation.dropped[strokeIndex]) {
            ++serial_;
            return;
        }
        const bool isVariationStroke = variation.variationStroke == strokeIndex;

        const GuitarStringSet stringSet =
            secondary || fillAnswer ? GuitarStringSet::top : stroke.stringSet;
        // Dropped strokes don't count as the next one, so the stroke before rings through the gap.
        // With strokes at 1, 1.5 and 2 and the middle one dropped, the first gets 0.82 × 1 instead
        // of 0.82 × 0.5.
        double nextKept = bar.length;
        for (std::size_t s = 0; s < strokes.size(); ++s) {
            if (!variation.dropped[s] && strokes[s].offset > stroke.offset + kQuarterEpsilon) {
                nextKept = strokes[s].offset;
                break;
            }
        }
        // Measured to the next stroke even if that one is dropped: colourLimit decides how many
        // colour tones, and so how many serials, the stroke takes, and a drop must not change
        // that.
        const double nextStroke =
            strokeIndex + 1 < strokes.size() ? strokes[strokeIndex + 1].offset : bar.length;
        const double p = std::min({chord.end() - m, bar.end - m, nextKept - stroke.offset});
        const double d = std::max(kLengthShare * p, kShortestNote);
        const double colourLimit =
            std::max(kLengthShare * std::min(p, nextStroke - stroke.offset), kShortestNote);
        const bool normalDown = isNormalDown(bar, stroke, chord, m);

        if (in_.strokeCallback) {
            // The record gets the smaller of room and length, as the 0.06 minimum may reach beyond
            // the chord or the bar.
            in_.strokeCallback(
                record(bar, stroke, chord, span, m, o, std::min(p, d), isVariationStroke));
        }
        const int s = kBaseVelocity + stroke.accent - (secondary ? 4 : 0) - (fillAnswer ? 3 : 0);
        // Both values are passed on: the clamped velocity for the notes and the raw sum, from
        // which writeFretted() subtracts before it clamps.
        const Voice voice{o, d, clampVelocity(s), s};
        if (in_.builtInSamples && sampleGuitarSupports(chord.root(), chord.classes())) {
            writeChordSample(voice, stroke, chord, barIndex, normalDown, colourLimit,
                             isVariationStroke);
        } else {
            writeFretted(voice, stroke.up, stringSet, chord);
        }
    }

    // Chooses the down-strokes whose sample trigger is raised by 12: the first beat of a new
    // phrase and, unless the part is soft, a stroke on the start of a chord with a new root. Reads
    // frame_, so the index must already be at the stroke's chord.
    bool isNormalDown(const Bar& bar, const GuitarStroke& stroke, const HarmonyFrame& chord,
                      double m) const {
        if (!phraseStrumming_ || stroke.up || !bar.full) return false;
        if (std::abs(stroke.offset) < kQuarterEpsilon && newPhrase_) return true;
        if (in_.soft) return false;
        if (std::abs(chord.start() - m) >= kQuarterEpsilon) return false;
        return frame_ == 0 || frames_[frame_ - 1].root() != chord.root();
    }

    GuitarStrokeRecord record(const Bar& bar, const GuitarStroke& stroke, const HarmonyFrame& chord,
                              const TextureEvent* span, double m, double o, double length,
                              bool isVariationStroke) const {
        const int section = span != nullptr ? span->section() : 0;
        const int phrase = span != nullptr ? span->phrase() : 0;
        const bool wholeBar = bar.number >= 0 && bar.end - bar.start >= bar.length - 0.01;
        // Incomplete bars and bars that open a section or phrase are stable, as are strokes in a
        // phrase's last span. Only the remaining strokes can start a low variation in the
        // re-voicing.
        const bool stable = wholeBar && sameSectionAndPhrase(span, spanBefore_)
                                ? (span != nullptr && span->phraseEnd())
                                : true;
        // The root comes first, then the other classes without repeats. A variation stroke asks
        // for root and fifth only, since its colour tones are not written either.
        std::vector<int> required = {chord.root()};
        if (isVariationStroke) {
            required.push_back(pitchClass(chord.root() + 7));
        } else {
            for (const int value : chord.classes()) {
                if (std::find(required.begin(), required.end(), value) == required.end()) {
                    required.push_back(value);
                }
            }
        }
        // The ids must be reproducible, because the re-voicing hashes the stroke id for its draw.
        // With entry key "e", a stroke at offset 1.5 in bar 5 is "e:5:1500". The chord id uses the
        // chord's index, so the same chord coming back later gets a new id.
        const QString key = in_.entryKey + u':';
        return GuitarStrokeRecord(GuitarStrokeRecord::Fields{
            .bar = bar.number,
            .barEnd = bar.end + in_.setOffset,
            .barStart = bar.start + in_.setOffset,
            .chordId = key + QString::number(frame_),
            .id = key + QString::number(bar.number) + u':' +
                  QString::number(roundToInt(stroke.offset * 1000.0)),
            .melodicSupport = barSupport_,
            .phrase = key + QString::number(section) + u':' + QString::number(phrase),
            .requiredClasses = std::move(required),
            .root = chord.root(),
            .scale = scaleAt(records_, m),
            .scoreEnd = o + length,
            .scoreStart = o,
            .stable = stable,
            .up = stroke.up,
        });
    }

    // The shared values of a stroke's notes.
    struct Voice {
        double onset;
        double length;
        int velocity;
        // Not clamped and thus possibly outside 1 to 127.
        int baseVelocity;
    };

    // Starts all three velocities at the same value; the writers then set pitch, serial and
    // whatever differs.
    RuntimeNote::Fields noteFields(const Voice& voice) const {
        RuntimeNote::Fields fields;
        fields.start = voice.onset;
        fields.duration = voice.length;
        fields.kind = QStringLiteral("c");
        fields.beatStrength = 0.125;
        fields.velocity = voice.velocity;
        fields.ornamentVelocity = voice.velocity;
        fields.supportVelocity = voice.velocity;
        fields.attackAnchor = voice.onset;
        return fields;
    }

    void writeChordSample(const Voice& voice, const GuitarStroke& stroke, const HarmonyFrame& chord,
                          int barIndex, bool normalDown, double colourLimit,
                          bool isVariationStroke) {
        RuntimeNote::Fields body = noteFields(voice);
        // The sample itself holds the chord, so a single trigger key is enough.
        body.pitches = {guitarChordTrigger(chord.root()) + (normalDown ? 12 : 0)};
        body.outputProgram = stroke.up ? kUpSample : kGuitar;
        body.serial = serial_;
        notes_.emplace_back(std::move(body));

        std::vector<int> colours;
        if (!stroke.up) colours = guitarColourPitches(chord.root(), chord.classes(), in_.richness);
        // After the bar's start, half of the two-bar pairs keep just the thirds among the colours,
        // or the first colour if there is no third. Bars 4 and 5 share pair 2 and so the same
        // draw.
        if (colours.size() >= 2 && stroke.offset > 0 &&
            TexturePlan::variation({in_.seed, barIndex / 2, 1173}) < 0.5) {
            std::vector<int> thirds;
            for (const int pitch : colours) {
                const int interval = pitchClass(pitch - chord.root());
                if (interval == 3 || interval == 4) thirds.push_back(pitch);
            }
            colours = thirds.empty() ? std::vector<int>{colours.front()} : thirds;
        }
        std::int64_t passed = 0;
        for (std::size_t m = 0; m < colours.size(); ++m) {
            // Six milliseconds per position, converted to quarters: at tempo 120 the first two
            // tones come 0.012 and 0.024 after the sample.
            const double delay = 6.0 * static_cast<double>(m + 1) * in_.tempo / 60000.0;
            // The delay grows with each tone, so once one is too late the rest are as well.
            if (delay >= colourLimit - 0.02) break;
            ++passed;
            // Counted before it is skipped, so a variation stroke takes as many serials as a
            // normal one and later notes keep their numbers.
            if (isVariationStroke) continue;
            RuntimeNote::Fields colour = noteFields(voice);
            colour.start = voice.onset + delay;
            // Shortened by the delay, so the colour ends together with the sample.
            colour.duration = voice.length - delay;
            colour.pitches = {colours[m]};
            colour.outputProgram = kColour;
            colour.velocityScale = 0.75;
            colour.serial = serial_ + 1 + static_cast<std::int64_t>(m);
            notes_.emplace_back(std::move(colour));
        }
        serial_ += 1 + passed;
    }

    // Plays the chord as single notes rolled across the strings. The voicing is cut to the string
    // set and folded into the guitar's register, and an up-stroke reverses the order.
    void writeFretted(const Voice& voice, bool up, GuitarStringSet stringSet,
                      const HarmonyFrame& chord) {
        std::vector<int> voicing = frettedVoicing(chord.root(), chord.classes());
        if (stringSet == GuitarStringSet::top && voicing.size() > 3) {
            // The top set keeps the last three notes of the voicing, the middle set drops the
            // first and the last; a voicing of three or fewer stays whole.
            voicing.erase(voicing.begin(), voicing.end() - 3);
        } else if (stringSet == GuitarStringSet::middle && voicing.size() > 3) {
            voicing = std::vector<int>(voicing.begin() + 1, voicing.end() - 1);
        }
        if (in_.richness == AccompanimentRichness::conservative && voicing.size() > 4)
            voicing.resize(4);
        std::vector<int> pitches;
        for (const int pitch : voicing) {
            const int folded = guitarRegisterPitch(pitch);
            // Folding can put two strings on the same pitch; the first one stays.
            if (std::find(pitches.begin(), pitches.end(), folded) == pitches.end()) {
                pitches.push_back(folded);
            }
        }
        if (pitches.empty()) return;
        if (up) std::reverse(pitches.begin(), pitches.end());
        const auto count = static_cast<int>(pitches.size());
        // The roll widens with the number of notes: 3 give 30, 4 give 34, and from 6 on it stays
        // at 42. Four notes of half a quarter or longer are 34 / 250 × 0.5 / 3, about 0.023
        // quarters, apart. A single note has no step, which avoids a division by zero.
        const double spread = std::clamp(4 * count + 18, 18, 42);
        const double step =
            count > 1 ? (spread / 250.0) * std::min(voice.length, 0.5) / (count - 1) : 0.0;
        std::int64_t added = 0;
        for (int m = 0; m < count; ++m) {
            const double delay = m * step;
            if (delay >= voice.length - 0.01) break;
            RuntimeNote::Fields note = noteFields(voice);
            note.start = voice.onset + delay;
            // Later notes are shorter by their delay, so the strings stop together.
            note.duration = std::max(voice.length - delay, 0.04);
            note.pitches = {pitches[static_cast<std::size_t>(m)]};
            // Each further string in the direction of the strum is one step softer.
            note.supportVelocity = clampVelocity(voice.baseVelocity - m);
            // Without the built-in samples the output program is left unset here.
            if (in_.builtInSamples) note.outputProgram = kFretted;
            note.serial = serial_ + m;
            notes_.emplace_back(std::move(note));
            ++added;
        }
        // Advances by the notes actually written, so the next stroke continues without a gap.
        serial_ += added;
    }

    const GuitarPartInputs& in_;
    const TexturePlan& plan_;
    const bool phraseStrumming_;
    std::vector<HarmonyFrame> frames_;
    RecordContext records_;
    ordered_json defaultBar_;
    std::vector<RuntimeNote> notes_;
    // The next free serial number, also returned with the notes.
    std::int64_t serial_ = 0;
    // Index of the chord in force, moved forward by both vary() and writeStroke(). vary() goes no
    // further than the bar's start, so no stroke of the bar finds its chord already passed.
    std::size_t frame_ = 0;
    std::size_t melodyCursor_ = 0;
    bool previousFull_ = false;
    bool newPhrase_ = true;
    // The span just before the current bar, kept for the records' stable flag; null where the plan
    // has none.
    const TextureEvent* spanBefore_ = nullptr;
    std::set<int> barSupport_;
    int runLength_ = 0;
    // The chord index of the current run, -1 when there is none.
    std::int64_t runFrame_ = -1;
    int previousSection_ = -1;
};

}  // namespace

GuitarPartResult makeGuitar(const GuitarPartInputs& inputs) {
    // Checked before the writer is built, because its constructor already dereferences the plan.
    if (inputs.source == nullptr || inputs.texturePlan == nullptr) {
        throw ArgumentError("The guitar part needs the tune's map and the repeat's texture plan");
    }
    return GuitarWriter(inputs).write();
}

}  // namespace reelvane::accompaniment
