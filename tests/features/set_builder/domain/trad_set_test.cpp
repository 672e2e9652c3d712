/*
 * Checks how a TradSet answers questions about itself and how its copies carry state over. Each
 * test builds a set from a Fields value, often derives another through copyWith or a with… method,
 * and compares what the getters return. The entry-id tests follow one path: tuneAt makes the
 * tunes, copyWith changes the entry list, and stableIds reads the resulting ids back in order.
 * Rule tables such as enabled programs, ornaments and harmony requests run as parameterized cases,
 * one test per row. The tests share no mutable state, so they can run in any order.
 */
#include "features/set_builder/domain/trad_set.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::set_builder {
namespace {

using harmony::HarmonyPolicy;
using harmony::HarmonyProfile;
using harmony::HarmonyRequest;
using library::Tune;

// The reference number is fixed at 1, so every id derived from these tunes contains "::x=1", and
// two tunes differ in their ids only by path. Tests rely on this when they spell out full ids such
// as "user-abc/a.abc::x=1#0".
Tune tuneAt(const char* path, const char* rhythm = "Reel", const char* meter = "4/4") {
    Tune::Fields fields;
    fields.assetPath = QString::fromLatin1(path);
    fields.rhythm = QString::fromLatin1(rhythm);
    fields.meter = QString::fromLatin1(meter);
    fields.referenceNumber = QStringLiteral("1");
    return Tune(fields);
}

// Asks for the id at each index in turn, so the result lines up with entries() and an empty set
// gives an empty vector. The size is cast to int because stableEntryId takes a signed index.
std::vector<QString> stableIds(const TradSet& set) {
    std::vector<QString> ids;
    for (int i = 0; i < static_cast<int>(set.entries().size()); ++i) {
        ids.push_back(set.stableEntryId(i));
    }
    return ids;
}

TEST(TradSetDefaults, FieldsTakeTheValuesOfAStoredSetWithoutKeys) {
    // Other tests lean on these defaults without repeating them: lead 78, accompaniment 24,
    // ornament level "light" and chord mode currentA. Changing one here also changes what a bare
    // TradSet() means further down.
    const TradSet set;
    EXPECT_EQ(set.storedName(), u"未命名组曲");
    EXPECT_EQ(set.tempoPolicyVersion(), u"legacy_quarter_v3");
    EXPECT_EQ(set.danceProfileVersion(), u"reelvane_dance_bpm_v5_reel_3_4_20261012");
    EXPECT_EQ(set.legacyQuarterBpm(), 150.0);
    EXPECT_EQ(set.tempoMode(), u"fixed_pulse");
    EXPECT_EQ(set.leadInstrumentProgram(), 78);
    EXPECT_EQ(set.accompanimentPrograms(), std::vector<int>{24});
    EXPECT_EQ(set.soundfontName(), u"GeneralUser.sf2");
    EXPECT_EQ(set.performanceStyle(), u"natural");
    EXPECT_EQ(set.ornamentLevel(), u"light");
    EXPECT_EQ(set.guitarChordMode(), GuitarChordMode::currentA);
    EXPECT_EQ(set.fiddleComparison(), FiddleComparison::rr2LongBlend);
    EXPECT_EQ(set.pianoDynamics(), PianoDynamics::normal);
    EXPECT_EQ(set.melodySupportMode(), u"support");
    EXPECT_EQ(set.ensembleDensity(), u"session");
    EXPECT_EQ(set.hornpipeSwing(), HornpipeSwing::twoThirds);
    EXPECT_EQ(set.ensembleHumanFeel(), performance::EnsembleHumanFeel::session);
    EXPECT_EQ(set.dynamicRange(), performance::DynamicRange::medium);
    EXPECT_TRUE(set.instrumentMix().empty());
    // No profile and no snapshot are the unset states; copyWith and withGlobalAccompaniment are
    // later checked against them.
    EXPECT_EQ(set.profileId(), std::nullopt);
    EXPECT_EQ(set.legacyTempoSnapshot(), nullptr);
}

// ---- enabledMusicalPrograms ----

struct EnabledCase {
    // Also becomes the suffix of the generated test name, so it must be unique within the suite
    // and use only letters, digits and underscores.
    std::string name;
    int lead;
    std::vector<int> accompaniment;
    // Keyed by the program number written as a string, such as "24" or "-1".
    InstrumentMixMap mixes;
    // Compared as a vector, so order counts as well as content.
    std::vector<int> expected;
};

// GoogleTest finds this through argument-dependent lookup and prints the case name on failure
// instead of a raw byte dump. It has to stay in the same namespace as the struct.
void PrintTo(const EnabledCase& c, std::ostream* out) { *out << c.name; }

class TradSetEnabledProgramsTest : public ::testing::TestWithParam<EnabledCase> {};

// The lead comes first, then the accompaniment in its listed order, leaving out repeats, programs
// whose own mix has volume 0, and programs not accepted in that role. With lead 110 and
// accompaniment {24, 110, 0} the result is {110, 24, 0}.
TEST_P(TradSetEnabledProgramsTest, LeadFirstThenAllowedAudibleAccompanimentOnce) {
    const auto& c = GetParam();
    // Designated initializers must follow the declaration order of the fields; those left out keep
    // their defaults.
    const TradSet set(TradSet::Fields{.leadInstrumentProgram = c.lead,
                                      .accompanimentPrograms = c.accompaniment,
                                      .instrumentMix = c.mixes});
    EXPECT_EQ(set.enabledMusicalPrograms(), c.expected);
}

// The rows separate the reasons for dropping a program. Lead -2 contributes nothing and lead 40 is
// not accepted, while -1 is valid both as lead and as accompaniment. Programs 78, 73 and 109 are
// dropped from the accompaniment although 78 and 73 are accepted as leads elsewhere. Volume 0
// silences a lead just as it does an accompaniment.
INSTANTIATE_TEST_SUITE_P(
    Sets, TradSetEnabledProgramsTest,
    ::testing::Values(
        EnabledCase{"default_whistle_and_guitar", 78, {24}, {}, {78, 24}},
        EnabledCase{"no_lead_and_silent_guitar_is_empty",
                    -2,
                    {24},
                    {{QStringLiteral("24"), InstrumentMix({.volume = 0})}},
                    {}},
        EnabledCase{"lead_listed_again_appears_once", 110, {24, 110, 0}, {}, {110, 24, 0}},
        EnabledCase{"accompaniment_repeated_appears_once", -2, {0, 0, -1}, {}, {0, -1}},
        EnabledCase{"melody_programs_are_not_accompaniment", 0, {78, 73, 109, 24}, {}, {0, 24}},
        EnabledCase{"unknown_lead_is_skipped", 40, {21}, {}, {21}},
        EnabledCase{"bodhran_may_lead", -1, {0}, {}, {-1, 0}},
        EnabledCase{"silent_lead_is_skipped",
                    73,
                    {21},
                    {{QStringLiteral("73"), InstrumentMix({.volume = 0})}},
                    {21}}),
    [](const auto& info) { return info.param.name; });

// ---- stableEntryId and entry-id retention ----

TEST(TradSetStableEntryId, RepeatedTunesCountTheirEarlierUses) {
    const Tune a = tuneAt("user-abc/a.abc");
    const Tune b = tuneAt("user-abc/b.abc");
    // An entry without its own id gets the tune's path and reference number plus "#" and the
    // number of earlier entries with the same tune. The last entry has two uses of a before it,
    // hence #2, and uses of b in between do not count. An entry that brings an id, here "kept",
    // returns it unchanged.
    const TradSet set(TradSet::Fields{
        .entries = {SetEntry(a), SetEntry(b), SetEntry(a),
                    SetEntry(SetEntry::Fields{.tune = b, .entryId = QStringLiteral("kept")}),
                    SetEntry(a)}});
    // The parentheses around the expected vector keep the preprocessor from splitting the braced
    // list at its commas into extra macro arguments.
    EXPECT_EQ(stableIds(set),
              (std::vector<QString>{"user-abc/a.abc::x=1#0", "user-abc/b.abc::x=1#0",
                                    "user-abc/a.abc::x=1#1", "kept", "user-abc/a.abc::x=1#2"}));
}

TEST(TradSetStableEntryId, IndexOutsideTheEntriesIsARangeError) {
    const TradSet set(TradSet::Fields{.entries = {SetEntry(tuneAt("user-abc/a.abc"))}});
    // With one entry the only valid index is 0, so this probes the first index past the end and
    // the next line the first one before the start. An empty set rejects even 0.
    EXPECT_THROW(set.stableEntryId(1), RangeError);
    EXPECT_THROW(set.stableEntryId(-1), RangeError);
    EXPECT_THROW(TradSet().stableEntryId(0), RangeError);
}

TEST(TradSetEntryIds, IdsTravelWithTheSameEntriesWhenReversed) {
    const Tune a = tuneAt("user-abc/a.abc");
    // All three entries hold the same tune, so nothing but their identity as separate SetEntry
    // objects tells them apart. A copy of a SetEntry still counts as the same entry, which is how
    // copyWith recognizes them in the new list.
    const SetEntry first(a), second(a), third(a);
    const TradSet set(TradSet::Fields{.entries = {first, second, third}});

    const TradSet reversed = set.copyWith({.entries = std::vector<SetEntry>{third, second, first}});
    EXPECT_EQ(stableIds(reversed),
              (std::vector<QString>{"user-abc/a.abc::x=1#2", "user-abc/a.abc::x=1#1",
                                    "user-abc/a.abc::x=1#0"}));
    // The id is now written into the entry itself. Computed from position alone, the first entry
    // would be #0, so copyWith has to store the old id before the order changes.
    EXPECT_EQ(reversed.entries()[0].entryId(), QStringLiteral("user-abc/a.abc::x=1#2"));
}

TEST(TradSetEntryIds, RemovingAnEarlierEntryKeepsTheLaterOnesId) {
    const Tune a = tuneAt("user-abc/a.abc");
    const SetEntry first(a), second(a);
    const TradSet set(TradSet::Fields{.entries = {first, second}});

    // Numbered afresh, the remaining entry would become #0 and take over the identity of the one
    // removed. It keeps #1 because copyWith carries over the id it had in the source set.
    const TradSet shortened = set.copyWith({.entries = std::vector<SetEntry>{second}});
    EXPECT_EQ(stableIds(shortened), std::vector<QString>{"user-abc/a.abc::x=1#1"});
}

TEST(TradSetEntryIds, NewAndAlreadyIdentifiedEntriesAreNotRenamed) {
    const Tune a = tuneAt("user-abc/a.abc");
    const SetEntry original(a);
    const SetEntry identified(SetEntry::Fields{.tune = a, .entryId = QStringLiteral("mine")});
    const TradSet set(TradSet::Fields{.entries = {original, identified}});

    // An equal entry made apart is a new entry: it keeps no id and is numbered by position.
    const TradSet changed =
        set.copyWith({.entries = std::vector<SetEntry>{identified, SetEntry(a), original}});
    EXPECT_EQ(changed.entries()[0].entryId(), QStringLiteral("mine"));
    // No id is stored on the new entry; stableEntryId works one out on request.
    EXPECT_EQ(changed.entries()[1].entryId(), std::nullopt);
    // The identified entry still counts as an earlier use of the tune, so the new one at index 1
    // becomes #1. The original sits at index 2 but keeps the #0 it had in the source set.
    EXPECT_EQ(stableIds(changed),
              (std::vector<QString>{"mine", "user-abc/a.abc::x=1#1", "user-abc/a.abc::x=1#0"}));
}

// An id is never handed out twice: where the positional rule or a retained id would repeat an
// id another entry holds, the later claimant takes the next free suffix.

TEST(TradSetEntryIdCollisions, ReAddingATuneAfterRemovingItsFirstUseGetsAFreeSuffix) {
    const Tune a = tuneAt("user-abc/a.abc");
    // As read from storage: both entries carry their ids.
    const SetEntry first(
        SetEntry::Fields{.tune = a, .entryId = QStringLiteral("user-abc/a.abc::x=1#0")});
    const SetEntry second(
        SetEntry::Fields{.tune = a, .entryId = QStringLiteral("user-abc/a.abc::x=1#1")});
    const TradSet stored(TradSet::Fields{.entries = {first, second}});

    const TradSet shortened = stored.copyWith({.entries = std::vector<SetEntry>{second}});
    // The new entry has one earlier use of the tune before it, so the positional rule proposes #1.
    // The stored entry already holds that, and the search moves up to #2. The #0 freed by the
    // removal is not reused.
    const TradSet readded =
        shortened.copyWith({.entries = std::vector<SetEntry>{second, SetEntry(a)}});
    EXPECT_EQ(stableIds(readded),
              (std::vector<QString>{"user-abc/a.abc::x=1#1", "user-abc/a.abc::x=1#2"}));
    // The JSON must carry the resolved id and not the clashing #1, so that it agrees with what
    // stableEntryId reports for the same entry.
    EXPECT_EQ(readded.toJson()["entries"][1]["entry_id"], "user-abc/a.abc::x=1#2");
}

TEST(TradSetEntryIdCollisions, RetainedPositionalIdsBlockTheSameSuffix) {
    const Tune a = tuneAt("user-abc/a.abc");
    const SetEntry first(a), second(a);
    const TradSet set(TradSet::Fields{.entries = {first, second}});

    // Unlike the stored case above, neither entry starts with an id. This copy is what turns the
    // computed #1 of the second entry into a stored one.
    const TradSet shortened = set.copyWith({.entries = std::vector<SetEntry>{second}});
    // Taken from the shortened set because the entry there carries the retained #1, which then
    // blocks that suffix for the new entry.
    const SetEntry kept = shortened.entries()[0];
    const TradSet readded =
        shortened.copyWith({.entries = std::vector<SetEntry>{kept, SetEntry(a)}});
    EXPECT_EQ(stableIds(readded),
              (std::vector<QString>{"user-abc/a.abc::x=1#1", "user-abc/a.abc::x=1#2"}));
}

TEST(TradSetEntryIdCollisions, TheSameEntryListedTwiceKeepsItsIdOnce) {
    const Tune a = tuneAt("user-abc/a.abc");
    const SetEntry only(a);
    const TradSet set(TradSet::Fields{.entries = {only}});

    // Both list items are the same entry, so both could claim the #0 it had before. The first
    // occurrence gets it; the second is left without a stored id and is numbered by position as
    // #1.
    const TradSet doubled = set.copyWith({.entries = std::vector<SetEntry>{only, only}});
    EXPECT_EQ(doubled.entries()[0].entryId(), QStringLiteral("user-abc/a.abc::x=1#0"));
    EXPECT_EQ(doubled.entries()[1].entryId(), std::nullopt);
    EXPECT_EQ(stableIds(doubled),
              (std::vector<QString>{"user-abc/a.abc::x=1#0", "user-abc/a.abc::x=1#1"}));
}

TEST(TradSetEntryIdCollisions, AnIdAnEntryBringsWinsOverTheOneItWouldRetain) {
    const Tune a = tuneAt("user-abc/a.abc");
    const SetEntry original(a);
    const TradSet set(TradSet::Fields{.entries = {original}});
    const SetEntry brought(
        SetEntry::Fields{.tune = a, .entryId = QStringLiteral("user-abc/a.abc::x=1#0")});

    // The original would retain #0 from the source set, but the other entry states that id
    // explicitly. The explicit id wins even though its holder comes later in the list, so the
    // original loses its claim and moves on from #0 to the free #1.
    const TradSet changed = set.copyWith({.entries = std::vector<SetEntry>{original, brought}});
    EXPECT_EQ(changed.entries()[0].entryId(), std::nullopt);
    EXPECT_EQ(stableIds(changed),
              (std::vector<QString>{"user-abc/a.abc::x=1#1", "user-abc/a.abc::x=1#0"}));
}

TEST(TradSetEntryIdCollisions, ARepeatedStoredIdIsReplacedFromTheSecondHolderOn) {
    const Tune a = tuneAt("user-abc/a.abc");
    const Tune b = tuneAt("user-abc/b.abc");
    // The clash reaches the set through its constructor, with no copyWith in between. The first
    // holder keeps "x", and the second falls back to the positional numbering of its own tune.
    const SetEntry held(SetEntry::Fields{.tune = a, .entryId = QStringLiteral("x")});
    const SetEntry repeated(SetEntry::Fields{.tune = b, .entryId = QStringLiteral("x")});
    const TradSet set(TradSet::Fields{.entries = {held, repeated, SetEntry(b)}});
    // b's own positional ids stay: #1 for the third entry, so the repeat takes #0.
    EXPECT_EQ(stableIds(set),
              (std::vector<QString>{"x", "user-abc/b.abc::x=1#0", "user-abc/b.abc::x=1#1"}));
}

// ---- ornaments, roles, legato, percussion ----

struct OrnamentCase {
    std::string name;
    const char* level;
    InstrumentMixMap mixes;
    int program;
    OrnamentIntensity expected;
};

void PrintTo(const OrnamentCase& c, std::ostream* out) { *out << c.name; }

class TradSetOrnamentTest : public ::testing::TestWithParam<OrnamentCase> {};

// The intensity in the set's own mix is taken first, and only without one does the level decide:
// "abc" gives sourceOnly, "full" gives rich, "session" gives session, and an unknown word gives
// light. Afterwards programs 78 and 21 are raised from sourceOnly to light.
TEST_P(TradSetOrnamentTest, OwnMixElseLevelWithWhistleAndAccordionAtLeastLight) {
    const auto& c = GetParam();
    const TradSet set(
        TradSet::Fields{.ornamentLevel = QString::fromLatin1(c.level), .instrumentMix = c.mixes});
    EXPECT_EQ(set.ornamentFor(c.program), c.expected);
}

// The last row shows the order of the steps. The whistle's own mix says sourceOnly and the level
// is "full", yet the result is light: the minimum is applied to the mix value, without going back
// to the level, which would have given rich.
INSTANTIATE_TEST_SUITE_P(
    Levels, TradSetOrnamentTest,
    ::testing::Values(
        OrnamentCase{"whistle_at_abc_is_light", "abc", {}, 78, OrnamentIntensity::light},
        OrnamentCase{"accordion_at_abc_is_light", "abc", {}, 21, OrnamentIntensity::light},
        OrnamentCase{"fiddle_at_abc_is_source_only", "abc", {}, 110, OrnamentIntensity::sourceOnly},
        OrnamentCase{"flute_at_full_is_rich", "full", {}, 73, OrnamentIntensity::rich},
        OrnamentCase{"guitar_at_session", "session", {}, 24, OrnamentIntensity::session},
        OrnamentCase{"unknown_level_is_light", "lots", {}, 0, OrnamentIntensity::light},
        OrnamentCase{
            "built_in_default_is_not_consulted", "session", {}, 110, OrnamentIntensity::session},
        OrnamentCase{"own_mix_wins_over_level",
                     "abc",
                     {{QStringLiteral("110"),
                       InstrumentMix({.ornamentIntensity = OrnamentIntensity::rich})}},
                     110,
                     OrnamentIntensity::rich},
        OrnamentCase{"own_mix_source_only_whistle_is_light",
                     "full",
                     {{QStringLiteral("78"),
                       InstrumentMix({.ornamentIntensity = OrnamentIntensity::sourceOnly})}},
                     78,
                     OrnamentIntensity::light}),
    [](const auto& info) { return info.param.name; });

TEST(TradSetMelodyRole, GuideModeLeadsEveryMelodyInstrumentButThePiano) {
    const TradSet guide(TradSet::Fields{.melodySupportMode = QStringLiteral("guide")});
    // The piano stays in support even in guide mode; only a role in its own mix, as in the last
    // check of this test, makes it lead.
    EXPECT_EQ(guide.melodyRoleFor(0), MelodyRole::support);
    // The fiddle's built-in mix says support, but only the set's own mix counts.
    EXPECT_EQ(guide.melodyRoleFor(110), MelodyRole::guide);
    EXPECT_EQ(TradSet().melodyRoleFor(110), MelodyRole::support);

    // The support mode here is the default "support", so the guide role can come only from the
    // piano's own mix.
    const TradSet ownPianoRole(
        TradSet::Fields{.instrumentMix = {{QStringLiteral("0"),
                                           InstrumentMix({.melodyRole = MelodyRole::guide})}}});
    EXPECT_EQ(ownPianoRole.melodyRoleFor(0), MelodyRole::guide);
}

TEST(TradSetFiddleLegato, OnlyTheFiddleSlurs) {
    const TradSet set(TradSet::Fields{
        .instrumentMix = {{QStringLiteral("21"),
                           InstrumentMix({.fiddleLegatoStyle = FiddleLegatoStyle::expressive})},
                          {QStringLiteral("110"),
                           InstrumentMix({.fiddleLegatoStyle = FiddleLegatoStyle::light})}}});
    // The mix for 21 asks for expressive and is ignored, because the program is checked before the
    // mix. For 110 the own mix decides, and without one the style is session.
    EXPECT_EQ(set.fiddleLegatoFor(21), FiddleLegatoStyle::off);
    EXPECT_EQ(set.fiddleLegatoFor(110), FiddleLegatoStyle::light);
    EXPECT_EQ(TradSet().fiddleLegatoFor(110), FiddleLegatoStyle::session);
}

TEST(TradSetPercussionVariation, BodhranMixElseOrnamentLevel) {
    EXPECT_EQ(
        TradSet(TradSet::Fields{.ornamentLevel = QStringLiteral("abc")}).percussionVariation(),
        PercussionVariation::stable);
    EXPECT_EQ(
        TradSet(TradSet::Fields{.ornamentLevel = QStringLiteral("full")}).percussionVariation(),
        PercussionVariation::rich);
    // The default level is "light", which maps to session here, while "abc" maps to stable and
    // "full" to rich.
    EXPECT_EQ(TradSet().percussionVariation(), PercussionVariation::session);
    const TradSet own(TradSet::Fields{
        .ornamentLevel = QStringLiteral("abc"),
        .instrumentMix = {{QStringLiteral("-1"),
                           InstrumentMix({.percussionVariation = PercussionVariation::rich})}}});
    // The level "abc" alone would give stable, so rich proves that the mix stored under "-1" is
    // consulted first.
    EXPECT_EQ(own.percussionVariation(), PercussionVariation::rich);
}

// ---- richness and harmony request ----

TEST(TradSetRichness, SessionFollowsTheOrnamentLevelAndOtherValuesStand) {
    // Sets only the two inputs that matter, so each check below reads as one row of a richness and
    // level table.
    const auto effective = [](AccompanimentRichness richness, const char* level) {
        return TradSet(TradSet::Fields{.ornamentLevel = QString::fromLatin1(level),
                                       .accompanimentRichness = richness})
            .effectiveAccompanimentRichness();
    };
    // Session doubles as "follow the ornament level": "full" raises it to rich, "abc" lowers it to
    // conservative and "light" leaves it alone. Conservative and rich are explicit choices that
    // the level does not touch.
    EXPECT_EQ(effective(AccompanimentRichness::session, "full"), AccompanimentRichness::rich);
    EXPECT_EQ(effective(AccompanimentRichness::session, "abc"),
              AccompanimentRichness::conservative);
    EXPECT_EQ(effective(AccompanimentRichness::session, "light"), AccompanimentRichness::session);
    EXPECT_EQ(effective(AccompanimentRichness::conservative, "full"),
              AccompanimentRichness::conservative);
    EXPECT_EQ(effective(AccompanimentRichness::rich, "abc"), AccompanimentRichness::rich);
}

TEST(TradSetRichness, GuitarOverridesSelectedByTheChordMode) {
    const TradSet set(TradSet::Fields{
        .ornamentLevel = QStringLiteral("full"),
        .instrumentMix = {
            {QStringLiteral("24"),
             InstrumentMix({.guitarChordBRichness = AccompanimentRichness::conservative})}}});
    EXPECT_EQ(set.effectiveGuitarBRichness(), AccompanimentRichness::conservative);
    // No C override is set, so the value falls back to the set-wide richness, where session
    // combined with level "full" yields rich.
    EXPECT_EQ(set.effectiveGuitarCRichness(), AccompanimentRichness::rich);
    // In the default mode currentA the B value applies; switching the copy to wholeTuneC selects
    // the C value instead. The two differ on purpose, so a mix-up would show.
    EXPECT_EQ(set.effectiveChordModeRichness(), AccompanimentRichness::conservative);
    EXPECT_EQ(
        set.copyWith({.guitarChordMode = GuitarChordMode::wholeTuneC}).effectiveChordModeRichness(),
        AccompanimentRichness::rich);
}

struct HarmonyRequestCase {
    std::string name;
    // Holds a complete set, since the request depends on chord mode, timing flag, ornament level
    // and guitar mix together.
    TradSet set;
    HarmonyRequest expected;
};

void PrintTo(const HarmonyRequestCase& c, std::ostream* out) { *out << c.name; }

class TradSetHarmonyRequestTest : public ::testing::TestWithParam<HarmonyRequestCase> {};

TEST_P(TradSetHarmonyRequestTest, ChordModeChoosesTheRoute) {
    // The legacy profile is passed in each case. In whole-tune mode the request still uses a
    // profile derived from the C richness, and legacy appears only as its third argument.
    EXPECT_EQ(GetParam().set.harmonyRequest(HarmonyProfile::legacy), GetParam().expected);
}

// Session richness maps to the normal profile, and melodyBasedChordTiming changes the policy but
// not the profile. In the "abc" row the level first lowers the richness from session to
// conservative, which then selects the conservative profile.
INSTANTIATE_TEST_SUITE_P(
    Modes, TradSetHarmonyRequestTest,
    ::testing::Values(
        HarmonyRequestCase{"chord_by_chord_is_legacy_route", TradSet(),
                           HarmonyRequest(HarmonyProfile::legacy, HarmonyPolicy::legacy151)},
        HarmonyRequestCase{"whole_tune_session_is_normal_phrase_route",
                           TradSet(TradSet::Fields{.guitarChordMode = GuitarChordMode::wholeTuneC}),
                           HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::phraseRouteV1,
                                          HarmonyProfile::legacy)},
        HarmonyRequestCase{"whole_tune_melody_timed",
                           TradSet(TradSet::Fields{.guitarChordMode = GuitarChordMode::wholeTuneC,
                                                   .melodyBasedChordTiming = true}),
                           HarmonyRequest(HarmonyProfile::normal, HarmonyPolicy::melodyTimed,
                                          HarmonyProfile::legacy)},
        HarmonyRequestCase{"whole_tune_conservative_from_abc_level",
                           TradSet(TradSet::Fields{.ornamentLevel = QStringLiteral("abc"),
                                                   .guitarChordMode = GuitarChordMode::wholeTuneC}),
                           HarmonyRequest(HarmonyProfile::conservative,
                                          HarmonyPolicy::phraseRouteV1, HarmonyProfile::legacy)},
        HarmonyRequestCase{
            "whole_tune_rich_from_c_override",
            TradSet(TradSet::Fields{
                .guitarChordMode = GuitarChordMode::wholeTuneC,
                .instrumentMix = {{QStringLiteral("24"),
                                   InstrumentMix(
                                       {.guitarChordCRichness = AccompanimentRichness::rich})}}}),
            HarmonyRequest(HarmonyProfile::rich, HarmonyPolicy::phraseRouteV1,
                           HarmonyProfile::legacy)}),
    [](const auto& info) { return info.param.name; });

// ---- with… copies ----

TEST(TradSetGuitarCopies, WithoutGuitarBOptionsAddsNoMixToASetWithoutOne) {
    const TradSet set(TradSet::Fields{.guitarChordMode = GuitarChordMode::wholeTuneC});
    const TradSet copy = set.withoutGuitarBOptions();
    EXPECT_EQ(copy.guitarChordMode(), GuitarChordMode::currentA);
    // The set's own mix takes precedence over built-in values in lookups such as ornamentFor, so
    // creating an empty guitar mix just to clear it could change other results.
    EXPECT_TRUE(copy.instrumentMix().empty());
}

TEST(TradSetGuitarCopies, WithoutGuitarBOptionsClearsBothOverridesInPlace) {
    const TradSet set(TradSet::Fields{
        .instrumentMix = {{QStringLiteral("24"),
                           InstrumentMix({.volume = 30,
                                          .guitarChordBRichness = AccompanimentRichness::rich,
                                          .guitarChordCRichness = AccompanimentRichness::rich})},
                          {QStringLiteral("0"), InstrumentMix()}}});
    const TradSet copy = set.withoutGuitarBOptions();
    // The guitar mix is replaced where it stands, so the order of the map survives. Removing and
    // appending it would put "0" first.
    EXPECT_EQ(copy.instrumentMix().entries().front().first, u"24");
    // Comparing the whole mix shows that both overrides are gone and that the volume of 30 is
    // untouched.
    EXPECT_EQ(copy.mixFor(24), InstrumentMix({.volume = 30}));
    EXPECT_EQ(set.mixFor(24).guitarChordBRichness(), AccompanimentRichness::rich)
        << "the original keeps its overrides";
}

TEST(TradSetGuitarCopies, WithGuitarCRichnessBuildsOnTheGuitarMix) {
    const TradSet added = TradSet().withGuitarCRichness(AccompanimentRichness::rich);
    // Looks in the set's own map, because mixFor also answers with a built-in mix and would not
    // prove that an entry was added. The volume of 64 below comes from that built-in guitar mix,
    // which served as the base.
    ASSERT_NE(added.instrumentMix().find(24), nullptr);
    EXPECT_EQ(added.mixFor(24).volume(), 64);
    EXPECT_EQ(added.mixFor(24).guitarChordCRichness(), AccompanimentRichness::rich);

    const TradSet own(
        TradSet::Fields{.instrumentMix = {{QStringLiteral("24"), InstrumentMix({.volume = 12})}}});
    const TradSet changed = own.withChordModeRichness(AccompanimentRichness::conservative);
    // Here the base is the set's own mix, so the volume stays 12 and does not jump to the built-in
    // 64. The size check confirms that the entry was replaced and not added a second time.
    EXPECT_EQ(
        changed.mixFor(24),
        InstrumentMix({.volume = 12, .guitarChordCRichness = AccompanimentRichness::conservative}));
    EXPECT_EQ(changed.instrumentMix().size(), 1u);
}

TEST(TradSetGlobalAccompaniment, TakesTheAccompanimentAndKeepsEntriesAndTempo) {
    // The values are chosen to tell the sources apart: name, tempo, entries and soundfont must
    // survive the merge, while the guitar style, support mode and profile must not.
    const TradSet mine(
        TradSet::Fields{.storedName = QStringLiteral("Mine"),
                        .storedSessionPulseBpm = 100.0,
                        .tempoPolicyVersion = QStringLiteral("primary_pulse_v4_80_160"),
                        .entries = {SetEntry(tuneAt("user-abc/a.abc"))},
                        .guitarStyle = QStringLiteral("other"),
                        .soundfontName = QStringLiteral("Mine.sf2"),
                        .melodySupportMode = QStringLiteral("support"),
                        .profileId = QStringLiteral("old-profile")});
    const TradSet other(
        TradSet::Fields{.leadInstrumentProgram = 110,
                        .accompanimentPrograms = {0, -1},
                        .soundfontName = QStringLiteral("Other.sf2"),
                        .ornamentLevel = QStringLiteral("full"),
                        .accompanimentRichness = AccompanimentRichness::rich,
                        .pianoDynamics = PianoDynamics::soft,
                        .hornpipeSwing = HornpipeSwing::straight,
                        .instrumentMix = {{QStringLiteral("0"), InstrumentMix({.volume = 5})}}});

    const TradSet merged = mine.withGlobalAccompaniment(other);
    EXPECT_EQ(merged.leadInstrumentProgram(), 110);
    EXPECT_EQ(merged.accompanimentPrograms(), (std::vector<int>{0, -1}));
    EXPECT_EQ(merged.ornamentLevel(), u"full");
    EXPECT_EQ(merged.accompanimentRichness(), AccompanimentRichness::rich);
    EXPECT_EQ(merged.pianoDynamics(), PianoDynamics::soft);
    EXPECT_EQ(merged.hornpipeSwing(), HornpipeSwing::straight);
    EXPECT_EQ(merged.instrumentMix(), other.instrumentMix());
    EXPECT_EQ(merged.profileId(), std::nullopt) << "cleared because the other set has none";
    EXPECT_EQ(merged.guitarStyle(), u"strum");
    // Both input sets have "support", so the merge itself must set "guide"; it is copied from
    // neither.
    EXPECT_EQ(merged.melodySupportMode(), u"guide");
    EXPECT_EQ(merged.storedName(), u"Mine");
    // The other set names its own soundfont, yet the soundfont is not treated as part of the
    // accompaniment.
    EXPECT_EQ(merged.soundfontName(), u"Mine.sf2");
    EXPECT_EQ(merged.entries().size(), 1u);
    EXPECT_EQ(merged.storedSessionPulseBpm(), 100.0);
}

// ---- copyWith ----

TEST(TradSetCopyWith, ClearProfileWinsOverAGivenProfile) {
    const TradSet set(TradSet::Fields{.profileId = QStringLiteral("p1")});
    // An absent profileId in a change means "keep", so it cannot also mean "remove". The separate
    // clearProfile flag does that and beats a profile given in the same call.
    EXPECT_EQ(set.copyWith({.profileId = QStringLiteral("p2"), .clearProfile = true}).profileId(),
              std::nullopt);
    EXPECT_EQ(set.copyWith({.profileId = QStringLiteral("p2")}).profileId(), QStringLiteral("p2"));
    EXPECT_EQ(set.copyWith({}).profileId(), QStringLiteral("p1"));
}

TEST(TradSetCopyWith, ReplacesGivenSettingsAsTheyAreAndKeepsTheRest) {
    const TradSet set(TradSet::Fields{.auditionProgram = 24});
    // The change calls the field name, while Fields and the getter call it storedName.
    const TradSet copy = set.copyWith({.name = QStringLiteral("Session set"),
                                       .accompanimentPrograms = std::vector<int>{99, 24},
                                       .fiddleMonoBows = true,
                                       .ensembleHumanFeel = performance::EnsembleHumanFeel::loose,
                                       .dynamicRange = performance::DynamicRange::high});
    EXPECT_EQ(copy.storedName(), u"Session set");
    // Program 99 is stored as given; sorting out which programs may sound is left to
    // enabledMusicalPrograms.
    EXPECT_EQ(copy.accompanimentPrograms(), (std::vector<int>{99, 24})) << "no filtering";
    EXPECT_TRUE(copy.fiddleMonoBows());
    EXPECT_EQ(copy.ensembleHumanFeel(), performance::EnsembleHumanFeel::loose);
    EXPECT_EQ(copy.dynamicRange(), performance::DynamicRange::high);
    EXPECT_EQ(copy.auditionProgram(), 24);
    EXPECT_EQ(copy.leadInstrumentProgram(), 78);
    EXPECT_EQ(set.storedName(), u"未命名组曲") << "the original is unchanged";
}

TEST(TradSetCopyWith, LegacySnapshotIsKeptByEveryCopy) {
    const auto snapshot =
        std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{{"bpm", 140}});
    const TradSet set(TradSet::Fields{.legacyTempoSnapshot = snapshot});
    // Even a copy that moves to another tempo policy and pulse keeps the snapshot of the old tempo
    // data.
    const TradSet copy = set.copyWith(
        {.tempoPolicyVersion = QStringLiteral("primary_pulse_v4_80_160"), .masterPulseBpm = 100.0});
    // Compares the pointers, not the JSON, so the copy has to share the same immutable object and
    // not hold a duplicate.
    EXPECT_EQ(copy.legacyTempoSnapshot(), snapshot);
}

}  // namespace
}  // namespace reelvane::set_builder
