// Bodhrán bar patterns per dance family.
#include "core/accompaniment/bodhran_bar_patterns.h"

#include "core/accompaniment/bodhran_event_fields.h"
#include "core/accompaniment/bodhran_quotas.h"
#include "core/arrangement/seeded_variation.h"
#include "core/audio/musical_context.h"
#include "core/foundation/json.h"
#include "core/foundation/rounding.h"

#include <algorithm>
#include <cmath>

namespace reelvane::accompaniment {

using arrangement::seededVariation;
using set_builder::PercussionVariation;
using Hits = std::vector<DrumHit>;

namespace {

constexpr BodhranStroke kDown = BodhranStroke::down;
constexpr BodhranStroke kUp = BodhranStroke::up;
constexpr BodhranStroke kPressedDown = BodhranStroke::pressedDown;
constexpr BodhranStroke kPressedUp = BodhranStroke::pressedUp;

bool nonStable(const BodhranBarContext& bar) {
    return bar.variation != PercussionVariation::stable;
}

// Whether twice the position, to the nearest integer, is odd: the position is an off-eighth.
bool onOddEighth(double position) { return roundToInt(2.0 * position) % 2 != 0; }

// Quarter positions take a down stroke and off-eighths an up stroke: 1.0 doubles to 2 and goes
// down, 1.5 doubles to 3 and goes up. pressedStrokeAt follows the same rule.
BodhranStroke openStrokeAt(double position) { return onOddEighth(position) ? kUp : kDown; }
BodhranStroke pressedStrokeAt(double position) {
    return onOddEighth(position) ? kPressedUp : kPressedDown;
}

// The cases are tried in order of precedence: phrase end, opening, variant two, then the full six
// eighths. The phrase-end figure stops after 1.5, leaving the last two eighths of the bar empty.
Hits jig(const BodhranBarContext& bar) {
    if (bar.phraseEnd) {
        return {{0, kDown, 2, 0.2},
                {0.5, kUp, -18, 0.12},
                {1.0, kDown, 2, 0.12},
                {1.5, kPressedUp, 12, 0.1}};
    }
    const bool variantOne = bar.technique.variantOne() && bar.variableBar;
    const bool variantTwo = bar.technique.variantTwo() && bar.variableBar;
    // Possible only in the first bar of the first repeat, and only when neither variant applies.
    // The draw uses the seed and entry number alone.
    const bool opening = !variantOne && !variantTwo && bar.barNumber == 0 &&
                         bar.repeatNumber == 1 && !bar.laterPart &&
                         seededVariation(bar.seed, {107, bar.entryNumber}) < 0.45;
    if (opening) {
        return {{0, kDown, 2, 0.2},
                {1.5, kPressedUp, 12, 0.1},
                {2.0, kDown, -18, 0.12},
                {2.5, kUp, 2, 0.12}};
    }
    if (variantTwo) {
        return {{0, kDown, 2, 0.2},
                {1.0, kDown, 2, 0.12},
                {1.5, kPressedUp, 12, 0.1},
                {2.5, kUp, 2, 0.12}};
    }
    // Variant one without variant two also ends here; in this function it only rules out the
    // opening figure.
    return {{0, kDown, 2, 0.2},         {0.5, kUp, -18, 0.12},   {1.0, kDown, 2, 0.12},
            {1.5, kPressedUp, 12, 0.1}, {2.0, kDown, -18, 0.12}, {2.5, kUp, 2, 0.12}};
}

Hits slipJig(const BodhranBarContext& bar) {
    // The code equals the number of hits for 5, 8 and 9: five basic ones, two more at 0.5 and 2.0
    // for a code other than 5, then 4.0 for 8, and both 3.5 and 4.0 for 9. Stable bars use 5.
    const int c = nonStable(bar) ? bar.slipJigCode : 5;
    Hits hits{{0, kDown, 7, 0.16}};
    if (c != 5) hits.emplace_back(0.5, kUp, -8, 0.06);
    hits.emplace_back(1.0, kPressedDown, 2, 0.08);
    hits.emplace_back(1.5, kUp, 12, 0.12);
    if (c != 5) hits.emplace_back(2.0, kDown, -3, 0.06);
    hits.emplace_back(2.5, kPressedUp, 2, 0.08);
    hits.emplace_back(3.0, kPressedDown, 2, 0.13);
    if (c == 9) hits.emplace_back(3.5, kUp, -8, 0.06);
    if (c == 8 || c == 9) hits.emplace_back(4.0, kPressedDown, -3, 0.07);
    return hits;
}

Hits slide(const BodhranBarContext& bar) {
    struct Row {
        int main, half, pressed;
    };
    constexpr Row kRows[4] = {{7, -18, 2}, {12, -18, 2}, {2, -18, 2}, {7, -18, 2}};
    const double variedOdds = bar.variation == PercussionVariation::rich ? 0.3 : 0.2;
    // Halving the ordinal makes neighbouring bars share one draw, so bars 4 and 5 vary together or
    // not at all.
    const bool varies = nonStable(bar) && bar.variableBar &&
                        seededVariation(bar.seed, {1121, bar.entryNumber, bar.repeatNumber,
                                                   bar.ordinal / 2}) < variedOdds;
    Hits hits;
    // One group for each dotted quarter: a bar of 6 quarters has four. The margin of 0.001 keeps a
    // rounding error from adding a group at the barline, and the modulo keeps longer bars inside
    // the table.
    for (int g = 0; 1.5 * g < bar.barLength - 0.001; ++g) {
        const Row& row = kRows[g % 4];
        const double at = 1.5 * g;
        hits.emplace_back(at, g == 3 ? pressedStrokeAt(at) : openStrokeAt(at), row.main, 0.13);
        // Stable bars keep only the main hits, and the fourth group of a phrase end is left with
        // its main hit alone.
        if (!nonStable(bar) || (bar.phraseEnd && g == 3)) continue;
        if (varies || bar.phraseEnd)
            hits.emplace_back(at + 0.5, openStrokeAt(at + 0.5), row.half, 0.07);
        hits.emplace_back(at + 1, pressedStrokeAt(at + 1), row.pressed, 0.07);
    }
    return hits;
}

// Returns the figure codes of an eight-bar block, made once and then read from the cache. Making
// them again for a later bar of the block would pass the block's own remembered figures in as the
// previous ones.
std::vector<int> reelBlockPlan(const BodhranBarContext& bar, int blockStart, int figuresPerBar,
                               BodhranTechniqueSchedule& schedule, BodhranPatternState& state) {
    const std::pair<int, int> key{blockStart, figuresPerBar};
    if (const auto cached = state.reelPlans.find(key); cached != state.reelPlans.end()) {
        return cached->second;
    }
    // Figures remembered for another number per bar do not line up with this block, so the plan
    // then starts without a predecessor.
    const std::vector<int> previous =
        schedule.reelFiguresPerBar() == figuresPerBar ? schedule.reelFigures() : std::vector<int>{};
    std::vector<int> plan =
        reelQuotaPlan(bar.playedBarCount, blockStart, figuresPerBar, previous, bar.repeatNumber,
                      bar.seed, bar.entryNumber, bar.variation);
    // Must come before the plan is moved into the cache on the next line.
    schedule.rememberReelFigures(plan, figuresPerBar);
    return state.reelPlans.emplace(key, std::move(plan)).first->second;
}

BodhranBarPattern reel(const BodhranBarContext& bar, BodhranTechniqueSchedule& schedule,
                       BodhranPatternState& state) {
    // Figures per bar, at least one; the upper bound only keeps the conversion defined.
    const double figures = std::floor(bar.barLength / 2.0);
    const int c = figures >= 1.0 ? static_cast<int>(std::min(figures, 1e6)) : 1;
    // Rounds down to the start of the eight-bar block: ordinal 13 gives 8.
    const int b = (bar.ordinal / 8) * 8;
    const std::vector<int> plan = reelBlockPlan(bar, b, c, schedule, state);

    BodhranBarPattern pattern;
    // A figure is two quarters long and is played if its last eighth still fits, so a bar of 4
    // quarters gets figures at 0 and 2.
    for (int w = 0; 2.0 * w + 1.5 < bar.barLength + 0.001; ++w) {
        const double q = 2.0 * w;
        int code = 0;
        if (!plan.empty()) {
            const auto last = static_cast<std::int64_t>(plan.size()) - 1;
            // With two figures per bar, the second figure of bar 10 in the block from 8 reads
            // index 1 + 2 * 2 = 5. The clamp keeps negative ordinals and short plans within range.
            const std::int64_t index =
                std::clamp<std::int64_t>(w + std::int64_t{bar.ordinal - b} * c, 0, last);
            code = plan[static_cast<std::size_t>(index)];
        }
        const bool lastFigure = q + 2 >= bar.barLength - 0.001;
        // Code 3 leaves out the last eighth, which is kept for the final figure of a phrase;
        // elsewhere code 1 replaces it. The replaced code is the one recorded.
        if (code == 3 && !(bar.phraseEnd && lastFigure)) code = 1;
        pattern.figureCodes[q] = code;

        pattern.hits.emplace_back(q, kDown, 7, 0.14, 1.0, 36);
        // Code 0 plays all four eighths, 1 leaves out the second, 3 the fourth, and 2 both.
        if (code == 0 || code == 3) pattern.hits.emplace_back(q + 0.5, kUp, -18, 0.08, 1.0, 38);
        pattern.hits.emplace_back(q + 1, kPressedDown, 12, 0.08);
        if (code == 0 || code == 1) pattern.hits.emplace_back(q + 1.5, kUp, -8, 0.08, 1.0, 38);
        if (bar.builtInFont && (code == 2 || code == 3) &&
            seededVariation(bar.seed, {1110, bar.entryNumber, bar.repeatNumber, bar.ordinal, w}) <
                0.35) {
            const double delay = seededVariation(
                bar.seed, {1111, bar.entryNumber, bar.repeatNumber, bar.ordinal, w});
            // A second hit at the same position as the pressed one, told apart by its delay: a
            // draw of 0.5 gives 20 + 5 = 25.
            pattern.hits.emplace_back(q + 1, kUp, -8, 0.2, 1.0, 42,
                                      20 + static_cast<int>(std::floor(11 * delay)));
        }
    }
    return pattern;
}

Hits hornpipe(const BodhranBarContext& bar) {
    Hits hits{{0, kDown, 12, 0.14}, {1.0, kPressedDown, 2, 0.09}, {2.0, kUp, 7, 0.13}};
    if (!(bar.phraseEnd && nonStable(bar))) hits.emplace_back(3.0, kPressedUp, 2, 0.09);
    // The off-eighths are appended after the quarters, so the list is not in time order. A varied
    // phrase end has nothing after 2.5.
    if (nonStable(bar)) {
        hits.emplace_back(0.5, kUp, 2, 0.05);
        hits.emplace_back(1.5, kUp, 2, 0.05);
        hits.emplace_back(2.5, kDown, 2, 0.05);
        if (!bar.phraseEnd) hits.emplace_back(3.5, kUp, 2, 0.05);
    }
    return hits;
}

// Whether the notes around the end of a polka bar close a section: the written section changes,
// or the written bar number goes back.
bool sectionChanges(const nlohmann::ordered_json& last, const nlohmann::ordered_json& following) {
    const nlohmann::ordered_json* lastSection = json::find(last, "written_section");
    const nlohmann::ordered_json* followingSection = json::find(following, "written_section");
    if (lastSection != nullptr && followingSection != nullptr &&
        *lastSection != *followingSection) {
        return true;
    }
    // A missing number on either side decides nothing. Going from bar 16 back to 9 closes a
    // section; going from 8 to 9 or repeating a number does not.
    const std::optional<std::int64_t> lastBar = detail::writtenBar(last);
    const std::optional<std::int64_t> followingBar = detail::writtenBar(following);
    return lastBar && followingBar && *followingBar < *lastBar;
}

// Whether a polka bar ends a strain: at least eight full bars since the last cadence, and the
// bar is the last played one, ends on a long note or a gap, or closes a section. Moves the
// state's event cursor past the bar.
bool polkaCadence(const BodhranBarContext& bar, BodhranPatternState& state) {
    const std::span<const nlohmann::ordered_json> events = bar.sortedEvents;
    const double s = bar.barStart;
    const double e = bar.barEnd;
    std::size_t& cursor = state.polkaEventCursor;
    // The search resumes where the previous bar stopped, so bars must come in time order. The
    // small tolerance takes in events that rounding put just before the barline.
    cursor = detail::firstStartingAtOrAfter(events, cursor, s - 1e-5);
    // A shortened bar, such as a pickup, does not count towards the eight.
    if (e - s >= bar.barLength - 0.002) ++state.polkaFullBars;
    const std::size_t after = detail::firstStartingAtOrAfter(events, cursor, e - 1e-5);

    const nlohmann::ordered_json* lastNote = nullptr;
    for (std::size_t i = cursor; i < after; ++i) {
        if (!detail::eventFlag(events[i], "is_rest")) lastNote = &events[i];
    }
    // In a bar of 2 quarters the limit is 0.9, so a closing quarter note is long enough unless it
    // carries a tie.
    const bool longEnding = lastNote != nullptr && !detail::eventFlag(*lastNote, "is_tie") &&
                            detail::eventDuration(*lastNote) >= 0.45 * bar.barLength;
    // A bar without notes counts as a gap, as does a silence of at least a quarter of a quarter
    // note before the barline.
    const bool gap = lastNote == nullptr ||
                     e - detail::eventStart(*lastNote) - detail::eventDuration(*lastNote) >= 0.25;
    const bool section =
        after > cursor && after < events.size() && sectionChanges(events[after - 1], events[after]);
    const bool lastPlayed = bar.ordinal >= 0 && bar.ordinal + 1 == bar.playedBarCount;

    const bool cadence = state.polkaFullBars >= 8 && (lastPlayed || longEnding || gap || section);
    // The count is cleared only by a cadence, so after eight bars without an ending it runs on
    // until one turns up.
    if (cadence) state.polkaFullBars = 0;
    cursor = after;
    return cadence;
}

BodhranBarPattern polka(const BodhranBarContext& bar, BodhranPatternState& state) {
    const bool isPolka = bar.family == u"polka";
    BodhranBarPattern pattern;
    // The cadence check moves the cursor and counts bars, so it has to run once for each polka
    // bar. The simple duple family skips it and leaves that state alone.
    pattern.polkaCadence = isPolka && polkaCadence(bar, state);
    const bool finalVariant =
        pattern.polkaCadence &&
        seededVariation(bar.seed, {1113, bar.entryNumber, bar.repeatNumber, bar.ordinal}) < 0.65;
    for (double q = 0; q < bar.barLength - 0.001; q += 2) {
        // The last group of a final variant gains the hit at 0.5 even in a stable bar and loses
        // the one at 1.5, so the strain ends on the pressed beat.
        const bool lastGroup = finalVariant && q + 2 >= bar.barLength - 0.001;
        pattern.hits.emplace_back(q, kDown, isPolka ? 12 : 8, 0.14);
        pattern.hits.emplace_back(q + 1, kPressedDown, isPolka ? 7 : 3, 0.1);
        if (nonStable(bar) || lastGroup) pattern.hits.emplace_back(q + 0.5, kUp, -8, 0.06);
        if (nonStable(bar) && !lastGroup) pattern.hits.emplace_back(q + 1.5, kPressedUp, -8, 0.06);
    }
    return pattern;
}

Hits march(const BodhranBarContext& bar) {
    const bool compound = bar.denominator == 8 && bar.numerator % 3 == 0;
    // The step is the beat in quarters: 1.5 in 6/8, 2 in 2/2 and 1 in 4/4.
    const double step = compound ? 1.5 : bar.denominator == 2 ? 2.0 : 1.0;
    Hits hits;
    for (int k = 0; k * step < bar.barLength - 0.001; ++k) {
        const double s = k * step;
        hits.emplace_back(s, k == 0 ? kDown : pressedStrokeAt(s), k == 0 ? 8 : 2, 0.12);
        if (compound && nonStable(bar)) hits.emplace_back(s + 1, pressedStrokeAt(s + 1), -3, 0.07);
    }
    return hits;
}

Hits triple(const BodhranBarContext& bar) {
    // The mazurka puts its strongest hit on the second beat and has no varied form; the other
    // families stress the first.
    if (bar.family == u"mazurka") {
        return {{0, kDown, 0, 0.1}, {1.0, kPressedDown, 7, 0.13}, {2.0, kPressedUp, -1, 0.09}};
    }
    Hits hits{{0, kDown, 8, 0.14}, {1.0, kPressedDown, -2, 0.09}, {2.0, kPressedUp, -3, 0.09}};
    if (nonStable(bar)) hits.emplace_back(1.5, kUp, -8, 0.05);
    return hits;
}

Hits fourBeat(const BodhranBarContext& bar, BodhranPatternState& state) {
    const std::vector<FourBeatDrumHit> beats =
        state.fourBeat.build(bar.ordinal, bar.variableBar, bar.family, bar.sortedEvents,
                             bar.variation, bar.barLength, bar.barOrigin, bar.phraseEnd);
    Hits hits;
    hits.reserve(beats.size());
    for (const FourBeatDrumHit& beat : beats) {
        // Turns an absolute velocity into an offset from 58: 66 becomes 8 and 50 becomes -8.
        const int velocityOffset = beat.velocity - 58;
        if (beat.pressed) {
            hits.emplace_back(beat.offset, beat.upStroke ? kPressedUp : kPressedDown,
                              velocityOffset, 0.07, 1.0, 40);
        } else {
            hits.emplace_back(beat.offset, beat.upStroke ? kUp : kDown, velocityOffset, 0.13, 1.0,
                              beat.upStroke ? 38 : 36);
        }
    }
    return hits;
}

// Groups written in the bar win; a null entry counts as absent. Otherwise 9/8 gives three groups
// of 3, while 5/8 gives five of 1. A numerator of 0 still yields one group.
std::vector<int> meterGroups(const BodhranBarContext& bar) {
    if (bar.bar != nullptr) {
        if (const nlohmann::ordered_json* written = json::find(*bar.bar, "meter_groups");
            written != nullptr && !written->is_null()) {
            std::vector<int> groups;
            for (const nlohmann::ordered_json& group : json::asArray(*written, "meter_groups")) {
                groups.push_back(static_cast<int>(json::asInt(group, "meter_groups")));
            }
            return groups;
        }
    }
    const int n = bar.numerator;
    if (bar.denominator == 8 && n > 5 && n % 3 == 0) return std::vector<int>(n / 3, 3);
    if (n == 4) return {2, 2};
    if (n == 2) return {1, 1};
    if (n == 3) return {1, 1, 1};
    return std::vector<int>(std::max(n, 1), 1);
}

Hits byMeterGroups(const BodhranBarContext& bar) {
    const std::vector<double> starts =
        audio::MusicalContext::groupOffsets(meterGroups(bar), bar.denominator);
    Hits hits;
    hits.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const double s = starts[i];
        // Open and pressed strokes take turns by group index, while the position decides between
        // down and up.
        hits.emplace_back(s, i % 2 == 0 ? openStrokeAt(s) : pressedStrokeAt(s), i == 0 ? 6 : 0,
                          0.1);
    }
    return hits;
}

bool isOneOf(const QString& family, std::initializer_list<const char16_t*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char16_t* name) { return family == QStringView(name); });
}

}  // namespace

bool isPressed(BodhranStroke stroke) {
    return stroke == BodhranStroke::pressedDown || stroke == BodhranStroke::pressedUp;
}

bool isUpish(BodhranStroke stroke) {
    return stroke == BodhranStroke::up || stroke == BodhranStroke::pressedUp;
}

// Only the key, gain and delay can be replaced; unset changes keep the present value.
DrumHit DrumHit::copyWith(const Changes& changes) const {
    DrumHit copy = *this;
    if (changes.key) copy.key_ = *changes.key;
    if (changes.gain) copy.gain_ = *changes.gain;
    if (changes.delayMilliseconds) copy.delayMilliseconds_ = *changes.delayMilliseconds;
    return copy;
}

// Picks the pattern by dance family, with the meter groups for names not listed. Reel and polka
// return a whole pattern because they also fill in figure codes or the cadence flag. Calls change
// the state: passing the same full polka bar twice would count it twice.
BodhranBarPattern BodhranBarPatterns::forBar(const BodhranBarContext& bar,
                                             BodhranTechniqueSchedule& schedule,
                                             BodhranPatternState& state) {
    const QString& family = bar.family;
    BodhranBarPattern pattern;
    if (isOneOf(family, {u"jig", u"single_jig", u"compound_duple"})) {
        pattern.hits = jig(bar);
    } else if (isOneOf(family, {u"slip_jig", u"compound_triple"})) {
        pattern.hits = slipJig(bar);
    } else if (isOneOf(family, {u"slide", u"compound_quadruple"})) {
        pattern.hits = slide(bar);
    } else if (family == u"reel") {
        pattern = reel(bar, schedule, state);
    } else if (family == u"hornpipe") {
        pattern.hits = hornpipe(bar);
    } else if (isOneOf(family, {u"polka", u"simple_duple"})) {
        pattern = polka(bar, state);
    } else if (family == u"march") {
        pattern.hits = march(bar);
    } else if (family == u"air") {
        // An air is played without the drum.
    } else if (isOneOf(family, {u"barn_dance", u"strathspey"})) {
        pattern.hits = fourBeat(bar, state);
    } else if (isOneOf(family, {u"waltz", u"mazurka", u"triple"})) {
        pattern.hits = triple(bar);
    } else {
        pattern.hits = byMeterGroups(bar);
    }
    return pattern;
}

}  // namespace reelvane::accompaniment
