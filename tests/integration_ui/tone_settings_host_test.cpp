// The sound settings page over the program's state and the real playback controller on the real
// host plug-in: in custom mode, moving a fiddle band while a fiddle-led set plays reaches the
// host as a new equaliser of the channels the take plays on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/stable_slider.h"
#include "core/widgets/routes/route.h"
#include "features/settings/presentation/tone_settings_page.h"
#include "integration_ui/controller_app_state.h"

namespace reelvane::settings::host_tests {
namespace {

using playback::PlaybackStatus;

/// Every group's equaliser coefficients, in group, side and section order.
std::vector<double> equalizerCoefficients(const host::Host& plugin) {
    std::vector<double> all;
    for (const host::GroupEqualizer& group : plugin.mixer().equalizers) {
        // Each section adds its five coefficients in a fixed order, so two snapshots compare with
        // a plain vector comparison, and a changed number of sections counts as a difference too.
        for (const std::vector<host::Biquad>& side : group) {
            for (const host::Biquad& section : side) {
                all.insert(all.end(), {section.b0, section.b1, section.b2, section.a1, section.a2});
            }
        }
    }
    return all;
}

class ToneSettingsHostTest : public ::testing::Test, protected testing::ControllerSoundStage {
protected:
    void SetUp() override {
        // The skip returns from SetUp with `state` still null, but TearDown runs all the same,
        // which is why it tests `state` first.
        if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
        widgets::Route::setAnimationsEnabled(false);
        testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
        state = testing::controllerAppState(*this);
    }

    void TearDown() override {
        if (state) {
            // The window goes before the controller is disposed of, because its page works on
            // `*state`; left to the member's destructor, it would outlive the disposal.
            window.reset();
            testing::DrainEvents();
            controller.dispose();
            testing::DrainEvents();
        }
        widgets::Route::setAnimationsEnabled(true);
    }

    std::unique_ptr<state::AppState> state;
    std::unique_ptr<QWidget> window;
};

TEST_F(ToneSettingsHostTest, ACustomBandMoveReachesTheHostsEqualizer) {
    // Program 110 is the General MIDI fiddle counted from 0; the page is asked for the same number
    // below.
    const set_builder::TradSet set = testing::pianoReelSet().copyWith(
        set_builder::TradSet::Changes{.leadInstrumentProgram = 110});
    state->practice().loadPracticeQueue({set}, state::PracticeKind::set, QStringLiteral("Reels"));
    // Custom mode is set before the page is built, since the test needs a band slider with a
    // change handler.
    state->settings().setToneBalanceSettings(
        state->settings().toneBalanceSettings.copyWith(performance::ToneBalanceMode::custom));
    state->practice().playCurrentSet();
    // The status is checked before each step, so the loop ends at `playing` or after 3000 steps,
    // and the assertion then tells which.
    for (int i = 0; i < 3000 && controller.status() != PlaybackStatus::playing; ++i) step();
    ASSERT_EQ(controller.status(), PlaybackStatus::playing);
    for (int i = 0; i < 10; ++i) step();

    window = std::make_unique<QWidget>();
    window->resize(900, 1000);
    auto* layout = new QVBoxLayout(window.get());
    auto* page = new ToneSettingsPage(*state);
    layout->addWidget(page);
    window->show();
    page->setExpanded(110, true);
    widgets::StableSlider* band = page->bandSlider(110, 0);
    ASSERT_NE(band, nullptr);
    ASSERT_TRUE(band->inputs().onChanged) << "the fiddle's bands are editable in custom mode";

    // Taken after the page is built and expanded, so a difference can't come from opening the
    // page.
    const std::vector<double> before = equalizerCoefficients(*hostPlugin);
    // Calls the slider's handler directly, so no drag or pixel position is involved.
    band->inputs().onChanged(6.0);
    // Five steps, 100 ms of fake time, let the change travel from the settings to the host.
    for (int i = 0; i < 5; ++i) step();
    EXPECT_NE(equalizerCoefficients(*hostPlugin), before)
        << "the fiddle's new curve never reached the host";
    // The new curve has to arrive while the take goes on playing.
    EXPECT_EQ(controller.status(), PlaybackStatus::playing);
}

}  // namespace
}  // namespace reelvane::settings::host_tests
