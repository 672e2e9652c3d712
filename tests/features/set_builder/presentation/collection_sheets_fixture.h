// A window with routes and notices over a practice harness, for the tests of the collection
// pickers and sheets.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "support/shell_specimens.h"
#include "support/state/practice_harness.h"

namespace reelvane::set_builder::testing {

class CollectionSheetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reelvane::testing::registerShellAssets();
        kept_ = l10n::AppLocalizations::current();
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        widgets::Route::setAnimationsEnabled(false);
        window.resize(1280, 800);
        routes = widgets::RouteStack::install(&window);
        notices = widgets::NoticeHost::install(&window, &h.harness.time);
        page = new QWidget(&window);
        page->setGeometry(0, 0, 1280, 800);
        window.show();
    }
    void TearDown() override {
        routes->closeAll();
        settle();
        l10n::AppLocalizations::install(kept_);
    }

    static void settle() {
        state::testing::PracticeHarness::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state::AppState& state() { return *h.harness.state; }

    /// The dialog on top, or null.
    widgets::DialogRoute* dialog() const {
        return qobject_cast<widgets::DialogRoute*>(routes->top());
    }
    /// The dialog's message text.
    QString dialogText() const;
    /// Clicks the visible button named `key` in the top route and settles.
    void press(const QString& key) {
        ASSERT_NE(routes->top(), nullptr);
        auto* button = routes->top()->findChild<QAbstractButton*>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        button->click();
        settle();
    }
    /// Sends `key` to `target` (the top route when null) and settles.
    void key(Qt::Key key, QWidget* target = nullptr) {
        QTest::keyClick(target != nullptr ? target : routes->top(), key);
        settle();
    }
    /// Runs the event loop until `future` finished; its result.
    template <class T>
    static T await(QFuture<T> future) {
        for (int i = 0; i < 200 && !future.isFinished(); ++i) settle();
        return future.result();
    }

    state::testing::PracticeHarness h;
    QWidget window;
    QWidget* page = nullptr;
    widgets::RouteStack* routes = nullptr;
    widgets::NoticeHost* notices = nullptr;

private:
    l10n::AppLocalizations kept_ = l10n::AppLocalizations::fallback();
};

inline QString CollectionSheetsTest::dialogText() const {
    widgets::DialogRoute* top = dialog();
    if (top == nullptr) return {};
    auto* label = top->findChild<QLabel*>(QStringLiteral("collection-question-message"));
    return label != nullptr ? label->text() : QString();
}

}  // namespace reelvane::set_builder::testing
