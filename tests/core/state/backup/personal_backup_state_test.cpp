#include "core/state/backup/personal_backup_state.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <variant>

#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "support/state/library_tunes.h"
#include "support/state/player_blocks.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::personal_backup_state_tests {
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

std::string utf8(const QString& text) { return text.toStdString(); }

/// The future's value, or its error's text.
template <class T>
std::variant<T, std::string> settle(QFuture<T> future) {
    EXPECT_TRUE(waitFor(QFuture<void>(future)));
    try {
        return future.result();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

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
        Tune::Fields fields = testing::transposedCopy(transposedSource, 2).fields();
        fields.abc = QStringLiteral("X:1\nT:Source\nM:4/4\nL:1/8\nK:E\nEFGA|\n");
        return Tune(std::move(fields));
    }();

    /// The set as the user database gives it back: written and read again.
    set_builder::TradSet storedSet(const std::vector<Tune>& tunes) {
        return set_builder::TradSet::fromJson(
            testing::playerSetOf(tunes).toJson(),
            [this](const QString& path, int index, const QString& reference) {
                return state.library().resolveTune(path, index, reference);
            });
    }

    void useTunes() {
        state.library().setTunes(
            {favourite, rated, transposedSource, queued, unused, placeholder, imported});
        state.library().invalidateTuneCatalogCaches();
    }

    /// Favourites, a level, ratings, a set with a set-local transposition, a list, a queue
    /// block and stored settings.
    void fillPersonalData() {
        useTunes();
        state.favorites().favorites =
            std::vector<QString>{favourite.id(), imported.id(), placeholder.id()};
        state.favorites().learningLevels = {
            {favourite.id(), library::FavoriteLearningLevel::learned},
            {unused.id(), library::FavoriteLearningLevel::mastered}};
        state.favorites().ratingOverrides = {{rated.id(), 4}, {favourite.id(), 5}};
        state.collections().savedSets = {SavedTradSet("set-1", storedSet({favourite, transposed}))};
        state.collections().savedLists = {SavedTradList("list-1", "List", {"set-1"})};
        state.player().playerQueue = std::make_shared<const std::vector<player::PlayerQueueBlock>>(
            std::vector{player::PlayerQueueBlock({.id = "block-1",
                                                  .sourceType = player::PlayerSourceType::set,
                                                  .title = "Queued",
                                                  .set = storedSet({queued})})});
        store->set("ui.score.follow", true);
        store->set("settings.practice.count_in_bars.v1", std::int64_t{2});
        store->set("settings.audio.tone_balance.v1", QStringLiteral("{\"bass\":1}"));
    }

    PersonalBackup exported() {
        auto outcome = settle(state.backup().exportPersonalBackup());
        if (const auto* error = std::get_if<std::string>(&outcome)) {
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
    EXPECT_EQ(data.at("settings").size(), 2u);
    EXPECT_TRUE(data.at("settings").at("instrumentation").contains("entries"));
    EXPECT_EQ(data.at("settings").at("dance_tempos"), state.settings().danceBpmDefaults.toJson());
    EXPECT_EQ(data.at("player_modes"),
              Json({{"repeat_mode", "repeatQueue"}, {"order_mode", "normal"}}));
    EXPECT_EQ(data.at("catalog_fingerprint"), utf8(harness.catalogue->versionId));
    EXPECT_TRUE(QString::fromStdString(data.at("created_utc").get<std::string>())
                    .contains(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")));
    EXPECT_EQ(PersonalBackup::decode(backup.encode()), backup);
    EXPECT_TRUE(store->writes.empty()) << "an export changes nothing";
}

TEST_F(PersonalBackups, ExportRefusesUntilTheDataReachedStorage) {
    const std::string notReady = PersonalBackupState::notReadyError;
    harness.state->context().setPreferences(nullptr);
    EXPECT_EQ(std::get<std::string>(settle(state.backup().exportPersonalBackup())), notReady)
        << "no preference store";

    harness.useStore(store);
    state.context().enqueue([] {
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(StateError("disk full")));
    });
    EXPECT_EQ(std::get<std::string>(settle(state.backup().exportPersonalBackup())), notReady)
        << "the export waits for the failing write and sees its error";
    EXPECT_EQ(std::get<std::string>(settle(state.backup().exportPersonalBackup())), notReady)
        << "until a later write succeeds";

    state.context().enqueue([] { return QtFuture::makeReadyFuture(); });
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
    EXPECT_EQ(data.at("catalog_references").at(utf8(rated.id())),
              Json({{"catalog_setting_id", "s2"},
                    {"catalog_tune_id", "t2"},
                    {"title", "Rated"},
                    {"rhythm", "reel"},
                    {"key", "D"},
                    {"abc_hash", "sha256:s2"},
                    {"x", "1"}}));
    EXPECT_EQ(data.at("catalog_references").at(utf8(placeholder.id())).at("catalog_setting_id"),
              "s9");

    const Json& settings = data.at("settings");
    EXPECT_EQ(settings.at("score_scroll"), true);
    EXPECT_EQ(settings.at("count_in"), 2);
    EXPECT_EQ(settings.at("equalizer"), Json({{"bass", 1}})) << "a map is its decoded object";
    EXPECT_FALSE(settings.contains("language")) << "a setting never written stays out";
}

TEST_F(PersonalBackups, ExportLeavesOutAStoredMapThatIsNotAnObject) {
    store->set("settings.audio.tone_balance.v1", QStringLiteral("{not json"));
    store->set("settings.defaults", QStringLiteral("[1]"));
    const Json settings = exported().data().at("settings");
    EXPECT_FALSE(settings.contains("equalizer"));
    EXPECT_TRUE(settings.at("instrumentation").is_object()) << "taken from memory";
}

TEST_F(PersonalBackups, PreviewOfABackupOfTheCurrentDataPlansNoChangesOnTheWorker) {
    fillPersonalData();
    const std::string text = exported().encode();

    QFuture<data::PersonalBackupPlan> planned =
        state.backup().previewPersonalBackup(QString::fromStdString(text));
    EXPECT_FALSE(planned.isFinished()) << "decoding and planning wait for the worker";
    EXPECT_EQ(executor.runAll(), 1);
    auto outcome = settle(planned);
    ASSERT_TRUE(std::holds_alternative<data::PersonalBackupPlan>(outcome))
        << std::get<std::string>(outcome);
    const data::PersonalBackupPreview& preview =
        std::get<data::PersonalBackupPlan>(outcome).preview;
    EXPECT_EQ(preview.newFavorites, 0);
    EXPECT_EQ(preview.newProfiles, 0);
    EXPECT_EQ(preview.setCounts, (data::BackupMergeCounts{0, 1}));
    EXPECT_EQ(preview.listCounts, (data::BackupMergeCounts{0, 1}));
    EXPECT_EQ(preview.scoreCounts, (data::BackupMergeCounts{0, 1}));
    EXPECT_FALSE(preview.hasChanges);
    EXPECT_TRUE(preview.hasSettings);
}

TEST_F(PersonalBackups, PreviewFailsWithTheDecodersError) {
    QFuture<data::PersonalBackupPlan> planned =
        state.backup().previewPersonalBackup(QStringLiteral("{\"format\":\"other\"}"));
    executor.runAll();
    EXPECT_EQ(std::get<std::string>(settle(planned)), "Not a ReelVane backup.");
}

}  // namespace
}  // namespace reelvane::state::personal_backup_state_tests
