// The practice screens over the application state with fake playback, a small library and
// scripted score loads.
#pragma once

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/practice/presentation/current_score_page.h"
#include "support/practice_score_loading.h"
#include "support/state/practice_harness.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace reelvane::practice::testing {

// A test sets up its session, calls page() and then drives the page through notifyState() and
// notifyPort(), which return once the page has settled.
class PracticePageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The installed language outlives a single test, so the current one is kept here and put
        // back in TearDown().
        kept_ = l10n::AppLocalizations::current();
        useLanguage("zh_CN");
    }
    void TearDown() override {
        // The window is the page's parent and deletes it, so the raw pointer is cleared right
        // after. The harness is a member and outlives both.
        window_.reset();
        page_ = nullptr;
        l10n::AppLocalizations::install(kept_);
    }

    static void useLanguage(const char* locale) {
        l10n::AppLocalizations::install(
            l10n::AppLocalizations(QLocale(QString::fromLatin1(locale))));
    }

    state::AppState& state() { return *h.harness.state; }
    state::testing::FakePlayback& port() { return h.playback; }

    /// A session of one set of the library tunes at `indexes`.
    void practiseSet(std::initializer_list<int> indexes, const char* name = "Reels") {
        h.practice.loadPracticeQueue({h.setOf(indexes, QString::fromUtf8(name))},
                                     state::PracticeKind::set, QString::fromUtf8(name));
    }

    /// The page, active, at 1280 × 800.
    CurrentScorePage& page() {
        // Built on the first call; later calls return the same page, so its state carries on
        // within a test.
        if (!page_) {
            widgets::Route::setAnimationsEnabled(false);
            window_ = std::make_unique<QWidget>();
            window_->resize(1280, 800);
            widgets::RouteStack::install(window_.get());
            auto* layout = new QVBoxLayout(window_.get());
            layout->setContentsMargins(0, 0, 0, 0);
            // The page takes its time from the harness's clock, which lets a test control it.
            page_ = new CurrentScorePage(state(), &h.harness.time, window_.get());
            layout->addWidget(page_);
            window_->show();
            page_->setActive(true);
            settle();
        }
        return *page_;
    }

    void notifyState() {
        // Emits the signal directly, without a change to the state, to make listeners read it
        // again.
        emit state().changed();
        settle();
    }
    void notifyPort() {
        port().notifyListeners();
        settle();
    }
    static void settle() { state::testing::PracticeHarness::settle(); }

    template <class T>
    T* child(const char* name) {
        // Builds the page if there is none yet. The result is null when no child has both this
        // type and this object name.
        return page().findChild<T*>(QString::fromLatin1(name));
    }

    state::testing::PracticeHarness h;
    reelvane::testing::ScriptedScoreLoading scores;
    // Has to follow `scores`, from which it is initialised. Members are destroyed in reverse, so
    // it also goes before the loader it was built from.
    score::ScopedScoreDocumentLoad installedScores{scores.loading()};
    std::unique_ptr<QWidget> window_;
    CurrentScorePage* page_ = nullptr;
    // Holds the fallback only until SetUp() stores the installed language.
    l10n::AppLocalizations kept_ = l10n::AppLocalizations::fallback();
};

}  // namespace reelvane::practice::testing
