/*
 * Runs an application state over fakes through its library load and its start-up preference read,
 * then checks the health, library, settings and stored keys they leave behind. A test first sets
 * up the fakes (store, catalogue, sound font list), then starts the load and waits for it, because
 * the checks read results that exist only once it has ended. A failed load still finishes, so
 * `waitFor` succeeds and the failure shows up in `health().loadError`. The last tests call the
 * list decoder and the language mapping directly, without a state.
 */
#include "core/state/startup/library_loader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "core/config/json_preference_store.h"

#include "support/state/state_fakes.h"

namespace reelvane::state::library_loader_tests {
namespace {

using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

// The exact text both tempo copies hold when none of the five keys is stored: a missing value is
// written as null, not left out. The tests compare the whole string, so key order and the lack of
// spaces matter too.
constexpr const char* kFiveNulls =
    R"({"collections.sets.v1":null,"practice.workspace.v1":null,"player.queue.v1":null,)"
    R"("editor.set.draft.v1":null,"editor.set.active.v1":null})";

// Gives the load a recording store that can refuse chosen keys, and collects the progress shown at
// each `changed` signal.
class LibraryLoad : public ::testing::Test {
protected:
    StateHarness harness;
    std::shared_ptr<RecordingPreferenceStore> store = std::make_shared<RecordingPreferenceStore>();
    std::vector<double> progress;

    void SetUp() override {
        harness.storeOpener->store = store;
        // Repeated values are not filtered out, so a comparison with the whole list also fixes how
        // many times `changed` fires during a load.
        QObject::connect(harness.state.get(), &AppState::changed,
                         [this] { progress.push_back(harness.state->health().loadProgress); });
    }
};

TEST_F(LibraryLoad, AnEmptyStoreGetsBothTempoCopiesAndTheProgressEndsAtOne) {
    harness.catalogue->tunes = {library::Tune::missingVersionId("1_2")};
    harness.soundfonts->names = {"a.sf2", "reelvane.sf2"};
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    EXPECT_EQ(store->getString("tempo.v5.original_preferences"), kFiveNulls);
    EXPECT_EQ(store->getString("collections.tempo.before_primary_pulse_v4"), kFiveNulls);
    const StateHealth& health = harness.state->health();
    EXPECT_FALSE(health.loadError.has_value());
    EXPECT_FALSE(health.loading);
    EXPECT_EQ(progress, (std::vector<double>{0.05, 0.45, 0.75, 0.9, 1.0}));
    EXPECT_EQ(harness.state->library().tunes->size(), 1u);
    EXPECT_EQ(harness.state->library().soundfonts, (QStringList{"a.sf2", "reelvane.sf2"}));
}

TEST_F(LibraryLoad, TheSoundIsPreparedAMomentAfterALoadThatEnded) {
    const auto preparations = [this] {
        // Matches by substring, so it counts preparations for any sound font.
        return harness.playback->calls.filter(QStringLiteral("prepareSound(")).size();
    };
    // A load that fails prepares nothing: the start-up page offers a retry.
    store->refusedKeys = {"collections.tempo.before_primary_pulse_v4"};
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    // Twice the delay leaves room for a preparation wrongly scheduled by the failed load to show
    // up.
    harness.time.advanceBy(AppState::kSoundPreparationDelay * 2);
    EXPECT_EQ(preparations(), 0);

    store->refusedKeys.clear();
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    // Stops one millisecond short of the delay; the next single millisecond must trigger the
    // preparation, which pins the delay exactly.
    harness.time.advanceBy(AppState::kSoundPreparationDelay - std::chrono::milliseconds(1));
    EXPECT_EQ(preparations(), 0) << "the first screen draws first";
    harness.time.advanceBy(std::chrono::milliseconds(1));
    ASSERT_EQ(preparations(), 1);
    // With the SoundFont of the default ensemble, as the first take asks for it.
    const QString set = harness.state->settings()
                            .withGlobalPlaybackSettings(set_builder::TradSet(set_builder::TradSet::Fields{}))
                            .soundfontName();
    // Compares the whole recorded call, unlike the substring count above, so the sound font name
    // has to match as well.
    EXPECT_TRUE(harness.playback->calls.contains(QStringLiteral("prepareSound(%1)").arg(set)));
}

// The refused write stops the load before 0.75 is reached, so progress stays at 0.45. The retry
// uses the same state and must clear the earlier error as well as write the missing copy.
TEST_F(LibraryLoad, ARefusedPrePulseCopyEndsTheLoadAtItsProgressAndARetryWritesIt) {
    store->refusedKeys = {"collections.tempo.before_primary_pulse_v4"};
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    const StateHealth& health = harness.state->health();
    EXPECT_EQ(health.loadError, QString("Could not back up pre-v4 tempo preferences."));
    EXPECT_FALSE(health.loading);
    EXPECT_DOUBLE_EQ(health.loadProgress, 0.45);

    store->refusedKeys.clear();
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    EXPECT_FALSE(harness.state->health().loadError.has_value());
    EXPECT_EQ(store->getString("collections.tempo.before_primary_pulse_v4"), kFiveNulls);
    EXPECT_DOUBLE_EQ(harness.state->health().loadProgress, 1.0);
}

TEST_F(LibraryLoad, ACatalogueFailureBecomesTheLoadError) {
    harness.catalogue->failure = QString("catalogue damaged");
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    EXPECT_EQ(harness.state->health().loadError, QString("catalogue damaged"));
    // The catalogue fails before the second progress value, 0.45, so the first one stays.
    EXPECT_DOUBLE_EQ(harness.state->health().loadProgress, 0.05);
    EXPECT_FALSE(harness.state->health().loading);
}

TEST_F(LibraryLoad, AFailedSoundfontListIsReportedAndTheLoadGoesOn) {
    harness.soundfonts->failure = QString("dropped");
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
    const StateHealth& health = harness.state->health();
    EXPECT_FALSE(health.loadError.has_value());
    EXPECT_DOUBLE_EQ(health.loadProgress, 1.0);
    EXPECT_TRUE(health.warnings().contains(QString::fromUtf16(LibraryLoader::soundfontListFailed)));
    EXPECT_EQ(harness.state->library().soundfonts, QStringList{"reelvane.sf2"});
}

TEST(LibraryLoadPreferenceFile, ATruncatedFileIsKeptAsideWithAWarningNamingItAndWhatReadsIsUsed) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reelvane_preferences.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The closing brace is missing, so the text is not valid JSON, yet the `ui.page` member is
        // complete and its value 1 can still be recovered. The file closes at the end of this
        // block, which flushes the text before the store is created.
        file.write(R"({"ui.page": 1)");
    }
    StateHarness harness;
    const auto store = std::make_shared<config::JsonPreferenceStore>(path);
    harness.storeOpener->store = store;
    ASSERT_TRUE(waitFor(harness.state->loadLibrary()));

    // Must stop the test on failure, since the following lines dereference the optional.
    ASSERT_TRUE(store->keptAsidePath());
    EXPECT_TRUE(QFile::exists(*store->keptAsidePath()));
    const QStringList warnings = harness.state->health().warnings();
    // Counts entries equal to the message with the path filled in, so a missing warning and a
    // repeated one both fail.
    EXPECT_EQ(warnings.count(QString::fromUtf16(LibraryLoader::preferencesKeptAside)
                                 .arg(*store->keptAsidePath())),
              1)
        << warnings.join(u'\n').toStdString();
    EXPECT_EQ(harness.state->settings().page, 1);
    EXPECT_FALSE(harness.state->health().loadError.has_value());
}

// One row of stored names and the settings they must give; `std::nullopt` means the key is never
// written, not that it holds a null.
struct StartupCase {
    const char* name;
    std::optional<QString> language, appearance;
    AppLanguage expectedLanguage;
    AppAppearance expectedAppearance;
};

class StartupPreferences : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupPreferences, MapStoredNamesExactly) {
    const StartupCase& c = GetParam();
    StateHarness harness;
    if (c.language) harness.storeOpener->store->set("settings.language.v1", *c.language);
    if (c.appearance) harness.storeOpener->store->set("settings.appearance.v1", *c.appearance);
    // Set in every row, so a row with an unrecognised name also shows that the remaining
    // preferences are still read.
    harness.storeOpener->store->set("ui.score.autoFullscreen", true);
    ASSERT_TRUE(waitFor(harness.state->loadStartupPreferences()));
    EXPECT_EQ(harness.state->settings().appLanguage, c.expectedLanguage);
    EXPECT_EQ(harness.state->settings().appAppearance, c.expectedAppearance);
    EXPECT_TRUE(harness.state->settings().autoFullscreen);
    // The settings change without raising the harness's notification count.
    EXPECT_EQ(harness.notifications, 0);
}

// Matching is case-sensitive: "Japanese" and "Dark" give system and light, just as unknown names
// and missing keys do. The row names become part of the test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartupPreferences,
    ::testing::Values(
        StartupCase{"Missing", std::nullopt, std::nullopt, AppLanguage::system,
                    AppAppearance::light},
        StartupCase{"Known", "japanese", "dark", AppLanguage::japanese, AppAppearance::dark},
        StartupCase{"CaseDiffers", "Japanese", "Dark", AppLanguage::system, AppAppearance::light},
        StartupCase{"Unknown", "klingon", "sepia", AppLanguage::system, AppAppearance::light}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// Covers absent text, text that does not parse, and valid JSON of the wrong kind: an object must
// not pass for a list.
TEST(DecodeList, AnythingButAStoredListGivesAnEmptyList) {
    for (const std::optional<QString>& text :
         {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("{"),
          std::optional<QString>("{\"a\":1}")}) {
        EXPECT_EQ(LibraryLoader::decodeList(text), nlohmann::ordered_json::array());
    }
    // Elements of different types are kept together, here a number and a string.
    EXPECT_EQ(LibraryLoader::decodeList(QString("[1,\"x\"]")).size(), 2u);
}

TEST(AppLanguageTest, LocalesOfEachLanguage) {
    // Following the system is expressed as no locale at all, so callers have to handle the empty
    // optional.
    EXPECT_EQ(locale(AppLanguage::system), std::nullopt);
    EXPECT_EQ(locale(AppLanguage::traditionalChinese), QString("zh-TW"));
    EXPECT_EQ(appLanguageFromStorage(QString("korean")), AppLanguage::korean);
}

}  // namespace
}  // namespace reelvane::state::library_loader_tests
