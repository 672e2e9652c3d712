// Segment texture: the structure walk over a repeat's bar grid, the programs' roles and
// densities per sounding bar, and the automatic stereo layout.
#include "core/accompaniment/ensemble_orchestrator.h"

#include "core/accompaniment/quarter_tolerance.h"
#include "core/arrangement/support_schedule_state.h"
#include "core/audio/musical_context.h"
#include "core/foundation/containers.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/foundation/text.h"
#include "features/set_builder/domain/trad_set.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::AccentGrid;
using arrangement::InstrumentRole;
using arrangement::MelodyEnsembleRole;
using arrangement::SupportDanceProfile;
using arrangement::TextureEvent;
using nlohmann::ordered_json;
using set_builder::MelodyRole;
namespace programs = set_builder::programs;

// A segment is worked out in stages whose order matters: the grid is read or made, a walk in bar
// order numbers its sections, phrases and two-bar groups, the set is sorted into program lists,
// and support is drawn for the sounding bars. Only then does a builder turn those bars into spans,
// giving each program a role and density and naming a fill. Bars that do not sound still go
// through the walk, so the numbering does not depend on where sounding starts. The caller's
// support schedule is advanced on the way, and the builder remembers one fill per phrase. Stereo
// placement needs none of this and works from the set alone.
constexpr double kSpanEpsilon = 0.00001;

// Keys read from the grid block, the source, its bars and events.
constexpr const char* kBarGrid = "bar_grid";
constexpr const char* kBarLength = "bar_length";
constexpr const char* kBarOrigin = "bar_origin";
constexpr const char* kMeterNumerator = "meter_numerator";
constexpr const char* kMeterDenominator = "meter_denominator";
constexpr const char* kDuration = "duration";
constexpr const char* kEvents = "events";
constexpr const char* kRuntime = "runtime";
constexpr const char* kRhythm = "rhythm";
constexpr const char* kStart = "start";
constexpr const char* kEnd = "end";
constexpr const char* kOrigin = "origin";
constexpr const char* kLength = "length";
constexpr const char* kStartQuarter = "start_quarter";
constexpr const char* kDurationQuarter = "duration_quarter";
constexpr const char* kWrittenId = "written_id";
constexpr const char* kPartIndex = "part_index";
constexpr const char* kWrittenSection = "written_section";
constexpr const char* kIsRest = "is_rest";

// An optional number read as a whole number, the fraction dropped; none when absent.
std::optional<int> optionalWhole(const ordered_json& object, const char* key) {
    const std::optional<double> value = json::optNumber(object, key);
    if (!value) return std::nullopt;
    // Converting a double outside the int range is undefined, so the range is tested before the
    // cast. The negated comparison also catches NaN, which fails every ordering test. The cast
    // then cuts towards zero: 7.9 becomes 7 and -7.9 becomes -7.
    if (!(std::abs(*value) < 2147483648.0)) {
        throw FormatException(std::string("The number \"") + key + "\" is out of range");
    }
    return static_cast<int>(*value);
}

// One bar of the grid, read or made.
struct GridBar {
    double start = 0.0;
    double end = 0.0;
    double origin = 0.0;
    // When a bar states no length of its own, the structure walk measures it against the frame's
    // bar length.
    std::optional<double> length;
    audio::Meter meter;
};

// A bar of the grid as the structure walk sees it.
struct StructureBar {
    double start = 0.0;
    double end = 0.0;
    // May lie before the start: a pickup bar can run from 0 to 1 with its origin at -3.
    double origin = 0.0;
    int section = 0;
    int phrase = 0;
    // Restarts at 0 in each phrase, so it identifies a pair of bars only together with the phrase
    // number.
    int group = 0;
    // Empty for a bar too short for its meter or with a meter that is not positive.
    std::optional<AccentGrid> accentGrid;
    bool phraseEnd = false;
};

// The fixed inputs of one segment after the defaults.
struct SegmentFrame {
    double barLength = 0.0;
    double firstOrigin = 0.0;
    double duration = 0.0;
    QString rhythm;
    int meterNumerator = 4;
    int meterDenominator = 4;
};

// The rhythm inside the runtime object wins over the one on the source itself. A runtime that is
// not an object is passed over, and with no rhythm in either place the result is an empty string.
QString rhythmOf(const ordered_json& source) {
    if (const ordered_json* runtime = json::find(source, kRuntime);
        runtime != nullptr && runtime->is_object()) {
        if (std::optional<QString> rhythm = json::optText(*runtime, kRhythm)) return *rhythm;
    }
    return json::optText(source, kRhythm).value_or(QString());
}

SegmentFrame readFrame(const ordered_json& block, const ordered_json& source) {
    SegmentFrame frame;
    frame.barLength = json::getNumber(block, kBarLength);
    const double origin = json::optNumber(block, kBarOrigin).value_or(0.0);
    // An origin above the tolerance means the music opens with a pickup, so the grid begins one
    // bar earlier. With a bar length of 4 and an origin of 1 the first origin is -3, which makes
    // the first full bar start at 1.
    frame.firstOrigin = origin > kQuarterEpsilon ? origin - frame.barLength : 0.0;
    frame.duration = json::getNumber(source, kDuration);
    frame.rhythm = rhythmOf(source);
    frame.meterNumerator = optionalWhole(block, kMeterNumerator).value_or(4);
    frame.meterDenominator = optionalWhole(block, kMeterDenominator).value_or(4);
    return frame;
}

// An absent key and an explicit null both give a null pointer. The pointer returned otherwise
// refers into the object, which must outlive its use.
const ordered_json* listOrNull(const ordered_json& object, const char* key) {
    const ordered_json* list = json::find(object, key);
    if (list == nullptr || list->is_null()) return nullptr;
    return &json::asArray(*list, key);
}

// Bars keep the order they are written in; nothing sorts them, and the structure walk relies on
// that order. The frame's meter is handed over as the fallback for each bar.
std::vector<GridBar> writtenGrid(const ordered_json& bars, const SegmentFrame& frame) {
    std::vector<GridBar> grid;
    grid.reserve(bars.size());
    for (const ordered_json& bar : bars) {
        json::asObject(bar, "bar");
        grid.push_back({.start = json::getNumber(bar, kStart),
                        .end = json::getNumber(bar, kEnd),
                        .origin = json::getNumber(bar, kOrigin),
                        .length = json::optNumber(bar, kLength),
                        .meter = audio::MusicalContext::meterFromBar(bar, frame.meterNumerator,
                                                                     frame.meterDenominator)});
    }
    return grid;
}

// Bars of the bar length from the first origin until the duration. A length or duration that
// cannot end the walk is a malformed map.
std::vector<GridBar> syntheticGrid(const SegmentFrame& frame) {
    const double length = frame.barLength;
    // The comparison alone would let an infinite length through, and an infinite duration would
    // never be reached, so all three values must be finite before the loop starts.
    if (!std::isfinite(length) || length <= 0.0 || !std::isfinite(frame.duration) ||
        !std::isfinite(frame.firstOrigin)) {
        throw FormatException(
            "A playback map without a bar grid needs a finite bar length "
            "above 0 and a finite duration");
    }
    const audio::Meter meter{frame.meterNumerator, frame.meterDenominator};
    std::vector<GridBar> grid;
    // The tolerance stops rounding in the repeated addition from leaving a sliver of a bar at the
    // end. A duration of 0 gives no bars at all, and the later steps then yield a plan without
    // spans.
    for (double g = frame.firstOrigin; g < frame.duration - kQuarterEpsilon; g += length) {
        // A positive length can still be too small to change a large g in floating point, and the
        // loop would then never end.
        if (g + length <= g) {
            throw FormatException("The bar length is too small to divide the duration into bars");
        }
        // Start and end are clipped to the music while the origin is not. With a first origin of
        // -3, a length of 4 and a duration of 9, the bars are 0 to 1, 1 to 5 and 5 to 9, with
        // origins -3, 1 and 5.
        grid.push_back({.start = std::max(g, 0.0),
                        .end = std::min(frame.duration, g + length),
                        .origin = g,
                        .length = std::nullopt,
                        .meter = meter});
    }
    return grid;
}

// The written bar number: the integer before the first ":" of the event's written id.
std::optional<int> writtenBarNumber(const ordered_json& event) {
    const ordered_json* id = json::find(event, kWrittenId);
    if (id == nullptr) return std::nullopt;
    // An id that is not a string is read through its JSON text, so the number 12 works like "12".
    // The text needs a named variable because the view below refers to it.
    const QString written =
        id->is_string() ? json::asText(*id) : QString::fromStdString(json::dumpCompact(*id));
    bool ok = false;
    // Without a colon indexOf gives -1, for which left returns the whole view, so "12:3" and "12"
    // both read as 12. Text that is not a whole number, such as "12a:1", gives none.
    const int number = text::trim(QStringView(written).left(written.indexOf(u':'))).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// The written section is consulted only when the event has no part index.
std::optional<int> partIndexOf(const ordered_json& event) {
    if (std::optional<int> index = optionalWhole(event, kPartIndex)) return index;
    return optionalWhole(event, kWrittenSection);
}

// Only a boolean true marks a rest; a missing flag or a value of another kind counts as a sounding
// note.
bool isRest(const ordered_json& event) {
    const ordered_json* flag = json::find(event, kIsRest);
    return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

// A bar ends in a long note or in a rest of more than a fifth of a quarter.
bool isCadential(const GridBar& bar, const std::vector<const ordered_json*>& events) {
    // These starting values describe a bar in which no note starts: a duration of 0 and no gap
    // before the bar end. Such a bar of positive length fails both tests below and is not
    // cadential.
    double noteStart = bar.end;
    double noteDuration = 0.0;
    // Searching from the back finds the last sounding note; rests after it are skipped because the
    // gap they leave is measured from the note's end.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (isRest(**it)) continue;
        noteStart = json::getNumber(**it, kStartQuarter);
        noteDuration = json::optNumber(**it, kDurationQuarter).value_or(0.0);
        break;
    }
    // In a bar of 4 quarters a last note of 1.8 or more is long enough. A note of 1 quarter
    // starting 2.5 into that bar leaves a gap of 0.5 and qualifies through the second test.
    return noteDuration >= 0.45 * (bar.end - bar.start) || bar.end - noteStart - noteDuration > 0.2;
}

std::optional<AccentGrid> accentGridOf(const GridBar& bar, const QString& rhythm) {
    const int numerator = bar.meter.numerator;
    const int denominator = bar.meter.denominator;
    // Rules out a division by zero below as well as meters that make no sense.
    if (numerator <= 0 || denominator <= 0) return std::nullopt;
    const double barQuarters = 4.0 * numerator / denominator;
    // A 6/8 bar holds 4 * 6 / 8 = 3 quarters, so one that lasts only 2, such as a pickup, gets no
    // accent grid. The 0.01 allows for rounding in the written times.
    if (bar.end - bar.start < barQuarters - 0.01) return std::nullopt;
    return AccentGrid{barQuarters,
                      audio::MusicalContext::scoreAccentSpacing(rhythm, numerator, denominator)};
}

// Cuts the grid into sections, phrases and two-bar groups.
std::vector<StructureBar> structureWalk(const std::vector<GridBar>& grid,
                                        const ordered_json& events, const SegmentFrame& frame) {
    std::vector<StructureBar> bars;
    bars.reserve(grid.size());
    // Moves forward across the whole grid, so an event is handed to one bar at most. The events
    // must be sorted by start: one that starts too late for the current bar holds back those after
    // it.
    std::size_t cursor = 0;
    int fullBars = 0;
    std::optional<int> previousPart;
    std::optional<int> previousWritten;
    int section = 0;
    int phrase = 0;
    const bool noEvents = events.empty();

    for (std::size_t index = 0; index < grid.size(); ++index) {
        const GridBar& bar = grid[index];
        std::vector<const ordered_json*> barEvents;
        while (cursor < events.size()) {
            const ordered_json& event = json::asObject(events[cursor], "event");
            // An event starting at the bar line, or a hair before it through rounding, belongs to
            // the next bar. Events that start before the first bar fall into the first one.
            if (!(json::getNumber(event, kStartQuarter) < bar.end - kSpanEpsilon)) break;
            barEvents.push_back(&event);
            ++cursor;
        }
        std::optional<int> written;
        std::optional<int> part;
        if (!barEvents.empty()) {
            // The first event speaks for the bar; part numbers and written ids further into the
            // bar are not looked at.
            written = writtenBarNumber(*barEvents.front());
            part = partIndexOf(*barEvents.front());
        }
        // The first bar, and a bar that follows one without a part, cannot make a part change
        // because there is nothing to compare with.
        const bool partChange = previousPart.has_value() && part != previousPart;
        // A written number that fails to rise means the music went back, as when bar 8 is followed
        // by bar 1.
        const bool writtenJump = written && previousWritten && *written <= *previousWritten;
        if (index > 0 && (partChange || writtenJump)) {
            // The phrase is cut before the current bar, so the bar already stored is marked as its
            // end afterwards. With no full bars counted, either the phrase was closed by the
            // previous bar or it holds only short bars such as a pickup. In both cases the phrase
            // number stays, which avoids counting one boundary twice.
            if (fullBars >= 1) {
                bars.back().phraseEnd = true;
                ++phrase;
            }
            fullBars = 0;
        }

        const bool cadential = isCadential(bar, barEvents);
        const double nominal = bar.length.value_or(frame.barLength);
        const bool full = bar.end - bar.start >= nominal - kQuarterEpsilon;
        // The count includes the current bar when it is full. Short bars belong to the phrase but
        // do not bring its end nearer.
        const int n = fullBars + (full ? 1 : 0);
        // A phrase closes on the last bar of the grid, at the first cadence from its fourth full
        // bar on, or at its eighth at the latest. If bar 4 runs on and bar 5 ends in a long note,
        // the phrase has five bars. Without events no bar is cadential, so the last test cuts
        // after four rather than eight.
        const bool phraseEnd =
            index + 1 == grid.size() || (n >= 4 && cadential) || n >= 8 || (noEvents && n >= 4);
        // Raised before the bar is stored, so the bar that brings the new part already belongs to
        // the new section. A backward jump in written numbers alone starts a phrase but leaves the
        // section as it is.
        if (partChange) ++section;
        bars.push_back({.start = bar.start,
                        .end = bar.end,
                        .origin = bar.origin,
                        .section = section,
                        .phrase = phrase,
                        .group = std::max(n - 1, 0) / 2,
                        .accentGrid = accentGridOf(bar, frame.rhythm),
                        .phraseEnd = phraseEnd});
        if (phraseEnd) {
            fullBars = 0;
            ++phrase;
        } else {
            fullBars = n;
        }
        previousPart = part;
        previousWritten = written;
    }
    return bars;
}

// Which programs play, and how, for the whole call.
struct ProgramSets {
    // Audible ensemble programs without duplicates, in the set's own order.
    std::vector<int> active;
    /// Piano first, at most two.
    std::vector<int> chordal;
    /// Ascending.
    std::vector<int> melodic;
    /// Ascending.
    std::vector<int> support;
    SupportDanceProfile profile{0.65, 0.70};
    // This factor and the two below stand as they are for a density other than "sparse" or "full".
    double densityFactor = 1.0;
    double melodicFactor = 1.0;
    double chordalCap = 1.55;
};

// A program outside this list gets no role and no density, even when the set names it.
bool isEnsembleProgram(int program) {
    return program == programs::piano || program == programs::guitar ||
           program == programs::fiddle || program == programs::buttonAccordion ||
           program == programs::bodhran;
}

ProgramSets programSets(const set_builder::TradSet& set, const QString& rhythm) {
    ProgramSets sets;
    for (const int program : set.accompanimentPrograms()) {
        // A program at volume 0 counts as not playing, so it takes no turn in the rotation and is
        // no candidate for support or fills.
        if (isEnsembleProgram(program) && !contains(sets.active, program) &&
            set.mixFor(program).volume() > 0) {
            sets.active.push_back(program);
        }
    }
    // The order of this list, not of the set, puts the piano first, and so fixes which instrument
    // an index in the rotation means.
    for (const int program : {programs::piano, programs::guitar}) {
        if (contains(sets.active, program)) sets.chordal.push_back(program);
    }
    for (const int program : sets.active) {
        if (program >= 0 && program != set.leadInstrumentProgram() &&
            !contains(sets.chordal, program)) {
            sets.melodic.push_back(program);
        }
    }
    // Sorting first makes the support list ascending too, so the choices do not depend on the
    // order in which the set lists its programs.
    std::sort(sets.melodic.begin(), sets.melodic.end());
    for (const int program : sets.melodic) {
        if (set.melodyRoleFor(program) == MelodyRole::support) sets.support.push_back(program);
    }
    sets.profile = SupportDanceProfile::forRhythm(rhythm);
    const QString& density = set.ensembleDensity();
    if (density == u"sparse") {
        sets.densityFactor = 0.72;
        sets.melodicFactor = 0.625;
        sets.chordalCap = 1.1;
    } else if (density == u"full") {
        sets.densityFactor = 1.18;
        sets.melodicFactor = 1.22;
        sets.chordalCap = 1.85;
    }
    return sets;
}

// A bar that sounding starts in the middle of still counts; its span is shortened when it is
// built.
bool sounds(const StructureBar& bar, double soundingStart) {
    return bar.end > soundingStart + kQuarterEpsilon;
}

using GroupKey = std::pair<int, int>;

// The melody-support choices of the sounding bars' (phrase, group) pairs, all made before any
// span is built so the schedule advances once per pair in grid order.
struct SupportChoices {
    // Holds an entry for the pair of each sounding bar and for no other, so a lookup with at() is
    // valid only for bars that sound.
    std::map<GroupKey, std::vector<int>> groups;
    // The choice of the last sounding pair of each phrase, where the fill falls.
    std::map<int, std::vector<int>> closing;
};

SupportChoices chooseSupport(const std::vector<StructureBar>& bars, double soundingStart,
                             const ProgramSets& sets, const set_builder::TradSet& set,
                             arrangement::SupportScheduleState& schedule, int repeat,
                             std::int64_t seed, int entryIndex) {
    SupportChoices choices;
    for (const StructureBar& bar : bars) {
        // Silent bars are skipped before the schedule is asked, since every call to it uses up a
        // turn.
        if (!sounds(bar, soundingStart)) continue;
        const GroupKey key{bar.phrase, bar.group};
        // The second bar of a pair reuses the first one's choice; asking again would advance the
        // schedule twice for one pair.
        if (choices.groups.contains(key)) continue;
        std::vector<int> chosen = schedule.select(set.ensembleDensity(), bar.phrase, sets.profile,
                                                  repeat, seed, sets.support, entryIndex);
        // Later pairs of the phrase overwrite this entry, which leaves the last one. The copy has
        // to be taken before the vector is moved into the map below.
        choices.closing[bar.phrase] = chosen;
        choices.groups.emplace(key, std::move(chosen));
    }
    return choices;
}

// Whether a program plays differently from take to take, which a fill needs.
bool varies(const set_builder::TradSet& set, int program) {
    switch (program) {
        case programs::piano:
        case programs::guitar:
            return set.effectiveAccompanimentRichness() !=
                   set_builder::AccompanimentRichness::conservative;
        case programs::buttonAccordion:
        case programs::fiddle:
            return set.ornamentFor(program) != set_builder::OrnamentIntensity::sourceOnly;
        case programs::bodhran:
            return set.percussionVariation() != set_builder::PercussionVariation::stable;
        default:
            return false;
    }
}

double intensityOf(const QString& style, const StructureBar& bar, int barIndex, int barCount,
                   bool lift) {
    if (style == u"plain") return 1.0;
    // Runs from 0 at the first bar to 1 at the last; a segment of one bar uses 0, which avoids
    // dividing by zero.
    const double x = barCount >= 2 ? static_cast<double>(barIndex) / (barCount - 1) : 0.0;
    // An arch that is 0 at both ends and 1 in the middle.
    const double s = std::sin(std::numbers::pi * x);
    double intensity = 0.0;
    if (style == u"natural") {
        intensity = 0.97 + 0.035 * s + (lift ? 0.01 : 0.0) - (bar.phraseEnd ? 0.02 : 0.0);
    } else {
        // In the middle of 9 bars, at index 4, the arch is 1, so a lifted bar inside a phrase gets
        // 0.95 + 0.055 + 0.025 = 1.03. A last bar without lift gets 0.95 - 0.025 = 0.925.
        intensity = 0.95 + 0.055 * s + (lift ? 0.025 : 0.0) - (bar.phraseEnd ? 0.025 : 0.0);
    }
    return std::clamp(intensity, 0.925, 1.035);
}

// The remainder in C++ takes the sign of the value, so -1 % 2 is -1, which is no use as an index;
// here it gives 1. The divisor must be above 0, and callers rule out empty lists first.
int positiveModulo(int value, int divisor) {
    const int remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

// Builds the spans of one segment from its structure and program sets.
class SegmentBuilder {
public:
    // The set, the program sets and the choices are held by reference and must outlive the
    // builder. One builder serves one segment, because the fills it remembers are keyed by phrase
    // numbers that start again at 0 in the next.
    SegmentBuilder(const set_builder::TradSet& set, const ProgramSets& sets,
                   const SupportChoices& choices, int repeat, int entryIndex)
        : set_(set),
          sets_(sets),
          choices_(choices),
          repeat_(repeat),
          entryIndex_(entryIndex),
          style_(set.performanceStyle()) {}

    // Expects a sounding bar, and bars in grid order. The steps depend on each other: the fill
    // reads the ensemble roles and the balanced densities, and the fill role is written last so
    // that it replaces the one assigned before.
    TextureEvent build(const StructureBar& bar, int barIndex, int barCount, double soundingStart,
                       double offset) {
        const bool plain = style_ == u"plain";
        // Lift applies from the second repeat on, or in a later section of the first. It can
        // coincide with the intro when a part changes within the first four bars.
        const bool lift = !plain && (repeat_ >= 2 || bar.section > 0);
        const bool intro = !plain && repeat_ == 1 && barIndex < 4;
        const std::vector<int>& pairSet = choices_.groups.at({bar.phrase, bar.group});

        // With sounding starting at 2 and an offset of 32, a bar from 0 to 4 becomes a span from
        // 34 to 36 whose origin stays on the bar line at 32.
        TextureEvent::Fields fields{.start = std::max(soundingStart, bar.start) + offset,
                                    .end = bar.end + offset,
                                    .origin = bar.origin + offset,
                                    .intensity = intensityOf(style_, bar, barIndex, barCount, lift),
                                    .entryIndex = entryIndex_,
                                    .repeat = repeat_,
                                    .barIndex = barIndex,
                                    .section = bar.section,
                                    .phrase = bar.phrase,
                                    .phraseEnd = bar.phraseEnd,
                                    .melodySupportPrograms = pairSet,
                                    .accentGrid = bar.accentGrid};
        fields.melodyEnsembleRoles = ensembleRoles(pairSet);
        assignRoles(fields, bar, intro, lift);
        balanceChordal(fields);
        fields.fillProgram = fillProgram(fields, bar);
        // The span names the fill program in every bar of the phrase, but the role changes only in
        // the closing bar, and only for a program supporting the melody in that pair of bars.
        if (bar.phraseEnd && fields.fillProgram && contains(pairSet, *fields.fillProgram) &&
            set_.melodyRoleFor(*fields.fillProgram) != MelodyRole::guide) {
            fields.roles[*fields.fillProgram] = InstrumentRole::fill;
        }
        return TextureEvent(std::move(fields));
    }

private:
    std::map<int, MelodyEnsembleRole> ensembleRoles(const std::vector<int>& pairSet) const {
        std::map<int, MelodyEnsembleRole> roles;
        const int lead = set_.leadInstrumentProgram();
        // When a fiddle or accordion leads, all support players are subordinate whatever the
        // schedule chose, and this also keeps them out of the fill candidates. Otherwise the
        // choice for the pair decides who is in the foreground.
        if (lead == programs::fiddle || lead == programs::buttonAccordion) {
            roles[lead] = MelodyEnsembleRole::lead;
            for (const int program : sets_.support) {
                roles[program] = MelodyEnsembleRole::subordinateSupport;
            }
            return roles;
        }
        for (const int program : sets_.support) {
            roles[program] = contains(pairSet, program) ? MelodyEnsembleRole::supportForeground
                                                        : MelodyEnsembleRole::supportBackground;
        }
        return roles;
    }

    // Piano and guitar swap the lead of the accompaniment from phrase to phrase; the pattern
    // shifts with each repeat and entry.
    std::pair<std::optional<int>, std::optional<int>> rotation(int phrase) const {
        const std::vector<int>& chordal = sets_.chordal;
        const int count = static_cast<int>(chordal.size());
        if (count == 0) return {};
        // For entry 0 and repeat 1 with both instruments, phrase 0 gives index 0, so the piano
        // leads, and phrase 1 gives the guitar. Repeat 2 starts with the guitar.
        const int i = positiveModulo(entryIndex_ + repeat_ + phrase - 1, count);
        if (count == 1) return {chordal[i], std::nullopt};
        // The fixed 2 holds because the chordal list never has more than two members.
        return {chordal[i], chordal[(i + 1) % 2]};
    }

    void assignRoles(TextureEvent::Fields& fields, const StructureBar& bar, bool intro,
                     bool lift) const {
        const int count = static_cast<int>(sets_.chordal.size());
        const auto [primary, secondary] = rotation(bar.phrase);
        for (const int program : sets_.active) {
            const bool melodic = contains(sets_.melodic, program);
            // These values stand for an active program that is neither melodic nor chordal, such
            // as a fiddle that is the lead instrument.
            InstrumentRole role = InstrumentRole::support;
            double density = 1.0;
            if (melodic && set_.melodyRoleFor(program) == MelodyRole::guide) {
                role = InstrumentRole::melodyGuide;
            } else if (melodic) {
                density = program == programs::fiddle ? sets_.profile.fiddleDensity()
                                                      : sets_.profile.concertinaDensity();
                // The opening is thinned only when somebody else plays, and before the lift is
                // added, so the lift itself is not reduced.
                if (intro && sets_.active.size() > 1) density *= 0.7;
                if (lift) density += 0.05;
            } else if (program == primary) {
                role = InstrumentRole::primary;
                density = count == 1 ? 1.0 : 0.9;
            } else if (program == secondary) {
                role = InstrumentRole::secondary;
                density = 0.46;
            }
            // The set's density leaves melody guides and the bodhrán alone. For a sparse set the
            // leading one of two chordal programs gets 0.9 * 0.72 = 0.648.
            if (role != InstrumentRole::melodyGuide && program != programs::bodhran) {
                density *= melodic ? sets_.melodicFactor : sets_.densityFactor;
            }
            if (density == 0.0) role = InstrumentRole::rest;
            fields.roles[program] = role;
            // A full set takes that leading program to 0.9 * 1.18 = 1.062, which is cut to 1.
            fields.densities[program] = std::clamp(density, 0.0, 1.0);
        }
    }

    void balanceChordal(TextureEvent::Fields& fields) const {
        double sum = 0.0;
        for (const int program : sets_.chordal) sum += fields.densities[program];
        // Also leaves early when there are no chordal programs, where the sum is 0 and the
        // division below would fail. Scaling both by the same factor keeps the proportion between
        // them.
        if (sum <= sets_.chordalCap) return;
        for (const int program : sets_.chordal) {
            fields.densities[program] *= sets_.chordalCap / sum;
        }
    }

    // Chosen at the phrase's first sounding bar and kept for the rest of it.
    std::optional<int> fillProgram(const TextureEvent::Fields& fields, const StructureBar& bar) {
        if (const auto known = fills_.find(bar.phrase); known != fills_.end()) {
            return known->second;
        }
        std::optional<int> fill = chooseFill(fields, bar);
        // An empty result is stored too, so a phrase found to have no fill is not decided again
        // from a later bar's densities.
        fills_.emplace(bar.phrase, fill);
        return fill;
    }

    std::optional<int> chooseFill(const TextureEvent::Fields& fields,
                                  const StructureBar& bar) const {
        if (style_ == u"plain") return std::nullopt;
        const bool anyVaries = std::any_of(sets_.active.begin(), sets_.active.end(),
                                           [this](int program) { return varies(set_, program); });
        // Session style allows a fill in each phrase; other styles only in odd phrase numbers,
        // which are the second, fourth and so on because counting starts at 0.
        const bool qualifies = style_ == u"session" || bar.phrase % 2 != 0;
        if (!anyVaries || !qualifies) return std::nullopt;
        const std::vector<int> candidates = fillCandidates(fields, bar);
        if (candidates.empty()) return std::nullopt;
        const int count = static_cast<int>(candidates.size());
        // With three candidates, phrase 1 of entry 0 in repeat 1 gives index 1, the second
        // candidate. The empty list was ruled out above because the modulo needs a positive count.
        return candidates[positiveModulo(bar.phrase + entryIndex_ + repeat_ - 1, count)];
    }

    // The order of the list matters because the choice is made by index: the leading chordal
    // program, then the phrase's closing support, then the bodhrán.
    std::vector<int> fillCandidates(const TextureEvent::Fields& fields,
                                    const StructureBar& bar) const {
        std::vector<int> candidates;
        if (const std::optional<int> primary = rotation(bar.phrase).first) {
            candidates.push_back(*primary);
        }
        for (const int program : choices_.closing.at(bar.phrase)) {
            const auto density = fields.densities.find(program);
            const auto ensembleRole = fields.melodyEnsembleRoles.find(program);
            // A supporter qualifies if it is no melody guide, has a density above 0 in this bar
            // and is not subordinate to a melody lead.
            if (set_.melodyRoleFor(program) != MelodyRole::guide &&
                density != fields.densities.end() && density->second > 0.0 &&
                (ensembleRole == fields.melodyEnsembleRoles.end() ||
                 ensembleRole->second != MelodyEnsembleRole::subordinateSupport)) {
                candidates.push_back(program);
            }
        }
        if (contains(sets_.active, programs::bodhran)) candidates.push_back(programs::bodhran);
        return candidates;
    }

    const set_builder::TradSet& set_;
    const ProgramSets& sets_;
    const SupportChoices& choices_;
    int repeat_;
    int entryIndex_;
    QString style_;
    // A missing key means not yet decided, while a key with an empty value means that the phrase
    // has no fill.
    std::map<int, std::optional<int>> fills_;
};

// The named places lie 14 or 28 steps either side of the centre at 64, and several names share the
// outer ones. An unknown name gives the centre.
int panOfName(const QString& pan) {
    if (pan == u"left50" || pan == u"left45" || pan == u"left") return 36;
    if (pan == u"left25") return 50;
    if (pan == u"right25") return 78;
    if (pan == u"right50" || pan == u"right45" || pan == u"right") return 92;
    return 64;
}

}  // namespace

arrangement::TexturePlan EnsembleOrchestrator::buildSegment(
    const ordered_json& runtimeBlock, int repeat, const set_builder::TradSet& set,
    const ordered_json& source, arrangement::SupportScheduleState& schedule, int entryIndex,
    double soundingStart, double offset, std::int64_t seed) {
    const SegmentFrame frame = readFrame(runtimeBlock, source);
    const ordered_json* writtenBars = listOrNull(runtimeBlock, kBarGrid);
    // A bar grid that is absent, null or empty is replaced by one made from the bar length.
    const std::vector<GridBar> grid = writtenBars != nullptr && !writtenBars->empty()
                                          ? writtenGrid(*writtenBars, frame)
                                          : syntheticGrid(frame);
    // Static so that the walk can take a reference to an empty list when the source has no events.
    static const ordered_json noEvents = ordered_json::array();
    const ordered_json* events = listOrNull(source, kEvents);
    const std::vector<StructureBar> bars =
        structureWalk(grid, events != nullptr ? *events : noEvents, frame);

    const ProgramSets sets = programSets(set, frame.rhythm);
    // Has to finish before the first span is built, because a fill needs the choice of its
    // phrase's last pair.
    const SupportChoices choices =
        chooseSupport(bars, soundingStart, sets, set, schedule, repeat, seed, entryIndex);

    SegmentBuilder builder(set, sets, choices, repeat, entryIndex);
    std::vector<TextureEvent> spans;
    const int barCount = static_cast<int>(bars.size());
    for (int index = 0; index < barCount; ++index) {
        // The index still counts the silent bars, so a late start does not shift the intro or the
        // intensity arch.
        if (!sounds(bars[index], soundingStart)) continue;
        spans.push_back(builder.build(bars[index], index, barCount, soundingStart, offset));
    }
    return arrangement::TexturePlan(std::move(spans), seed, set.performanceStyle());
}

int EnsembleOrchestrator::panFor(const set_builder::TradSet& set, int program) {
    // Tested before the mix is read, so a pan set for the piano has no effect.
    if (program == programs::piano) return 64;
    const QString pan = set.mixFor(program).pan();
    if (pan != u"auto") return panOfName(pan);
    if (program == programs::bodhran || program == set.leadInstrumentProgram()) return 64;

    std::vector<int> active;
    // Counts the audible melodic and chordal instruments once each. The bodhrán is left out
    // because it stays in the centre under "auto" and needs no room at the sides.
    for (const int listed : set.accompanimentPrograms()) {
        if (listed != programs::bodhran && !contains(active, listed) &&
            set.mixFor(listed).volume() > 0) {
            active.push_back(listed);
        }
    }
    // A single instrument has nobody to be separated from and stays in the centre.
    if (active.size() <= 1) return 64;
    switch (program) {
        case programs::guitar:
            return 49;
        case programs::fiddle:
            return 52;
        case programs::buttonAccordion:
            return 76;
        default:
            // Any other program goes to the centre when both piano and guitar play, and otherwise
            // 12 steps to the right.
            return contains(active, programs::piano) && contains(active, programs::guitar) ? 64
                                                                                           : 76;
    }
}

}  // namespace reelvane::accompaniment
