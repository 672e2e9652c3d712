/*
 * Follows a personal backup through its whole life: exported from the state, planned against the
 * current data, staged as a payload in the database and merged at the next start. The merge writes
 * the preferences in one commit from inside the database's own merge, so the tests look at both
 * stores after a success, a refusal, a failed commit and a killed process. PersonalBackups covers
 * export and preview with an executor that holds its work, and StagedBackups covers staging and
 * merging with work run at once. Later tests put a slow database under the state, and the last one
 * kills a child process during the merge and starts over its files. Staging needs an opened
 * database that the state has been told is available.
 */
#include "core/state/backup/personal_backup_state.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <variant>

#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/startup/library_loader.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "reelvane_test_paths.h"
#include "support/killed_child.h"
#include "support/log_capture.h"
#include "support/state/library_tunes.h"
#include "support/slow_inputs.h"
#include "support/state/player_blocks.h"
#include "support/state/slow_repository.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::personal_backup_state_tests {

namespace keys = config::keys;
namespace {

using data::PersonalBackup;
using json::Json;
using library::Tune;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using testing::catalogueVersion;
using testing::HeldExecutor;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

// Ids and texts are QString in the state but UTF-8 std::string in the JSON they are compared with.
std::string utf8(const QString& text) { return text.toStdString(); }

/// The future's value, or its error's text.
template <class T>
std::variant<T, std::string> settle(QFuture<T> future) {
    // A wait that runs out only records a failure; result() below then blocks until the future has
    // finished.
    EXPECT_TRUE(waitFor(QFuture<void>(future)));
    try {
        // result() throws the error a failed future holds, which turns a std::exception into its
        // text for the caller to compare.
        return future.result();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// The executor keeps its jobs until a test calls runAll(), which lets a test see that work was
// handed over and not done on the spot. Members are built in the order they stand: the executor
// comes before the harness that points to it, and the state and store come from the harness.
class PersonalBackups : public ::testing::Test {
protected:
    HeldExecutor executor;
    StateHarness harness{&executor};
    AppState& state = *harness.state;
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());

    const Tune favourite = catalogueVersion("Favourite", "t1", "s1");
    const Tune rated = catalogueVersion("Rated", "t2", "s2");
    const Tune transposedSource = catalogueVersion("Source", "t3", "s3");
    const Tune queued = catalogueVersion("Queued", "t4", "s4");
    const Tune unused = catalogueVersion("Unused", "t5", "s5");
    // Stands for a catalogue tune that cannot be found. It is made a favourite below, and its
    // reference must still be exported from the ids it was built with.
    const Tune placeholder = Tune::missingCatalogReference("sha256:s9", "D", "7", "reel", "s9",
                                                           "Lost Reel", QStringLiteral("t9"));
    /// An imported score as the import compiles it.
    const Tune imported = library::UserAbcImport::compileStoredRecord(
                              {{"asset_path", "user-abc/imported.abc"},
                               {"abc", "X:1\nT:Imported\nM:6/8\nL:1/8\nK:D\nDFA dAF|\n"},
                               {"title", "Imported"},
                               {"rhythm", "jig"},
                               {"meter", "6/8"},
                               {"key", "D"},
                               {"abc_hash", "sha256:imported"},
                               {"reference_number", "1"}})
                              .tune();
    /// A set-local transposition of `transposedSource`, with ABC the input check accepts.
    const Tune transposed = [this] {
        // A Tune is built from its fields, so the copy's fields are taken out, given new ABC and
        // made into a tune again. Two semitones up from the source's D is the K:E written here.
        Tune::Fields fields = testing::transposedCopy(transposedSource, 2).fields();
        fields.abc = QStringLiteral("X:1\nT:Source\nM:4/4\nL:1/8\nK:E\nEFGA|\n");
        return Tune(std::move(fields));
    }();

    /// The set as the user database gives it back: written and read again.
    set_builder::TradSet storedSet(const std::vector<Tune>& tunes) {
        // Going through toJson and fromJson gives the set the same form as one read from storage,
        // which a set built in memory need not have.
        return set_builder::TradSet::fromJson(
            testing::playerSetOf(tunes).toJson(),
            [this](const QString& path, int index, const QString& reference) {
                // The tunes are looked up in the library, so useTunes() must have run before a set
                // is made this way.
                return state.library().resolveTune(path, index, reference);
            });
    }

    // `transposed` is left out on purpose of the library: it exists only inside the set that uses
    // it.
    void useTunes() {
        state.library().setTunes(
            {favourite, rated, transposedSource, queued, unused, placeholder, imported});
        // Lookups go through caches built from the tunes, so these are dropped after the tunes are
        // replaced and before anything is resolved.
        state.library().invalidateTuneCatalogCaches();
    }

    /// Favourites, a level, ratings, a set with a set-local transposition, a list, a queue
    /// block and stored settings.
    void fillPersonalData() {
        // Must come first, because storedSet() below resolves its tunes in the library.
        useTunes();
        state.favorites().favorites =
            std::vector<QString>{favourite.id(), imported.id(), placeholder.id()};
        // `unused` has a level but is no favourite, which is the case the export must leave out.
        state.favorites().learningLevels = {
            {favourite.id(), library::FavoriteLearningLevel::learned},
            {unused.id(), library::FavoriteLearningLevel::mastered}};
        // The rated tune stands before the favourite here, while the references are expected with
        // favourites first; the order of the ratings alone would not give that.
        state.favorites().ratingOverrides = {{rated.id(), 4}, {favourite.id(), 5}};
        state.collections().savedSets = {SavedTradSet("set-1", storedSet({favourite, transposed}))};
        state.collections().savedLists = {SavedTradList("list-1", "List", {"set-1"})};
        // The queue is a shared pointer to a constant vector, so it is replaced as a whole rather
        // than changed in place.
        state.player().playerQueue = std::make_shared<const std::vector<player::PlayerQueueBlock>>(
            std::vector{player::PlayerQueueBlock({.id = "block-1",
                                                  .sourceType = player::PlayerSourceType::set,
                                                  .title = "Queued",
                                                  .set = storedSet({queued})})});
        // These go straight to the store under their stored keys, since the export reads such
        // settings from there. The tone balance is stored as JSON text, not as an object.
        store->set("ui.score.follow", true);
        store->set("settings.practice.count_in_bars.v1", std::int64_t{2});
        store->set("settings.audio.tone_balance.v1", QStringLiteral("{\"bass\":1}"));
    }

    PersonalBackup exported() {
        auto outcome = settle(state.backup().exportPersonalBackup());
        if (const auto* error = std::get_if<std::string>(&outcome)) {
            // The failure is recorded and an empty backup handed back, so the helper can return a
            // value and the calling test goes on to its own checks.
            ADD_FAILURE() << *error;
            return PersonalBackup(Json::object());
        }
        return std::get<PersonalBackup>(outcome);
    }
};

TEST_F(PersonalBackups, EmptyStateExportsEveryKeyWithTheDefaultsAndRoundTrips) {
    const PersonalBackup backup = exported();
    const Json& data = backup.data();

    std::vector<std::string> keys;
    // The keys are compared as a list, which fixes their order as well as their presence.
    for (const auto& [key, value] : data.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"created_utc", "catalog_fingerprint", "favorites",
                                              "learning_levels", "ratings", "sets", "lists",
                                              "profiles", "player_queue", "player_modes",
                                              "settings", "user_scores", "catalog_references"}));
    for (const char* list :
         {"favorites", "sets", "lists", "profiles", "player_queue", "user_scores"}) {
        EXPECT_EQ(data.at(list), Json::array()) << list;
    }
    for (const char* object : {"learning_levels", "ratings", "catalog_references"}) {
        EXPECT_EQ(data.at(object), Json::object()) << object;
    }
    // With nothing in the store there are still two settings, the instrumentation and the dance
    // tempos, because these come from the state in memory.
    EXPECT_EQ(data.at("settings").size(), 2u);
    EXPECT_TRUE(data.at("settings").at("instrumentation").contains("entries"));
    EXPECT_EQ(data.at("settings").at("dance_tempos"), state.settings().danceBpmDefaults.toJson());
    EXPECT_EQ(data.at("player_modes"),
              Json({{"repeat_mode", "repeatQueue"}, {"order_mode", "normal"}}));
    EXPECT_EQ(data.at("catalog_fingerprint"), utf8(harness.catalogue->versionId));
    EXPECT_TRUE(QString::fromStdString(data.at("created_utc").get<std::string>())
                    .contains(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")));
    // Decoding the encoded text must give an equal backup, so nothing is lost or altered in the
    // text form.
    EXPECT_EQ(PersonalBackup::decode(backup.encode()), backup);
    EXPECT_TRUE(store->writes.empty()) << "an export changes nothing";
}

TEST_F(PersonalBackups, ExportRefusesUntilTheDataReachedStorage) {
    const std::string notReady = PersonalBackupState::notReadyError;
    // Without a store there is nowhere the settings could have been saved, so the export is
    // refused before the queue matters.
    harness.state->context().setPreferences(nullptr);
    EXPECT_EQ(std::get<std::string>(settle(state.backup().exportPersonalBackup())), notReady)
        << "no preference store";

    harness.useStore(store);
    // The error arrives through the task's future, and the export queued after it has to notice
    // it.
    state.context().enqueue([] {
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(StateError("disk full")));
    });
    EXPECT_EQ(std::get<std::string>(settle(state.backup().exportPersonalBackup())), notReady)
        << "the export waits for the failing write and sees its error";
    state.context().enqueue([] { return QtFuture::makeReadyFuture(); });
    EXPECT_EQ(std::get<std::string>(settle(state.backup().exportPersonalBackup())), notReady)
        << "until a later full write succeeds: another task's success leaves the data unwritten";

    // persist() writes all the data, which is what makes the export possible again after the
    // failure; the successful empty task above did not.
    state.persist();
    EXPECT_TRUE(
        std::holds_alternative<PersonalBackup>(settle(state.backup().exportPersonalBackup())));
}

TEST_F(PersonalBackups, ExportCarriesTheCollectionsTheirReferencesAndTheStoredSettings) {
    fillPersonalData();
    const Json data = exported().data();

    EXPECT_EQ(data.at("favorites"),
              Json({utf8(favourite.id()), utf8(imported.id()), utf8(placeholder.id())}));
    EXPECT_EQ(data.at("learning_levels"), Json({{utf8(favourite.id()), "learned"}}))
        << "levels of tunes that are not favourites stay out";
    EXPECT_EQ(data.at("ratings"), Json({{utf8(rated.id()), 4}, {utf8(favourite.id()), 5}}));
    EXPECT_EQ(data.at("sets"), Json::array({state.collections().savedSets[0].toJson()}));
    EXPECT_EQ(data.at("lists"), Json::array({state.collections().savedLists[0].toJson()}));
    EXPECT_EQ(data.at("player_queue").size(), 1u);
    // Only the imported tune travels as a full score record. Tunes of the catalogue are named by
    // reference, as checked below.
    EXPECT_EQ(data.at("user_scores"),
              Json::array({library::UserAbcImport::storedRecord(imported)}));

    // Favourites, then ratings, then set and queue entries; a transposition stands for its
    // source; the imported favourite and the unused tune have no reference.
    std::vector<std::string> referenced;
    for (const auto& [id, reference] : data.at("catalog_references").items()) {
        referenced.push_back(id);
    }
    EXPECT_EQ(referenced, (std::vector<std::string>{utf8(favourite.id()), utf8(placeholder.id()),
                                                    utf8(rated.id()), utf8(transposedSource.id()),
                                                    utf8(queued.id())}));
    // The reference repeats the title, rhythm, key and hash beside the two catalogue ids, so a
    // tune can be described even where the catalogue does not have it.
    EXPECT_EQ(data.at("catalog_references").at(utf8(rated.id())),
              Json({{"catalog_setting_id", "s2"},
                    {"catalog_tune_id", "t2"},
                    {"title", "Rated"},
                    {"rhythm", "reel"},
                    {"key", "D"},
                    {"abc_hash", "sha256:s2"},
                    {"x", "1"}}));
    // The placeholder gives the setting id it was made with, s9, and not one of its own.
    EXPECT_EQ(data.at("catalog_references").at(utf8(placeholder.id())).at("catalog_setting_id"),
              "s9");

    const Json& settings = data.at("settings");
    // The names in the backup differ from the preference keys: this value was stored under
    // ui.score.follow, and the next one under settings.practice.count_in_bars.v1.
    EXPECT_EQ(settings.at("score_scroll"), true);
    EXPECT_EQ(settings.at("count_in"), 2);
    EXPECT_EQ(settings.at("equalizer"), Json({{"bass", 1}})) << "a map is its decoded object";
    EXPECT_FALSE(settings.contains("language")) << "a setting never written stays out";
}

TEST_F(PersonalBackups, ExportLeavesOutAStoredMapThatIsNotAnObject) {
    // Broken JSON text and, on the next line, valid JSON that is an array: both must be passed
    // over without making the export fail.
    store->set("settings.audio.tone_balance.v1", QStringLiteral("{not json"));
    store->set("settings.defaults", QStringLiteral("[1]"));
    const Json settings = exported().data().at("settings");
    EXPECT_FALSE(settings.contains("equalizer"));
    EXPECT_TRUE(settings.at("instrumentation").is_object()) << "taken from memory";
}

TEST_F(PersonalBackups, PreviewOfABackupOfTheCurrentDataPlansNoChangesOnTheWorker) {
    fillPersonalData();
    // The export is finished before the preview starts, so the plan compares the data with an
    // exact copy of itself.
    const std::string text = exported().encode();

    QFuture<data::PersonalBackupPlan> planned =
        state.backup().previewPersonalBackup(QString::fromStdString(text));
    EXPECT_FALSE(planned.isFinished()) << "decoding and planning wait for the worker";
    // Decoding and planning are one job on the executor, not two.
    EXPECT_EQ(executor.runAll(), 1);
    auto outcome = settle(planned);
    // The error text after the assertion is fetched only when it fails, so std::get does not throw
    // when the plan is there.
    ASSERT_TRUE(std::holds_alternative<data::PersonalBackupPlan>(outcome))
        << std::get<std::string>(outcome);
    const data::PersonalBackupPreview& preview =
        std::get<data::PersonalBackupPlan>(outcome).preview;
    EXPECT_EQ(preview.newFavorites, 0);
    EXPECT_EQ(preview.newProfiles, 0);
    // The first count is for entries that are new and the second for those already present: here
    // none and one.
    EXPECT_EQ(preview.setCounts, (data::BackupMergeCounts{0, 1}));
    EXPECT_EQ(preview.listCounts, (data::BackupMergeCounts{0, 1}));
    EXPECT_EQ(preview.scoreCounts, (data::BackupMergeCounts{0, 1}));
    // Settings in the backup do not count as changes: hasChanges is false while hasSettings is
    // true.
    EXPECT_FALSE(preview.hasChanges);
    EXPECT_TRUE(preview.hasSettings);
}

TEST_F(PersonalBackups, SetsOfEveryTempoModelMadeInThisSessionPlanAsPresent) {
    // Sets made in memory (an import of an older share, an edit) carry no copy of an older
    // stored form; a backup of them reads one back. Both are the same set.
    useTunes();
    // Built without storedSet(), so this set has never been written and read back, unlike those of
    // fillPersonalData().
    const set_builder::TradSet made = testing::playerSetOf({favourite, queued});
    std::vector<SavedTradSet> sets;
    // The three sets hold the same tunes and differ in id, name and tempo policy. Were one policy
    // to read back differently, its set would be planned as new and the counts would no longer be
    // 0 and 3.
    for (const char* policy :
         {"legacy_quarter_v3", "primary_pulse_v4_80_160", "jig_reference_bpm_v5_80_140"}) {
        sets.emplace_back(QString::fromLatin1(policy),
                          made.copyWith({.name = QString::fromLatin1(policy),
                                         .tempoPolicyVersion = QString::fromLatin1(policy)}));
    }
    state.collections().savedSets = sets;
    const std::string text = exported().encode();

    QFuture<data::PersonalBackupPlan> planned =
        state.backup().previewPersonalBackup(QString::fromStdString(text));
    executor.runAll();
    auto outcome = settle(planned);
    ASSERT_TRUE(std::holds_alternative<data::PersonalBackupPlan>(outcome))
        << std::get<std::string>(outcome);
    EXPECT_EQ(std::get<data::PersonalBackupPlan>(outcome).preview.setCounts,
              (data::BackupMergeCounts{0, 3}));
}

TEST_F(PersonalBackups, PreviewFailsWithTheDecodersError) {
    QFuture<data::PersonalBackupPlan> planned =
        state.backup().previewPersonalBackup(QStringLiteral("{\"format\":\"other\"}"));
    // The decoder runs inside the job, so its error appears only after this call and reaches the
    // caller through the future.
    executor.runAll();
    EXPECT_EQ(std::get<std::string>(settle(planned)), "Not a ReelVane backup.");
}

// --- Staging and the merge at the next start ------------------------------------------------

using config::PreferenceValue;
using testing::failureOf;

/// The small backup of the test data: favourites, a level, ratings, an imported score, a set
/// with a profile, a list, a queue block, player modes and settings. Its third tune is not in
/// the test catalogue.
PersonalBackup fixtureBackup() {
    QFile file(QStringLiteral(REELVANE_TEST_DATA_DIR "/backup/small_backup.json"));
    // EXPECT is used because a fatal assertion of GoogleTest returns without a value and so cannot
    // stand in a function that returns one.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return PersonalBackup::decode(QString::fromUtf8(file.readAll()));
}

/// The fixture with its set and list renamed, as a second, different backup.
PersonalBackup renamedBackup() {
    // Changes a copy of the data. The first set and list must exist in the fixture, whose own set
    // is called "Evening".
    Json data = fixtureBackup().data();
    data["sets"][0]["set"]["name"] = "Morning";
    data["lists"][0]["name"] = "Other";
    return PersonalBackup(std::move(data));
}

// Wraps a backup without planning it, which is enough for staging, since that takes a preview and
// not a plan.
data::PersonalBackupPreview previewOf(PersonalBackup backup) {
    return data::PersonalBackupPreview(std::move(backup));
}

/// The catalogue of the fixture's tunes but the lost one.
std::vector<Tune> fixtureCatalogue() {
    return {catalogueVersion("Tune 1", "t1", "s1"), catalogueVersion("Tune 2", "t2", "s2")};
}

/// The staged payload of the repository, decoded; none when nothing is staged.
std::optional<Json> stagedData(data::ReelVaneRepository& repository) {
    // Decoding again shows as well that the staged text is a readable backup and not only that
    // some text is there.
    const std::optional<QString> payload = repository.pendingPersonalBackup().result();
    if (!payload) return std::nullopt;
    return PersonalBackup::decode(*payload).data();
}

/// The value under each of `keys`, none where absent.
std::vector<std::optional<PreferenceValue>> valuesUnder(
    const config::PreferenceStore& store, const std::vector<config::PreferenceChange>& keys) {
    std::vector<std::optional<PreferenceValue>> values;
    // Only the keys of the changes are used. The values come from the store in the same order, so
    // the answer can be compared element by element with valuesOf() or with an earlier answer.
    for (const auto& [key, value] : keys) values.push_back(store.get(key));
    return values;
}

// The counterpart of valuesUnder(): what the store holds once the changes have been committed.
std::vector<std::optional<PreferenceValue>> valuesOf(
    const std::vector<config::PreferenceChange>& changes) {
    std::vector<std::optional<PreferenceValue>> values;
    for (const auto& [key, value] : changes) values.push_back(value);
    return values;
}

/// Set names, list names, profile names and favourites of a snapshot, for comparisons.
QStringList collectionSummary(const data::RepositorySnapshot& snapshot) {
    // Each line begins with its kind, so a set and a list of the same name stay apart. Lists also
    // show the ids of their sets, which catches a list whose link to a set was lost.
    QStringList summary;
    for (const SavedTradSet& set : snapshot.savedSets()) summary << "set " + set.set().name();
    for (const SavedTradList& list : snapshot.savedLists()) {
        summary << "list " + list.name() + ":" + list.setIds().join(u',');
    }
    for (const auto& profile : snapshot.profiles()) summary << "profile " + profile.name();
    for (const QString& id : snapshot.favorites()) summary << "favourite " + id;
    return summary;
}

/// A repository in memory whose merge fails after it wrote the preferences, as a database
/// that fails its commit; `afterPreferences` runs between the two.
class CommitFailingRepository : public data::InMemoryReelVaneRepository {
public:
    std::function<void()> afterPreferences;
    QFuture<void> mergePersonalBackup(
        const data::RepositorySnapshot&,
        const std::function<QFuture<void>()>& restorePreferences) override {
        try {
            // waitForFinished() throws the error the future holds, so a refused preference write
            // is answered with its own error and never reaches the database failure below.
            restorePreferences().waitForFinished();
        } catch (...) {
            return QtFuture::makeExceptionalFuture<void>(std::current_exception());
        }
        // At this point the preferences are written and nothing has failed yet, which is the
        // moment a test wants to look at the store or change it.
        if (afterPreferences) afterPreferences();
        return QtFuture::makeExceptionalFuture<void>(
            std::make_exception_ptr(StateError("database is locked")));
    }
};

// Work runs at once on the calling thread here, so no test has to release it. SetUp() does not
// open the database: a test calls openDatabase() itself, which leaves room to check staging before
// that.
class StagedBackups : public ::testing::Test {
protected:
    concurrency::InlineExecutor inlineWork;
    StateHarness harness{&inlineWork};
    AppState& state = *harness.state;
    data::InMemoryReelVaneRepository& repository = *harness.repository;
    std::shared_ptr<RecordingPreferenceStore> store = std::make_shared<RecordingPreferenceStore>();

    void SetUp() override {
        // A load gets its store from the opener and the state uses the one set on the harness.
        // Both must be the same object, or a test would look at a store the load never wrote.
        harness.storeOpener->store = store;
        harness.useStore(store);
        // The load reads its tunes from this fake catalogue, while tests that merge without a load
        // use those set on the library below.
        harness.catalogue->tunes = fixtureCatalogue();
        state.library().setTunes(fixtureCatalogue());
        state.library().invalidateTuneCatalogCaches();
    }

    void openDatabase() {
        ASSERT_TRUE(waitFor(repository.open()));
        state.context().setDatabaseAvailable(true);
    }

    // Answers true when a staged backup was merged, false when none was staged, and the error's
    // text when the merge failed.
    std::variant<bool, std::string> apply() {
        return settle(state.backup().applyPendingPersonalBackup());
    }

    /// The fixture's plan against the current data.
    data::PersonalBackupPlan fixturePlan() {
        // The plan depends on the data at the time of the call, so a test takes it before the
        // merge; afterwards the same backup would plan as already present.
        return data::planPersonalBackup(fixtureBackup(), state.backup().personalDataSnapshot());
    }
};

TEST_F(StagedBackups, StagingKeepsTheChoiceAndALaterStagingReplacesTheFirst) {
    openDatabase();
    EXPECT_EQ(failureOf(state.backup().stagePersonalBackup(previewOf(renamedBackup()), true)),
              std::nullopt);
    Json expected = renamedBackup().data();
    // The choice about the settings travels inside the staged payload under this key, since the
    // merge happens at a later start that could not know it otherwise.
    expected["_restore_settings"] = true;
    EXPECT_EQ(stagedData(repository), expected);

    EXPECT_EQ(failureOf(state.backup().stagePersonalBackup(previewOf(fixtureBackup()), false)),
              std::nullopt);
    // The second staging replaced the payload together with its choice: the value is now false,
    // not the first one's true.
    EXPECT_EQ(stagedData(repository)->at("_restore_settings"), false);

    ASSERT_EQ(apply(), (std::variant<bool, std::string>(true)));
    const QStringList merged = collectionSummary(repository.stored());
    EXPECT_TRUE(merged.contains("set Evening")) << merged.join(u'\n').toStdString();
    // "Morning" is the name only the first staged backup gave its set.
    EXPECT_FALSE(merged.contains("set Morning")) << "only the second staging is merged";
}

TEST_F(StagedBackups, StagingFailsWithItsJobsErrorAndStagesNothing) {
    // More UTF-8 bytes than the limit in fewer characters: the bytes count.
    Json huge = fixtureBackup().data();
    std::string accents;
    accents.reserve(PersonalBackup::maxTextLength);
    // Each round adds one character of two bytes, so the padding has maxTextLength bytes but half
    // as many characters. With the rest of the backup around it the text goes over a limit in
    // bytes and stays far under one in characters.
    for (std::size_t i = 0; i < PersonalBackup::maxTextLength / 2; ++i) accents += "\xC3\xA9";
    huge["padding"] = std::move(accents);
    const PersonalBackup tooLarge(std::move(huge));

    // The database has not been opened yet, so staging is refused before anything is written.
    EXPECT_EQ(failureOf(state.backup().stagePersonalBackup(previewOf(fixtureBackup()), true)),
              std::string(PersonalBackupState::databaseNotReadyError));
    openDatabase();
    EXPECT_EQ(failureOf(state.backup().stagePersonalBackup(previewOf(tooLarge), true)),
              "Backup too large.");
    // Makes the repository's own work fail, which gives an error that comes from the write and not
    // from a check before it.
    repository.setFailure(QStringLiteral("disk full"));
    EXPECT_EQ(failureOf(state.backup().stagePersonalBackup(previewOf(fixtureBackup()), true)),
              "disk full");
    EXPECT_EQ(state.health().saveError, QStringLiteral("disk full")) << "the chain records it";
    // The failure is lifted before the last check so that the payload can be read and shown to be
    // absent.
    repository.setFailure(std::nullopt);
    EXPECT_EQ(stagedData(repository), std::nullopt);
}

TEST_F(StagedBackups, AMergeWritesThePlanInOneCommitAndLeavesNoStagedRow) {
    openDatabase();
    // Taken while the data is still unchanged, so it says exactly what the merge below has to
    // write.
    const data::PersonalBackupPlan plan = fixturePlan();
    ASSERT_EQ(failureOf(state.backup().stagePersonalBackup(plan.preview, true)), std::nullopt);

    ASSERT_EQ(apply(), (std::variant<bool, std::string>(true)));
    // Collections and settings go into a single commit, so a stop cannot leave one group of
    // preferences written without the other.
    EXPECT_EQ(store->commits, 1);
    EXPECT_EQ(valuesUnder(*store, plan.collectionPreferences),
              valuesOf(plan.collectionPreferences));
    EXPECT_EQ(valuesUnder(*store, plan.settingPreferences), valuesOf(plan.settingPreferences));
    EXPECT_EQ(store->getString(keys::language), QStringLiteral("en"));
    EXPECT_EQ(collectionSummary(repository.stored()), collectionSummary(plan.snapshot));
    EXPECT_EQ(stagedData(repository), std::nullopt);
    // The staged row went with the merge, so a second call finds nothing, and the commit count
    // stays at 1.
    EXPECT_EQ(apply(), (std::variant<bool, std::string>(false))) << "nothing is merged twice";
    EXPECT_EQ(store->commits, 1);
}

TEST_F(StagedBackups, WithoutTheSettingsChoiceEverySettingAndThePlayerModesStay) {
    openDatabase();
    // The fixture's language is "en", so a merge that took the settings after all would show here.
    store->set(keys::language, QStringLiteral("japanese"));
    const data::PersonalBackupPlan plan = fixturePlan();
    // Without any planned setting the comparison of the settings would hold for two empty lists
    // and prove nothing.
    ASSERT_FALSE(plan.settingPreferences.empty());
    const auto settingsBefore = valuesUnder(*store, plan.settingPreferences);
    ASSERT_EQ(failureOf(state.backup().stagePersonalBackup(plan.preview, false)), std::nullopt);

    ASSERT_EQ(apply(), (std::variant<bool, std::string>(true)));
    EXPECT_EQ(valuesUnder(*store, plan.settingPreferences), settingsBefore);
    EXPECT_EQ(store->getString(keys::language), QStringLiteral("japanese"));
    // The player modes are stored under this key, which was absent before the merge and must still
    // be.
    EXPECT_FALSE(store->contains(keys::playerState));
    // The choice concerns settings only: ratings and other collection preferences are merged in
    // either case.
    EXPECT_EQ(valuesUnder(*store, plan.collectionPreferences),
              valuesOf(plan.collectionPreferences));
}

TEST_F(StagedBackups, ARefusedCommitKeepsEverythingAndTheNextStartTriesAgain) {
    openDatabase();
    // A value stored beforehand lets the test tell "kept as it was" from "never written".
    store->set(keys::ratingOverrides, QStringLiteral("{}"));
    const data::PersonalBackupPlan plan = fixturePlan();
    ASSERT_EQ(failureOf(state.backup().stagePersonalBackup(plan.preview, true)), std::nullopt);
    const auto before = valuesUnder(*store, plan.collectionPreferences);
    // One refused key makes the whole commit fail, so the other collection preferences must keep
    // their old values too.
    store->refusedKeys = {keys::ratingOverrides};

    EXPECT_EQ(apply(), (std::variant<bool, std::string>(
                           std::string(PersonalBackupState::restorePreferencesError))));
    EXPECT_EQ(valuesUnder(*store, plan.collectionPreferences), before);
    EXPECT_TRUE(repository.stored().savedSets().empty()) << "no row of the merge";
    EXPECT_TRUE(stagedData(repository).has_value()) << "the staged row stays";

    // Nothing is staged again: the second attempt uses the row the failed one left behind.
    store->refusedKeys.clear();
    EXPECT_EQ(apply(), (std::variant<bool, std::string>(true)));
    EXPECT_EQ(stagedData(repository), std::nullopt);
}

TEST(StagedBackupCommitFailure, PutsTheWrittenValuesBackInOneCommitOrLogsTheRefusal) {
    // The first round lets the old values be written back, the second makes the store refuse them.
    for (const bool refuseWriteBack : {false, true}) {
        SCOPED_TRACE(refuseWriteBack ? "write-back refused" : "write-back stored");
        concurrency::InlineExecutor inlineWork;
        auto failing = std::make_unique<CommitFailingRepository>();
        // Taken before the pointer is moved into the harness, which owns the repository from then
        // on; the object itself stays where it is.
        CommitFailingRepository& repository = *failing;
        StateHarness harness(&inlineWork, std::move(failing));
        auto store = harness.useStore(std::make_shared<RecordingPreferenceStore>());
        harness.state->library().setTunes(fixtureCatalogue());
        store->set(keys::language, QStringLiteral("japanese"));
        ASSERT_TRUE(waitFor(repository.open()));
        harness.state->context().setDatabaseAvailable(true);
        const data::PersonalBackupPlan plan = data::planPersonalBackup(
            fixtureBackup(), harness.state->backup().personalDataSnapshot());
        ASSERT_EQ(failureOf(harness.state->backup().stagePersonalBackup(plan.preview, true)),
                  std::nullopt);
        // Both groups are needed because the backup is staged with its settings, so the merge
        // writes them together.
        std::vector<config::PreferenceChange> written = plan.collectionPreferences;
        written.insert(written.end(), plan.settingPreferences.begin(),
                       plan.settingPreferences.end());
        const auto before = valuesUnder(*store, written);
        // Runs after the preferences are written and before the database fails. It shows that the
        // new values did reach the store, and in the second round blocks the language key, so the
        // commit that would restore the old values is the one refused.
        repository.afterPreferences = [&] {
            EXPECT_EQ(valuesUnder(*store, written), valuesOf(written));
            if (refuseWriteBack) store->refusedKeys = {keys::language};
        };

        reelvane::testing::QtLogCapture log;
        EXPECT_EQ(
            std::get<std::string>(settle(harness.state->backup().applyPendingPersonalBackup())),
            "database is locked");
        // Only commits that succeed are counted: the write and the write-back make 2, and a
        // refused write-back leaves 1.
        EXPECT_EQ(store->commits, refuseWriteBack ? 1 : 2) << "one commit each way";
        // With the write-back refused, the merged values remain in the store although the database
        // kept none of the merge. That mismatch is what the log line below reports.
        EXPECT_EQ(valuesUnder(*store, written) == before, !refuseWriteBack);
        EXPECT_EQ(
            log.contains(QStringLiteral("ReelVane backup restore failed: database is locked")),
            refuseWriteBack);
        // The row stays staged in both rounds, so a later start can merge the backup again.
        EXPECT_TRUE(stagedData(repository).has_value());
    }
}

TEST_F(StagedBackups, PlaceholderDataMovesToTheCatalogueTuneWhoseOwnRatingWins) {
    const Tune lost = Tune::missingCatalogReference("sha256:s9", "G", "1", "reel", "s9",
                                                    "Lost Reel", QStringLiteral("t9"));
    const Tune stillLost = Tune::missingCatalogReference("sha256:s8", "G", "1", "reel", "s8",
                                                         "Still Lost", QStringLiteral("t8"));
    // Has the same catalogue ids, t9 and s9, as the placeholder `lost`, and this is how the two
    // are matched.
    const Tune found = catalogueVersion("Lost Reel", "t9", "s9");
    const Tune other = fixtureCatalogue()[0];
    state.library().setTunes({other, found, stillLost});
    state.library().invalidateTuneCatalogCaches();
    FavoritesState& favorites = state.favorites();
    // The moved favourite is expected at the end: lost, other, stillLost becomes other, stillLost,
    // found. The placeholder whose tune is still absent keeps its place.
    favorites.favorites = std::vector<QString>{lost.id(), other.id(), stillLost.id()};
    favorites.learningLevels = {{lost.id(), library::FavoriteLearningLevel::learning}};
    // Both the placeholder and the real tune have a rating: the tune's own 1 stays and the
    // placeholder's 3 is dropped. The level above has no rival, so it simply moves.
    favorites.ratingOverrides = {{lost.id(), 3}, {found.id(), 1}, {stillLost.id(), 2}};

    EXPECT_TRUE(state.backup().rebindRestoredTuneIds());
    EXPECT_EQ(favorites.favorites, (std::vector<QString>{other.id(), stillLost.id(), found.id()}));
    EXPECT_EQ(favorites.learningLevels,
              (std::vector<std::pair<QString, library::FavoriteLearningLevel>>{
                  {found.id(), library::FavoriteLearningLevel::learning}}));
    EXPECT_EQ(favorites.ratingOverrides,
              (std::vector<std::pair<QString, int>>{{found.id(), 1}, {stillLost.id(), 2}}));
    // The answer says whether anything moved, and a second run over the same data must change
    // nothing.
    EXPECT_FALSE(state.backup().rebindRestoredTuneIds()) << "nothing left to move";
}

TEST_F(StagedBackups, TheLoadMergesAStagedBackupAndReadsTheMergedDataBack) {
    openDatabase();
    Json data = fixtureBackup().data();
    // Differs from the fixture's own "en", so the language checked after the load can only have
    // come from this payload.
    data["settings"]["language"] = "korean";
    ASSERT_EQ(failureOf(state.backup().stagePersonalBackup(
                  previewOf(PersonalBackup(std::move(data))), true)),
              std::nullopt);
    ASSERT_TRUE(waitFor(state.loadLibrary()));
    // The load may leave writes in the queue; they must be done before the database is inspected.
    ASSERT_TRUE(waitFor(state.flushPersistence()));

    EXPECT_DOUBLE_EQ(state.health().loadProgress, 1.0);
    EXPECT_FALSE(
        state.health().warnings().contains(QString::fromUtf16(LibraryLoader::backupRestoreFailed)));
    EXPECT_EQ(stagedData(repository), std::nullopt);
    // The state had no sets before the load, so this one must have come from the merged database.
    ASSERT_EQ(state.collections().savedSets.size(), 1u) << "read back from the database";
    EXPECT_EQ(state.collections().savedSets[0].set().name(), "Evening");
    EXPECT_EQ(state.settings().appLanguage, AppLanguage::korean) << "start-up values again";
    const TuneCatalogIndex& index = state.library().catalogIndex();
    EXPECT_NE(index.byId("user-abc/polka.abc::x=1"), nullptr) << "the imported score is back";
    // The third tune is not in the catalogue, so its favourite is kept under the placeholder's id
    // instead of being dropped.
    EXPECT_TRUE(state.favorites().favorites.contains("missing-catalog/s9.abc::x=1"));
}

TEST_F(StagedBackups, AFailedMergeWarnsAndTheLoadGoesOnWithTheDataItHas) {
    openDatabase();
    // Cut-off JSON goes straight into the repository, because staging through the state takes a
    // backup that is already decoded.
    ASSERT_TRUE(waitFor(repository.stagePersonalBackup(QStringLiteral("{\"format\":1"))));
    state.favorites().favorites = std::vector<QString>{fixtureCatalogue()[0].id()};
    // The favourite is put into the database as well as the state, and the key below marks the
    // data as moved there. The load can then find it even though the merge fails.
    repository.setStored(data::RepositorySnapshot({fixtureCatalogue()[0].id()}, {}, {}, {}));
    store->set(keys::sqliteMigrated, true);

    ASSERT_TRUE(waitFor(state.loadLibrary()));
    // A failed merge is a warning and not a load error, so the start still completes.
    EXPECT_FALSE(state.health().loadError.has_value());
    EXPECT_DOUBLE_EQ(state.health().loadProgress, 1.0);
    EXPECT_TRUE(
        state.health().warnings().contains(QString::fromUtf16(LibraryLoader::backupRestoreFailed)));
    EXPECT_TRUE(repository.pendingPersonalBackup().result().has_value()) << "tried again next time";
    EXPECT_TRUE(state.favorites().favorites.contains(fixtureCatalogue()[0].id()));
}

/// Gives `harness` a recorded preference store, the fixture catalogue and `database`, opened.
void openOverSlowDatabase(StateHarness& harness, testing::SlowRepository& database) {
    AppState& state = *harness.state;
    auto store = std::make_shared<RecordingPreferenceStore>();
    harness.storeOpener->store = store;
    // The slow database is already inside the harness; this gives the state the same store the
    // opener hands to a load.
    harness.useStore(store);
    harness.catalogue->tunes = fixtureCatalogue();
    state.library().setTunes(fixtureCatalogue());
    state.library().invalidateTuneCatalogCaches();
    // ASSERT returns from this helper only, not from the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(waitFor(database.open()));
    state.context().setDatabaseAvailable(true);
}

// Staging writes the backup on the write thread, and the next start reads and merges it there:
// while every database call takes 300 ms the window keeps turning, and the backup is merged
// whole.
TEST(StagedBackupWorker, ASlowDatabaseLeavesTheWindowTurningWhileStagingAndMerging) {
    // Starts without a delay so that the setup is quick; the delay is switched on once the
    // database is open.
    auto slow = std::make_unique<testing::SlowRepository>(0);
    testing::SlowRepository& database = *slow;
    StateHarness harness(nullptr, std::move(slow));
    AppState& state = *harness.state;
    ASSERT_NO_FATAL_FAILURE(openOverSlowDatabase(harness, database));
    // Calls made during the setup must not count in the check below on which threads used the
    // database.
    database.forgetThreads();
    database.delay = 300;

    const QFuture<void> staged = state.backup().stagePersonalBackup(previewOf(fixtureBackup()), true);
    // Measures the longest single turn of the event loop. The limit of 250 ms lies below the 300
    // ms of one database call, so even one call made on this thread would break it.
    const qint64 staging =
        reelvane::testing::longestTurnUntil([&] { return staged.isFinished(); }, 20000);
    ASSERT_EQ(failureOf(staged), std::nullopt);
    EXPECT_LT(staging, 250) << "staging waited for the database";

    const QFuture<void> loaded = state.loadLibrary();
    const qint64 merging =
        reelvane::testing::longestTurnUntil([&] { return loaded.isFinished(); }, 30000);
    // The measuring also ends when its time is up, so the load must be shown to have finished.
    ASSERT_TRUE(loaded.isFinished());
    ASSERT_TRUE(waitFor(state.flushPersistence(), 10000));
    EXPECT_LT(merging, 250) << "the start-up merge waited for the database";
    // Looks at the threads themselves and so does not depend on timing as the two measurements do.
    EXPECT_FALSE(database.anyOn(QThread::currentThread()));
    // The checks below read the database from this thread and need no delay.
    database.delay = 0;
    EXPECT_FALSE(
        state.health().warnings().contains(QString::fromUtf16(LibraryLoader::backupRestoreFailed)));
    EXPECT_FALSE(state.health().saveError.has_value());
    EXPECT_EQ(stagedData(database), std::nullopt);
    ASSERT_EQ(state.collections().savedSets.size(), 1u) << "read back from the database";
    EXPECT_EQ(state.collections().savedSets[0].set().name(), "Evening");
    EXPECT_EQ(database.stored().savedSets().size(), 1u);
}

/// A slow database that tells when the start-up merge has begun.
class MergeSignallingRepository : public testing::SlowRepository {
public:
    using SlowRepository::SlowRepository;
    // Atomic because it may be set on the thread that writes while the test's thread reads it.
    std::atomic<bool> merging = false;
    QFuture<void> mergePersonalBackup(
        const data::RepositorySnapshot& snapshot,
        const std::function<QFuture<void>()>& restorePreferences) override {
        // Set before the slow call begins, so a test that sees it can act while the merge is still
        // under way.
        merging = true;
        return SlowRepository::mergePersonalBackup(snapshot, restorePreferences);
    }
};

// A full write asked for while the start-up merge runs (the state still holds the data from
// before it) lands after the state has read the merged data back: it writes the merged set
// instead of deleting it.
TEST(StagedBackupWorker, AFullWriteAskedForDuringTheMergeKeepsTheMergedRows) {
    auto slow = std::make_unique<MergeSignallingRepository>(0);
    MergeSignallingRepository& database = *slow;
    StateHarness harness(nullptr, std::move(slow));
    AppState& state = *harness.state;
    ASSERT_NO_FATAL_FAILURE(openOverSlowDatabase(harness, database));
    ASSERT_EQ(failureOf(state.backup().stagePersonalBackup(previewOf(fixtureBackup()), true)),
              std::nullopt);
    // Keeps the merge going long enough for the test to ask for its write in the middle of it.
    database.delay = 200;

    const QFuture<void> loaded = state.loadLibrary();
    QElapsedTimer waited;
    waited.start();
    while (!database.merging && waited.elapsed() < 20000) {
        // The load needs the event loop to get on, so the test turns it while waiting instead of
        // sleeping. After 20 s it gives up and the assertion below fails.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(database.merging);
    ASSERT_TRUE(state.collections().savedSets.empty()) << "asked for before the data is back";
    // The state holds no sets at this moment. A write that took its data now and ran after the
    // merge would replace the merged rows with nothing.
    const QFuture<void> written = state.persist();
    ASSERT_TRUE(waitFor(loaded, 30000));
    ASSERT_TRUE(waitFor(written, 30000));
    ASSERT_TRUE(waitFor(state.flushPersistence(), 30000));

    EXPECT_FALSE(
        state.health().warnings().contains(QString::fromUtf16(LibraryLoader::backupRestoreFailed)));
    ASSERT_EQ(state.collections().savedSets.size(), 1u);
    EXPECT_EQ(state.collections().savedSets[0].set().name(), "Evening");
    // Checked in the database as well as the state, because the state alone could be right while
    // the late write had emptied the rows.
    ASSERT_EQ(database.stored().savedSets().size(), 1u) << "the write kept the merged set";
    EXPECT_EQ(database.stored().savedSets()[0].set().name(), "Evening");
}

TEST_F(StagedBackups, TheLoadMovesPlaceholderDataOnceTheCatalogueHasTheTuneAndWritesIt) {
    const Tune found = catalogueVersion("Lost Reel", "t9", "s9");
    // The id a placeholder has for setting s9, as the stored data of an earlier start would name
    // it.
    const QString lost = QStringLiteral("missing-catalog/s9.abc::x=1");
    // The catalogue now has the tune, so the load finds a real one for the placeholder. It must be
    // added before the load starts.
    harness.catalogue->tunes.push_back(found);
    openDatabase();
    repository.setStored(data::RepositorySnapshot({lost}, {}, {}, {}));
    store->set(keys::sqliteMigrated, true);
    store->set(keys::ratingOverrides, QStringLiteral("{\"missing-catalog/s9.abc::x=1\":3}"));

    ASSERT_TRUE(waitFor(state.loadLibrary()));
    ASSERT_TRUE(waitFor(state.flushPersistence()));
    EXPECT_TRUE(state.favorites().favorites.contains(found.id()));
    // The new id must reach both places where the old one was stored, the favourites in the
    // database and the ratings in the preferences; otherwise the next start would have to move
    // them again.
    EXPECT_EQ(repository.stored().favorites(), std::vector<QString>{found.id()}) << "written";
    EXPECT_EQ(store->getString(keys::ratingOverrides), QString("{\"" + found.id() + "\":3}"));
}

// --- Killed while merging ----------------------------------------------------------------------

constexpr const char* kKilledMergeFolder = "REELVANE_KILLED_MERGE_FOLDER";

/// A stored value with its kind, for comparisons.
QString describedValue(const PreferenceValue& value) {
    // The kind comes before text, lists and numbers, so a text "true" and the boolean true do not
    // compare as equal.
    return std::visit(
        [](const auto& held) -> QString {
            using Held = std::decay_t<decltype(held)>;
            // The tests on the type are made at compile time, so a branch is compiled only for the
            // type it handles. What is neither text, boolean nor list is written as a number.
            if constexpr (std::is_same_v<Held, QString>) {
                return "text " + held;
            } else if constexpr (std::is_same_v<Held, bool>) {
                return held ? QStringLiteral("true") : QStringLiteral("false");
            } else if constexpr (std::is_same_v<Held, QStringList>) {
                return "list " + held.join(u'|');
            } else {
                return "number " + QString::number(held);
            }
        },
        value);
}

/// The user database of the kill test: tells the parent when the merge begins, and times it.
class AnnouncingRepository : public data::SqliteReelVaneRepository {
public:
    using SqliteReelVaneRepository::SqliteReelVaneRepository;
    // Off by default, so only the child process prints the line its parent waits for.
    bool announce = false;
    std::int64_t mergeNanoseconds = 0;
    QFuture<void> mergePersonalBackup(
        const data::RepositorySnapshot& snapshot,
        const std::function<QFuture<void>()>& restorePreferences) override {
        if (announce) {
            std::printf("merge-begins\n");
            // Output to a pipe is buffered, so without the flush the parent might not see the line
            // until the merge was over.
            std::fflush(stdout);
        }
        QElapsedTimer timer;
        timer.start();
        QFuture<void> merged =
            SqliteReelVaneRepository::mergePersonalBackup(snapshot, restorePreferences);
        // The time runs until the call returns its future; it stays 0 in a start that merges
        // nothing.
        mergeNanoseconds = timer.nsecsElapsed();
        return merged;
    }
};

/// A start of the program over the files in `folder`: the preference file and the user
/// database, the fixture's catalogue. Answers the load's error, none when it succeeded, and
/// how long a merge took.
std::pair<std::optional<QString>, std::int64_t> startOver(const QString& folder,
                                                          bool announce = false) {
    // Declared before the harness, which keeps a pointer to it, so that it is destroyed after it.
    concurrency::InlineExecutor inlineWork;
    auto database = std::make_unique<AnnouncingRepository>(folder);
    AnnouncingRepository& repository = *database;
    repository.announce = announce;
    StateHarness harness(&inlineWork, std::move(database));
    harness.storeOpener->store =
        std::make_shared<config::JsonPreferenceStore>(folder + QStringLiteral("/preferences.json"));
    harness.catalogue->tunes = fixtureCatalogue();
    // A wait that runs out is reported in the place of a load error, so a caller that expects none
    // fails with a text that says which step hung.
    if (!waitFor(harness.state->loadLibrary())) return {QStringLiteral("load still running"), 0};
    if (!waitFor(harness.state->flushPersistence())) {
        return {QStringLiteral("writes still running"), 0};
    }
    // Closed before returning, because callers open the same files again.
    waitFor(repository.close());
    // A merge that fails only raises a warning and does not show in this error. Callers therefore
    // compare the stored outcome as well.
    return {harness.state->health().loadError, repository.mergeNanoseconds};
}

/// Everything a start leaves behind: every preference and the collections of the database.
QStringList storedOutcome(const QString& folder) {
    QStringList outcome;
    const config::JsonPreferenceStore store(folder + QStringLiteral("/preferences.json"));
    // A path here would mean that the preference file could not be read and was set aside, as
    // could happen if a kill left it half written.
    EXPECT_TRUE(store.movedAsidePath().isEmpty());
    for (const QString& key : store.keys()) {
        outcome << key + "=" + describedValue(*store.get(key));
    }
    data::SqliteReelVaneRepository database(folder);
    // When a process was killed inside a transaction, SQLite rolls the unfinished changes back on
    // the next access. The collections read here are thus those from before the merge or after it,
    // not a part of it.
    database.open().waitForFinished();
    // The database orders favourites by the second they were added, which two starts need
    // not share: which collections are there is compared, not their order.
    QStringList collections = collectionSummary(database.load({}).result());
    collections.sort();
    outcome << collections;
    // Tells whether the merge was committed, since the staged row goes in that same commit; the
    // kill test relies on this line.
    outcome << (database.pendingPersonalBackup().result() ? "staged" : "nothing staged");
    database.close().waitForFinished();
    return outcome;
}

/// Copies the files of `from` into the empty folder `to`.
void copyFiles(const QString& from, const QString& to) {
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        // QFile::copy does not overwrite, so a name already present in `to` fails the assertion.
        // Subfolders are not copied.
        ASSERT_TRUE(QFile::copy(from + "/" + name, to + "/" + name)) << name.toStdString();
    }
}

// Not a test of its own: the child process of the kill test, which starts over the files of
// its folder, merging the staged backup, and is killed on the way.
TEST(StagedBackupKilledChild, MergesUntilKilled) {
    const QString folder = qEnvironmentVariable(kKilledMergeFolder);
    // In an ordinary run of all tests the variable is not set and nothing is done here.
    if (folder.isEmpty()) GTEST_SKIP() << "runs as the kill test's child only";
    // Announces the merge on the way. A child that is not killed in time completes normally, which
    // is one of the outcomes the parent expects.
    ASSERT_EQ(startOver(folder, true).first, std::nullopt);
}

TEST(StagedBackupKilled, EveryRestartEndsWithTheDataOfOneCleanMerge) {
    QTemporaryDir dir;
    const QString staged = dir.filePath(QStringLiteral("staged"));
    ASSERT_TRUE(QDir().mkpath(staged));
    {
        // Data of an earlier start and a staged backup with its settings.
        config::JsonPreferenceStore store(staged + QStringLiteral("/preferences.json"));
        // Gives the merge a stored language to replace and a rating that is already there, so the
        // outcome depends on old and new data together.
        ASSERT_TRUE(store.commit(
            {{keys::sqliteMigrated, true},
             {keys::databaseDemoSetsInstalled, true},
             {keys::language, QStringLiteral("japanese")},
             {keys::ratingOverrides, QStringLiteral("{\"library-db/t2/s2.abc::x=1\":2}")}}));
        data::SqliteReelVaneRepository database(staged);
        database.open().waitForFinished();
        database.replaceAll(data::RepositorySnapshot({fixtureCatalogue()[1].id()}, {}, {}, {}))
            .waitForFinished();
        Json document = fixtureBackup().data();
        // The payload is staged in the repository directly, so the choice to restore the settings
        // has to be put in by hand.
        document["_restore_settings"] = true;
        database.stagePersonalBackup(QString::fromStdString(PersonalBackup(document).encode()))
            .waitForFinished();
        // The files are copied next, so the database must be closed and its data written out
        // first.
        database.close().waitForFinished();
    }
    const QString clean = dir.filePath(QStringLiteral("clean"));
    ASSERT_TRUE(QDir().mkpath(clean));
    // The staged folder itself is never started over; every run works on a copy and so begins from
    // the same files.
    copyFiles(staged, clean);
    const auto [cleanError, mergeNanoseconds] = startOver(clean);
    ASSERT_EQ(cleanError, std::nullopt);
    // The time is 0 when no merge ran, so this also proves that the clean start had one.
    ASSERT_GT(mergeNanoseconds, 0);
    const QStringList expected = storedOutcome(clean);
    // Makes sure that the outcome used as the measure is really that of a finished merge.
    ASSERT_TRUE(expected.contains("set Evening")) << expected.join(u'\n').toStdString();
    ASSERT_TRUE(expected.contains("nothing staged"));

    // Kills spread over twice the time a clean merge takes, from the moment it begins.
    const int spreadMicroseconds =
        static_cast<int>(std::max<std::int64_t>(2 * mergeNanoseconds / 1000, 100));
    // Killed before the preference commit, between it and the database's, or after both.
    int killedAt[3] = {0, 0, 0};
    for (int round = 0; round < 20; ++round) {
        const QString folder = dir.filePath(QStringLiteral("round-%1").arg(round));
        ASSERT_TRUE(QDir().mkpath(folder));
        copyFiles(staged, folder);
        QProcess child;
        // Returns once the child has printed its line, so the delay below counts from the start of
        // the merge and not from that of the process.
        reelvane::testing::startChildUntil(child, "StagedBackupKilledChild.*", kKilledMergeFolder,
                                           folder, "merge-begins");
        // A fatal failure inside the helper ends only the helper, so it is looked up here before
        // going on.
        ASSERT_FALSE(HasFatalFailure());
        QThread::usleep(QRandomGenerator::global()->bounded(0, spreadMicroseconds));
        child.kill();  // SIGKILL
        // The child must be gone before its files are opened here.
        ASSERT_TRUE(child.waitForFinished());
        const QStringList killed = storedOutcome(folder);
        const bool merged = killed.contains("nothing staged");
        // The merge writes this key and the starting preferences do not have it, so its presence
        // shows that the preference commit had happened before the kill.
        const bool preferencesWritten = std::any_of(
            killed.begin(), killed.end(),
            [](const QString& line) { return line.startsWith(QLatin1String(keys::userAbc)); });
        // The database commits last, so a missing staged row means both were done (2). With the
        // row still there, the key above tells a kill between the two commits (1) from one before
        // both (0).
        ++killedAt[merged ? 2 : preferencesWritten ? 1 : 0];

        // This start merges the backup again if the row is still staged. After a kill between the
        // commits it does so over preferences that are already merged, and the outcome must still
        // equal that of a single merge.
        ASSERT_EQ(startOver(folder).first, std::nullopt) << "round " << round;
        // Compared as text, one line per preference or collection, so a difference reads.
        EXPECT_EQ(storedOutcome(folder).join(u'\n').toStdString(),
                  expected.join(u'\n').toStdString())
            << "round " << round;
    }
    // Where the kills fell is printed and not asserted, because the delays are random and a run
    // may miss one of the three cases.
    std::printf(
        "merge of %.1f ms killed: %d times before the preferences, %d between the "
        "preferences and the database, %d after both\n",
        static_cast<double>(mergeNanoseconds) / 1e6, killedAt[0], killedAt[1], killedAt[2]);
}

}  // namespace
}  // namespace reelvane::state::personal_backup_state_tests
