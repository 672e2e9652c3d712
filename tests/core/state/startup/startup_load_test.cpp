// The whole start-up load of an application state built by makeAppState: its hooks, the
// order of its steps, the guarded block, retries and what it installs.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/data/sqlite_reelvane_repository.h"
#include "core/state/startup/library_loader.h"
#include "reelvane_test_paths.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::startup_load_tests {
namespace {

using library::Tune;
using testing::catalogueVersion;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

/// The names of the steps from the first up to `last` (1-based), then the closing step.
std::vector<std::string> stepsThrough(int last) {
    std::vector<std::string> names(LibraryLoader::loadSteps.begin(),
                                   LibraryLoader::loadSteps.begin() + last);
    if (last < static_cast<int>(LibraryLoader::loadSteps.size()))
        names.emplace_back(LibraryLoader::loadSteps.back());
    return names;
}

/// A state over fakes whose load records its step names and each new progress it shows.
class StartupLoad : public ::testing::Test {
protected:
    StateHarness harness;
    std::shared_ptr<RecordingPreferenceStore> store = std::make_shared<RecordingPreferenceStore>();
    std::vector<std::string> trace;
    std::vector<double> progress;

    void SetUp() override {
        harness.storeOpener->store = store;
        harness.state->loader().setStepTrace([this](const char* step) { trace.emplace_back(step); });
        QObject::connect(harness.state.get(), &AppState::changed, [this] {
            const double now = harness.state->health().loadProgress;
            if (progress.empty() || progress.back() != now) progress.push_back(now);
        });
    }

    /// Runs one load from a clean trace; false when it did not finish.
    bool load() {
        trace.clear();
        progress.clear();
        return waitFor(harness.state->loadLibrary());
    }
};

TEST_F(StartupLoad, EveryStepHookIsHandedIn) {
    std::string empty;
    for (const char* step : harness.state->loader().emptyHooks()) empty += std::string(" ") + step;
    EXPECT_TRUE(empty.empty()) << "steps without their work:" << empty;
}

TEST_F(StartupLoad, ASuccessfulLoadRunsEveryStepInOrder) {
    harness.catalogue->tunes = testing::numberedCatalogue(3);
    ASSERT_TRUE(load());
    EXPECT_EQ(trace, stepsThrough(28));
    EXPECT_EQ(progress, (std::vector<double>{0.05, 0.45, 0.75, 0.9, 1.0}));
    EXPECT_FALSE(harness.state->health().loading);
}

struct FailureCase {
    const char* name;
    /// The step that fails (1-based).
    int failingStep;
    std::optional<QString> catalogueFailure;
    std::optional<QString> refusedKey;
    QString error;
    double heldProgress;
};

class GuardedBlock : public StartupLoad, public ::testing::WithParamInterface<FailureCase> {};

// The first error skips the rest of steps 2 to 27, stays in `loadError` with the progress
// reached, and the closing step runs; a retry over a healthy store runs every step again.
TEST_P(GuardedBlock, EndsAtTheFirstErrorAndARetryRunsEverythingAgain) {
    const FailureCase& c = GetParam();
    harness.catalogue->tunes = testing::popularTunes(10);
    harness.catalogue->failure = c.catalogueFailure;
    if (c.refusedKey) store->refusedKeys = {*c.refusedKey};
    ASSERT_TRUE(load());
    EXPECT_EQ(trace, stepsThrough(c.failingStep));
    const StateHealth& health = harness.state->health();
    EXPECT_EQ(health.loadError, c.error);
    EXPECT_FALSE(health.loading);
    EXPECT_DOUBLE_EQ(health.loadProgress, c.heldProgress);
    EXPECT_EQ(progress.back(), c.heldProgress);
    EXPECT_LE(progress.size(), 2u);

    harness.catalogue->failure.reset();
    store->refusedKeys.clear();
    const std::size_t writesBefore = store->writes.size();
    ASSERT_TRUE(load());
    EXPECT_EQ(trace, stepsThrough(28));
    EXPECT_FALSE(harness.state->health().loadError.has_value());
    EXPECT_EQ(progress, (std::vector<double>{0.05, 0.45, 0.75, 0.9, 1.0}));
    // The once-only copy of the old tempo values is taken by the first run that reaches it.
    const QStringList retried = store->writtenKeys().mid(static_cast<int>(writesBefore));
    EXPECT_EQ(retried.contains("tempo.v5.original_preferences"), c.failingStep < 8);
    EXPECT_TRUE(store->contains("collections.tempo.before_primary_pulse_v4"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, GuardedBlock,
    ::testing::Values(
        FailureCase{"Catalogue", 3, QString("catalogue damaged"), std::nullopt,
                    "catalogue damaged", 0.05},
        FailureCase{"PrePulseCopy", 9, std::nullopt,
                    QString("collections.tempo.before_primary_pulse_v4"),
                    "Could not back up pre-v4 tempo preferences.", 0.45},
        FailureCase{"PopularFavorites", 18, std::nullopt,
                    QString("collections.popular_top10_favorites.v1"),
                    "Could not save default favorite installation.", 0.45}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

struct ResolverCase {
    const char* name;
    Tune::Fields (*change)(Tune::Fields);
    bool compiled;
};

class Resolvers : public StartupLoad, public ::testing::WithParamInterface<ResolverCase> {};

// The tune lookup the load installs answers a "library-db/" tune only when its ABC, title,
// rhythm, meter and key are all the catalogue tune's of its path.
TEST_P(Resolvers, TheTuneLookupAnswersOnlyAnUnchangedCatalogueTune) {
    const Tune catalogue = catalogueVersion("The Bank", "t1", "s1");
    harness.catalogue->tunes = {catalogue};
    ASSERT_TRUE(load());
    ASSERT_TRUE(harness.scoreAssets->lookups.has_value());
    const Tune asked(GetParam().change(catalogue.fields()));
    const std::optional<Tune> answer = harness.scoreAssets->lookups->byTune(asked);
    EXPECT_EQ(answer.has_value(), GetParam().compiled);
    if (answer) {
        EXPECT_EQ(*answer, catalogue);
    }
    EXPECT_EQ(harness.scoreAssets->lookups->byPath(catalogue.assetPath()), catalogue);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Resolvers,
    ::testing::Values(
        ResolverCase{"Equal", [](Tune::Fields f) { return f; }, true},
        ResolverCase{"Abc",
                     [](Tune::Fields f) {
                         f.abc += QStringLiteral("d|\n");
                         return f;
                     },
                     false},
        ResolverCase{"Title",
                     [](Tune::Fields f) {
                         f.title = QStringLiteral("The Bank Of Ireland");
                         return f;
                     },
                     false},
        ResolverCase{"Rhythm",
                     [](Tune::Fields f) {
                         f.rhythm = QStringLiteral("hornpipe");
                         return f;
                     },
                     false},
        ResolverCase{"Meter",
                     [](Tune::Fields f) {
                         f.meter = QStringLiteral("2/2");
                         return f;
                     },
                     false},
        ResolverCase{"Key",
                     [](Tune::Fields f) {
                         f.key = QStringLiteral("G");
                         return f;
                     },
                     false},
        ResolverCase{"NotFromTheCatalogue",
                     [](Tune::Fields f) {
                         f.assetPath = QStringLiteral("user-abc/t1.abc");
                         return f;
                     },
                     false}),
    [](const ::testing::TestParamInfo<ResolverCase>& info) { return std::string(info.param.name); });

/// The small backup of the test data as it is staged: a set "Evening", a list "Session", its
/// tunes "library-db/t1/s1.abc" and "user-abc/polka.abc", settings and player modes.
QString fixtureBackupText() {
    QFile file(QStringLiteral(REELVANE_TEST_DATA_DIR "/backup/small_backup.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

set_builder::TradSet setOf(const QString& name, const std::vector<Tune>& tunes) {
    set_builder::TradSet::Fields fields;
    fields.storedName = name;
    for (const Tune& tune : tunes) fields.entries.emplace_back(tune);
    return set_builder::TradSet(std::move(fields));
}

// A store and database from an earlier run, holding a saved set, a practice session of three
// sets, an open set editing session and a staged backup, load with every part real but the
// controller and the score loader.
TEST(WholeLoad, RestoresAnEarlierRunAndMergesTheStagedBackupInTheStepOrder) {
    QTemporaryDir folder;
    auto store = std::make_shared<RecordingPreferenceStore>();
    const std::vector<Tune> catalogue = {
        catalogueVersion("Tune 1", "t1", "s1"), catalogueVersion("Tune 2", "t2", "s2"),
        catalogueVersion("Tune 3", "t3", "s3"), catalogueVersion("Tune 4", "t4", "s4")};
    const set_builder::TradSet mine = setOf("Mine", {catalogue[2], catalogue[3]});
    {
        StateHarness earlier(nullptr,
                             std::make_unique<data::SqliteReelVaneRepository>(folder.path()));
        earlier.storeOpener->store = store;
        earlier.catalogue->tunes = catalogue;
        AppState& s = *earlier.state;
        ASSERT_TRUE(waitFor(s.loadLibrary()));
        s.collections().savedSets.emplace_back("mine", mine);
        ASSERT_TRUE(waitFor(s.persist()));
        s.practice().loadPracticeQueue(
            {mine, setOf("Two", {catalogue[0]}), setOf("Three", {catalogue[1], catalogue[3]})},
            PracticeKind::list, QStringLiteral("Evening practice"));
        ASSERT_TRUE(waitFor(s.practice().workspace.writeWorkspace()));
        ASSERT_TRUE(waitFor(s.setEditing().beginSetEditingInLibrary(
            setOf("Mine", {catalogue[2]}), QStringLiteral("mine"), mine)));
        ASSERT_TRUE(waitFor(s.dispose()));
    }
    {
        data::SqliteReelVaneRepository database(folder.path());
        ASSERT_TRUE(waitFor(database.open()));
        ASSERT_TRUE(waitFor(database.stagePersonalBackup(fixtureBackupText())));
        ASSERT_TRUE(waitFor(database.close()));
    }

    StateHarness harness(nullptr, std::make_unique<data::SqliteReelVaneRepository>(folder.path()));
    harness.storeOpener->store = store;
    harness.catalogue->tunes = catalogue;
    AppState& s = *harness.state;
    std::vector<std::string> trace;
    s.loader().setStepTrace([&trace](const char* step) { trace.emplace_back(step); });
    std::vector<double> progress;
    QObject::connect(&s, &AppState::changed, [&] {
        if (progress.empty() || progress.back() != s.health().loadProgress)
            progress.push_back(s.health().loadProgress);
    });
    // The application entry reads the start-up preferences before the load.
    ASSERT_TRUE(waitFor(s.loadStartupPreferences()));
    ASSERT_TRUE(waitFor(s.loadLibrary()));

    // The merge reads the stores again from the catalogue tunes on, then the load goes on.
    std::vector<std::string> expected{"loadStartupPreferences"};
    for (const std::string& step : stepsThrough(16)) {
        if (step != LibraryLoader::loadSteps.back()) expected.push_back(step);
    }
    for (const char* again : {"invalidateCatalogueCaches", "restoreUserTunes",
                              "loadStartupPreferences", "restoreDanceTempoDefaults",
                              "restorePersistentState", "restoreRepositoryState"}) {
        expected.emplace_back(again);
    }
    expected.insert(expected.end(), LibraryLoader::loadSteps.begin() + 16,
                    LibraryLoader::loadSteps.end());
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "loadStartupPreferences"), 3);
    EXPECT_EQ(progress, (std::vector<double>{0.05, 0.45, 0.75, 0.9, 1.0}));
    EXPECT_FALSE(s.health().loadError.has_value());
    EXPECT_FALSE(s.health().warnings().contains(
        QString::fromUtf16(LibraryLoader::backupRestoreFailed)));

    QStringList setNames;
    for (const auto& saved : s.collections().savedSets) setNames << saved.set().name();
    setNames.sort();
    EXPECT_EQ(setNames, (QStringList{"Evening", "Mine"})) << "the backup's set joined the user's";
    EXPECT_EQ(s.practice().practiceQueue.size(), 3u);
    ASSERT_TRUE(s.setEditing().activeSetEditingSession.has_value());
    EXPECT_TRUE(s.library().search().browseIndexCurrent());
    EXPECT_NE(s.library().catalogIndex().byId("user-abc/polka.abc::x=1"), nullptr);
}

}  // namespace
}  // namespace reelvane::state::startup_load_tests
