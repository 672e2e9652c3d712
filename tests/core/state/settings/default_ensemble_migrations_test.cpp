/*
 * Checks the chain of upgrades that brings a stored default ensemble to the current factory one.
 * Migrations::run takes the ensemble, whether stored defaults were missing, and a function telling
 * which markers are set; it returns the new ensemble, whether it counts as changed, and the
 * markers of the steps that ran. The tests start the chain at chosen steps by choosing which
 * markers look unset, then compare volumes or the whole ensemble as JSON text. Rewriting depends
 * on recognising an exact factory mix, so ensembles a user has altered must come through
 * untouched.
 */
#include "core/state/settings/default_ensemble_migrations.h"

#include <gtest/gtest.h>

#include <QSet>

#include <array>

#include "core/config/preference_keys.h"
#include "core/foundation/json.h"
#include "core/state/settings/factory_accompaniment.h"

namespace reelvane::state::default_ensemble_migration_tests {

namespace keys = config::keys;
namespace {

using set_builder::InstrumentMix;
using set_builder::TradSet;
using Factory = FactoryAccompaniment;
using Migrations = DefaultEnsembleMigrations;

// Listed in the order of the chain: the entry at index i belongs to step i + 1. unsetFrom counts
// steps by this position, so a new marker must go in at its place in the chain.
const std::array<const char*, 14> kMarkers{
    keys::defaultsAccompanimentV2,    keys::defaultsAccompanimentV3,   keys::defaultsEnsembleV1,
    keys::defaultsEnsembleV2,         keys::defaultsFactoryMixV1,      keys::defaultsFactoryLeadMixV1,
    keys::defaultsFactoryMixV2,       keys::defaultsFactoryMixV3,      keys::defaultsFactoryMixV4,
    keys::defaultsFixedPositionsV1,   keys::defaultsAccordionSupportV1, keys::defaultsHotrodV1,
    keys::defaultsDrumVolume95V1,     keys::defaultsPiano80Guitar95V1};

/// Markers from the `first`-th step (1-based) on are unset, the others set; `alsoUnset` too.
Migrations::MarkerTest unsetFrom(int first, QSet<QString> alsoUnset = {}) {
    // Both values are captured by copy because the returned function is called after this one has
    // ended.
    return [first, alsoUnset](const char* marker) {
        for (int i = 0; i < static_cast<int>(kMarkers.size()); ++i) {
            // Wrapped in QLatin1String so that the text is compared and not the two pointers.
            if (QLatin1String(kMarkers[i]) == QLatin1String(marker)) {
                // For unsetFrom(5) the indexes 0 to 3 count as set, and defaultsFactoryMixV1 at
                // index 4 is the first unset one. A start beyond the list, such as 99, leaves
                // everything set but the names in alsoUnset.
                return i + 1 < first && !alsoUnset.contains(QString::fromLatin1(marker));
            }
        }
        return false;
    };
}

// With every marker set, whatever still changes comes from rewriting that no marker guards.
const Migrations::MarkerTest kAllSet = [](const char*) { return true; };

// Comparing the whole ensemble as text catches a change in any stored field, and a failure prints
// both sides readably.
std::string text(const TradSet& set) { return json::dumpCompact(set.toJson()); }

TradSet withProfile(const TradSet& set) {
    TradSet::Fields f = set.fields();
    f.profileId = QStringLiteral("p1");
    return TradSet(f);
}

/// An ensemble of the older factory shape: piano, guitar, fiddle, accordion and bodhrán with
/// session richness, piano and bodhrán centred, fiddle and accordion guiding. Volumes in the
/// order whistle, flute, pipes, fiddle, accordion, piano, guitar, bodhrán.
TradSet olderFactoryEnsemble(std::array<int, 8> volumes, const char* melodySupport = "guide") {
    // Fields not named below keep the values of the current default profile.
    TradSet::Fields f = Factory::defaultProfile().fields();
    f.accompanimentPrograms = {0, 24, 110, 21, -1};
    f.performanceStyle = QStringLiteral("session");
    f.pianoDynamics = set_builder::PianoDynamics::normal;
    f.melodySupportMode = QString::fromLatin1(melodySupport);
    // Takes the fields by value, so one `guiding` can serve both fiddle and accordion while each
    // entry gets its own volume.
    const auto entry = [](int volume, const char* pan, InstrumentMix::Fields fields = {}) {
        fields.volume = volume;
        fields.pan = QString::fromLatin1(pan);
        return InstrumentMix(fields);
    };
    const InstrumentMix::Fields guiding{.ornamentIntensity = set_builder::OrnamentIntensity::session,
                                        .melodyRole = set_builder::MelodyRole::guide};
    f.instrumentMix = set_builder::InstrumentMixMap{
        {"78", entry(volumes[0], "auto")},          {"73", entry(volumes[1], "auto")},
        {"109", entry(volumes[2], "auto")},         {"110", entry(volumes[3], "auto", guiding)},
        {"21", entry(volumes[4], "auto", guiding)}, {"0", entry(volumes[5], "center")},
        {"24", entry(volumes[6], "auto")},          {"-1", entry(volumes[7], "center")},
    };
    return TradSet(f);
}

std::array<int, 8> volumesOf(const TradSet& set) {
    std::array<int, 8> out{};
    // The same order as the volumes of olderFactoryEnsemble, so its input and this output can be
    // compared position by position.
    const std::array<int, 8> programs{78, 73, 109, 110, 21, 0, 24, -1};
    for (std::size_t i = 0; i < programs.size(); ++i) out[i] = set.mixFor(programs[i]).volume();
    return out;
}

TEST(FactoryAccompaniment, TheTwoProfilesAndTheEarlierMixesDifferOnlyWhereTheyShould) {
    const TradSet& base = Factory::defaultProfile();
    EXPECT_EQ(volumesOf(base), (std::array<int, 8>{100, 100, 100, 90, 85, 80, 90, 90}));
    EXPECT_EQ(base.accompanimentPrograms(), (std::vector<int>{24, 110, 21, -1}));
    EXPECT_EQ(base.mixFor(-1).bodhranSound(), set_builder::BodhranSound::hotrod);
    EXPECT_EQ(Factory::richProfile().ornamentLevel(), "full");
    EXPECT_EQ(Factory::richProfile().mixFor(110).fiddleLegatoStyle(),
              set_builder::FiddleLegatoStyle::expressive);
    // Differs from the default profile's volumes in the guitar alone, 95 against 90.
    EXPECT_EQ(volumesOf(Factory::build202Default()),
              (std::array<int, 8>{100, 100, 100, 90, 85, 80, 95, 90}));
    EXPECT_EQ(volumesOf(Factory::build201Rich()),
              (std::array<int, 8>{100, 100, 100, 90, 90, 80, 95, 95}));
    EXPECT_EQ(Factory::build201Rich().mixFor(21).ornamentIntensity(),
              set_builder::OrnamentIntensity::rich)
        << "the derived entries keep everything but the volume";
    // The stored form reads back as the same ensemble.
    const TradSet read = TradSet::fromJson(base.toJson(), {});
    EXPECT_EQ(text(read), text(base));
    EXPECT_TRUE(Factory::usesFactoryRichAccompaniment(Factory::richProfile()));
    EXPECT_FALSE(Factory::usesFactoryRichAccompaniment(base));
}

// The mapping is not one to one: legacy and normal both become session, and session becomes
// normal, so legacy does not survive a round trip.
TEST(FactoryAccompaniment, RichnessAndHarmonyProfileMapBothWays) {
    using harmony::HarmonyProfile;
    using set_builder::AccompanimentRichness;
    EXPECT_EQ(Factory::harmonyForRichness(AccompanimentRichness::rich), HarmonyProfile::rich);
    EXPECT_EQ(Factory::harmonyForRichness(AccompanimentRichness::session), HarmonyProfile::normal);
    EXPECT_EQ(Factory::harmonyForRichness(AccompanimentRichness::conservative),
              HarmonyProfile::conservative);
    EXPECT_EQ(Factory::richnessForHarmony(HarmonyProfile::legacy), AccompanimentRichness::session);
    EXPECT_EQ(Factory::richnessForHarmony(HarmonyProfile::normal), AccompanimentRichness::session);
    EXPECT_EQ(Factory::richnessForHarmony(HarmonyProfile::rich), AccompanimentRichness::rich);
    EXPECT_EQ(Factory::richnessForHarmony(HarmonyProfile::conservative),
              AccompanimentRichness::conservative);
}

TEST(DefaultEnsembleMigrations, AFreshInstallationEndsWithTheFactoryDefaultEnsemble) {
    const Migrations::Outcome out =
        Migrations::run(Factory::defaultProfile(), /*storedDefaultsMissing=*/true,
                        [](const char*) { return false; });
    EXPECT_EQ(text(out.defaults), text(Factory::defaultProfile()));
    // Counts as changed although the text going in equals the text coming out.
    EXPECT_TRUE(out.changed);
    EXPECT_EQ(out.markersRun.size(), 14);
    // The first and last marker, with the count above, show that the run goes through the chain
    // from end to end.
    EXPECT_EQ(out.markersRun.front(), keys::defaultsAccompanimentV2);
    EXPECT_EQ(out.markersRun.back(), keys::defaultsPiano80Guitar95V1);
}

TEST(DefaultEnsembleMigrations, StoredOlderEnsemblesOfEveryMarkerPassThroughTheChain) {
    // With nothing migrated, step 2 turns any ensemble into the accompaniment-v3 one, which
    // step 3 recognises and lays the factory mix over.
    const Migrations::Outcome out = Migrations::run(Factory::ensembleV2Reference(), false,
                                                    [](const char*) { return false; });
    EXPECT_EQ(out.defaults.accompanimentPrograms(), (std::vector<int>{24, 110, 21, -1}));
    EXPECT_EQ(volumesOf(out.defaults), volumesOf(Factory::defaultProfile()));
    EXPECT_EQ(out.defaults.leadInstrumentProgram(), -2);
    EXPECT_TRUE(out.changed);
}

TEST(DefaultEnsembleMigrations, TheReleaseUpgradeBringsBuild202And201ToTheCurrentFactoryMix) {
    // All markers are set, yet the guitar goes from 95 to 90: this upgrade goes by the mix it
    // recognises and reports no marker of its own.
    const Migrations::Outcome fromDefault = Migrations::run(Factory::build202Default(), false, kAllSet);
    EXPECT_EQ(text(fromDefault.defaults), text(Factory::defaultProfile()));
    EXPECT_EQ(fromDefault.defaults.mixFor(24).volume(), 90);
    EXPECT_TRUE(fromDefault.changed);
    EXPECT_TRUE(fromDefault.markersRun.isEmpty());

    TradSet::Fields f = Factory::build201Rich().fields();
    // Adds the piano, program 0, and leaves the mix as it was; the list of programs is part of
    // what must match.
    f.accompanimentPrograms = {0, 24, 110, 21, -1};
    const Migrations::Outcome fromRich = Migrations::run(TradSet(f), false, kAllSet);
    EXPECT_FALSE(fromRich.changed) << "other programs are another ensemble";
    const Migrations::Outcome rich = Migrations::run(Factory::build201Rich(), false, kAllSet);
    EXPECT_EQ(text(rich.defaults), text(Factory::richProfile()));
    EXPECT_EQ(rich.defaults.accompanimentPrograms(), (std::vector<int>{24, 110, 21, -1}));
}

TEST(DefaultEnsembleMigrations, DrumThenPianoAndGuitarStepsLeadToTheFactoryMix) {
    // Drum, piano and guitar at 100 is the mix the two late steps look for; with the guitar at 99
    // it is one of the near misses further down.
    const TradSet loud = Factory::withVolumes(Factory::build201Default(),
                                              {{-1, 100}, {0, 100}, {24, 100}});
    const QSet<QString> lastTwo{keys::defaultsDrumVolume95V1, keys::defaultsPiano80Guitar95V1};

    const Migrations::Outcome drumOnly =
        Migrations::run(loud, false, unsetFrom(99, {keys::defaultsDrumVolume95V1}));
    EXPECT_EQ(drumOnly.defaults.mixFor(-1).volume(), 95);
    EXPECT_EQ(drumOnly.defaults.mixFor(0).volume(), 100);
    EXPECT_EQ(drumOnly.defaults.mixFor(24).volume(), 100);

    const Migrations::Outcome both = Migrations::run(loud, false, unsetFrom(99, lastTwo));
    // With both steps run, the chain goes on to the default profile, where the drum stands at 90,
    // the piano at 80 and the guitar at 90.
    EXPECT_EQ(text(both.defaults), text(Factory::defaultProfile()));
    EXPECT_EQ(both.markersRun,
              (QStringList{keys::defaultsDrumVolume95V1, keys::defaultsPiano80Guitar95V1}));
}

TEST(DefaultEnsembleMigrations, ALinkedProfileKeepsStepsTenToFifteenAwayButTheirMarkersRun) {
    const TradSet linked = withProfile(Factory::build201Default());
    const Migrations::Outcome out = Migrations::run(linked, false, unsetFrom(10));
    EXPECT_EQ(text(out.defaults), text(linked));
    EXPECT_FALSE(out.changed);
    // Steps 10 to 14 own five markers. They are reported even though nothing was rewritten, so
    // markersRun does not depend on `changed`.
    EXPECT_EQ(out.markersRun.size(), 5);
}

TEST(DefaultEnsembleMigrations, TheFourRecognisersAndTheirRewrites) {
    const TradSet previous = olderFactoryEnsemble({60, 60, 60, 60, 60, 60, 60, 80});
    // An assertion rather than an expectation, because each rewrite is defined for the mix that
    // its recogniser accepts.
    ASSERT_TRUE(Migrations::usesPreviousFactoryMix(previous));
    const TradSet v1 = Migrations::withCurrentFactoryMix(previous);
    EXPECT_EQ(volumesOf(v1), (std::array<int, 8>{60, 60, 60, 50, 50, 50, 80, 70}));
    ASSERT_TRUE(Migrations::usesFactoryMixBeforeTwentyPointRaise(v1));
    const TradSet v2 = Migrations::withCurrentFactoryMixV2(v1);
    // Most volumes rise by 20, such as the whistle from 60 to 80, but the guitar goes from 80 down
    // to 70.
    EXPECT_EQ(volumesOf(v2), (std::array<int, 8>{80, 80, 80, 70, 70, 70, 70, 90}));
    ASSERT_TRUE(Migrations::usesFactoryMixBeforeAllHundred(v2));
    const TradSet v3 = Migrations::withAllFactoryVolumes(v2);
    ASSERT_TRUE(Migrations::usesFactoryMixBeforeConcertina80(v3));
    EXPECT_EQ(Migrations::withFactoryConcertina80(v3).mixFor(21).volume(), 80);

    // The chain runs them one after another.
    const Migrations::Outcome out = Migrations::run(previous, false, unsetFrom(5));
    // The accordion ends at 80 after the rise to 100. The markers for drum, piano and guitar are
    // unset here too, yet those volumes stay at 100: the later steps leave this older shape alone.
    EXPECT_EQ(volumesOf(out.defaults), (std::array<int, 8>{100, 100, 100, 100, 80, 100, 100, 100}));
    EXPECT_TRUE(out.changed);
}

TEST(DefaultEnsembleMigrations, BeforeAllHundredAcceptsSupportModeButNoOtherMode) {
    // Other volumes than the 80 and 70 mix above, which the same recogniser also accepts; here the
    // melody support mode decides.
    const std::array<int, 8> volumes{60, 60, 60, 100, 80, 100, 100, 100};
    EXPECT_TRUE(Migrations::usesFactoryMixBeforeAllHundred(olderFactoryEnsemble(volumes, "support")));
    EXPECT_TRUE(Migrations::usesFactoryMixBeforeAllHundred(olderFactoryEnsemble(volumes, "guide")));
    EXPECT_FALSE(Migrations::usesFactoryMixBeforeAllHundred(olderFactoryEnsemble(volumes, "lead")));
}

TEST(DefaultEnsembleMigrations, AMixOneVolumeAwayFromARecognisedMixIsNeverRewritten) {
    // One volume is moved by a single point in each, such as the guitar of build 202 from 95 to
    // 94, and the last four use the older shape. A new recogniser deserves a near miss of its own
    // here.
    const std::vector<TradSet> nearMisses{
        Factory::withVolumes(Factory::build202Default(), {{24, 94}}),
        Factory::withVolumes(Factory::build201Rich(), {{21, 89}}),
        Factory::withVolumes(Factory::build201Default(), {{-1, 100}, {0, 100}, {24, 99}}),
        olderFactoryEnsemble({60, 60, 60, 60, 60, 60, 61, 80}),
        olderFactoryEnsemble({60, 60, 60, 50, 50, 50, 80, 71}),
        olderFactoryEnsemble({80, 80, 80, 70, 70, 70, 70, 89}),
        olderFactoryEnsemble({100, 100, 100, 100, 100, 100, 99, 100}),
    };
    for (const TradSet& set : nearMisses) {
        // Starting at step 5 gives each recogniser of a factory mix its chance to match wrongly.
        const Migrations::Outcome out = Migrations::run(set, false, unsetFrom(5));
        EXPECT_EQ(text(out.defaults), text(set)) << text(set);
        EXPECT_FALSE(out.changed);
    }
}

TEST(DefaultEnsembleMigrations, MelodySupportAlwaysEndsAsGuide) {
    TradSet::Fields f = Factory::defaultProfile().fields();
    f.melodySupportMode = QStringLiteral("support");
    const Migrations::Outcome out = Migrations::run(TradSet(f), false, kAllSet);
    EXPECT_EQ(out.defaults.melodySupportMode(), "guide");
    EXPECT_TRUE(out.changed);
    // Running the chain on its own result changes nothing, which matters because this rewrite is
    // not held back by a marker.
    EXPECT_FALSE(Migrations::run(out.defaults, false, kAllSet).changed);
}

}  // namespace
}  // namespace reelvane::state::default_ensemble_migration_tests
