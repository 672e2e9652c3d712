/*
 * Builds share packages by hand or encodes real sets to text, runs them through SharedImport's
 * planning and commit, and then inspects the library, the saved collections and the recorded
 * preference writes. Planning compares a package's tunes with the library and gives counts without
 * changing anything; the commit takes that plan and adds tunes, placeholders, sets and lists. The
 * fixture seeds the library before each test, and its import helpers hand a plan to the commit and
 * turn the future into a name or an error text. The later tests cover refused and failed imports,
 * which have to leave memory and storage as they were, and sets that go out through the encoder
 * and come back equal.
 */
#include "core/state/imports/shared_import.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/concurrency/work_progress.h"
#include "core/config/preference_keys.h"
#include "core/foundation/errors.h"
#include "core/state/collections/saved_collections.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/set_builder/domain/demo_sets.h"
#include "features/sharing/data/share_decoder.h"
#include "features/sharing/data/share_encoder.h"
#include "support/state/library_tunes.h"
#include "support/state/player_blocks.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::shared_import_tests {

namespace keys = config::keys;
namespace {

using library::Tune;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using sharing::BuiltinTuneRef;
using sharing::EmbeddedAbcTune;
using sharing::ReelVaneImportPlan;
using sharing::ReelVaneSharePackage;
using sharing::SharedSet;
using sharing::SharedTuneResource;
using testing::catalogueVersion;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

// The title is the only part that varies. The plan test expects "New" to count as new beside a
// library tune with the same notes, so texts that differ only in title must count as different
// tunes.
QString jigAbc(const QString& title) {
    return QStringLiteral("X:1\nT:%1\nM:6/8\nL:1/8\nR:jig\nK:G\n|:GAB cBA|BGE EDE|GAB cBA|BGE E3:|\n")
        .arg(title);
}

// The hash is computed from the very text that is embedded, so the two agree even when the text is
// not valid ABC. The rhythm and key match what jigAbc writes.
SharedTuneResource embedded(const QString& abc, const QString& title) {
    return EmbeddedAbcTune{{title, QStringLiteral("jig"), QStringLiteral("G"),
                            library::normalizedAbcHash(abc)},
                           abc};
}

// The tune id is derived from the setting: "100" gives "t100", which is also the tune id of the
// fixture's catalogued tune. The caller passes the hash, so a test can let a reference match by
// setting, by hash or by neither.
SharedTuneResource builtin(const QString& title, const QString& settingId, const QString& hash) {
    return BuiltinTuneRef{{title, QStringLiteral("reel"), QStringLiteral("D"), hash},
                          QStringLiteral("t") + settingId, settingId, QStringLiteral("1")};
}

/// A set on one pulse rate over the references, each played twice.
SharedSet sharedSet(const QString& name, const QStringList& refs) {
    SharedSet set;
    set.name = name;
    // A jig's pulse is a dotted quarter, one and a half quarters, so 165 quarters a minute is the
    // same speed as the 110 pulses below: 110 × 1.5 = 165.
    set.bpm = 165;
    set.masterPulseBpm = 110.0;
    set.tempoPolicyVersion = QStringLiteral("primary_pulse_v4_80_160");
    set.danceProfileVersion = QStringLiteral("reelvane_dance_bpm_v5_reel_3_4_20261012");
    // A reference is a key of the package's tune table, so the package needs a resource under the
    // same key. The 2 is the repeat count and "A" the numbered basis, which the first import test
    // reads back.
    for (const QString& ref : refs) set.entries.push_back({ref, 2, QStringLiteral("A")});
    return set;
}

// Members initialise from top to bottom, and that order matters: the recording store is installed
// in the harness before the references to the state and its import are bound.
class SharedImports : public ::testing::Test {
protected:
    StateHarness harness;
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
    AppState& state = *harness.state;
    SharedImport& import = state.sharedImport();
    // Setting 100 of tune t100, the target for references that should be found by their setting
    // id.
    const Tune catalogued = catalogueVersion("Catalogued", "t100", "100");
    /// A catalogue tune whose hash is that of `jigAbc("Twin")`.
    const Tune twin = [] {
        Tune::Fields fields = catalogueVersion("Twin", "t200", "200").fields();
        fields.abcHash = library::normalizedAbcHash(jigAbc("Twin"));
        return Tune(std::move(fields));
    }();

    SharedImports() {
        // Replacing the list does not drop an index that was already built over the old one, so
        // the caches are invalidated right after it. Tests that set their own tunes have to repeat
        // both calls in this order.
        state.library().setTunes({catalogued, twin});
        state.library().invalidateTuneCatalogCaches();
    }

    /// The saved name a commit gives, or "error: " and its error text.
    static QString outcome(QFuture<QString> future) {
        // The wait uses an expectation and not an assertion, because a fatal assertion needs a
        // function that returns void.
        EXPECT_TRUE(waitFor(QFuture<void>(future)));
        try {
            // An exception carried by the future is rethrown here, so a failed commit becomes a
            // string the test can compare like a name.
            return future.result();
        } catch (const std::exception& error) {
            // The messages contain Chinese text in UTF-8, which has to be decoded as such to equal
            // the literals in the tests.
            return QStringLiteral("error: ") + QString::fromUtf8(error.what());
        }
    }

    /// Plans and commits.
    QString importPackage(const ReelVaneSharePackage& package) {
        // Planning runs while the argument is being built, before outcome() is entered. An
        // exception from the plan therefore escapes to the test, and an "error: " result can come
        // only from the commit.
        return outcome(import.commitSharedImport(import.planSharedImport(package)));
    }

    /// Commits a plan that was never checked against the library.
    QString importPackageUnplanned(const ReelVaneSharePackage& package) {
        // A hand-made plan with zero counts reaches the commit with a package that
        // planSharedImport would have thrown on, so the commit's own checks are exercised.
        return outcome(import.commitSharedImport(ReelVaneImportPlan(package, 0, 0, 0, 0)));
    }

    // Compares names exactly, case included, and returns null when none fits. The pointer leads
    // into savedSets, so look the set up again after an import has added to that list.
    const TradSet* savedSetNamed(const QString& name) const {
        for (const SavedTradSet& saved : state.collections().savedSets) {
            if (saved.set().name() == name) return &saved.set();
        }
        return nullptr;
    }

    // Returns copies, which stay valid when a later import replaces the library's list. Imported
    // tunes sit under "user-abc/" and placeholders under "missing-catalog/".
    std::vector<Tune> tunesAt(const QString& prefix) const {
        std::vector<Tune> found;
        for (const Tune& tune : *state.library().tunes) {
            if (tune.assetPath().startsWith(prefix)) found.push_back(tune);
        }
        return found;
    }

    /// A set package of a new embedded jig and a catalogue tune missing from this library.
    static ReelVaneSharePackage mixedPackage() {
        // The fixture has no setting 777, and the made-up hash fits none of its tunes, so t2 takes
        // the placeholder path while t1 becomes an imported tune.
        return ReelVaneSharePackage::ofSet(
            {{"t1", embedded(jigAbc("Mine"), "Mine")},
             {"t2", builtin("Far away", "777", "sha256:" + QString(64, u'7'))}},
            sharedSet("Friday", {"t1", "t2"}));
    }
};

// Each of the six tunes falls in one count: t1 and t2 exist in the catalogue, t5 is reused, t4 and
// t6 are new and t3 is missing, so 2 + 1 + 2 + 1 = 6.
TEST_F(SharedImports, ThePlanCountsHowEachTuneMeetsTheLibrary) {
    const QString mineAbc = jigAbc("Already mine");
    // The text importedTune made is replaced, so that this library tune holds the same ABC that t5
    // embeds.
    Tune::Fields mine = testing::importedTune("Already mine", QString(32, u'a')).fields();
    mine.abc = mineAbc;
    state.library().setTunes({catalogued, twin, Tune(mine)});
    state.library().invalidateTuneCatalogCaches();

    // t1 carries a hash that is not the tune's, leaving setting 100 as its only match. t2 has an
    // unknown setting, 555, and matches by the hash of twin alone.
    const ReelVaneSharePackage package = ReelVaneSharePackage::ofSet(
        {{"t1", builtin("By setting", "100", "sha256:" + QString(64, u'1'))},
         {"t2", builtin("By hash", "555", twin.abcHash())},
         {"t3", builtin("Missing", "777", "sha256:" + QString(64, u'7'))},
         {"t4", embedded(jigAbc("New"), "New")},
         {"t5", embedded(mineAbc, "Already mine")},
         {"t6", embedded(jigAbc("Twin"), "Twin")}},
        sharedSet("Counts", {"t1", "t2", "t3", "t4", "t5", "t6"}));
    const ReelVaneImportPlan plan = import.planSharedImport(package);
    EXPECT_EQ(plan.existingCatalogTunes(), 2);
    EXPECT_EQ(plan.reusedCustomTunes(), 1);
    EXPECT_EQ(plan.newCustomTunes(), 2) << "a catalogue tune's text still counts as custom ABC";
    EXPECT_EQ(plan.missingCatalogTunes(), 1);
    EXPECT_EQ(plan.setCount(), 1);
    EXPECT_EQ(plan.tuneCount(), 6);
    // The plan carries the whole package, which is why the commit needs no other argument.
    EXPECT_EQ(plan.package(), package);
    EXPECT_EQ(state.library().tunes->size(), 3u) << "planning changes nothing";

    const ReelVaneSharePackage broken = ReelVaneSharePackage::ofSet(
        {{"t1", embedded(QStringLiteral("no tune here"), "Broken")}}, sharedSet("Broken", {"t1"}));
    // Planning compiles embedded texts, so one without a tune fails here. This overload throws
    // straight from the call, while the one that takes text reports through its future.
    EXPECT_THROW(import.planSharedImport(broken), FormatException);
}

// Three runs of the planner that takes text: one that succeeds, one on text that is not JSON and
// one cancelled beforehand. None of them may touch the library, the collections or the store.
TEST_F(SharedImports, TheFileIsPlannedOnAWorkerAsTheUiThreadWouldAndACancelChangesNothing) {
    Tune::Fields mine = testing::importedTune("Mine", "mine").fields();
    mine.abc = jigAbc("Mine");
    // A catalogue tune (by its real hash) and an imported one, whose text is embedded.
    const TradSet set = testing::playerSetOf({Tune(mine), twin});
    const QString text = QString::fromStdString(sharing::ReelVaneShareEncoder::encodeSet(
        set.copyWith({.name = QStringLiteral("Friday")}), 1, QStringLiteral("1.0")));

    // The progress object is shared between this thread and the worker. Its total of 2 equals the
    // number of tunes in the encoded set.
    auto progress = std::make_shared<concurrency::WorkProgress>();
    const QFuture<ReelVaneImportPlan> planned = import.planSharedImport(text, progress);
    ASSERT_TRUE(waitFor(QFuture<void>(planned)));
    // Decoding and planning on this thread serves as the reference for the worker's plan; plans
    // compare by value.
    EXPECT_EQ(planned.result(), import.planSharedImport(sharing::ReelVaneShareDecoder::decode(text)));
    EXPECT_EQ(progress->total(), 2);
    EXPECT_EQ(progress->done(), 2);

    // Refused files fail the future with the decoder's or the compiler's error.
    const QFuture<ReelVaneImportPlan> notJson =
        import.planSharedImport(QStringLiteral("{not json"), std::make_shared<concurrency::WorkProgress>());
    // The call itself returns normally for malformed text, and the decoder's message has to be
    // taken from the future.
    EXPECT_EQ(testing::failureOf(QFuture<void>(notJson)),
              std::string(sharing::ReelVaneShareDecoder::notJsonError));

    const std::size_t tunes = state.library().tunes->size();
    auto cancelled = std::make_shared<concurrency::WorkProgress>();
    // Cancelling before the call removes the race with the worker: it finds the flag set before
    // its first step, so done() stays at 0 in every run.
    cancelled->cancel();
    const QFuture<ReelVaneImportPlan> stopped = import.planSharedImport(text, cancelled);
    ASSERT_TRUE(waitFor(QFuture<void>(stopped)));
    EXPECT_THROW(stopped.result(), concurrency::WorkCancelled);
    EXPECT_EQ(cancelled->done(), 0);
    EXPECT_EQ(state.library().tunes->size(), tunes);
    EXPECT_TRUE(state.collections().savedSets.empty());
    // The store has recorded since the fixture was built, so the empty list also shows that the
    // earlier successful plan wrote nothing.
    EXPECT_TRUE(store->writes.empty());
    EXPECT_EQ(store->commits, 0);
}

// Follows one package to its end: the embedded jig becomes an imported tune, the unknown setting a
// placeholder, and the saved set refers to both by the ids they have in the library.
TEST_F(SharedImports, ASharedSetBringsItsTunesAndItsTempo) {
    ASSERT_EQ(importPackage(mixedPackage()), "Friday");
    EXPECT_FALSE(state.health().saveError);

    const std::vector<Tune> imported = tunesAt("user-abc/");
    ASSERT_EQ(imported.size(), 1u);
    const Tune& mine = imported.front();
    // Imported tunes get a path of 32 lower-case hexadecimal digits. The pattern is anchored at
    // both ends, so a longer name or another folder would not match.
    static const QRegularExpression userPath("^user-abc/[0-9a-f]{32}\\.abc$");
    EXPECT_TRUE(userPath.match(mine.assetPath()).hasMatch()) << mine.assetPath().toStdString();
    EXPECT_EQ(mine.abc(), jigAbc("Mine"));
    EXPECT_EQ(mine.abcHash(), library::normalizedAbcHash(jigAbc("Mine")));
    // The source label reads "user import" in Chinese.
    EXPECT_EQ(mine.source(), "用户导入");
    // No map is kept for it: the score assets compile the library's tune when asked.
    EXPECT_TRUE(harness.scoreAssets->userSources.empty());
    // The lookups have to be installed before the fake score assets can be asked for them. They
    // then answer from the library, so the tune imported a moment ago is found by its path.
    state.library().installScoreResolvers();
    ASSERT_TRUE(harness.scoreAssets->lookups);
    EXPECT_EQ(harness.scoreAssets->lookups->importedByPath(mine.assetPath()), mine);

    const std::vector<Tune> placeholders = tunesAt("missing-catalog/");
    ASSERT_EQ(placeholders.size(), 1u);
    // The path is built from the setting id 777 and not from the tune id t777.
    EXPECT_EQ(placeholders.front().assetPath(), "missing-catalog/777.abc");
    EXPECT_TRUE(placeholders.front().isMissing());

    const TradSet* set = savedSetNamed("Friday");
    ASSERT_TRUE(set);
    ASSERT_EQ(set->entries().size(), 2u);
    // Equal ids show that the set points at the library's own tunes and not at private copies with
    // other identities.
    EXPECT_EQ(set->entries()[0].tune().id(), mine.id());
    EXPECT_EQ(set->entries()[1].tune().id(), placeholders.front().id());
    EXPECT_EQ(set->entries()[0].numberedBasis(), "A");
    EXPECT_EQ(set->entries()[0].repeats(), 2);
    EXPECT_EQ(set->tempoPolicyVersion(), "primary_pulse_v4_80_160");
    EXPECT_DOUBLE_EQ(set->sessionPulseBpm(), 110.0);
    // The package names a dance profile version, but that does not give the saved set a profile of
    // its own.
    EXPECT_FALSE(set->profileId());

    // The full write stored the new tune and the placeholder.
    EXPECT_TRUE(store->getString(keys::userAbc)->contains(mine.assetPath()));
    // Searching with the quotes matches the whole JSON string, so a longer id that merely contains
    // 777 would not pass.
    EXPECT_TRUE(store->getString(keys::missingCatalog)->contains("\"777\""));
}

// The same package is imported three times. Its tunes are added once, while each import saves a
// new set under a free name.
TEST_F(SharedImports, ImportingAgainReusesTheTunesAndNamesTheCopies) {
    ASSERT_EQ(importPackage(mixedPackage()), "Friday");
    // The fixture's two tunes, the imported jig and the placeholder make four here, and the number
    // must still be four after two more imports.
    const std::size_t tuneCount = state.library().tunes->size();

    const ReelVaneImportPlan second = import.planSharedImport(mixedPackage());
    EXPECT_EQ(second.reusedCustomTunes(), 1);
    // The placeholder from the first import is in the library by now, yet it does not count as an
    // existing catalogue tune.
    EXPECT_EQ(second.missingCatalogTunes(), 1) << "a placeholder still needs a newer catalogue";
    EXPECT_EQ(importPackage(mixedPackage()), "Friday (Imported)");
    EXPECT_EQ(importPackage(mixedPackage()), "Friday (Imported 2)");

    EXPECT_EQ(state.library().tunes->size(), tuneCount);
    EXPECT_EQ(tunesAt("missing-catalog/").size(), 1u);
    const TradSet* first = savedSetNamed("Friday");
    const TradSet* third = savedSetNamed("Friday (Imported 2)");
    ASSERT_TRUE(first && third);
    EXPECT_EQ(third->entries()[0].tune().id(), first->entries()[0].tune().id());
    EXPECT_EQ(third->entries()[1].tune().id(), first->entries()[1].tune().id());
}

TEST_F(SharedImports, ImportedNamesAreTrimmedAndComparedIgnoringCase) {
    struct Case {
        QString wanted;
        QStringList used;
        QString expected;
    };
    // Used names are compared without regard to case and the first free suffix wins: with "reels"
    // and "reels (imported)" taken, "Reels" becomes "Reels (Imported 2)". The first copy has no
    // number, so counting starts at 2. An empty or blank name falls back to the Chinese word for
    // unnamed, which is then made unique in the same way.
    const std::vector<Case> cases{
        {"  Reels ", {"Jigs"}, "Reels"},
        {"Reels", {"REELS"}, "Reels (Imported)"},
        {"Reels", {"reels", "reels (imported)"}, "Reels (Imported 2)"},
        {"", {}, "未命名"},
        {" ", {"未命名", "未命名 (Imported)", "未命名 (Imported 2)"}, "未命名 (Imported 3)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SharedImport::importedName(c.wanted, c.used), c.expected) << c.wanted.toStdString();
    }
}

TEST_F(SharedImports, ASessionPulseAloneBecomesTheMasterPulse) {
    SharedSet set = sharedSet("Old", {"t1"});
    // Without a master pulse the session pulse is the only pulse left in the package, so the saved
    // tempo has to come from it.
    set.masterPulseBpm.reset();
    set.sessionPulseBpm = 112.0;
    set.bpm = 168;
    set.tempoPolicyVersion = QStringLiteral("legacy_quarter_v3");
    ASSERT_EQ(importPackage(ReelVaneSharePackage::ofSet({{"t1", embedded(jigAbc("Old"), "Old")}}, set)),
              "Old");
    const TradSet* saved = savedSetNamed("Old");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fields().storedSessionPulseBpm, 112.0);
    // 112 pulses × 1.5 quarters in a dotted quarter = 168 quarters a minute, the same figure the
    // package gave as its bpm.
    EXPECT_EQ(saved->legacyQuarterBpm(), 168.0) << "the session pulse over a jig's dotted quarter";
    EXPECT_DOUBLE_EQ(saved->sessionPulseBpm(), 112.0);
}

// Sets and lists draw their names from separate pools: the incoming set and the incoming list both
// become "Tour (Imported)", and neither pushes the other on to "Tour (Imported 2)".
TEST_F(SharedImports, AListSavesItsSetsUnderDistinctNamesAndItselfUnderAFreeName) {
    TradSet::Fields existing;
    existing.storedName = QStringLiteral("Tour");
    existing.entries.push_back(SavedCollections::newSetEntry(catalogued));
    state.collections().savedSets.emplace_back("old-set", TradSet(existing));
    state.collections().savedLists.emplace_back("old-list", "Tour", QStringList{"old-set"});

    // The references a, b, c give the order of the sets in the list. Two of the sets share the
    // name "Reels", so a clash inside the package is tested as well as one with the saved sets.
    const ReelVaneSharePackage package = ReelVaneSharePackage::ofList(
        "Tour", {{"t1", builtin("Catalogued", "100", catalogued.abcHash())}}, {"a", "b", "c"},
        {{"a", sharedSet("Tour", {"t1"})},
         {"b", sharedSet("Reels", {"t1"})},
         {"c", sharedSet("Reels", {"t1"})}});
    ASSERT_EQ(importPackage(package), "Tour (Imported)");

    const auto& lists = state.collections().savedLists;
    const auto list = std::find_if(lists.begin(), lists.end(),
                                   [](const SavedTradList& l) { return l.name() == "Tour (Imported)"; });
    ASSERT_NE(list, lists.end());
    QStringList names;
    // Walking the ids in list order makes the comparison below check the order too. An id without
    // a saved set would leave the result short.
    for (const QString& id : list->setIds()) {
        for (const SavedTradSet& saved : state.collections().savedSets) {
            if (saved.id() == id) names.append(saved.set().name());
        }
    }
    // The second "Reels" meets the name its neighbour from the same package has just taken, so it
    // gets the suffix.
    EXPECT_EQ(names, (QStringList{"Tour (Imported)", "Reels", "Reels (Imported)"}));
    EXPECT_EQ(savedSetNamed("Reels")->entries()[0].tune().id(), catalogued.id());
}

TEST_F(SharedImports, AListOfMoreThanTwentySetsIsRefusedBeforeAnyChange) {
    std::vector<QString> refs;
    ReelVaneSharePackage::Sets sets;
    // One set more than the twenty the error message allows. They all use the same tune, so only
    // their number can be the cause of the refusal.
    for (int i = 0; i < 21; ++i) {
        refs.push_back(QStringLiteral("s%1").arg(i));
        sets.emplace_back(refs.back(), sharedSet(QStringLiteral("Set %1").arg(i), {"t1"}));
    }
    const ReelVaneSharePackage package = ReelVaneSharePackage::ofList(
        "Big", {{"t1", embedded(jigAbc("Big"), "Big")}}, refs, sets);
    // Keeps the pointer and not a copy, so the comparisons below also fail when the list is
    // replaced by an equal one.
    const auto tunesBefore = state.library().tunes;
    EXPECT_EQ(importPackage(package), "error: 一个播单最多20个组曲");
    EXPECT_EQ(state.library().tunes, tunesBefore);
    EXPECT_TRUE(state.collections().savedSets.empty());
    EXPECT_TRUE(state.collections().savedLists.empty());
    EXPECT_TRUE(harness.scoreAssets->userSources.empty());

    // A text that does not compile fails the commit as it fails the plan: nothing changes.
    const ReelVaneSharePackage broken = ReelVaneSharePackage::ofSet(
        {{"t1", embedded(jigAbc("Fine"), "Fine")}, {"t2", embedded("no tune here", "Broken")}},
        sharedSet("Broken", {"t1", "t2"}));
    // The first text is valid and the second is not. A commit that stored tunes one by one would
    // leave "Fine" behind before it failed.
    const QString error = importPackageUnplanned(broken);
    EXPECT_TRUE(error.startsWith("error: ")) << error.toStdString();
    EXPECT_EQ(state.library().tunes, tunesBefore);
    EXPECT_TRUE(state.collections().savedSets.empty());
    EXPECT_TRUE(harness.scoreAssets->userSources.empty());
}

/// What a share file carries of a set, from the set itself.
std::string sharedContent(const TradSet& set) {
    json::Json out = json::Json::object();
    out["name"] = set.name().toStdString();
    out["policy"] = set.tempoPolicyVersion().toStdString();
    out["bpm"] = set.bpm();
    // The scale is read only from sets on the v5 tempo; the others give a fixed 0.0, so both sides
    // of a comparison stay alike.
    out["scale"] = set.usesV5Tempo() ? set.tempoScale() : 0.0;
    out["pulse"] = set.sessionPulseBpm();
    out["quarter"] = set.baseQuarterBpm();
    // Entries are written in playing order and by tune id, so a swapped order or a tune resolved
    // to another version changes the string.
    for (const set_builder::SetEntry& entry : set.entries()) {
        out["entries"].push_back({entry.tune().id().toStdString(), entry.repeats(),
                                  entry.numberedBasis().toStdString()});
    }
    return json::dumpCompact(out);
}

/// A catalogue tune at `path` ("library-db/<tune id>/<setting id>.abc") with a hash of its
/// text; without a tune id when `withTuneId` is false.
Tune catalogueTuneAt(const QString& tuneId, const QString& settingId, bool withTuneId,
                     const QString& rhythm) {
    Tune::Fields fields = catalogueVersion("Tune " + settingId, tuneId, settingId, 3, rhythm).fields();
    fields.abcHash = library::normalizedAbcHash(fields.abc);
    if (rhythm == u"jig") fields.meter = QStringLiteral("6/8");
    // Only the field is cleared. The path was built beforehand and still contains the tune id.
    if (!withTuneId) fields.catalogTuneId.reset();
    return Tune(std::move(fields));
}

TEST_F(SharedImports, EveryDemoSetAndASetOfTunesWithoutTuneIdsShareAndReadBackEqual) {
    // Pairs of tune id and setting id, jigs first: the loop below makes the first six entries jigs
    // and the other six reels.
    const std::vector<std::pair<const char*, const char*>> demoVersions{
        {"11467", "26996"}, {"16347", "38832"}, {"4310", "10156"},  {"14750", "35046"},
        {"12153", "28766"}, {"4015", "9316"},   {"4369", "10373"},  {"4298", "10099"},
        {"13695", "32505"}, {"5871", "13857"},  {"20674", "49106"}, {"22959", "54218"}};
    std::vector<Tune> catalogue;
    for (std::size_t i = 0; i < demoVersions.size(); ++i) {
        catalogue.push_back(catalogueTuneAt(demoVersions[i].first, demoVersions[i].second, true,
                                            i < 6 ? QStringLiteral("jig") : QStringLiteral("reel")));
    }
    const Tune noIdReel = catalogueTuneAt("n1", "901", false, QStringLiteral("reel"));
    const Tune noIdJig = catalogueTuneAt("n2", "902", false, QStringLiteral("jig"));
    catalogue.push_back(noIdReel);
    catalogue.push_back(noIdJig);
    state.library().setTunes(catalogue);
    state.library().invalidateTuneCatalogCaches();

    std::vector<TradSet> sets;
    for (const SavedTradSet& demo : set_builder::DemoSets::build(catalogue, state.settings().defaults)) {
        sets.push_back(demo.set());
    }
    // The two tunes without a tune id go into one set, which also mixes a reel with a jig.
    sets.push_back(state.settings().newSessionDefaults().copyWith(
        {.name = QStringLiteral("Without ids"),
         .entries = std::vector<set_builder::SetEntry>{SavedCollections::newSetEntry(noIdReel),
                                                       SavedCollections::newSetEntry(noIdJig)}}));
    // Four demo sets and the one added above. A demo set that failed to build would stop the test
    // here instead of going unchecked.
    ASSERT_EQ(sets.size(), 5u);

    for (const TradSet& set : sets) {
        SCOPED_TRACE(set.name().toStdString());
        std::string text;
        ASSERT_NO_THROW(text = sharing::ReelVaneShareEncoder::encodeSet(set, 1, QStringLiteral("1.0")));
        const ReelVaneSharePackage package = sharing::ReelVaneShareDecoder::decode(text);
        // The sets in this list were never saved in the state, so each import must keep its name
        // without a suffix.
        ASSERT_EQ(importPackage(package), set.name());
        const TradSet* imported = savedSetNamed(set.name());
        ASSERT_TRUE(imported);
        EXPECT_EQ(sharedContent(*imported), sharedContent(set));
    }
    EXPECT_TRUE(tunesAt("missing-catalog/").empty()) << "every tune was found in the catalogue";
}

// The import fails late, after tunes and database have been written, so the undo has to restore
// memory, preferences and database together.
TEST_F(SharedImports, AFailedWriteIsUndoneInMemoryAndInStorage) {
    state.context().setDatabaseAvailable(true);
    ASSERT_TRUE(waitFor(harness.repository->open()));
    // This first save gives storage a known state to return to, with "[]" for imported tunes and
    // for placeholders. It has to precede the refused key, or it would fail itself.
    ASSERT_TRUE(waitFor(state.persist()));
    // A copy of the tunes, because the undo may put back an equal list in a new object.
    const auto tunesBefore = *state.library().tunes;
    // The tunes and the database are written before the refused learning levels.
    store->refusedKeys = {keys::favoriteLearningLevels};

    EXPECT_EQ(importPackage(mixedPackage()), "error: 导入未保存，本地数据已恢复。");
    EXPECT_EQ(*state.library().tunes, tunesBefore);
    EXPECT_TRUE(state.collections().savedSets.empty());
    EXPECT_EQ(store->getString(keys::userAbc), "[]");
    EXPECT_EQ(store->getString(keys::missingCatalog), "[]");
    EXPECT_TRUE(harness.repository->stored().savedSets().empty());
    // One call for the save at the start, one for the import and one that puts the old content
    // back.
    EXPECT_EQ(harness.repository->operations().count("replaceAll"), 3);
}

}  // namespace
}  // namespace reelvane::state::shared_import_tests
