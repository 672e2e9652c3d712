// The MP3 export sheet end to end: over a real state and playback controller the real host
// renders and LAME encodes the set, the desktop's file share hands the MP3 to the files
// channel's save dialog, and the temporary file is gone afterwards.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <memory>

#include "app/desktop_file_share.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "integration_ui/controller_app_state.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/export/presentation/mp3_export_sheet.h"
#include "integration/controller_sound_stage.h"
#include "support/controller_access.h"
#include "support/mp3_frames.h"
#include "support/recording_plugin.h"
#include "support/shell_specimens.h"
#include "support/state/state_fakes.h"

namespace reelvane::exports::share_sound_tests {
namespace {

using Access = playback::detail::ControllerAccess;
using playback::PlaybackStatus;

// Exports a set through the MP3 sheet and looks at the file at the moment the save dialog is asked
// for, the one point where the test can be sure to find it. The controller renders through the
// stage's real host, while the file share talks to a separate fake channel whose answer the test
// supplies. The length of a paused take of the same set gives the number of MP3 frames to expect.
class Mp3ExportShareSoundTest : public ::testing::Test, protected testing::ControllerSoundStage {
protected:
    void SetUp() override {
        if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
        widgets::Route::setAnimationsEnabled(false);
        testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());

        state = testing::controllerAppState(*this);
        // Uses the messenger of the fake channels, not the stage's registrar, so that the test can
        // answer the save call itself and count it.
        app::installDesktopFileShare(files.messenger);

        window.resize(1280, 800);
        page = new QWidget(&window);
        stack = widgets::RouteStack::install(&window);
        widgets::NoticeHost::install(&window, &time);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override {
        // The state is null after a skip, and then nothing was installed that needs undoing.
        // Otherwise routes are closed while the controller still works.
        if (state) {
            app::uninstallDesktopFileShare();
            stack->closeAll();
            testing::DrainEvents();
            controller.dispose();
            testing::DrainEvents();
        }
        widgets::Route::setAnimationsEnabled(true);
    }

    std::unique_ptr<state::AppState> state;
    testing::FakePluginChannels files;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* stack = nullptr;
};

TEST_F(Mp3ExportShareSoundTest, TheSaveDialogGetsTheWholeMp3AndTheFileIsGoneAfterwards) {
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Harbour Lights");
    fields.leadInstrumentProgram = 110;
    fields.accompanimentPrograms = {24, -1};
    fields.soundfontName = QStringLiteral("reelvane.sf2");
    fields.entries.emplace_back(set_builder::SetEntry::Fields{
        .tune = testing::soundTestReel("harbour_lights_reel.abc", "The Harbour Lights", "D"),
        .repeats = 1});
    const set_builder::TradSet set(fields);
    // The global playback settings can change how the set is played, so the measured take needs
    // them too. The sheet is later given the plain set.
    const set_builder::TradSet played = state->settings().withGlobalPlaybackSettings(set);
    const QString folder = scratch.path() + QStringLiteral("/export");
    QDir().mkpath(folder);
    Access::setExportFolder(controller, folder);

    // A paused take of the set as the sheet exports it, so its length is known.
    QFuture<void> starting = controller.playSet(played, 0.0, std::nullopt,
                                                playback::PlaySetOptions{.startPaused = true});
    // Playback start depends on fake timers, which move only when told to, so time is advanced a
    // millisecond per round, for at most 5000 rounds. Events are delivered first so that each tick
    // finds the work already posted.
    for (int ms = 0; ms < 5000 && !starting.isFinished(); ++ms) {
        testing::DrainEvents();
        time.advanceBy(std::chrono::milliseconds(1));
    }
    testing::WaitFor(starting);
    ASSERT_EQ(controller.status(), PlaybackStatus::paused);
    const std::int64_t duration = controller.durationMilliseconds();

    // The save dialog: what lies at the source path when it is asked.
    QString sourcePath;
    // Stays at -1 if the call never comes or the file cannot be opened, which fails the frame
    // count below.
    int frames = -1;
    files.plugin.respondWith(
        testing::kFakeFilesChannel, "saveSharedFile",
        [&sourcePath, &frames](const channels::EncodableValue& arguments) {
            const auto& map = arguments.get<channels::EncodableMap>();
            sourcePath = QString::fromStdString(
                map.at(channels::EncodableValue("sourcePath")).get<std::string>());
            // The file must be read inside the handler, since the export deletes it after the
            // answer. The path returned is only a reply; nothing is copied there.
            QFile mp3(sourcePath);
            if (mp3.open(QIODevice::ReadOnly)) frames = testing::countCbr192Frames(mp3.readAll());
            return channels::MethodResponse::success(std::string("/home/me/Harbour Lights.mp3"));
        });

    QFuture<void> done = showMp3Export(page, *state, set);
    testing::WaitFor(done);
    done.waitForFinished();

    ASSERT_EQ(files.plugin.callsOf("saveSharedFile").size(), 1u);
    // Only the start of the name is compared, because more follows the hyphen.
    EXPECT_TRUE(sourcePath.startsWith(folder + QStringLiteral("/Harbour Lights-")));
    // The file is expected to run two seconds longer than the take. At 44.1 samples per
    // millisecond and 1152 samples per frame, a take of 30000 ms gives 32000 * 44.1 / 1152 = 1225
    // frames. The tolerance of three frames is about 78 ms.
    EXPECT_NEAR(frames, static_cast<double>(duration + 2000) * 44.1 / 1152.0, 3.0);
    EXPECT_FALSE(QFile::exists(sourcePath));
    // The sheet has closed itself and no failure notice was shown, so the export ended as a
    // success for the user as well.
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_FALSE(widgets::NoticeHost::of(&window)->currentText().has_value());
}

}  // namespace
}  // namespace reelvane::exports::share_sound_tests
