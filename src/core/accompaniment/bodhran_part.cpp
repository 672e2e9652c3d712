// The bodhrán part of one played repeat.
#include "core/accompaniment/bodhran_part.h"

#include "core/accompaniment/bodhran_bar_patterns.h"
#include "core/accompaniment/bodhran_event_fields.h"
#include "core/accompaniment/bodhran_quotas.h"
#include "core/accompaniment/bodhran_technique_plan.h"
#include "core/accompaniment/four_beat_drum_framework.h"
#include "core/arrangement/seeded_variation.h"
#include "core/arrangement/set_tempo_map.h"
#include "core/arrangement/texture_plan.h"
#include "core/audio/musical_context.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/library/data/abc/abc_part_structure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace reelvane::accompaniment {

using arrangement::RuntimeNote;
using set_builder::PercussionVariation;
using Json = nlohmann::ordered_json;
using detail::quantisedOffset;

namespace {

// A stroke's velocity offset is added to this before clamping; the ornament velocity of a note
// takes it unchanged.
constexpr int kBaseVelocity = 58;

bool isOneOf(const QString& family, std::initializer_list<const char16_t*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char16_t* name) { return family == QStringView(name); });
}

// These families take the jig articulation and the rules tied to the pressed stroke at 1.5. Slip
// jigs and slides are outside the group and follow the general rules.
bool isJigFamily(const QString& family) {
    return isOneOf(family, {u"jig", u"single_jig", u"compound_duple"});
}

bool near(double a, double b) { return std::abs(a - b) <= 0.001; }

// The phrase-end flag of the texture span covering a set quarter, none without a span.
std::optional<bool> spanPhraseEnd(const arrangement::TexturePlan& plan, double quarter) {
    // None is kept apart from false, because the bar walk counts bars to find phrase ends only
    // where no span answers.
    const arrangement::TextureEvent* span = plan.at(quarter);
    if (span == nullptr) return std::nullopt;
    return span->phraseEnd();
}

// One bar of the walk, from the grid or laid at the tune's bar length.
struct BarGeometry {
    // Borrowed from the caller's grid array, so a bar must not outlive the inputs it was read
    // from.
    const Json* map = nullptr;  // the grid bar, none without a grid
    std::size_t gridIndex = 0;
    double origin = 0.0;
    std::int64_t number = 0;
    double length = 4.0;
    int numerator = 4;
    int denominator = 4;
    QString family;
    double start = 0.0;
    double end = 0.0;
};

std::int64_t barNumberOf(const Json& bar) {
    const double number = json::getNumber(bar, "number");
    // The limit keeps the cast within the 64-bit range and rejects infinities and NaN, whose
    // conversion would be undefined. A fraction is cut toward zero, so 2.9 becomes 2.
    if (!std::isfinite(number) || std::abs(number) > 1e15) {
        throw FormatException("The bar number \"" + std::to_string(number) + "\" is out of range");
    }
    return static_cast<std::int64_t>(number);
}

// Reads the grid bar at `index`; `length` is the length in force before it and becomes the
// bar's own when it carries one.
BarGeometry gridBar(const BodhranPartInputs& in, const Json& bar, std::size_t index,
                    double& length) {
    BarGeometry g;
    g.map = &bar;
    g.gridIndex = index;
    g.origin = json::getNumber(bar, "origin");
    g.number = barNumberOf(bar);
    // The caller's length is updated as well, which makes the order of reading matter: own lengths
    // of 4, none and 3 give bars of 4, 4 and 3.
    if (const std::optional<double> own = json::optNumber(bar, "length")) length = *own;
    g.length = length;
    const audio::Meter meter =
        audio::MusicalContext::meterFromBar(bar, in.meterNumerator, in.meterDenominator);
    g.numerator = meter.numerator;
    g.denominator = meter.denominator;
    // The family depends on the meter in force for this bar, so the meter has to be resolved
    // first.
    g.family = audio::MusicalContext::barDanceFamily(in.rhythm, g.numerator, g.denominator, bar);
    g.start = json::getNumber(bar, "start");
    g.end = json::getNumber(bar, "end");
    return g;
}

// The bars of the walk, in order.
std::vector<BarGeometry> barsOf(const BodhranPartInputs& in, std::span<const Json> grid,
                                double clampedOrigin) {
    std::vector<BarGeometry> bars;
    if (in.barGrid != nullptr) {
        double length = in.barLength;
        bars.reserve(grid.size());
        for (std::size_t i = 0; i < grid.size(); ++i) {
            bars.push_back(gridBar(in, grid[i], i, length));
        }
        return bars;
    }
    const double length = in.barLength;
    const QString family =
        arrangement::danceFamily(in.rhythm, in.meterNumerator, in.meterDenominator);
    // Steps back by whole bars until the first bar starts at or before 0, which covers a pickup.
    // With the origin at 1 and bars of 4, the walk starts at -3 and its first number is -4 / 4 =
    // -1; makeBodhran skips negative numbers, so the bar at 1 is number 0.
    double origin = clampedOrigin;
    while (origin > 0.001) origin -= length;
    std::int64_t number = arrangement::pyRound((origin - clampedOrigin) / length);
    // The tolerance stops a rounding remainder at the end of the tune from becoming a bar of its
    // own. The loop ends only because checkGridlessGeometry has already required a positive length
    // and a finite duration.
    for (; origin < in.duration - 0.001; origin += length, ++number) {
        BarGeometry g;
        g.origin = origin;
        g.number = number;
        g.length = length;
        g.numerator = in.meterNumerator;
        g.denominator = in.meterDenominator;
        g.family = family;
        // Only the written content is clipped to the tune. The origin stays where the full bar
        // would begin, since stroke offsets are measured from it.
        g.start = std::max(origin, 0.0);
        g.end = std::min(in.duration, origin + length);
        bars.push_back(std::move(g));
    }
    return bars;
}

// Replaces the last unkeyed, undelayed pressed hit of the given reel figure code.
void colourReelFigure(std::vector<DrumHit>& hits, const std::map<double, int>& figureCodes,
                      int code, int key, double gain) {
    // Searches from the back and changes one hit at most; without a match the bar stays as it was.
    // Skipping keyed hits keeps a second call from overwriting the colour set by the first.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        if (it->delayMilliseconds() != 0 || !isPressed(it->stroke()) || it->key()) continue;
        // The pressed stroke sits one quarter after its figure's start, so a hit at 3 belongs to
        // the figure at 2. The map is keyed by doubles, hence a search from 1.999 and a check up
        // to 2.001 in place of an exact lookup.
        const double figureStart = it->offset() - 1.0;
        const auto figure = figureCodes.lower_bound(figureStart - 0.001);
        if (figure == figureCodes.end() || figure->first > figureStart + 0.001 ||
            figure->second != code) {
            continue;
        }
        *it = it->copyWith({.key = key, .gain = gain, .delayMilliseconds = 0});
        return;
    }
}

}  // namespace

namespace detail {

// Rewrites the hits in place and returns the quantised offsets of the strokes it made ornaments,
// which emitBodhranStrokes needs to mark and anchor them. The order of the rules matters: the ones
// after the first pass over hits that already carry a key, so an earlier rule wins.
std::set<std::int64_t> decorateBodhranBar(const BodhranDrumBar& bar, BodhranBarPattern& pattern) {
    std::vector<DrumHit>& hits = pattern.hits;
    const QString& family = bar.family;
    const bool jigFamily = isJigFamily(family);
    const BodhranBarTechnique& technique = bar.technique;
    const bool rich = bar.variation == PercussionVariation::rich;
    std::set<std::int64_t> ornamented;

    // The missing gain leaves the stroke's own gain alone. Setting a key also removes the stroke
    // from the phrase-end accent below, which in jigs accepts only unkeyed pressed strokes at 1.5.
    if (jigFamily && bar.jigVariantOne && bar.phraseEnd) {
        for (DrumHit& hit : hits) {
            if (isPressed(hit.stroke()) && near(hit.offset(), 1.5)) {
                hit = hit.copyWith({.key = 37, .gain = std::nullopt, .delayMilliseconds = 0});
            }
        }
    }

    // The two calls look for different figure codes, so one phrase-end bar can receive both
    // colours, while other bars can receive only the one for code 0.
    if (bar.builtInFont && rich && family == u"reel") {
        if (bar.phraseEnd && technique.fillColour()) {
            colourReelFigure(hits, pattern.figureCodes, 3, 43, 0.85);
        }
        if (technique.accentColour()) colourReelFigure(hits, pattern.figureCodes, 0, 44, 1.0);
    }

    const std::optional<int> ornamentKey = technique.ornamentKey();
    // Ornaments and phrase-end accents exclude each other, as this rule needs a bar that is not a
    // phrase end and the accent needs one that is. A polka takes an ornament only when its key is
    // 42, and never in a cadence bar.
    if (bar.builtInFont && rich && bar.ornamentAllowed && !bar.phraseEnd && !bar.polkaCadence &&
        !isOneOf(family, {u"air", u"barn_dance", u"strathspey", u"reel"}) && ornamentKey &&
        (family != u"polka" || *ornamentKey == 42)) {
        // Key 43 in a jig replaces the pressed stroke at 1.5. Otherwise the candidates are
        // unpressed strokes after the bar's origin whose velocity offset is not positive, which
        // leaves stressed strokes alone.
        const bool pressedCandidates = jigFamily && *ornamentKey == 43;
        // Measured from the origin to the end of the written content, because a candidate needs
        // half a quarter after it. In a bar of 3 quarters a stroke at 2.5 still fits, one at 2.75
        // does not.
        const double room = bar.end - bar.origin + 0.001;
        std::optional<std::size_t> chosen;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const DrumHit& hit = hits[i];
            const bool candidate =
                pressedCandidates
                    ? isPressed(hit.stroke()) && near(hit.offset(), 1.5)
                    : hit.offset() > 0.0 && !isPressed(hit.stroke()) && hit.velocityOffset() <= 0;
            if (candidate && !hit.key() && hit.offset() + 0.5 <= room &&
                !ornamented.contains(quantisedOffset(hit.offset()))) {
                // The loop runs on after a match, so the last candidate in pattern order is the
                // one ornamented.
                chosen = i;
            }
        }
        if (chosen) {
            const DrumHit ornament =
                hits[*chosen].copyWith({.key = *ornamentKey, .gain = 0.85, .delayMilliseconds = 0});
            hits[*chosen] = ornament;
            ornamented.insert(quantisedOffset(ornament.offset()));
            if (technique.ornamentEcho() && isOneOf(family, {u"slip_jig", u"compound_triple",
                                                             u"slide", u"compound_quadruple"})) {
                // The echo follows a quarter of a beat unit later, so an ornament at 2.5 is echoed
                // at 2.75. Both offsets are recorded, which lets the emitter anchor the echo to
                // the ornament. `ornament` is a copy and stays valid when the vector grows.
                const double echoOffset = ornament.offset() + 0.25;
                hits.emplace_back(echoOffset, BodhranStroke::up, ornament.velocityOffset(), 0.06,
                                  0.75, 38, 0);
                ornamented.insert(quantisedOffset(echoOffset));
            }
        }
    }

    if (bar.builtInFont && bar.phraseEnd && technique.phraseEndAccent() &&
        !isOneOf(family, {u"reel", u"barn_dance", u"strathspey", u"polka"})) {
        // Takes the last pressed stroke that is still unkeyed, in jigs only one at 1.5, and stops
        // after it. The stroke keeps its gain; only the key changes.
        for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
            if (isPressed(it->stroke()) && (!jigFamily || near(it->offset(), 1.5)) && !it->key() &&
                !ornamented.contains(quantisedOffset(it->offset()))) {
                *it = it->copyWith({.key = 44, .gain = std::nullopt, .delayMilliseconds = 0});
                break;
            }
        }
    }
    return ornamented;
}

// Takes its own copy of the hits because it sorts them, and appends to the notes of the bars
// before. Strokes that fall outside the bar or the written content are dropped without an error.
void emitBodhranStrokes(const BodhranDrumBar& bar, std::vector<DrumHit> hits,
                        const std::set<std::int64_t>& ornamented, std::vector<RuntimeNote>& notes) {
    const QString& family = bar.family;
    const bool jigFamily = isJigFamily(family);
    // True for 6/8, 9/8 and 12/8, and also for 3/8.
    const bool compoundMeter = bar.denominator == 8 && bar.numerator % 3 == 0;
    const bool supportVelocity = family != u"jig" && family != u"reel";
    // With a grid, strokes are held to the bar's written content; without one, only to the tune as
    // a whole. Both limits sit 0.001 early, so rounding neither loses a stroke on the start nor
    // lets in one on the end.
    const double lowest = (bar.withGrid ? bar.start : 0.0) - 0.001;
    const double highest = (bar.withGrid ? bar.end : bar.sourceDuration) - 0.001;

    // At equal offsets a smaller delay comes first, and full ties keep pattern order. The
    // duplicate check below depends on this, as it keeps the first undelayed stroke it meets.
    std::stable_sort(hits.begin(), hits.end(), [](const DrumHit& a, const DrumHit& b) {
        if (a.offset() != b.offset()) return a.offset() < b.offset();
        return a.delayMilliseconds() < b.delayMilliseconds();
    });
    std::set<std::int64_t> seen;
    for (const DrumHit& hit : hits) {
        if (hit.offset() < -0.001 || hit.offset() >= bar.length - 0.001) continue;
        const std::int64_t q = quantisedOffset(hit.offset());
        // A repeated offset is dropped unless the stroke is delayed. Three strokes at 1.0 with
        // delays 0, 0 and 20 leave the first and the third.
        if (!seen.insert(q).second && hit.delayMilliseconds() == 0) continue;
        const double position = bar.origin + hit.offset();
        if (position < lowest || position >= highest) continue;

        const bool pressed = isPressed(hit.stroke());
        int key = 0;
        // A key set by the pattern or by decorateBodhranBar wins; the technique is asked only for
        // strokes without one.
        if (hit.key()) {
            key = *hit.key();
        } else if (jigFamily) {
            key = bar.technique.jigArticulationFor(bar.phraseEnd, pressed, bar.jigVariantOne,
                                                   hit.offset());
        } else {
            key = bar.technique.articulationFor(compoundMeter, pressed, isUpish(hit.stroke()),
                                                bar.length, hit.offset());
        }

        const bool autoOrnament = ornamented.contains(q);
        // An ornament and its echo share the attack anchor of the earlier one. With strokes at 2.5
        // and 2.75, the window for the echo opens at 2.41, so both anchor at 2.5 from the bar's
        // origin.
        std::optional<double> anchor;
        if (autoOrnament) {
            // The set is ordered, so the first offset in the window is the smallest.
            const auto first = ornamented.lower_bound(quantisedOffset(hit.offset() - 0.34));
            for (auto it = first; it != ornamented.end(); ++it) {
                const double o = static_cast<double>(*it) / 10000.0;
                // The search above ran in quantised units, so the window is checked again in
                // quarters. The first offset inside it settles the anchor and ends the loop.
                if (o < hit.offset() - 0.34) continue;
                if (o <= hit.offset() + 0.001) anchor = bar.repeatOffset + bar.origin + o;
                break;
            }
        }

        // MIDI velocities end at 127, and a note-on with velocity 0 counts as a note-off, so the
        // lower bound is 1. An offset of -60 gives 1, not -2.
        const int velocity = std::clamp(kBaseVelocity + hit.velocityOffset(), 1, 127);
        RuntimeNote::Fields fields;
        fields.start = bar.repeatOffset + position;
        // A stroke is cut at the end of the tune: 0.5 quarters at position 31.75 of 32 become
        // 0.25.
        fields.duration = std::min(hit.duration(), bar.sourceDuration - position);
        fields.pitches = {key};
        fields.kind = QStringLiteral("u");
        fields.beatStrength = 0.125;
        fields.accent = hit.velocityOffset();
        fields.velocity = velocity;
        fields.ornamentVelocity = kBaseVelocity;
        // The size is read before this note is appended, so serials run on without gaps across the
        // bars of the repeat.
        fields.serial = bar.firstSerial + static_cast<std::int64_t>(notes.size());
        fields.autoOrnament = autoOrnament;
        // The gain travels beside the velocity and is not multiplied into it here.
        fields.velocityScale = hit.gain();
        if (supportVelocity) fields.supportVelocity = velocity;
        fields.pianoPhraseGain = 1.0;
        fields.attackAnchor = anchor;
        fields.attackDelayMilliseconds = hit.delayMilliseconds();
        notes.emplace_back(std::move(fields));
    }
}

}  // namespace detail

namespace {

// Whether every event is a map and no event starts before the one ahead of it.
bool eventsInOrder(const Json::array_t& events) {
    // Minus infinity lets the first event pass whatever its start, and equal starts count as in
    // order.
    double previous = -std::numeric_limits<double>::infinity();
    for (const Json& event : events) {
        // An entry that is not a map sends the caller to the copying path, which drops it.
        if (!event.is_object()) return false;
        const auto member = event.find("start_quarter");
        const double start = member != event.end() && member->is_number()
                                 ? member->get<double>()
                                 : detail::eventStart(event);  // raises the reader's error
        if (start < previous) return false;
        previous = start;
    }
    return true;
}

// Refuses a gridless map whose bars cannot be laid: the walk would never end.
void checkGridlessGeometry(const BodhranPartInputs& in) {
    if (!std::isfinite(in.barLength) || in.barLength <= 0.0) {
        throw FormatException("The bar length " + std::to_string(in.barLength) +
                              " of a playback map without a bar grid is not a positive number");
    }
    if (!std::isfinite(in.duration) || !std::isfinite(in.barOrigin)) {
        throw FormatException("The duration or bar origin of a playback map is not finite");
    }
}

}  // namespace

// Works in two passes over the bars: first it counts the played ones and assigns slip-jig codes,
// which depend on the whole repeat, then it builds the strokes. The second pass must go in bar
// order, since the schedule, the pattern state and the part cursor carry over from bar to bar.
std::vector<RuntimeNote> makeBodhran(const BodhranPartInputs& in) {
    std::span<const Json> grid;
    if (in.barGrid != nullptr) {
        const Json& list = json::asArray(*in.barGrid, "\"bar_grid\"");
        grid = std::span<const Json>(list.get_ref<const Json::array_t&>());
    } else {
        checkGridlessGeometry(in);
    }

    // The events are normally all maps in time order already; only otherwise are they copied.
    const Json::array_t& eventList =
        json::asArray(in.events, "\"events\"").get_ref<const Json::array_t&>();
    std::vector<Json> reordered;
    std::span<const Json> sortedEvents(eventList);
    if (!eventsInOrder(eventList)) {
        for (const Json& event : eventList) {
            if (event.is_object()) reordered.push_back(event);
        }
        // A stable sort keeps events that start together in their given order.
        std::stable_sort(reordered.begin(), reordered.end(), [](const Json& a, const Json& b) {
            return detail::eventStart(a) < detail::eventStart(b);
        });
        // The span now points into `reordered`, so that vector must not change after this.
        sortedEvents = reordered;
    }
    const std::vector<library::AbcPartSpan> parts = library::AbcPartStructure::fromEvents(
        in.events, QStringLiteral("%1/%2").arg(in.meterNumerator).arg(in.meterDenominator));
    const std::set<std::size_t> pickupBars = bodhranPickupGridIndices(grid, sortedEvents);

    // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
    // requires, even for a negative duration.
    const double clampedOrigin = std::clamp(in.barOrigin, 0.0, std::max(in.duration, 0.0));
    // A bar that ends at the start quarter, give or take rounding, counts as lying before the
    // start.
    const double startLimit = in.startQuarter + 0.001;
    const std::vector<BarGeometry> bars = barsOf(in, grid, clampedOrigin);

    int playedBarCount = 0;
    if (in.barGrid != nullptr) {
        for (const BarGeometry& bar : bars) {
            // The tests match those that give out ordinals in the walk below. They must stay in
            // step, or the last played bar is no longer recognised by its ordinal.
            if (bar.number >= 0 && !pickupBars.contains(bar.gridIndex) && bar.end > startLimit) {
                ++playedBarCount;
            }
        }
    } else {
        // A partial last bar counts as a bar: 30 quarters from origin 0 in bars of 4 give 8. The
        // upper limit keeps the cast within int.
        const double count =
            std::ceil((in.duration - clampedOrigin) / std::max(in.barLength, 0.001));
        playedBarCount = static_cast<int>(std::clamp(count, 1.0, 1e9));
    }

    std::map<std::size_t, int> slipJigCodes;
    if (in.barGrid != nullptr && in.variation != PercussionVariation::stable) {
        std::vector<std::size_t> collected;
        std::vector<bool> phraseEnds;
        for (const BarGeometry& bar : bars) {
            // Only bars whose written content fills their length take part in the quota; a
            // shortened bar keeps the default code 5.
            if (isOneOf(bar.family, {u"slip_jig", u"compound_triple"}) &&
                !pickupBars.contains(bar.gridIndex) && bar.end > startLimit &&
                bar.end - bar.start >= bar.length - 0.001) {
                collected.push_back(bar.gridIndex);
                phraseEnds.push_back(
                    spanPhraseEnd(in.texturePlan, bar.start + in.offset).value_or(false));
            }
        }
        if (!collected.empty()) {
            const std::vector<int> codes =
                slipJigQuotaPlan(phraseEnds, in.repeatNumber, in.seed, in.entryNumber);
            // The codes line up with the collected bars by position; a bar beyond the end of the
            // codes falls back to 5.
            for (std::size_t i = 0; i < collected.size() && i < codes.size(); ++i) {
                slipJigCodes[collected[i]] = codes[i];
            }
        }
    }

    // Multiplication binds tighter than the exclusive or, so entry and repeat are scaled before
    // they are mixed with the seed. The unsigned types make overflow wrap, where signed overflow
    // would be undefined.
    const std::int64_t phraseSeed = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(in.entryNumber) * 28945U ^ static_cast<std::uint64_t>(in.seed) ^
        static_cast<std::uint64_t>(in.repeatNumber) * 28946U);
    BodhranPatternState state(
        FourBeatDrumFramework::seedFor(in.seed, in.entryNumber, in.repeatNumber));

    std::vector<RuntimeNote> notes;
    std::size_t partCursor = 0;
    std::optional<std::size_t> currentPart;
    int ordinal = 0;
    for (const BarGeometry& g : bars) {
        // Skipped bars use up neither an ordinal nor a turn of the schedule. The grid test is
        // needed because bars without a grid share index 0.
        if (g.number < 0 || (in.barGrid != nullptr && pickupBars.contains(g.gridIndex))) continue;

        const bool beforeStart = g.end <= startLimit;
        // Bars before the start still get a pattern and are emitted, but with ordinal -1 and a
        // default technique, and without advancing the schedule. The first bar after the start
        // therefore has ordinal 0.
        const int barOrdinal = beforeStart ? -1 : ordinal++;
        const BodhranBarTechnique technique =
            beforeStart ? BodhranBarTechnique()
                        : in.schedule.nextBar(in.variation, barOrdinal, phraseSeed);

        // A loop, since several parts may start by the time this bar does; the last of them is
        // then in force. The cursor never moves back.
        while (partCursor < parts.size() && g.origin >= parts[partCursor].start() - 0.001) {
            currentPart = partCursor++;
        }
        const bool laterPart = currentPart && parts[*currentPart].index() > 0;

        // Texture spans are placed in set quarters, so the repeat's offset is added to the bar's
        // start in the tune.
        const std::optional<bool> spanEnd = spanPhraseEnd(in.texturePlan, g.start + in.offset);
        // Without a span, each fourth played bar and the last one end a phrase: of ten bars, those
        // with ordinals 3, 7 and 9.
        const bool phraseEnd =
            spanEnd ? *spanEnd
                    : barOrdinal >= 0 && (barOrdinal % 4 == 3 || barOrdinal + 1 == playedBarCount);
        // False for a last bar with an even ordinal and for bars before the start. Of nine played
        // bars only ordinal 8 is excluded, of eight none.
        const bool variableBar =
            barOrdinal >= 0 && (barOrdinal % 2 == 1 || barOrdinal + 1 < playedBarCount);

        BodhranBarContext context;
        context.family = g.family;
        context.barLength = g.length;
        context.barOrigin = g.origin;
        context.barStart = g.start;
        context.barEnd = g.end;
        context.numerator = g.numerator;
        context.denominator = g.denominator;
        context.bar = g.map;
        context.phraseEnd = phraseEnd;
        context.variableBar = variableBar;
        context.technique = technique;
        context.barNumber = g.number;
        context.ordinal = barOrdinal;
        context.playedBarCount = playedBarCount;
        context.repeatNumber = in.repeatNumber;
        context.entryNumber = in.entryNumber;
        context.seed = in.seed;
        context.variation = in.variation;
        context.builtInFont = in.builtInFont;
        context.laterPart = laterPart;
        const auto code = slipJigCodes.find(g.gridIndex);
        context.slipJigCode =
            in.variation == PercussionVariation::stable || code == slipJigCodes.end()
                ? 5
                : code->second;
        context.sortedEvents = sortedEvents;

        // Runs once per bar, because it moves the shared state. The bar description below needs
        // its cadence result, so it cannot be built earlier.
        BodhranBarPattern pattern = BodhranBarPatterns::forBar(context, in.schedule, state);
        // Variant one applies only in variable bars, and ornaments need a later part or a later
        // repeat, so the first part of repeat 1 has none.
        const detail::BodhranDrumBar bar{.family = g.family,
                                         .origin = g.origin,
                                         .start = g.start,
                                         .end = g.end,
                                         .length = g.length,
                                         .numerator = g.numerator,
                                         .denominator = g.denominator,
                                         .technique = technique,
                                         .phraseEnd = phraseEnd,
                                         .jigVariantOne = technique.variantOne() && variableBar,
                                         .ornamentAllowed = laterPart || in.repeatNumber > 1,
                                         .polkaCadence = pattern.polkaCadence,
                                         .builtInFont = in.builtInFont,
                                         .variation = in.variation,
                                         .withGrid = in.barGrid != nullptr,
                                         .repeatOffset = in.offset,
                                         .sourceDuration = in.duration,
                                         .firstSerial = in.firstSerial};
        // Changes the hits in place, so it must come before they are moved into the emitter.
        const std::set<std::int64_t> ornamented = detail::decorateBodhranBar(bar, pattern);
        detail::emitBodhranStrokes(bar, std::move(pattern.hits), ornamented, notes);
    }
    return notes;
}

}  // namespace reelvane::accompaniment
