/*
 * Builds small PcArrangement records by hand and checks the operations that derive new ones:
 * forAudio shifts times for playback, forAudition narrows to one instrument, retimed moves onto
 * another tempo map and withGuitarVariations swaps guitar notes. take() supplies a common record
 * from TakeOptions, which a test alters first. Lists an operation leaves alone are expected to be
 * shared by address, the others compared by value. Order matters for the guitar: auditioning and
 * retiming drop the reference that variations need, so variations have to come first.
 */
#include "core/arrangement/pc_arrangement.h"

#include "core/accompaniment/guitar_stroke_record.h"
#include "core/arrangement/midi_retiming.h"
#include "features/set_builder/domain/trad_set.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace reelvane::arrangement {
namespace {

using accompaniment::GuitarABEntry;
using accompaniment::GuitarActionPair;
using accompaniment::GuitarBLowNote;
using accompaniment::GuitarBResult;
using accompaniment::GuitarStrokeRecord;
using accompaniment::MelodyPairBalance;
using set_builder::GuitarChordMode;
using set_builder::TradSet;

constexpr int kFiddleChannel = 0;
constexpr int kAccordionChannel = 1;
constexpr int kGuitarChannel = 2;
// Carries program 411 in the common record, a second channel that an audition of program 110 keeps
// along with the fiddle's own.
constexpr int kUpBowChannel = 3;

/// 120 quarters a minute: 500 ms a quarter, 8000 ms to the end of the map.
audio::TempoMap tempoAt(double bpm) {
    return audio::TempoMap({audio::TempoSpan(0, 16, bpm, 1, 4)}, 0);
}

MidiPerformanceEvent control(std::int64_t time, int channel, int controller, int value = 90) {
    return MidiPerformanceEvent(time, MidiPerformanceEventType::controlChange, channel, controller,
                                value);
}

GuitarStrokeRecord stroke() { return GuitarStrokeRecord(GuitarStrokeRecord::Fields{}); }

GuitarABEntry entry() {
    return GuitarABEntry{.at = 0, .barEndMs = 2000, .barStartMs = 0, .ref = stroke()};
}

// `bass` stays 40 whatever `key` is, so a test can tell that the sounding pitch comes from the on
// and off actions.
GuitarBLowNote lowNote(std::int64_t on, std::int64_t off, int key = 45) {
    return GuitarBLowNote{.bass = 40,
                          .off = MidiAction(off, kGuitarChannel, key, false, 0),
                          .on = MidiAction(on, kGuitarChannel, key, true, 70),
                          .reason = QStringLiteral("low_variation"),
                          .stroke = stroke()};
}

// The defaults describe one take in playing order. Tests refer to actions and events by index, so
// inserting an entry shifts what they look at. A note's on and off carry the same audio advance,
// and the largest here is 30 ms, which decides the lead-in.
struct TakeOptions {
    std::vector<MidiAction> actions = {MidiAction(1000, kFiddleChannel, 72, true, 80, 30),
                                       MidiAction(1000, kGuitarChannel, 52, true, 70),
                                       MidiAction(1000, kUpBowChannel, 74, true, 80),
                                       MidiAction(1300, kGuitarChannel, 52, false, 0),
                                       MidiAction(1400, kFiddleChannel, 72, false, 0, 30),
                                       MidiAction(1400, kUpBowChannel, 74, false, 0),
                                       MidiAction(2000, kAccordionChannel, 64, true, 60, 20),
                                       MidiAction(2600, kAccordionChannel, 64, false, 0, 20)};
    // The accordion has both controller 11 and controller 102 because auditions treat them
    // differently.
    std::vector<MidiPerformanceEvent> events = {
        control(1000, kFiddleChannel, 102), control(1000, kAccordionChannel, 11),
        control(1000, kAccordionChannel, 102),
        MidiPerformanceEvent(1000, MidiPerformanceEventType::pitchBend, kFiddleChannel, 0, 8300),
        MidiPerformanceEvent(1000, MidiPerformanceEventType::stageSway, kGuitarChannel, 200, 5)};
    ChannelProgramMap programs = ChannelProgramMap({{kFiddleChannel, 110},
                                                    {kAccordionChannel, 21},
                                                    {kGuitarChannel, 24},
                                                    {kUpBowChannel, 411}});
    audio::PerformanceTimingMap timing = audio::PerformanceTimingMap({});
    PcArrangement::Options options = {
        .melodyPairBalance = MelodyPairBalance::dual,
        .harmonySources = {std::make_shared<const nlohmann::ordered_json>(
            nlohmann::ordered_json{{"notes", 1}})},
        .guitarBNotes = {lowNote(500, 700)},
        .guitarABReference = std::vector{entry()},
        .scoreEndBeforeCadence = 12.0};
};

// Takes its options by value, so a test can pass the same TakeOptions again after adding to it.
// The duration of 8000 ms matches 16 quarters at 120 a minute; a test that changes the tempo does
// so through retimed().
PcArrangement take(TakeOptions o = {}) {
    return PcArrangement(std::move(o.actions), std::move(o.programs), 8000,
                         {OrnamentRange(110, 1000, 1400), OrnamentRange(21, 2000, 2600)},
                         std::move(o.events), std::move(o.timing), {}, tempoAt(120),
                         TexturePlan({}, 9, QStringLiteral("natural")), 9, std::move(o.options));
}

// Compares addresses, not contents, so an equal copy fails. Both records must be alive for this to
// mean anything, which is why callers pass named objects or a temporary that lasts through the
// call.
void expectSharesEveryList(const PcArrangement& a, const PcArrangement& b) {
    EXPECT_EQ(&a.actions(), &b.actions());
    EXPECT_EQ(&a.programs(), &b.programs());
    EXPECT_EQ(&a.ornamentRanges(), &b.ornamentRanges());
    EXPECT_EQ(&a.performanceEvents(), &b.performanceEvents());
    EXPECT_EQ(&a.segments(), &b.segments());
    EXPECT_EQ(&a.harmonySources(), &b.harmonySources());
    EXPECT_EQ(&a.guitarBNotes(), &b.guitarBNotes());
    EXPECT_EQ(a.guitarABReference(), b.guitarABReference());
}

TEST(PcArrangement, ScoreQuartersGoThroughTheTimingAndTempoMaps) {
    const PcArrangement plain = take();
    // With no timing beats the score position goes straight to the tempo map: 3.25 quarters at 500
    // ms is 1625 ms.
    EXPECT_DOUBLE_EQ(plain.millisecondsForScoreQuarter(3.25),
                     plain.tempoMap().millisecondsAt(3.25));
    // A swung beat at quarter 2 moves its off-beat.
    const PcArrangement swung =
        take({.timing = audio::PerformanceTimingMap({audio::PerformanceTimingBeat(2, 0.6)})});
    // The timing map has to be applied first, as it works in quarters and the tempo map turns
    // quarters into milliseconds.
    EXPECT_DOUBLE_EQ(swung.millisecondsForScoreQuarter(2.5),
                     swung.tempoMap().millisecondsAt(swung.timingMap().scoreToPerformance(2.5)));
    // 2.5 × 500 = 1250 ms is the unswung time, so this fails if the swing is ignored.
    EXPECT_NE(swung.millisecondsForScoreQuarter(2.5), 1250.0);
}

// The lead-in delays the whole timeline so that early onsets have room. An advance of 30 ms gives
// a lead-in of 50, and the duration becomes 8000 + 50. The fiddle's onset lands at 1000 + 50 - 30
// = 1020.
TEST(PcArrangement, ForAudioPicksTheLookaheadFromTheLargestAdvance) {
    const auto timeline = take().forAudio();
    EXPECT_EQ(timeline.leadInMilliseconds(), 50);
    EXPECT_EQ(timeline.durationMilliseconds(), 8050);
    // The fiddle's onset goes out 30 ms early; its pitch bend with it.
    EXPECT_EQ(timeline.actions().front(), MidiAction(1020, kFiddleChannel, 72, true, 80, 30));

    // Tests the boundary: an advance of exactly 50 ms still fits a lead-in of 50, and 51 needs
    // 100.
    TakeOptions late;
    late.actions.emplace_back(3000, kAccordionChannel, 60, true, 60, 50);
    late.actions.emplace_back(3500, kAccordionChannel, 60, false, 0, 50);
    EXPECT_EQ(take(late).forAudio().leadInMilliseconds(), 50);
    late.actions.emplace_back(4000, kAccordionChannel, 62, true, 60, 51);
    late.actions.emplace_back(4500, kAccordionChannel, 62, false, 0, 51);
    EXPECT_EQ(take(late).forAudio().leadInMilliseconds(), 100);
}

TEST(PcArrangement, ForAudioBalancesThePairLast) {
    // The accordion holds a high note when the high fiddle attacks, in a span where both
    // support: the accordion dips at the fiddle's shifted onset.
    TakeOptions o;
    // No action has an advance here, yet the lead-in is still 50 ms, so the fiddle attacks at 1050
    // in the timeline.
    o.actions = {MidiAction(900, kAccordionChannel, 64, true, 60),
                 MidiAction(1000, kFiddleChannel, 72, true, 80),
                 MidiAction(1400, kFiddleChannel, 72, false, 0),
                 MidiAction(2000, kAccordionChannel, 64, false, 0)};
    // Cleared so that any event in the timeline must have been added by the balancing.
    o.events = {};
    // Built directly because take() fixes an empty texture plan, and the balancing needs a span in
    // which programs 21 and 110 both support the melody.
    PcArrangement arrangement(
        o.actions, o.programs, 8000, {}, {}, audio::PerformanceTimingMap({}), {}, tempoAt(120),
        TexturePlan({TextureEvent(TextureEvent::Fields{
                        .start = 0, .end = 16, .melodySupportPrograms = {21, 110}})},
                    9, QStringLiteral("natural")),
        9, {.melodyPairBalance = MelodyPairBalance::dual});
    const auto timeline = arrangement.forAudio();
    ASSERT_FALSE(timeline.performanceEvents().empty());
    // The dip sits at 1050 rather than 1000, which shows that balancing reads the already shifted
    // actions.
    EXPECT_EQ(timeline.performanceEvents().front(), control(1050, kAccordionChannel, 102, 48));
    // An audition turns the pair balance off, so nothing adds a dip even though the accordion's
    // own notes remain.
    EXPECT_TRUE(arrangement.forAudition(21).forAudio().performanceEvents().empty());
}

TEST(PcArrangement, AuditionKeepsOneInstrument) {
    const PcArrangement full = take();
    // No chosen program means the full ensemble, returned with its lists shared and its balance
    // unchanged.
    expectSharesEveryList(full, full.forAudition(std::nullopt));
    EXPECT_EQ(full.forAudition(std::nullopt).melodyPairBalance(), MelodyPairBalance::dual);

    const PcArrangement fiddle = full.forAudition(110);
    // Program 411 belongs to the fiddle's audition as well, so two channels and their four actions
    // remain.
    EXPECT_EQ(fiddle.programs(), ChannelProgramMap({{kFiddleChannel, 110}, {kUpBowChannel, 411}}));
    EXPECT_EQ(fiddle.actions().size(), 4u);
    for (const MidiAction& action : fiddle.actions())
        EXPECT_TRUE(action.channel() == kFiddleChannel || action.channel() == kUpBowChannel);
    // The fiddle keeps its controller 102 event and its pitch bend.
    EXPECT_EQ(fiddle.performanceEvents().size(), 2u);

    const PcArrangement accordion = full.forAudition(21);
    // Unlike the fiddle, the accordion loses controller 102 and keeps only controller 11.
    EXPECT_EQ(accordion.performanceEvents(), std::vector{control(1000, kAccordionChannel, 11)});
    EXPECT_EQ(accordion.actions().size(), 2u);
    // Ornament ranges are not filtered: the full list is shared, including ranges of instruments
    // that are now silent. Guitar notes and reference are dropped, so an auditioned copy cannot be
    // given variations.
    for (const PcArrangement* copy : {&fiddle, &accordion}) {
        EXPECT_EQ(&copy->ornamentRanges(), &full.ornamentRanges());
        EXPECT_EQ(copy->melodyPairBalance(), MelodyPairBalance::off);
        EXPECT_TRUE(copy->guitarBNotes().empty());
        EXPECT_EQ(copy->guitarABReference(), nullptr);
        EXPECT_EQ(&copy->harmonySources(), &full.harmonySources());
        EXPECT_EQ(copy->scoreEndBeforeCadence(), 12.0);
    }
}

TEST(PcArrangement, RetimingMovesEveryTimeOntoTheNewMap) {
    const PcArrangement original = take();
    // Even a move to an equal tempo map drops the guitar notes and their reference, while times
    // come out unchanged.
    const PcArrangement same = original.retimed(tempoAt(120));
    EXPECT_EQ(same.actions(), original.actions());
    EXPECT_EQ(same.ornamentRanges(), original.ornamentRanges());
    EXPECT_EQ(same.durationMilliseconds(), original.durationMilliseconds());
    EXPECT_EQ(same.guitarABReference(), nullptr);
    EXPECT_TRUE(same.guitarBNotes().empty());
    EXPECT_EQ(&same.segments(), &original.segments());
    EXPECT_EQ(same.melodyPairBalance(), MelodyPairBalance::dual);

    TakeOptions past;
    // Lies 40 ms past the end of the map, where there is no tempo span left to convert it.
    past.actions.emplace_back(8040, kFiddleChannel, 60, false, 0);
    const PcArrangement slower = take(past).retimed(tempoAt(60));
    EXPECT_EQ(slower.tempoMap(), tempoAt(60));
    EXPECT_EQ(slower.durationMilliseconds(), 16000);
    // The onset doubles from 1000 to 2000, but the audio advance stays 30, as it is real time and
    // not musical time.
    EXPECT_EQ(slower.actions().front(), MidiAction(2000, kFiddleChannel, 72, true, 80, 30));
    // Past the end the overshoot is kept, not stretched: 16000 + 40, where doubling would give
    // 16080.
    EXPECT_EQ(slower.actions().back().timeMilliseconds(), 16040);
    EXPECT_EQ(slower.ornamentRanges().front(), OrnamentRange(110, 2000, 2800));
    EXPECT_EQ(
        slower.performanceEvents()[3],
        MidiPerformanceEvent(2000, MidiPerformanceEventType::pitchBend, kFiddleChannel, 0, 8300));
    // For a stage sway the controller field is converted like a time, so 200 becomes 400 while the
    // value 5 stays. Other event types must not have that field scaled.
    EXPECT_EQ(
        slower.performanceEvents()[4],
        MidiPerformanceEvent(2000, MidiPerformanceEventType::stageSway, kGuitarChannel, 400, 5));
}

// The incoming controller 7 is replaced by 0. The conversion is passed in as a function, so
// doubling is enough to check it without a tempo map; the action's advance of 12 is left alone.
TEST(MidiRetiming, PitchBendsAreRebuiltWithControllerZero) {
    const auto doubled = [](std::int64_t t) { return 2 * t; };
    EXPECT_EQ(
        retimeMidiPerformance(
            {MidiPerformanceEvent(10, MidiPerformanceEventType::pitchBend, 1, 7, 100)}, doubled),
        std::vector{MidiPerformanceEvent(20, MidiPerformanceEventType::pitchBend, 1, 0, 100)});
    EXPECT_EQ(retimeMidiActions({MidiAction(10, 1, 60, true, 80, 12)}, doubled),
              std::vector{MidiAction(20, 1, 60, true, 80, 12)});
}

TradSet inMode(GuitarChordMode mode) { return TradSet(TradSet::Fields{.guitarChordMode = mode}); }

// The requested mode is recorded as asked, and the effective mode tells what the guitar really
// plays. Asking for mode A changes no list, keeps the reference and leaves the status unset; with
// mode C the cases below each end in a status.
TEST(PcArrangementGuitar, TheModeAndStatusFollowTheRenderersAnswer) {
    const PcArrangement original = take();
    const TradSet varied = inMode(GuitarChordMode::wholeTuneC);

    const PcArrangement firstGuitar =
        original.withGuitarVariations(inMode(GuitarChordMode::currentA));
    expectSharesEveryList(original, firstGuitar);
    EXPECT_NE(firstGuitar.guitarABReference(), nullptr);
    EXPECT_EQ(firstGuitar.guitarApplicationStatus(), std::nullopt);

    // An empty `answer` selects the overload without a result, which has to reach its status from
    // the record alone. A filled one is handed over in place of the renderer's.
    struct Case {
        const char* name;
        PcArrangement record;
        std::optional<GuitarBResult> answer;
        QString status;
        GuitarChordMode effective;
    };
    // Only the program map loses the guitar; its actions stay in the record and must come through
    // untouched.
    TakeOptions noGuitar;
    noGuitar.programs = ChannelProgramMap({{kFiddleChannel, 110}, {kAccordionChannel, 21}});
    // The last case reports a change but replaces nothing. Its status is therefore "unchanged",
    // although mode C still counts as effective.
    const Case cases[] = {
        {"no reference", original.retimed(tempoAt(120)), std::nullopt,
         QStringLiteral("notApplicable"), GuitarChordMode::currentA},
        {"no guitar channel", take(noGuitar), std::nullopt, QStringLiteral("notApplicable"),
         GuitarChordMode::currentA},
        {"fallback", original,
         GuitarBResult::fallbackFor(QStringLiteral("too_many_required_tones")),
         QStringLiteral("fallback"), GuitarChordMode::currentA},
        {"changed but empty", original, GuitarBResult({}, true, {}),
         QStringLiteral("unchanged"), GuitarChordMode::wholeTuneC},
    };
    for (const Case& c : cases) {
        const PcArrangement result = c.answer ? c.record.withGuitarVariations(varied, *c.answer)
                                              : c.record.withGuitarVariations(varied);
        EXPECT_EQ(result.guitarApplicationStatus(), c.status) << c.name;
        EXPECT_EQ(result.effectiveGuitarChordMode(), c.effective) << c.name;
        EXPECT_EQ(result.requestedGuitarChordMode(), GuitarChordMode::wholeTuneC) << c.name;
        EXPECT_EQ(result.actions(), c.record.actions()) << c.name;
        EXPECT_TRUE(result.guitarBNotes().empty()) << c.name;
        // Dropped in these cases too, so a second request on the result would find no reference
        // and be "notApplicable".
        EXPECT_EQ(result.guitarABReference(), nullptr) << c.name;
    }
    // The renderer's reason is passed through as it is.
    EXPECT_EQ(original.withGuitarVariations(varied, GuitarBResult::fallbackFor(QStringLiteral("x")))
                  .guitarChordFallback(),
              QStringLiteral("x"));
}

TEST(PcArrangementGuitar, AnAppliedAnswerReplacesTheGuitarNotes) {
    const PcArrangement original = take();
    // Matches the guitar's on and off in the common record, because replaced notes are found by
    // comparing actions.
    const GuitarActionPair replaced{.on = MidiAction(1000, kGuitarChannel, 52, true, 70),
                                    .off = MidiAction(1300, kGuitarChannel, 52, false, 0),
                                    .parent = QStringLiteral("g1")};
    const PcArrangement result = original.withGuitarVariations(
        inMode(GuitarChordMode::wholeTuneC),
        GuitarBResult({replaced}, true, {lowNote(1000, 1300, 43)}));
    EXPECT_EQ(result.guitarApplicationStatus(), QStringLiteral("applied"));
    EXPECT_EQ(result.effectiveGuitarChordMode(), GuitarChordMode::wholeTuneC);
    EXPECT_EQ(result.guitarBNotes(), std::vector{lowNote(1000, 1300, 43)});
    // Two actions leave and two arrive, so the count holds.
    EXPECT_EQ(result.actions().size(), original.actions().size());
    // The new note follows the kept note-ons of the same millisecond, fiddle then up-bow. It
    // therefore sits at index 2, although the guitar note it replaces was at index 1.
    EXPECT_EQ(result.actions()[2], MidiAction(1000, kGuitarChannel, 43, true, 70));
    EXPECT_EQ(&result.performanceEvents(), &original.performanceEvents());
}

// Programs 24 and 126 both count as guitar, and 25 does not. The last match in listed order wins,
// not the highest channel: the first map gives 2 although 4 also qualifies.
TEST(PcArrangementGuitar, TheGuitarChannelIsTheLastOfItsPrograms) {
    EXPECT_EQ(guitarChannelOf(ChannelProgramMap({{4, 126}, {2, 24}, {0, 110}})), 2);
    EXPECT_EQ(guitarChannelOf(ChannelProgramMap({{2, 24}, {4, 126}})), 4);
    EXPECT_EQ(guitarChannelOf(ChannelProgramMap({{2, 25}})), std::nullopt);
}

// Two equal note-ons exist and one is to be removed, so exactly one must survive: each removal
// uses up a single match. The low notes are given out of order, 1000 before 900, and have to be
// sorted in. At 1000 ms note-offs still come first, and within each kind the kept action on
// channel 5 precedes the new one on channel 2.
TEST(MergeGuitarActions, KeptActionsGoFirstAtEqualTimeAndKind) {
    const std::vector<MidiAction> existing = {
        MidiAction(1000, 5, 60, false, 0), MidiAction(1000, 5, 62, true, 80),
        MidiAction(1000, 5, 62, true, 80), MidiAction(1200, 5, 62, false, 0)};
    const std::vector<MidiAction> merged =
        mergeGuitarActions(existing, {MidiAction(1000, 5, 62, true, 80)},
                           {lowNote(1000, 1100, 40), lowNote(900, 1000, 41)});
    EXPECT_EQ(
        merged,
        (std::vector{
            MidiAction(900, kGuitarChannel, 41, true, 70), MidiAction(1000, 5, 60, false, 0),
            MidiAction(1000, kGuitarChannel, 41, false, 0), MidiAction(1000, 5, 62, true, 80),
            MidiAction(1000, kGuitarChannel, 40, true, 70),
            MidiAction(1100, kGuitarChannel, 40, false, 0), MidiAction(1200, 5, 62, false, 0)}));
}

}  // namespace
}  // namespace reelvane::arrangement
