/*
 * Exercises the orchestrator that turns a tune segment and a set of instruments into a texture
 * plan with one event per sounding bar. buildSegment lays out the bars, groups them into phrases
 * and sections, and gives the instruments roles, densities and fills; panFor answers separately
 * from the set alone. The helpers at the top build a small valid input, so a test states just what
 * it changes. Melody support is chosen through a SupportScheduleState that carries its decisions
 * from call to call, so build supplies a fresh one unless a test passes its own.
 */
#include "core/accompaniment/ensemble_orchestrator.h"

#include "core/arrangement/support_schedule_state.h"
#include "core/foundation/errors.h"
#include "features/set_builder/domain/trad_set.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace reelvane::accompaniment {
namespace {

using arrangement::InstrumentRole;
using arrangement::MelodyEnsembleRole;
using arrangement::SupportScheduleState;
using arrangement::TextureEvent;
using arrangement::TexturePlan;
using nlohmann::ordered_json;
using set_builder::InstrumentMix;
using set_builder::InstrumentMixMap;
using set_builder::TradSet;

constexpr int kPiano = 0;
constexpr int kAccordion = 21;
constexpr int kGuitar = 24;
constexpr int kWhistle = 78;
constexpr int kFiddle = 110;
constexpr int kBodhran = -1;

struct SetUp {
    int lead = kWhistle;
    std::vector<int> accompaniment = {kPiano, kGuitar};
    QString style = QStringLiteral("natural");
    QString density = QStringLiteral("session");
    InstrumentMixMap mix = {};
};

TradSet setOf(const SetUp& setUp) {
    return TradSet(TradSet::Fields{.leadInstrumentProgram = setUp.lead,
                                   .accompanimentPrograms = setUp.accompaniment,
                                   .performanceStyle = setUp.style,
                                   .ensembleDensity = setUp.density,
                                   .instrumentMix = setUp.mix});
}

// Has no bar_grid, so the bars have to be worked out from bar_length and the source duration: 32
// quarters at 4 give 8 bars.
ordered_json gridBlock(double barLength) {
    return {{"bar_length", barLength}, {"meter_numerator", 4}, {"meter_denominator", 4}};
}

// With no events nothing shows where the music closes, and the tests below then get phrases of
// four bars.
ordered_json sourceOf(double duration, ordered_json events = ordered_json::array()) {
    return {{"duration", duration}, {"runtime", {{"rhythm", "reel"}}}, {"events", events}};
}

// A four-quarter bar of eighth notes, the last one ending on the bar line: no cadence.
void addRunningBar(ordered_json& events, int bar, ordered_json written, int part = 0) {
    for (int i = 0; i < 8; ++i) {
        // Bar 3, for example, gets events 24 to 31, the last from 15.5 to 16. The phrase cases
        // below pick their notes by this index.
        events.push_back({{"start_quarter", bar * 4 + i * 0.5},
                          {"duration_quarter", 0.5},
                          {"written_id", written},
                          {"part_index", part}});
    }
}

ordered_json runningBars(int count) {
    ordered_json events = ordered_json::array();
    for (int bar = 0; bar < count; ++bar) {
        // Bar 0 gets 1:0, bar 1 gets 2:0 and so on. The number before the colon rises with the
        // bar, so by itself it closes no phrase.
        addRunningBar(events, bar, std::to_string(bar + 1) + ":0");
    }
    return events;
}

struct Segment {
    ordered_json block = gridBlock(4);
    ordered_json source = sourceOf(32);
    int repeat = 1;
    int entry = 0;
    double soundingStart = 0;
    double offset = 0;
    std::int64_t seed = 7;
};

TexturePlan build(const TradSet& set, const Segment& segment,
                  SupportScheduleState* schedule = nullptr) {
    SupportScheduleState own;
    return EnsembleOrchestrator::buildSegment(segment.block, segment.repeat, set, segment.source,
                                              schedule != nullptr ? *schedule : own, segment.entry,
                                              segment.soundingStart, segment.offset, segment.seed);
}

// The bar index starts at 0 and includes a pickup, so after a pickup the first full bar is 1.
std::vector<int> phraseEnds(const TexturePlan& plan) {
    std::vector<int> ends;
    for (const TextureEvent& event : plan.events()) {
        if (event.phraseEnd()) ends.push_back(event.barIndex());
    }
    return ends;
}

TEST(EnsembleOrchestratorTest, APickupBarIsPlacedButNotCounted) {
    Segment segment{.source = sourceOf(32.5), .offset = 10};
    segment.block["bar_origin"] = 0.5;
    const TexturePlan plan = build(setOf({}), segment);

    ASSERT_EQ(plan.events().size(), 9U);
    const TextureEvent& pickup = plan.events().front();
    EXPECT_DOUBLE_EQ(pickup.start(), 10.0);
    EXPECT_DOUBLE_EQ(pickup.end(), 10.5);
    // The origin is where the bar would have begun if it were complete: offset 10 plus its end at
    // 0.5 minus 4 quarters is 6.5.
    EXPECT_DOUBLE_EQ(pickup.origin(), 6.5);
    EXPECT_FALSE(pickup.accentGrid().has_value());  // not a full bar of its meter
    // The phrases hold bars 1 to 4 and 5 to 8. If the pickup counted, the first would end at bar
    // 3.
    EXPECT_EQ(phraseEnds(plan), (std::vector<int>{4, 8}));
    ASSERT_TRUE(plan.events()[1].accentGrid().has_value());
    EXPECT_EQ(*plan.events()[1].accentGrid(), (arrangement::AccentGrid{4.0, 2.0}));
    EXPECT_EQ(plan.seed(), 7);
    EXPECT_EQ(plan.performanceStyle(), "natural");
}

TEST(EnsembleOrchestratorTest, BarsBeforeTheSoundingStartKeepTheirPlace) {
    const TradSet set = setOf({});
    const TexturePlan whole = build(set, {.source = sourceOf(16), .offset = 100});
    // Bar 0 ends at 4 and is dropped. Bar 1 runs from 4 to 8 and loses its front, so with the
    // offset it begins at 105.
    const TexturePlan late =
        build(set, {.source = sourceOf(16), .soundingStart = 5, .offset = 100});

    ASSERT_EQ(late.events().size(), whole.events().size() - 1);
    EXPECT_DOUBLE_EQ(late.events().front().start(), 105.0);
    for (std::size_t i = 0; i < late.events().size(); ++i) {
        // Shifted by one to pair the same bar in both plans. Equal intensities show that the
        // dropped bar still counts when the place in the phrase is worked out.
        const TextureEvent& expected = whole.events()[i + 1];
        const TextureEvent& event = late.events()[i];
        EXPECT_EQ(event.barIndex(), expected.barIndex());
        EXPECT_DOUBLE_EQ(event.intensity(), expected.intensity());
        EXPECT_DOUBLE_EQ(event.end(), expected.end());
    }
}

struct PhraseCase {
    const char* name;
    ordered_json events;
    std::vector<int> phraseEnds;
    std::vector<int> sections;
};

// Ten running bars with one change applied.
PhraseCase phraseCase(const char* name, const std::function<void(ordered_json&)>& change,
                      std::vector<int> ends, std::vector<int> sections) {
    ordered_json events = runningBars(10);
    change(events);
    return {name, std::move(events), std::move(ends), std::move(sections)};
}

class PhraseTest : public testing::TestWithParam<PhraseCase> {};

TEST_P(PhraseTest, PhrasesEndWhereTheMusicCloses) {
    const PhraseCase& c = GetParam();
    const TexturePlan plan = build(setOf({}), {.source = sourceOf(40, c.events)});
    EXPECT_EQ(phraseEnds(plan), c.phraseEnds);
    std::vector<int> sections;
    for (const TextureEvent& event : plan.events()) sections.push_back(event.section());
    EXPECT_EQ(sections, c.sections);
}

const std::vector<int> kOneSection(10, 0);

// Without a cue a phrase closes at its eighth bar, so the first case ends at bar 7 and again at
// the final bar 9. A cue at bar 3 closes the phrase early and the count starts again: bars 4 to 9
// are only six, so nothing but the last bar follows. Shortening event 31 to 0.25 ends it at 15.75,
// and the gap before the bar line at 16 closes the phrase just as a long note does.
INSTANTIATE_TEST_SUITE_P(
    Structure, PhraseTest,
    testing::Values(phraseCase(
                        "EightFullBarsWithoutCadence", [](ordered_json&) {}, {7, 9}, kOneSection),
                    phraseCase(
                        "LongLastNote",
                        [](ordered_json& events) {
                            events[31]["duration_quarter"] = 2.0;  // the last note of bar 3
                        },
                        {3, 9}, kOneSection),
                    phraseCase(
                        "SilenceAfterTheLastNote",
                        [](ordered_json& events) { events[31]["duration_quarter"] = 0.25; }, {3, 9},
                        kOneSection),
                    phraseCase(
                        "RestAtTheEndOfTheBar",
                        [](ordered_json& events) {
                            // A rest does not count as the last note: the note before it leaves a
                            // gap.
                            events[31]["is_rest"] = true;
                        },
                        {3, 9}, kOneSection),
                    phraseCase("PartChange",
                               [](ordered_json& events) {
                                   // Event 24 opens bar 3, so bar 2 is the last of the old part.
                                   // The section number changes at the same place.
                                   for (std::size_t i = 24; i < events.size(); ++i)
                                       events[i]["part_index"] = 1;
                               },
                               {2, 9}, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1}),
                    phraseCase("WrittenSectionStandsInForThePartIndex",
                               [](ordered_json& events) {
                                   // Events 0 to 15 are bars 0 and 1. part_index is erased so that
                                   // written_section is the only sign of a new section.
                                   for (std::size_t i = 0; i < events.size(); ++i) {
                                       events[i].erase("part_index");
                                       events[i]["written_section"] = i < 16 ? 0 : 1;
                                   }
                               },
                               {1, 9}, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1}),
                    phraseCase(
                        "WrittenBarNumberThatDoesNotAdvance",
                        [](ordered_json& events) {
                            // Events 40 to 47 are bar 5. Its written bar falls back from 5 to 2,
                            // so the phrase closes on bar 4.
                            for (std::size_t i = 40; i < 48; ++i) events[i]["written_id"] = "2:4";
                        },
                        {4, 9}, kOneSection),
                    phraseCase(
                        "WrittenIdThatIsNotText",
                        [](ordered_json& events) {
                            for (std::size_t i = 0; i < events.size(); ++i) {
                                // Plain integers in place of text: bars 0 to 4 get 1 to 5 and bars
                                // 5 to 9 get 1 to 5 again, so the number falls back at bar 5. The
                                // subtraction is reached only from i = 40, where i / 8 is at least
                                // 5, so the unsigned value cannot wrap.
                                events[i]["written_id"] =
                                    static_cast<int>(i < 40 ? i / 8 + 1 : i / 8 - 4);
                            }
                        },
                        {4, 9}, kOneSection)),
    [](const testing::TestParamInfo<PhraseCase>& info) { return info.param.name; });

// Returns a reference into the plan, so the plan must outlive it; the tests keep the plan in a
// named variable.
const TextureEvent& inPhrase(const TexturePlan& plan, int phrase) {
    for (const TextureEvent& event : plan.events()) {
        if (event.phrase() == phrase) return event;
    }
    throw std::logic_error("no such phrase");
}

TEST(EnsembleOrchestratorTest, PianoAndGuitarSwapTheLeadEachPhrase) {
    const TexturePlan plan = build(setOf({}), {});
    const TextureEvent& first = inPhrase(plan, 0);
    EXPECT_EQ(first.roleFor(kPiano), InstrumentRole::primary);
    EXPECT_DOUBLE_EQ(first.densityFor(kPiano), 0.9);
    EXPECT_EQ(first.roleFor(kGuitar), InstrumentRole::secondary);
    EXPECT_DOUBLE_EQ(first.densityFor(kGuitar), 0.46);
    const TextureEvent& second = inPhrase(plan, 1);
    EXPECT_EQ(second.roleFor(kGuitar), InstrumentRole::primary);
    EXPECT_EQ(second.roleFor(kPiano), InstrumentRole::secondary);

    // The rotation shifts with the repeat.
    const TexturePlan again = build(setOf({}), {.repeat = 2});
    // Repeat 1 began phrase 0 with the piano, so the other instrument leads when the tune comes
    // round again.
    EXPECT_EQ(inPhrase(again, 0).roleFor(kGuitar), InstrumentRole::primary);
}

TEST(EnsembleOrchestratorTest, ALoneChordalProgramIsAlwaysPrimaryAtFullDensity) {
    const TexturePlan plan = build(setOf({.accompaniment = {kGuitar}}), {});
    for (const TextureEvent& event : plan.events()) {
        // With no partner to swap with, the guitar gets 1.0 and not the 0.9 that the leader of a
        // pair gets.
        EXPECT_EQ(event.roleFor(kGuitar), InstrumentRole::primary);
        EXPECT_DOUBLE_EQ(event.densityFor(kGuitar), 1.0);
    }
}

TEST(EnsembleOrchestratorTest, TheEnsembleDensityScalesAndClamps) {
    // Copied out of the plan, because the plan is a temporary that is gone at the end of the
    // statement.
    const TextureEvent full =
        build(setOf({.accompaniment = {kPiano, kGuitar, kFiddle}, .density = "full"}), {})
            .events()
            .front();
    EXPECT_DOUBLE_EQ(full.densityFor(kPiano), 1.0);  // 0.9 x 1.18, clamped
    EXPECT_NEAR(full.densityFor(kGuitar), 0.46 * 1.18, 1e-12);
    // The product is about 0.555, well below the limit of 1, so the factors show without clamping.
    EXPECT_NEAR(full.densityFor(kFiddle), 0.65 * 0.7 * 1.22, 1e-12);  // an intro bar of a reel

    const TextureEvent sparse =
        build(setOf({.accompaniment = {kPiano, kBodhran}, .density = "sparse"}), {.repeat = 2})
            .events()
            .front();
    EXPECT_NEAR(sparse.densityFor(kPiano), 0.72, 1e-12);
    // The sparse setting brings the piano down to 0.72 but leaves the bodhrán at full density.
    EXPECT_DOUBLE_EQ(sparse.densityFor(kBodhran), 1.0);
}

TEST(EnsembleOrchestratorTest, UnderAFiddleLeadTheAccordionOnlyAccompanies) {
    const TradSet set = setOf({.lead = kFiddle, .accompaniment = {kAccordion}, .style = "session"});
    const TexturePlan plan = build(set, {});
    // An empty plan would pass the loop without checking anything.
    ASSERT_FALSE(plan.events().empty());
    for (const TextureEvent& event : plan.events()) {
        EXPECT_EQ(event.melodyEnsembleRoleFor(kAccordion), MelodyEnsembleRole::subordinateSupport);
        EXPECT_EQ(event.melodyEnsembleRoleFor(kFiddle), MelodyEnsembleRole::lead);
        EXPECT_EQ(event.roleFor(kAccordion), InstrumentRole::support);
        // The accordion is the only accompanist and stays subordinate, so there is nobody to take
        // a fill.
        EXPECT_EQ(event.fillProgram(), std::nullopt);
    }
}

TEST(EnsembleOrchestratorTest, ALoneBodhranSupportsAndFills) {
    const TradSet set =
        setOf({.accompaniment = {kBodhran}, .style = "session", .density = "sparse"});
    const TexturePlan plan = build(set, {});
    for (const TextureEvent& event : plan.events()) {
        EXPECT_EQ(event.roleFor(kBodhran), InstrumentRole::support);
        EXPECT_DOUBLE_EQ(event.densityFor(kBodhran), 1.0);
        // The fill program is named in every bar of the plan, not just at phrase ends, while the
        // role stays support.
        EXPECT_EQ(event.fillProgram(), kBodhran);
    }
}

TEST(EnsembleOrchestratorTest, SilentAndUnknownProgramsTakeNoPart) {
    const TradSet set =
        setOf({.accompaniment = {kGuitar, kPiano, kGuitar, 73},
               .mix = {{QStringLiteral("0"), InstrumentMix(InstrumentMix::Fields{.volume = 0})}}});
    const auto plan = build(set, {});
    const TextureEvent& event = plan.events().front();
    // Volume 0 mutes the piano, 73 gets no role, and the second guitar entry adds nothing. That
    // leaves the guitar as the lone chordal program, hence primary. The leading whistle is not
    // listed among these roles.
    EXPECT_EQ(event.roles(), (std::map<int, InstrumentRole>{{kGuitar, InstrumentRole::primary}}));
}

TEST(EnsembleOrchestratorTest, PlainStyleHasNoArchAndNoFills) {
    const TexturePlan plan = build(setOf({.style = "plain"}), {.repeat = 2});
    for (const TextureEvent& event : plan.events()) {
        EXPECT_EQ(event.intensity(), 1.0);
        EXPECT_EQ(event.fillProgram(), std::nullopt);
    }
}

TEST(EnsembleOrchestratorTest, NaturalStyleFillsOnlyOddPhrases) {
    const TexturePlan plan = build(setOf({}), {.source = sourceOf(64)});
    for (const TextureEvent& event : plan.events()) {
        // 64 quarters make 16 bars in four phrases, so phrases 1 and 3 fill. Their bars name the
        // program throughout, not only at the end.
        EXPECT_EQ(event.fillProgram().has_value(), event.phrase() % 2 == 1)
            << "bar " << event.barIndex();
        EXPECT_GE(event.intensity(), 0.925);
        EXPECT_LE(event.intensity(), 1.035);
    }
    // The primary of phrase 1 is the guitar, the only candidate.
    EXPECT_EQ(inPhrase(plan, 1).fillProgram(), kGuitar);
}

TEST(EnsembleOrchestratorTest, AOneBarGridIsAPhraseEndWithoutArch) {
    Segment segment{.source = sourceOf(4)};
    segment.block["bar_grid"] = ordered_json::array({{{"start", 0}, {"end", 4}, {"origin", 0}}});
    const TexturePlan plan = build(setOf({}), segment);
    ASSERT_EQ(plan.events().size(), 1U);
    EXPECT_TRUE(plan.events().front().phraseEnd());
    EXPECT_NEAR(plan.events().front().intensity(), 0.95, 1e-12);
}

TEST(EnsembleOrchestratorTest, SupportIsChosenOncePerTwoBarGroup) {
    const TradSet set = setOf({.accompaniment = {kFiddle, kAccordion}, .style = "session"});
    SupportScheduleState schedule;
    // The schedule is passed in so that its count can be read afterwards: 64 quarters are 16 bars,
    // or 8 groups of two, and each group costs one decision.
    const TexturePlan plan = build(set, {.source = sourceOf(64)}, &schedule);
    EXPECT_EQ(schedule.decisions(), 8);
    for (std::size_t i = 0; i < plan.events().size(); i += 2) {
        EXPECT_EQ(plan.events()[i].melodySupportPrograms(),
                  plan.events()[i + 1].melodySupportPrograms());
    }
}

// A seed whose second choice of phrase 0 is both instruments.
std::int64_t seedChoosingBothSecond() {
    const auto profile = arrangement::SupportDanceProfile::forRhythm(u"reel");
    for (std::int64_t seed = 0;; ++seed) {
        // New for each seed, since select keeps state and a used schedule would distort the next
        // try.
        SupportScheduleState schedule;
        // The first call stands for bars 0 and 1. Its result is dropped, but it has to be made,
        // because the same arguments can give another choice the second time.
        schedule.select(u"session", 0, profile, 1, seed, {kAccordion, kFiddle}, 0);
        if (schedule.select(u"session", 0, profile, 1, seed, {kAccordion, kFiddle}, 0).size() ==
            2) {
            return seed;
        }
    }
}

TEST(EnsembleOrchestratorTest, FillCandidatesKeepTheOrderOfTheClosingSupport) {
    const TradSet set = setOf({.accompaniment = {kAccordion, kFiddle}, .style = "session"});
    // The seed makes the second decision, for bars 2 and 3, choose both programs; with a single
    // one there would be no order to check.
    const TexturePlan plan = build(set, {.seed = seedChoosingBothSecond()});
    const TextureEvent& closing = plan.events()[3];
    // The set lists the accordion first, so this order comes from the schedule's choice and not
    // from the set.
    EXPECT_EQ(closing.melodySupportPrograms(), (std::vector<int>{kFiddle, kAccordion}));
    EXPECT_EQ(closing.melodyEnsembleRoleFor(kFiddle), MelodyEnsembleRole::supportForeground);
    // Phrase 0, entry 0, repeat 1 takes the first candidate; both programs support, so the
    // fill program plays its fill role at the phrase end.
    EXPECT_EQ(closing.fillProgram(), kFiddle);
    EXPECT_EQ(closing.roleFor(kFiddle), InstrumentRole::fill);
    // The fiddle only supports in bar 0. It takes the fill role at the phrase end, here bar 3.
    EXPECT_EQ(plan.events()[0].roleFor(kFiddle), InstrumentRole::support);
}

// The change spoils one value of a valid segment. The format flag picks the expected exception:
// true for FormatException, false for TypeError.
struct FailureCase {
    const char* name;
    std::function<void(Segment&)> change;
    bool format;
};

class FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, AMalformedMapEndsTheArrangement) {
    Segment segment{.source = sourceOf(16, runningBars(4))};
    GetParam().change(segment);
    SupportScheduleState schedule;
    const TradSet set = setOf({.accompaniment = {kFiddle, kAccordion}});
    if (GetParam().format) {
        EXPECT_THROW(build(set, segment, &schedule), FormatException);
    } else {
        EXPECT_THROW(build(set, segment, &schedule), TypeError);
    }
    // The bad value is found before the first choice of support, so a failed build leaves the
    // caller's schedule with no decisions.
    EXPECT_EQ(schedule.decisions(), 0);
}

// A missing value or one of the wrong JSON type gives TypeError. A number that cannot be used
// gives FormatException: 1e300 is beyond any int, and with a bar length of 0 or -4 the bars would
// never advance to the end of the tune.
INSTANTIATE_TEST_SUITE_P(
    Reads, FailureTest,
    testing::Values(
        FailureCase{"MissingDuration", [](Segment& s) { s.source.erase("duration"); }, false},
        FailureCase{"TextBarLength", [](Segment& s) { s.block["bar_length"] = "4"; }, false},
        FailureCase{"TextBarOrigin", [](Segment& s) { s.block["bar_origin"] = "0.5"; }, false},
        FailureCase{"TextMeterNumerator", [](Segment& s) { s.block["meter_numerator"] = "4"; },
                    false},
        FailureCase{"EventWithoutStart",
                    [](Segment& s) { s.source["events"][3].erase("start_quarter"); }, false},
        FailureCase{"TextDurationQuarter",
                    [](Segment& s) { s.source["events"][7]["duration_quarter"] = "1"; }, false},
        FailureCase{"BarWithoutOrigin",
                    [](Segment& s) {
                        s.block["bar_grid"] = ordered_json::array({{{"start", 0}, {"end", 4}}});
                    },
                    false},
        FailureCase{"PartIndexOutOfRange",
                    [](Segment& s) { s.source["events"][0]["part_index"] = 1e300; }, true},
        FailureCase{"BarLengthZero", [](Segment& s) { s.block["bar_length"] = 0; }, true},
        FailureCase{"NegativeBarLength", [](Segment& s) { s.block["bar_length"] = -4; }, true},
        FailureCase{"BarLengthLostInTheDuration",
                    [](Segment& s) {
                        // Neighbouring doubles near 1e300 lie far more than 4 apart, so 1e300 + 4
                        // is 1e300 again. Stepping in bars of 4 towards 1e301 would never move, so
                        // the input has to be refused.
                        s.block["bar_origin"] = 1e300;
                        s.source["duration"] = 1e301;
                    },
                    true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The expected number is a MIDI pan value: 64 is the centre, lower is left and higher is right.
struct PanCase {
    const char* name;
    SetUp set;
    int program;
    int expected;
};

InstrumentMixMap panned(int program, const char* pan) {
    return {{set_builder::programKey(program),
             InstrumentMix(InstrumentMix::Fields{.pan = QString::fromLatin1(pan)})}};
}

class PanTest : public testing::TestWithParam<PanCase> {};

TEST_P(PanTest, PlacesTheInstrument) {
    // Needs no plan. The program asked for may even be absent from the set, as in the whistle
    // cases under a fiddle lead.
    EXPECT_EQ(EnsembleOrchestrator::panFor(setOf(GetParam().set), GetParam().program),
              GetParam().expected);
}

// Named places lie evenly about 64: left25 and right25 are 14 away, left45 and right are 28 away.
// The bodhrán obeys a named place, but the piano stays at 64. Automatic placing depends on who
// else sounds: guitar and fiddle together go to 49 and 52, while a guitar whose partner is muted,
// or that is merely listed twice, stays at 64. The whistle moves to 76 beside guitar and accordion
// but stays central beside piano and guitar.
INSTANTIATE_TEST_SUITE_P(
    Stereo, PanTest,
    testing::Values(
        PanCase{"PianoIsAlwaysCentral", {.mix = panned(kPiano, "left50")}, kPiano, 64},
        PanCase{"NamedBodhranPlace",
                {.accompaniment = {kGuitar, kBodhran}, .mix = panned(kBodhran, "right25")},
                kBodhran,
                78},
        PanCase{"Left45", {.mix = panned(kGuitar, "left45")}, kGuitar, 36},
        PanCase{"Left25", {.mix = panned(kGuitar, "left25")}, kGuitar, 50},
        PanCase{"Right", {.mix = panned(kGuitar, "right")}, kGuitar, 92},
        PanCase{"Center", {.mix = panned(kGuitar, "center")}, kGuitar, 64},
        PanCase{"AutoBodhran", {.accompaniment = {kGuitar, kFiddle, kBodhran}}, kBodhran, 64},
        PanCase{"AutoLead", {.lead = kFiddle, .accompaniment = {kGuitar, kFiddle}}, kFiddle, 64},
        PanCase{"GuitarAlone", {.accompaniment = {kGuitar}}, kGuitar, 64},
        PanCase{"GuitarWithBodhran", {.accompaniment = {kGuitar, kBodhran}}, kGuitar, 64},
        PanCase{"GuitarBesideFiddle", {.accompaniment = {kGuitar, kFiddle}}, kGuitar, 49},
        PanCase{"FiddleBesideGuitar", {.accompaniment = {kGuitar, kFiddle}}, kFiddle, 52},
        PanCase{
            "GuitarWithPianoAndFiddle", {.accompaniment = {kPiano, kGuitar, kFiddle}}, kGuitar, 49},
        PanCase{
            "FiddleWithPianoAndGuitar", {.accompaniment = {kPiano, kGuitar, kFiddle}}, kFiddle, 52},
        PanCase{"Accordion", {.accompaniment = {kPiano, kGuitar, kAccordion}}, kAccordion, 76},
        PanCase{"WhistleBesidePianoAndGuitar",
                {.lead = kFiddle, .accompaniment = {kPiano, kGuitar}},
                kWhistle,
                64},
        PanCase{"WhistleBesideOthers",
                {.lead = kFiddle, .accompaniment = {kGuitar, kAccordion}},
                kWhistle,
                76},
        PanCase{"ListedTwiceCountsOnce", {.accompaniment = {kGuitar, kGuitar}}, kGuitar, 64},
        PanCase{
            "SilentProgramDoesNotCount",
            {.accompaniment = {kGuitar, kFiddle},
             .mix = {{QStringLiteral("110"), InstrumentMix(InstrumentMix::Fields{.volume = 0})}}},
            kGuitar,
            64}),
    [](const testing::TestParamInfo<PanCase>& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::accompaniment
