// The set-up the page tests share: a shown window with a route stack, a real application state
// over a recording preference store, Simplified Chinese, the light theme and no animations; the
// language in use before the test comes back after it.
#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "support/state/state_fakes.h"

namespace reelvane::testing {

class PageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        kept_ = l10n::AppLocalizations::current();
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        theme::AppTheme::install(theme::AppTheme::light());
        widgets::Route::setAnimationsEnabled(false);
        window.resize(900, 1000);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        stack = widgets::RouteStack::install(&window);
        store = harness.useStore(std::make_shared<state::testing::RecordingPreferenceStore>());
        prepareWindow();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    /// Adds what a fixture needs in the window before it is shown.
    virtual void prepareWindow() {}
    /// Closes every sheet and dialog; a fixture deletes its page before calling this.
    void TearDown() override {
        stack->closeAll();
        QCoreApplication::processEvents();
        widgets::Route::setAnimationsEnabled(true);
        l10n::AppLocalizations::install(kept_);
    }

    state::testing::StateHarness harness;
    std::shared_ptr<state::testing::RecordingPreferenceStore> store;
    QWidget window;
    widgets::RouteStack* stack = nullptr;

private:
    l10n::AppLocalizations kept_ = l10n::AppLocalizations::fallback();
};

}  // namespace reelvane::testing
