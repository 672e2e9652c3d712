/*
 * Pins the JSON form of a TradSet: the exact text it writes, what it reads from older tempo
 * models, and which faults reject the whole set, drop one entry or fall back to a default. Most
 * tests go through read(), which parses a literal and looks tunes up in kResolver, while a
 * transposed tune travels inside its entry. Tempo models 1 to 3 fill a quarter-note rate, model 4
 * a session pulse and model 5 a tempo scale. primarySet() is the shared starting value for
 * writing, round trips and settings.
 */
#include "features/set_builder/domain/trad_set.h"

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reelvane::set_builder {
namespace {

using Json = nlohmann::ordered_json;
using library::Tune;

// The golden text below spells this path out in full, so a change here has to be repeated there.
constexpr const char* kTransposedPath =
    "set-transposed/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.abc";

// The fixed reference number makes the identity of these tunes end in "::x=1", the form that the
// resolver builds and that the expected entry ids contain.
Tune catalogueTune(const char* path, const char* title, const char* rhythm, const char* meter) {
    Tune::Fields f;
    f.assetPath = QString::fromUtf8(path);
    f.title = QString::fromUtf8(title);
    f.rhythm = QString::fromUtf8(rhythm);
    f.meter = QString::fromUtf8(meter);
    f.referenceNumber = QStringLiteral("1");
    return Tune(f);
}

Tune transposedTune() {
    // The default nlohmann::json sorts its keys, so the order in which they are listed here is
    // lost. The key order expected in the golden text therefore comes from the writer and not from
    // this input.
    nlohmann::json object{{"path", kTransposedPath},
                          {"abc", "X:1\nT:The Silver Spear\nM:4/4\nK:A\nab|"},
                          {"title", "The Silver Spear"},
                          {"rhythm", "Reel"},
                          {"meter", "4/4"},
                          {"key", "A"},
                          {"abc_index", 0},
                          {"reference_number", "1"},
                          {"abc_hash", "sha256:00"},
                          {"source_version_id", "library-db/100/200.abc::x=1"},
                          {"semitones", 2}};
    return Tune::fromTransposedJson(object);
}

const Tune kSpear = catalogueTune("library-db/100/200.abc", "The Silver Spear", "Reel", "4/4");
const Tune kKesh = catalogueTune("library-db/300/400.abc", "The Kesh", "Jig", "6/8");

// Finds the loaded tunes by their identity, as the application's resolver does.
TradSet::TuneResolver resolverOf(std::vector<Tune> tunes) {
    // The lambda owns the tunes through its capture, so the resolver stays usable after this
    // function has returned.
    return [tunes = std::move(tunes)](const QString& path, int abcIndex,
                                      const QString& reference) -> std::optional<Tune> {
        // The reference number wins over the index. Path "a.abc" with reference "1" gives
        // "a.abc::x=1", while an empty reference with index 2 gives "a.abc::index=2".
        const QString id =
            path + QStringLiteral("::") +
            (reference.isEmpty() ? QStringLiteral("index=") + QString::number(abcIndex)
                                 : QStringLiteral("x=") + reference);
        for (const Tune& tune : tunes) {
            if (tune.id() == id) return tune;
        }
        // An empty result tells the reader that the tune is not loaded. The entry is then kept
        // with a placeholder tune.
        return std::nullopt;
    };
}

// This must stay below the two tunes. Objects in one source file are initialised in order of
// definition, so placed above them it would copy tunes that are not constructed yet.
const TradSet::TuneResolver kResolver = resolverOf({kSpear, kKesh});

TradSet read(const std::string& text, std::vector<QString>* warnings = nullptr) {
    TradSet::WarningSink sink;
    // The sink writes through the caller's pointer, so the vector has to outlive the call. Without
    // a vector the sink stays empty, and the reader has to accept that.
    if (warnings) sink = [warnings](const QString& w) { warnings->push_back(w); };
    return TradSet::fromJson(json::parse(text), kResolver, sink);
}

// The object is taken by value, so erasing the key leaves the caller's object whole for later
// comparisons.
Json withoutKey(Json object, const char* key) {
    object.erase(key);
    return object;
}

// An ordered_json iterates in insertion order, so comparing these lists checks the order of the
// written keys as well as their presence.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// A primary-pulse set that plays one tune twice, then a transposed copy with its own tempo.
TradSet primarySet() {
    // Some of these values do not survive writing. Programs {24, 0, 24, 78} come out as [24, 0],
    // since the repeat and the unsupported 78 are dropped, and the mix for "7" is left out.
    return TradSet(TradSet::Fields{
        .storedName = QStringLiteral("Morning Session"),
        .legacyQuarterBpm = std::nullopt,
        .storedSessionPulseBpm = 120.0,
        .tempoPolicyVersion = QStringLiteral("primary_pulse_v4_80_160"),
        .entries = {SetEntry(kSpear),
                    SetEntry(SetEntry::Fields{
                        .tune = kSpear, .repeats = 3, .numberedBasis = QStringLiteral("D")}),
                    SetEntry(SetEntry::Fields{.tune = transposedTune(),
                                              .pulseBpmOverride = 100.0,
                                              .tempoMultiplier = 1.25})},
        .leadInstrumentProgram = 110,
        .accompanimentPrograms = {24, 0, 24, 78},
        .instrumentMix = {{QStringLiteral("110"),
                           InstrumentMix({.volume = 70,
                                          .pan = QStringLiteral("left45"),
                                          .fiddleLegatoStyle = FiddleLegatoStyle::expressive,
                                          .melodyRole = MelodyRole::guide})},
                          {QStringLiteral("7"), InstrumentMix({.volume = 1})},
                          {QStringLiteral("-1"),
                           InstrumentMix({.volume = 90,
                                          .bodhranSound = BodhranSound::hotrod,
                                          .dynamics = InstrumentDynamics::soft})}},
        .profileId = QStringLiteral("p1")});
}

// ---- Writing ----

TEST(TradSetJsonWrite, GoldenTextOfAPrimaryPulseSet) {
    // The whole text is compared, so key order, indentation and number form (120.0, not 120) are
    // part of the contract. No entry here was given an id, so the writer derives them by counting
    // uses of a tune: the first two entries share one and get #0 and #1, while the transposed copy
    // has its own path and starts again at #0. The default tempo multiplier and an unset pulse
    // override are not written.
    EXPECT_EQ(json::dump(primarySet().toJson()), R"({
  "version": 17,
  "name": "Morning Session",
  "tempo_model_version": 4,
  "tempo_policy_version": "primary_pulse_v4_80_160",
  "tempo_unit": "primary_pulse",
  "master_pulse_bpm": 120.0,
  "tempo_mode": "fixed_pulse",
  "lead_instrument_program": 110,
  "accompaniment_programs": [
    24,
    0
  ],
  "guitar_style": "strum",
  "soundfont_name": "GeneralUser.sf2",
  "performance_style": "natural",
  "ornament_level": "light",
  "accompaniment_richness": "session",
  "piano_dynamics": "normal",
  "melody_support_mode": "support",
  "ensemble_density": "session",
  "hornpipe_swing": "twoThirds",
  "fiddle_technique_style": "naturalBow",
  "profile_id": "p1",
  "instrument_mix": {
    "110": {
      "volume": 70,
      "pan": "left45",
      "fiddle_legato_style": "expressive",
      "melody_role": "guide"
    },
    "-1": {
      "volume": 90,
      "pan": "auto",
      "bodhran_sound": "hotrod",
      "dynamics": "soft"
    }
  },
  "entries": [
    {
      "path": "library-db/100/200.abc",
      "abc_index": 0,
      "reference_number": "1",
      "repeats": 2,
      "numbered_basis": "G",
      "entry_id": "library-db/100/200.abc::x=1#0"
    },
    {
      "path": "library-db/100/200.abc",
      "abc_index": 0,
      "reference_number": "1",
      "repeats": 3,
      "numbered_basis": "D",
      "entry_id": "library-db/100/200.abc::x=1#1"
    },
    {
      "path": "set-transposed/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.abc",
      "abc_index": 0,
      "reference_number": "1",
      "repeats": 2,
      "numbered_basis": "G",
      "entry_id": "set-transposed/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.abc::x=1#0",
      "transposed_tune": {
        "path": "set-transposed/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.abc",
        "abc": "X:1\nT:The Silver Spear\nM:4/4\nK:A\nab|",
        "title": "The Silver Spear",
        "rhythm": "Reel",
        "meter": "4/4",
        "key": "A",
        "abc_index": 0,
        "reference_number": "1",
        "abc_hash": "sha256:00",
        "source_version_id": "library-db/100/200.abc::x=1",
        "semitones": 2
      },
      "pulse_bpm_override": 100.0,
      "tempo_multiplier": 1.25
    }
  ]
})");
}

TEST(TradSetJsonWrite, TempoKeysFollowThePolicy) {
    // A default set is written as tempo model 3, so a set of another model clears the quarter-note
    // rate explicitly.
    const TradSet jig(TradSet::Fields{
        .legacyQuarterBpm = std::nullopt,
        .storedTempoScale = 1.1,
        .tempoPolicyVersion = QStringLiteral("jig_reference_bpm_v5"),
        .danceProfileVersion = QStringLiteral("reelvane_dance_bpm_v78_independent_20261023"),
        .entries = {SetEntry(kKesh)}});
    // The object is const, so operator[] cannot insert and needs the key to exist. Keys that may
    // be absent are tested with contains instead.
    const Json jigJson = jig.toJson();
    EXPECT_EQ(jigJson["tempo_model_version"], 5);
    // The older id of the jig-reference policy is written in its current form.
    EXPECT_EQ(jigJson["tempo_policy_version"], "jig_reference_bpm_v5_80_140");
    EXPECT_EQ(jigJson["tempo_unit"], "jig_reference_scale");
    EXPECT_EQ(jigJson["tempo_scale"], 1.1);
    // The tests give no rate for this model, just a scale. The written rate is derived from the
    // set and must agree with what the set itself reports.
    EXPECT_EQ(jigJson["first_bpm"], jig.sessionPulseBpm());
    // Index 5 is the place right after "tempo_unit", where a primary-pulse set writes
    // "master_pulse_bpm".
    EXPECT_EQ(keysOf(jigJson)[5], "tempo_scale");
    EXPECT_FALSE(jigJson.contains("master_pulse_bpm"));
    EXPECT_FALSE(jigJson.contains("legacy_quarter_bpm"));

    const TradSet legacy(TradSet::Fields{.legacyQuarterBpm = 150.0, .entries = {SetEntry(kKesh)}});
    const Json legacyJson = legacy.toJson();
    EXPECT_EQ(legacyJson["tempo_model_version"], 3);
    EXPECT_EQ(legacyJson["tempo_unit"], "quarter_note");
    // The text is compared because nlohmann treats 150 and 150.0 as equal numbers, so a numeric
    // check would miss a change to an integer. The same rate is written under both keys.
    EXPECT_EQ(json::dumpCompact(legacyJson["legacy_base_quarter_bpm"]), "150.0");
    EXPECT_EQ(json::dumpCompact(legacyJson["legacy_quarter_bpm"]), "150.0");
    EXPECT_FALSE(legacyJson.contains("tempo_scale"));
    EXPECT_FALSE(legacyJson.contains("master_pulse_bpm"));
}

TEST(TradSetJsonWrite, ProgramsOutsideTheAllowedListsAreNotWritten) {
    const TradSet set(TradSet::Fields{.leadInstrumentProgram = 99,
                                      .accompanimentPrograms = {78, -1, 21, -1},
                                      .instrumentMix = {{QStringLiteral("x"), InstrumentMix()},
                                                        {QStringLiteral("21"), InstrumentMix()}}});
    const Json written = set.toJson();
    // A lead program outside the allowed list is written as -2, so the key is present even when
    // the value is not usable.
    EXPECT_EQ(written["lead_instrument_program"], -2);
    // From {78, -1, 21, -1} the writer drops 78 as not allowed and the second -1 as a repeat. The
    // remaining order is that of the input.
    EXPECT_EQ(json::dumpCompact(written["accompaniment_programs"]), "[-1,21]");
    EXPECT_EQ(keysOf(written["instrument_mix"]), std::vector<std::string>{"21"});
    EXPECT_TRUE(written["entries"].empty());
}

// ---- Round trips ----

TEST(TradSetJsonRoundTrip, ReadingTheWrittenSetKeepsEveryStoredField) {
    // The original has no stored entry ids, and some of its programs and mixes are not writable.
    // The comparison is therefore made against the written form and not field by field against the
    // original.
    const TradSet original = primarySet();
    const Json written = original.toJson();
    const TradSet back = TradSet::fromJson(written, kResolver);

    // A tempo model 4 object is kept as the set's legacy snapshot; everything else matches.
    ASSERT_NE(back.legacyTempoSnapshot(), nullptr);
    EXPECT_EQ(json::dump(*back.legacyTempoSnapshot()), json::dump(written));
    // The snapshot is the one difference between the two texts. It is taken out first, so that the
    // rest can be compared as a whole.
    EXPECT_EQ(json::dump(withoutKey(back.toJson(), "legacy_tempo_snapshot")), json::dump(written));
    ASSERT_EQ(back.entries().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.entries()[i].tune(), original.entries()[i].tune());
        // The writer stored the derived ids, so they come back as real entry ids. The original's
        // own entryId() would be empty, hence the comparison with its stable ids.
        EXPECT_EQ(back.entries()[i].entryId(), original.stableEntryId(static_cast<int>(i)));
    }
    EXPECT_EQ(back.storedSessionPulseBpm(), 120.0);
    EXPECT_EQ(back.accompanimentPrograms(), (std::vector<int>{24, 0}));
    EXPECT_EQ(back.profileId(), u"p1");

    // Stored sets are stable from then on.
    const Json rewritten = back.toJson();
    // The rewritten text now contains a snapshot. Reading it must keep that snapshot as it is. If
    // each read wrapped the object in another one, the text would grow with every save and this
    // check would fail.
    EXPECT_EQ(json::dump(TradSet::fromJson(rewritten, kResolver).toJson()), json::dump(rewritten));
}

TEST(TradSetJsonRoundTrip, JigReferenceSetsComeBackExactly) {
    const TradSet jig(TradSet::Fields{
        .legacyQuarterBpm = std::nullopt,
        .storedTempoScale = 1.1,
        .tempoPolicyVersion = QStringLiteral("jig_reference_bpm_v5_80_140"),
        .danceProfileVersion = QStringLiteral("reelvane_dance_bpm_v78_independent_20261023"),
        .entries = {SetEntry(kKesh), SetEntry(kSpear)},
        .hornpipeSwing = HornpipeSwing::threeQuarters});
    const TradSet back = TradSet::fromJson(jig.toJson(), kResolver);
    // Model 5 is the current form, so reading it takes no snapshot and the two texts can be
    // compared without removing a key.
    EXPECT_EQ(back.legacyTempoSnapshot(), nullptr);
    EXPECT_EQ(back.storedTempoScale(), 1.1);
    EXPECT_EQ(json::dump(back.toJson()), json::dump(jig.toJson()));
}

TEST(TradSetJsonRoundTrip, SessionSettingsAndRetiredValuesTakeTheirFixedValues) {
    // Each value set here differs from the one expected after reading, so a value that was simply
    // passed through would be caught. Add a new retired setting with a value other than its fixed
    // one, or the check proves nothing.
    const TradSet set =
        primarySet().copyWith({.tempoMode = QStringLiteral("free"),
                               .guitarStyle = QStringLiteral("jazz"),
                               .guitarChordMode = GuitarChordMode::wholeTuneC,
                               .melodyBasedChordTiming = true,
                               .phraseGuitarStrumming = true,
                               .correlatedHumanTiming = true,
                               .auditionProgram = 78,
                               .fiddleComparison = FiddleComparison::original,
                               .fiddleMonoBows = true,
                               .fiddleBowSourcesSwapped = true,
                               .fiddleBowExpression = true,
                               .pianoDynamics = PianoDynamics::strong,
                               .ensembleHumanFeel = performance::EnsembleHumanFeel::tight,
                               .dynamicRange = performance::DynamicRange::high});
    const TradSet back = TradSet::fromJson(set.toJson(), kResolver);
    EXPECT_EQ(back.tempoMode(), u"fixed_pulse");
    EXPECT_EQ(back.guitarStyle(), u"strum");
    EXPECT_EQ(back.guitarChordMode(), GuitarChordMode::currentA);
    EXPECT_FALSE(back.melodyBasedChordTiming());
    EXPECT_FALSE(back.phraseGuitarStrumming());
    EXPECT_FALSE(back.correlatedHumanTiming());
    EXPECT_EQ(back.auditionProgram(), std::nullopt);
    EXPECT_EQ(back.fiddleComparison(), FiddleComparison::rr2LongBlend);
    EXPECT_FALSE(back.fiddleMonoBows());
    EXPECT_FALSE(back.fiddleBowSourcesSwapped());
    EXPECT_FALSE(back.fiddleBowExpression());
    // The writer does have a "piano_dynamics" key, yet a stored "strong" also reads as normal, as
    // the sanitising test shows. The fixed value is thus applied when reading too, which covers
    // rows that already hold another value.
    EXPECT_EQ(back.pianoDynamics(), PianoDynamics::normal);
    EXPECT_EQ(back.ensembleHumanFeel(), performance::EnsembleHumanFeel::session);
    EXPECT_EQ(back.dynamicRange(), performance::DynamicRange::medium);
}

// ---- Reading older forms ----

TEST(TradSetJsonLegacyRead, EntriesAloneReadAsTheFirstTempoModel) {
    const TradSet set = read(R"({"entries": []})");
    // An object without a model number counts as model 1, so it gets the quarter-note policy and
    // the default rate of 150.
    EXPECT_EQ(set.tempoPolicyVersion(), u"legacy_quarter_v3");
    EXPECT_EQ(set.danceProfileVersion(), u"reelvane_dance_bpm_v5_reel_3_4_20261012");
    EXPECT_EQ(set.legacyQuarterBpm(), 150.0);
    EXPECT_EQ(set.storedSessionPulseBpm(), std::nullopt);
    EXPECT_EQ(set.storedTempoScale(), std::nullopt);
    EXPECT_EQ(set.leadInstrumentProgram(), 78);
    EXPECT_EQ(set.accompanimentPrograms(), std::vector<int>{24});
    EXPECT_EQ(set.storedName(), u"未命名组曲");
    EXPECT_TRUE(set.entries().empty());
    ASSERT_NE(set.legacyTempoSnapshot(), nullptr);
    // The snapshot holds what was read and not the defaults filled in around it, so the object
    // stays recognisable as the older form.
    EXPECT_EQ(json::dumpCompact(*set.legacyTempoSnapshot()), R"({"entries":[]})");
}

struct TempoReadCase {
    std::string name;
    std::string json;
    // In each case below exactly one of the three tempo values is set. Checking all three shows
    // that a model fills its own field and leaves the other two empty.
    std::optional<double> legacyQuarterBpm;
    std::optional<double> sessionPulseBpm;
    std::optional<double> tempoScale;
    const char* danceProfile;
};

void PrintTo(const TempoReadCase& c, std::ostream* out) { *out << c.name; }

class TradSetTempoReadTest : public ::testing::TestWithParam<TempoReadCase> {};

TEST_P(TradSetTempoReadTest, StoredTempoFields) {
    const auto& c = GetParam();
    const TradSet set = read(c.json);
    // The optional values are compared exactly, without tolerance. The clamped scale in the cases
    // below must therefore be the very double that 7.0 / 6.0 gives.
    EXPECT_EQ(set.legacyQuarterBpm(), c.legacyQuarterBpm);
    EXPECT_EQ(set.storedSessionPulseBpm(), c.sessionPulseBpm);
    EXPECT_EQ(set.storedTempoScale(), c.tempoScale);
    EXPECT_EQ(set.danceProfileVersion(), QString::fromUtf8(c.danceProfile));
}

constexpr const char* kLegacyProfile = "reelvane_dance_bpm_v5_reel_3_4_20261012";
constexpr const char* kCurrentProfile = "reelvane_dance_bpm_v78_independent_20261023";
// Path and reference number lead the resolver to kKesh, a jig in 6/8, whose pulse is a dotted
// quarter, or 1.5 quarter notes.
constexpr const char* kKeshEntry =
    R"({"path": "library-db/300/400.abc", "abc_index": 0, "reference_number": "1"})";

// The helper adds the comma before "entries" itself, so the members must be non-empty and must not
// end in a comma.
std::string withKeshFirst(const char* members) {
    return std::string("{") + members + R"(, "entries": [)" + kKeshEntry + "]}";
}

// A model 2 session pulse is turned into quarter notes with the first tune: 100 pulses of a 6/8
// jig times 1.5 give 150. A quarter rate, when present, is used before it, and a session pulse of
// the wrong kind is passed over in favour of "bpm". Model number 4.9 is cut to 4. Finite positive
// values out of range are clamped and not refused: 200 to 160, a scale of 1.5 to 7/6 under the
// legacy profile, and 1e308 to 4 under the current one.
INSTANTIATE_TEST_SUITE_P(
    Models, TradSetTempoReadTest,
    ::testing::Values(
        TempoReadCase{"model_2_session_pulse_times_the_first_tunes_pulse",
                      withKeshFirst(R"("tempo_model_version": 2, "session_pulse_bpm": 100)"), 150.0,
                      std::nullopt, std::nullopt, kLegacyProfile},
        TempoReadCase{"model_2_quarter_rate_wins_over_session_pulse",
                      R"({"tempo_model_version": 2, "base_quarter_bpm": 180,
                          "session_pulse_bpm": 100})",
                      180.0, std::nullopt, std::nullopt, kLegacyProfile},
        TempoReadCase{"model_2_session_pulse_of_another_kind_falls_to_bpm",
                      R"({"tempo_model_version": 2, "session_pulse_bpm": "100", "bpm": 132})",
                      132.0, std::nullopt, std::nullopt, kLegacyProfile},
        TempoReadCase{"model_3_legacy_key_first", R"({"tempo_model_version": 3,
                          "legacy_base_quarter_bpm": 144.5, "base_quarter_bpm": 100, "bpm": 90})",
                      144.5, std::nullopt, std::nullopt, kLegacyProfile},
        TempoReadCase{"model_1_null_counts_as_absent",
                      R"({"legacy_base_quarter_bpm": null, "bpm": 90})", 90.0, std::nullopt,
                      std::nullopt, kLegacyProfile},
        TempoReadCase{"model_4_without_rate_is_120", R"({"tempo_model_version": 4})", std::nullopt,
                      120.0, std::nullopt, kLegacyProfile},
        TempoReadCase{"model_4_clamps_to_160",
                      R"({"tempo_model_version": 4, "master_pulse_bpm": 200})", std::nullopt, 160.0,
                      std::nullopt, kLegacyProfile},
        TempoReadCase{"model_4_real_model_number_is_cut",
                      R"({"tempo_model_version": 4.9, "master_pulse_bpm": 96.5})", std::nullopt,
                      96.5, std::nullopt, kLegacyProfile},
        TempoReadCase{"model_5_without_profile_reads_the_legacy_profile",
                      R"({"tempo_model_version": 5, "tempo_scale": 1.1})", std::nullopt,
                      std::nullopt, 1.1, kLegacyProfile},
        TempoReadCase{"model_5_legacy_profile_clamps_the_scale",
                      R"({"tempo_model_version": 5, "tempo_scale": 1.5,
                          "dance_profile_version": "reelvane_dance_bpm_v5_reel_3_4_20261012"})",
                      std::nullopt, std::nullopt, 7.0 / 6.0, kLegacyProfile},
        TempoReadCase{"model_5_current_profile_keeps_the_scale",
                      R"({"tempo_model_version": 5, "tempo_scale": 1.5,
                          "dance_profile_version": "reelvane_dance_bpm_v78_independent_20261023"})",
                      std::nullopt, std::nullopt, 1.5, kCurrentProfile},
        TempoReadCase{"model_5_without_scale_is_1", R"({"tempo_model_version": 5})", std::nullopt,
                      std::nullopt, 1.0, kLegacyProfile},
        // A row an earlier release stored from a hostile share file: brought inside what the
        // program plays, so the set shows a rate again instead of ending the program.
        TempoReadCase{"model_5_current_profile_scale_1e308_is_brought_to_4",
                      R"({"tempo_model_version": 5, "tempo_scale": 1e308,
                          "dance_profile_version": "reelvane_dance_bpm_v78_independent_20261023"})",
                      std::nullopt, std::nullopt, 4.0, kCurrentProfile},
        TempoReadCase{"model_5_current_profile_scale_1e_minus_300_is_brought_to_a_quarter",
                      R"({"tempo_model_version": 5, "tempo_scale": 1e-300,
                          "dance_profile_version": "reelvane_dance_bpm_v78_independent_20261023"})",
                      std::nullopt, std::nullopt, 0.25, kCurrentProfile},
        TempoReadCase{"model_3_quarter_rate_1e300_is_brought_to_1000",
                      R"({"tempo_model_version": 3, "legacy_base_quarter_bpm": 1e300})", 1000.0,
                      std::nullopt, std::nullopt, kLegacyProfile}),
    [](const auto& info) { return info.param.name; });

struct ReadFailureCase {
    std::string name;
    std::string json;
    const char* message;  // nullptr: a TypeError, whatever its text
};

void PrintTo(const ReadFailureCase& c, std::ostream* out) { *out << c.name; }

class TradSetReadFailureTest : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(TradSetReadFailureTest, FailsAsAWhole) {
    const auto& c = GetParam();
    // Wrong kinds are recognised by the exception type alone. The return keeps the null message
    // away from the text comparison below.
    if (c.message == nullptr) {
        EXPECT_THROW(read(c.json), TypeError);
        return;
    }
    try {
        // Just FormatException is caught. Another exception type leaves the test body and is
        // reported by GoogleTest as a failure, so a changed type cannot pass unnoticed.
        read(c.json);
        FAIL() << "expected a FormatException";
    } catch (const FormatException& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

// Clamping does not extend to zero, negative or non-finite rates, which reject the set. The
// session pulse of 1.5e308 is finite itself, but times 1.5 for the jig it passes the largest
// double, about 1.8e308, and becomes infinite. Model number 1e300 fits no integer type, so it has
// to be refused without a plain conversion, which C++ leaves undefined. The expected texts are
// compared literally, so rewording a message means changing it here too.
INSTANTIATE_TEST_SUITE_P(
    Tempo, TradSetReadFailureTest,
    ::testing::Values(
        ReadFailureCase{"model_6", R"({"tempo_model_version": 6})", "Unsupported tempo model."},
        ReadFailureCase{"model_0", R"({"tempo_model_version": 0})", "Unsupported tempo model."},
        ReadFailureCase{"huge_model", R"({"tempo_model_version": 1e300})",
                        "Unsupported tempo model."},
        ReadFailureCase{"model_4_zero_rate", R"({"tempo_model_version": 4, "master_pulse_bpm": 0})",
                        "Session BPM must be finite and positive."},
        ReadFailureCase{"model_5_unknown_profile",
                        R"({"tempo_model_version": 5, "dance_profile_version": "v9"})",
                        "Unsupported dance tempo profile."},
        ReadFailureCase{"model_5_profile_of_another_kind",
                        R"({"tempo_model_version": 5, "dance_profile_version": 78})",
                        "Unsupported dance tempo profile."},
        ReadFailureCase{"model_5_zero_scale", R"({"tempo_model_version": 5, "tempo_scale": 0})",
                        "Tempo scale must be finite and positive."},
        ReadFailureCase{"model_1_negative_rate", R"({"bpm": -3})",
                        "Display BPM must be finite and positive."},
        ReadFailureCase{"model_2_overflowing_session_pulse",
                        withKeshFirst(R"("tempo_model_version": 2, "session_pulse_bpm": 1.5e308)"),
                        "Display BPM must be finite and positive."},
        // A tempo value that is not a number fails cleanly under every model.
        ReadFailureCase{"model_5_text_scale",
                        R"({"tempo_model_version": 5, "tempo_scale": "fast"})",
                        "Invalid primary pulse BPM."},
        ReadFailureCase{"model_4_text_rate",
                        R"({"tempo_model_version": 4, "master_pulse_bpm": "120"})",
                        "Invalid primary pulse BPM."},
        ReadFailureCase{"model_3_boolean_rate", R"({"tempo_model_version": 3, "bpm": true})",
                        "Invalid primary pulse BPM."},
        ReadFailureCase{"model_2_array_rate",
                        R"({"tempo_model_version": 2, "base_quarter_bpm": [120]})",
                        "Invalid primary pulse BPM."},
        ReadFailureCase{"model_1_object_rate", R"({"legacy_base_quarter_bpm": {"v": 1}})",
                        "Invalid primary pulse BPM."}),
    [](const auto& info) { return info.param.name; });

// A member of the wrong JSON kind rejects the set, in contrast to an unknown value of the right
// kind, which takes a default. The kind of a mix matters just for an allowed program: 3 under
// "110" throws here, while 1 under "x" is ignored in the sanitising test. Inside "entries" a
// broken item is dropped, but the list itself must be an array.
INSTANTIATE_TEST_SUITE_P(
    WrongKinds, TradSetReadFailureTest,
    ::testing::Values(
        ReadFailureCase{"not_an_object", "[]", nullptr},
        ReadFailureCase{"entries", R"({"entries": {}})", nullptr},
        ReadFailureCase{"tempo_model_version", R"({"tempo_model_version": "4"})", nullptr},
        ReadFailureCase{"name", R"({"name": 5})", nullptr},
        ReadFailureCase{"lead", R"({"lead_instrument_program": "78"})", nullptr},
        ReadFailureCase{"accompaniment", R"({"accompaniment_programs": 24})", nullptr},
        ReadFailureCase{"accompaniment_item", R"({"accompaniment_programs": [24, "0"]})", nullptr},
        ReadFailureCase{"soundfont", R"({"soundfont_name": 1})", nullptr},
        ReadFailureCase{"profile", R"({"profile_id": 2})", nullptr},
        ReadFailureCase{"performance_style", R"({"performance_style": []})", nullptr},
        ReadFailureCase{"ornament_level", R"({"ornament_level": {}})", nullptr},
        ReadFailureCase{"mixes", R"({"instrument_mix": []})", nullptr},
        ReadFailureCase{"mix_of_an_allowed_program", R"({"instrument_mix": {"110": 3}})", nullptr},
        ReadFailureCase{"mix_volume", R"({"instrument_mix": {"-1": {"volume": "x"}}})", nullptr}),
    [](const auto& info) { return info.param.name; });

// ---- Sanitising ----

TEST(TradSetJsonSanitise, OutOfRangeAndUnknownValuesTakeTheirReadValues) {
    // Every member here has the right JSON kind but many hold values out of range or unknown, so
    // the read succeeds and each value is corrected on its own.
    const TradSet set = read(R"({
        "tempo_model_version": 4,
        "lead_instrument_program": 99,
        "accompaniment_programs": [24, 78, 24.9, 0],
        "accompaniment_richness": "rich",
        "piano_dynamics": "strong",
        "melody_support_mode": "lead",
        "ensemble_density": "thick",
        "hornpipe_swing": "TwoThirds",
        "ornament_level": "weird",
        "instrument_mix": {"110": {"pan": "left"}, "7": {"volume": 3}, "x": 1, "+21": {}},
        "entries": [
            {"path": "library-db/100/200.abc", "reference_number": "1", "repeats": 0,
             "numbered_basis": "auto", "tempo_multiplier": -1},
            {"path": "library-db/100/200.abc", "reference_number": "1", "repeats": 150,
             "tempo_multiplier": 0.75, "pulse_bpm_override": 200},
            {"path": "library-db/100/200.abc", "reference_number": "1",
             "tempo_multiplier": 1e300}
        ],
        "name": ")" + std::string(300, 'n') + R"("})");
    EXPECT_EQ(set.leadInstrumentProgram(), -2);
    // 78 is not an allowed accompaniment. 24.9 is cut to 24, which is already in the list, so it
    // goes as a repeat and {24, 0} remains.
    EXPECT_EQ(set.accompanimentPrograms(), (std::vector<int>{24, 0}));
    // Richness is read as stored, unlike the piano dynamics on the next line, where a stored
    // "strong" gives way to the fixed value.
    EXPECT_EQ(set.accompanimentRichness(), AccompanimentRichness::rich);
    EXPECT_EQ(set.pianoDynamics(), PianoDynamics::normal);
    EXPECT_EQ(set.melodySupportMode(), u"support");
    EXPECT_EQ(set.ensembleDensity(), u"session");
    // Enum names match by exact case, so "TwoThirds" names no member and the default is used.
    EXPECT_EQ(set.hornpipeSwing(), HornpipeSwing::twoThirds);
    EXPECT_EQ(set.ornamentLevel(), u"weird");  // free texts are taken as written
    ASSERT_EQ(set.instrumentMix().size(), 2u);
    // The older pan text "left" is translated to "left45" while reading.
    EXPECT_EQ(set.instrumentMix().find(110)->pan(), u"left45");
    // The key "+21" passes as an allowed program and keeps its spelling, so it is looked up by the
    // same text. The program 7 is not allowed, so its mix is gone.
    EXPECT_NE(set.instrumentMix().find(u"+21"), nullptr);
    EXPECT_EQ(set.instrumentMix().find(u"7"), nullptr);

    ASSERT_EQ(set.entries().size(), 3u);
    // Repeats are held between 1 and 99: the stored 0 becomes 1 here and 150 becomes 99 in the
    // second entry.
    EXPECT_EQ(set.entries()[0].repeats(), 1);
    EXPECT_EQ(set.entries()[0].numberedBasis(), u"G");
    // A multiplier that is not positive says nothing usable and falls back to 1.0. One that is
    // merely too large is clamped, so 1e300 becomes 4.0 in the third entry.
    EXPECT_EQ(set.entries()[0].tempoMultiplier(), 1.0);
    EXPECT_EQ(set.entries()[0].pulseBpmOverride(), std::nullopt);
    EXPECT_EQ(set.entries()[1].repeats(), 99);
    EXPECT_EQ(set.entries()[1].tempoMultiplier(), 0.75);
    // The override follows the same upper limit as a session pulse, which brings 200 down to 160.
    EXPECT_EQ(set.entries()[1].pulseBpmOverride(), 160.0);
    EXPECT_EQ(set.entries()[2].tempoMultiplier(), 4.0);
    // A name past the editors' limit (a row of an earlier release) is cut to it.
    EXPECT_EQ(set.storedName(), QString(256, u'n'));
}

TEST(TradSetJsonSanitise, BrokenEntriesAreDroppedAndMissingTunesKeptAsPlaceholders) {
    std::vector<QString> warnings;
    const TradSet set = read(R"({"entries": [
        "not an entry",
        {"path": 5},
        {"path": "library-db/100/200.abc", "reference_number": "1", "pulse_bpm_override": 0},
        {"path": "library-db/9/9.abc", "abc_index": 2, "reference_number": "", "repeats": 3},
        {"path": "library-db/100/200.abc", "transposed_tune": {"path": "elsewhere.abc"}},
        {"path": "library-db/300/400.abc", "reference_number": "1", "transposed_tune": "none"}
    ]})",
                             &warnings);

    // The fourth and sixth items survive. An override of 0 breaks its entry, although a too large
    // one would have been clamped, and a transposed tune with an unsuitable path is dropped even
    // though the resolver knows the entry's own path.
    ASSERT_EQ(set.entries().size(), 2u);
    const Tune& placeholder = set.entries()[0].tune();
    EXPECT_TRUE(placeholder.isMissing());
    EXPECT_EQ(placeholder.assetPath(), u"library-db/9/9.abc");
    // With an empty reference number the index is what identifies the tune, so the placeholder has
    // to keep it for a later lookup.
    EXPECT_EQ(placeholder.abcIndex(), 2);
    // No title is stored in an entry, so the placeholder shows the file name taken from the path.
    EXPECT_EQ(placeholder.title(), u"缺失曲谱 · 9.abc");
    EXPECT_EQ(set.entries()[0].repeats(), 3);
    // A "transposed_tune" that is not an object leaves the tune to the resolver.
    EXPECT_EQ(set.entries()[1].tune(), kKesh);

    // Six items give five warnings in stored order. Index 3 belongs to the kept placeholder, which
    // has its own wording, and the other four belong to dropped items.
    ASSERT_EQ(warnings.size(), 5u);
    for (const int broken : {0, 1, 2, 4}) {
        EXPECT_TRUE(
            warnings[static_cast<std::size_t>(broken)].startsWith(u"跳过一条损坏的组曲项目:"))
            << warnings[static_cast<std::size_t>(broken)].toStdString();
    }
    // The reason is the text of the exception raised for that entry. The same fault in the set's
    // own rate would have rejected the whole read.
    EXPECT_EQ(warnings[2], u"跳过一条损坏的组曲项目:Session BPM must be finite and positive.");
    EXPECT_EQ(warnings[3], u"找不到曲谱:library-db/9/9.abc；引用已保留。");
    EXPECT_EQ(warnings[4], u"跳过一条损坏的组曲项目:Invalid set-local transposition.");

    // Without a sink the same read succeeds silently; without a resolver every tune that is
    // not carried along is a placeholder.
    EXPECT_EQ(TradSet::fromJson(set.toJson(), kResolver).entries().size(), 2u);
    const TradSet unresolved = TradSet::fromJson(set.toJson(), {});
    ASSERT_EQ(unresolved.entries().size(), 2u);
    EXPECT_TRUE(unresolved.entries()[1].tune().isMissing());
    // The placeholder has the same identity as the real tune, so entry ids derived from it stay
    // the same whether or not the tune is loaded.
    EXPECT_EQ(unresolved.entries()[1].tune().id(), kKesh.id());
}

TEST(TradSetJsonSanitise, TheFirstSurvivingEntryGivesThePulseOfAQuarterRate) {
    // The first item has a number as its path and is dropped before the tempo is worked out. The
    // jig is then the first tune, and its pulse turns 100 into 100 times 1.5, which is 150.
    const TradSet set = read(R"({"tempo_model_version": 2, "session_pulse_bpm": 100,
        "entries": [{"path": 1}, {"path": "library-db/300/400.abc", "reference_number": "1"}]})");
    EXPECT_EQ(set.legacyQuarterBpm(), 150.0);
}

TEST(TradSetJsonSanitise, LegacySnapshotKeepsItsKeysWithProgramsAndMixesMadeSupported) {
    const TradSet set = read(R"({"tempo_model_version": 3, "custom": {"kept": true},
        "lead_instrument_program": 99, "accompaniment_programs": [24, 78, 24, 0],
        "instrument_mix": {"110": {"pan": "left", "extra": 1}, "7": {}},
        "entries": [{"path": "x.abc", "odd": [1]}]})");
    ASSERT_NE(set.legacyTempoSnapshot(), nullptr);
    // Repeated programs stay in the snapshot; entries are kept as they were.
    EXPECT_EQ(json::dumpCompact(*set.legacyTempoSnapshot()),
              R"({"tempo_model_version":3,"custom":{"kept":true},"lead_instrument_program":-2,)"
              R"("accompaniment_programs":[24,24,0],"instrument_mix":{"110":{"volume":80,)"
              R"("pan":"left45"}},"entries":[{"path":"x.abc","odd":[1]}]})");
    // The writer carries the snapshot along.
    EXPECT_EQ(set.toJson()["legacy_tempo_snapshot"], *set.legacyTempoSnapshot());
}

TEST(TradSetJsonSanitise, AStoredSnapshotIsKeptUnderEveryModel) {
    const char* nested = R"("legacy_tempo_snapshot": {"lead_instrument_program": 73.5,
        "accompaniment_programs": "24", "legacy_tempo_snapshot": {"accompaniment_programs": [7]}})";
    // Model 1 would otherwise take a snapshot of the object being read, and model 5 would take
    // none. With a stored snapshot both must return that one, so the oldest known form is not
    // replaced.
    for (const int model : {1, 5}) {
        const TradSet set =
            read("{\"tempo_model_version\": " + std::to_string(model) + ", " + nested + "}");
        ASSERT_NE(set.legacyTempoSnapshot(), nullptr) << model;
        // Correction goes down into nested snapshots, where the unsupported 7 leaves an empty
        // list. A member of another kind, here the text "24", stays as it was and does not fail
        // the read, unlike the same member in the set itself.
        EXPECT_EQ(json::dumpCompact(*set.legacyTempoSnapshot()),
                  R"({"lead_instrument_program":-2,"accompaniment_programs":"24",)"
                  R"("legacy_tempo_snapshot":{"accompaniment_programs":[]}})");
    }
    EXPECT_EQ(read(R"({"tempo_model_version": 5})").legacyTempoSnapshot(), nullptr);
}

// ---- Entry ids ----

TEST(TradSetJsonEntryIds, RepeatedStoredIdsAreMadeUniqueKeepingTheFirst) {
    const TradSet set = read(R"({"entries": [
        {"path": "library-db/100/200.abc", "reference_number": "1",
         "entry_id": "library-db/100/200.abc::x=1#1"},
        {"path": "library-db/100/200.abc", "reference_number": "1",
         "entry_id": "library-db/100/200.abc::x=1#1"},
        {"path": "library-db/100/200.abc", "reference_number": "1"},
        {"path": "library-db/300/400.abc", "reference_number": "1", "entry_id": "mine"},
        {"path": "library-db/300/400.abc", "reference_number": "1", "entry_id": "mine"}]})");
    ASSERT_EQ(set.entries().size(), 5u);
    // The entry read without an id keeps the id its position gives it (#2), so the repeated
    // one takes the next free suffix.
    EXPECT_EQ(set.entries()[0].entryId(), u"library-db/100/200.abc::x=1#1");
    // Suffix #1 is held by the first entry and #2 is claimed by the third, so #3 is the first free
    // one. Giving out #2 here would clash with the id the third entry derives from its position.
    EXPECT_EQ(set.entries()[1].entryId(), u"library-db/100/200.abc::x=1#3");
    // Reading does not fill in an absent id. The derived one appears through stableEntryIds()
    // below.
    EXPECT_EQ(set.entries()[2].entryId(), std::nullopt);
    EXPECT_EQ(set.entries()[3].entryId(), u"mine");
    // A repeated custom id is not extended but replaced by one derived from the tune. This is the
    // second use of that tune, counted from zero, hence #1.
    EXPECT_EQ(set.entries()[4].entryId(), u"library-db/300/400.abc::x=1#1");
    // The first entry that holds an id keeps it, so references to it from elsewhere still point to
    // the same entry.
    EXPECT_EQ(set.stableEntryIds(),
              (std::vector<QString>{
                  "library-db/100/200.abc::x=1#1", "library-db/100/200.abc::x=1#3",
                  "library-db/100/200.abc::x=1#2", "mine", "library-db/300/400.abc::x=1#1"}));
}

// ---- Settings objects ----

TEST(TradSetSettingsJson, PlaybackSettingsCarryTheTempoAndStyleWithoutNameOrEntries) {
    const TradSet jig =
        TradSet(TradSet::Fields{.legacyQuarterBpm = std::nullopt,
                                .storedTempoScale = 1.0,
                                .tempoPolicyVersion = QStringLiteral("jig_reference_bpm_v5"),
                                .entries = {SetEntry(kKesh)},
                                .profileId = QStringLiteral("p")});
    const Json settings = jig.playbackSettingsJson();
    // The order of keys is checked along with the names. The set has a profile id, yet the list
    // has no "profile_id", and neither name nor entries appear.
    EXPECT_EQ(
        keysOf(settings),
        (std::vector<std::string>{
            "master_pulse_bpm", "tempo_model_version", "tempo_policy_version", "tempo_scale",
            "dance_profile_version", "tempo_mode", "lead_instrument_program",
            "accompaniment_programs", "guitar_style", "soundfont_name", "performance_style",
            "ornament_level", "accompaniment_richness", "piano_dynamics", "melody_support_mode",
            "ensemble_density", "hornpipe_swing", "fiddle_technique_style", "instrument_mix"}));
    // These settings carry the policy id as the set holds it, whereas toJson() rewrites the same
    // older id to its current form.
    EXPECT_EQ(settings["tempo_policy_version"], "jig_reference_bpm_v5");  // as stored
    EXPECT_EQ(settings["master_pulse_bpm"], jig.sessionPulseBpm());

    const Json legacy = TradSet().playbackSettingsJson();
    // The fourth key depends on the tempo model: it is "tempo_scale" for the jig set above and the
    // quarter-note rate for a default set.
    EXPECT_EQ(keysOf(legacy)[3], "legacy_base_quarter_bpm");
    EXPECT_EQ(legacy["tempo_model_version"], 3);
}

TEST(TradSetSettingsJson, AccompanimentSettingsCompareByTheirTextMixOrderIncluded) {
    const TradSet set = primarySet();
    // This short list is what the comparison below rests on. A setting added to it makes sets that
    // differ in that setting compare as different.
    EXPECT_EQ(
        keysOf(set.accompanimentSettingsJson()),
        (std::vector<std::string>{"lead_instrument_program", "accompaniment_programs",
                                  "guitar_style", "ornament_level", "accompaniment_richness",
                                  "piano_dynamics", "fiddle_technique_style", "instrument_mix"}));

    // Tempo, name, entries and the non-accompaniment style settings do not count.
    const TradSet retuned = set.copyWith({.name = QStringLiteral("Other"),
                                          .masterPulseBpm = 90.0,
                                          .entries = std::vector<SetEntry>{},
                                          .soundfontName = QStringLiteral("Other.sf2"),
                                          .hornpipeSwing = HornpipeSwing::straight});
    EXPECT_TRUE(set.hasSameAccompanimentSettings(retuned));
    EXPECT_FALSE(set.hasSameAccompanimentSettings(
        set.copyWith({.accompanimentRichness = AccompanimentRichness::rich})));

    const InstrumentMix fiddle({.volume = 50});
    const InstrumentMix guitar({.volume = 40});
    // Both sets hold the same two mixes and differ just in insertion order, which the map
    // preserves. As the settings are compared by their text, the different key order is enough to
    // make them unequal.
    const TradSet fiddleFirst =
        set.copyWith({.instrumentMix = InstrumentMixMap{{QStringLiteral("110"), fiddle},
                                                        {QStringLiteral("24"), guitar}}});
    const TradSet guitarFirst =
        set.copyWith({.instrumentMix = InstrumentMixMap{{QStringLiteral("24"), guitar},
                                                        {QStringLiteral("110"), fiddle}}});
    EXPECT_FALSE(fiddleFirst.hasSameAccompanimentSettings(guitarFirst));
}

}  // namespace
}  // namespace reelvane::set_builder
