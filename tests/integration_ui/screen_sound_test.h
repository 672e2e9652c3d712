// The fixture of screens heard through the real host plug-in: the program's state over a sound
// stage's real playback controller, a shown 1280 × 800 window with its route stack, the light
// theme and the fallback texts, and steps of 20 ms of fake time each followed by the 882 frames
// it covers.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <memory>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "integration/controller_sound_stage.h"
#include "integration_ui/controller_app_state.h"

namespace reelvane::testing {

class ScreenSoundTest : public ::testing::Test, protected ControllerSoundStage {
protected:
    /// One minute of fake time.
    static constexpr int kStepLimit = 3000;
    /// The root mean square of a step's frame peaks that counts as heard.
    static constexpr double kAudibleRms = 1e-3;
    /// The loudest frame that still counts as silence.
    static constexpr float kSilentPeak = 1e-4f;

    /// Skips the test when the SoundFont is not installed: a subclass returns when
    /// `IsSkipped()` after calling this.
    void SetUp() override {
        if (!storeBuiltIn()) GTEST_SKIP() << "TimGM6mb SoundFont not installed";
        widgets::Route::setAnimationsEnabled(false);
        registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
        state = controllerAppState(*this);
        window.resize(1280, 800);
        stack = widgets::RouteStack::install(&window);
    }

    /// Closes the routes and disposes of the controller; a subclass removes its pages first.
    void TearDown() override {
        if (state) {
            stack->closeAll();
            DrainEvents();
            controller.dispose();
            DrainEvents();
        }
        widgets::Route::setAnimationsEnabled(true);
    }

    /// Shows the window; false when it was never exposed.
    bool showWindow() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    /// Steps until `done` holds after a step's events; false at the limit.
    template <class Done>
    bool stepUntil(Done done, int limit = kStepLimit) {
        for (int i = 0; i < limit; ++i) {
            DrainEvents();
            // Closed sheets go through deferred deletion, which a nested event loop never runs.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (done()) return true;
            if (outputs.callback != nullptr) render();
            time.advanceBy(std::chrono::milliseconds(20));
        }
        return false;
    }

    /// The root mean square of the frame peaks of the last rendered step.
    double lastStepRms() const {
        if (output.size() < static_cast<std::size_t>(kSoundStepFrames)) return 0.0;
        double sum = 0.0;
        for (std::size_t i = output.size() - kSoundStepFrames; i < output.size(); ++i)
            sum += static_cast<double>(output[i]) * static_cast<double>(output[i]);
        return std::sqrt(sum / kSoundStepFrames);
    }

    std::unique_ptr<state::AppState> state;
    QWidget window;
    widgets::RouteStack* stack = nullptr;
};

}  // namespace reelvane::testing
