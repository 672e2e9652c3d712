// Journey: a set renamed on a disk that refuses the write. The failure stays on the status line
// with its retry for as long as the change is not saved, over an open sheet too; quitting (Ctrl+Q
// and the window's close) tries once more and then asks, and Escape stays; once there is room the
// retry saves, and the next start shows the new name.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <vector>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/state_health.h"
#include "features/set_builder/presentation/collections/collection_rows.h"
#include "journeys/set_journey_steps.h"
#include "support/file_size_limit.h"

namespace reelvane::journeys {
namespace {

const QString kOldName = QStringLiteral("Tuesday Reels");
const QString kNewName = QStringLiteral("Wednesday Reels");

class SaveFailureJourney : public SetJourneySteps {
protected:
    std::vector<QString> savedSetNames() {
        std::vector<QString> names;
        for (const auto& saved : program().state().collections().savedSets)
            names.push_back(saved.set().name());
        return names;
    }

    /// Opens the set editor on the saved set `name` from its row's menu on the collections tab.
    bool editSet(const QString& name) {
        if (!openTab(1) || !click(QStringLiteral("collection-tab-set"))) return false;
        auto* sets =
            waitForWidget<set_builder::CollectionListView>(QStringLiteral("collection-list-set"));
        int row = -1;
        if (sets == nullptr || !waitFor([&] { return (row = rowWhere(sets, name)) >= 0; }))
            return false;
        sets->scrollTo(sets->model()->index(row, 0));
        clickIn(sets, sets->menuRectOf(row).center());
        return click(QStringLiteral("collection-edit-action")) &&
               waitForWidget(QStringLiteral("set-editor")) != nullptr;
    }

    /// Whether `label` shows the start of the save failure's text (the line cuts it to its
    /// width).
    static bool showsSaveFailure(const QLabel* label) {
        const QString failed = l10n::AppLocalizations::current().runtimeMessage(
            QString::fromUtf16(state::saveFailedText));
        QString shown = label->text();
        if (shown.endsWith(QChar(0x2026))) shown.chop(1);
        return shown.size() >= 4 && failed.startsWith(shown);
    }

    /// Whether a click at the centre of `widget` would reach it: nothing covers it there.
    static bool onTop(QWidget* widget) {
        QWidget* window = widget->window();
        const QPoint centre = widget->mapTo(window, widget->rect().center());
        QWidget* hit = window->childAt(centre);
        return hit == widget || (hit != nullptr && widget->isAncestorOf(hit));
    }

    /// The retry buttons of a failed save drawn now (the shell's line and the one over sheets).
    static int visibleRetries() {
        return static_cast<int>(findWidgets<QToolButton>(QStringLiteral("home-status-retry")).size() +
                                findWidgets<QToolButton>(QStringLiteral("home-status-overlay-retry")).size());
    }

    /// Lets the program run for `ms` milliseconds.
    static void idle(int ms) { waitFor([] { return false; }, ms); }

    /// Asks the program to quit with Ctrl+Q and waits for its question.
    bool quitAsks() {
        QTest::keyClick(program().window().windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        return waitForWidget(QStringLiteral("quit-unsaved-dialog")) != nullptr;
    }
};

TEST_F(SaveFailureJourney, AFailedRenameStaysShownAsksBeforeQuittingAndSavesOnRetry) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(beginSet(kOldName, {QStringLiteral("The Merry Blacksmith")}));
    ASSERT_TRUE(saveSet(kOldName));
    QFile preferences(home.preferenceFile());
    ASSERT_TRUE(waitFor([&] { return preferences.size() > 64; }));

    {
        // No file of the program's may grow past half the preference file's size.
        test_files::FileSizeLimit fullDisk(static_cast<rlim_t>(preferences.size() / 2));
        ASSERT_TRUE(fullDisk.applied());
        ASSERT_TRUE(editSet(kOldName));
        auto* field = waitForWidget<QLineEdit>(QStringLiteral("set-name-field"));
        ASSERT_NE(field, nullptr);
        field->selectAll();
        type(kNewName, field);
        ASSERT_TRUE(saveSet(kNewName));
        ASSERT_TRUE(waitFor([&] { return program().state().health().saveError.has_value(); }))
            << "the refused write was reported as saved";

        // The line and its retry outlast any notice: the change is still not saved.
        auto* status = waitForWidget<QLabel>(QStringLiteral("home-status-text"));
        auto* retry = waitForWidget<QToolButton>(QStringLiteral("home-status-retry"));
        ASSERT_NE(status, nullptr);
        ASSERT_NE(retry, nullptr);
        EXPECT_TRUE(showsSaveFailure(status)) << status->text().toStdString();
        idle(5600);
        EXPECT_TRUE(status->isVisible() && showsSaveFailure(status))
            << "the failure went from the status line while the change is unsaved";
        EXPECT_TRUE(retry->isVisible()) << "the retry went while the change is unsaved";

        // A sheet open over the shell: the line shows above it, its retry within reach.
        ASSERT_TRUE(editSet(kNewName));
        auto* overText = waitForWidget<QLabel>(QStringLiteral("home-status-overlay-text"));
        auto* overRetry = waitForWidget<QToolButton>(QStringLiteral("home-status-overlay-retry"));
        ASSERT_NE(overText, nullptr);
        ASSERT_NE(overRetry, nullptr);
        idle(5600);
        EXPECT_TRUE(overRetry->isVisible() && onTop(overRetry))
            << "the sheet covers the retry";
        EXPECT_TRUE(showsSaveFailure(overText)) << overText->text().toStdString();
        EXPECT_EQ(visibleRetries(), 1) << "the failed save is drawn twice";
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitGone(QStringLiteral("set-editor")));
        EXPECT_TRUE(waitGone(QStringLiteral("home-status-overlay-retry")));
        EXPECT_TRUE(retry->isVisible());

        // Quitting tries the write again, which the disk still refuses, and asks; Escape stays.
        ASSERT_TRUE(quitAsks()) << "Ctrl+Q quit without a word about the unsaved change";
        // One line under the question: over the dialog, not a second one under its scrim.
        idle(200);
        EXPECT_EQ(visibleRetries(), 1) << "the failed save is drawn twice";
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitGone(QStringLiteral("quit-unsaved-dialog")));
        EXPECT_TRUE(program().window().isVisible()) << "Escape quit";
        // The window's own close asks as well; the user stays.
        program().window().close();
        ASSERT_NE(waitForWidget(QStringLiteral("quit-unsaved-dialog")), nullptr);
        ASSERT_TRUE(click(QStringLiteral("quit-unsaved-stay")));
        ASSERT_TRUE(waitGone(QStringLiteral("quit-unsaved-dialog")));
        EXPECT_TRUE(program().window().isVisible());
        EXPECT_TRUE(program().state().health().saveError.has_value());
    }

    // Room again: the retry saves, and the line lets go.
    ASSERT_TRUE(click(QStringLiteral("home-status-retry")));
    ASSERT_TRUE(waitFor([&] { return !program().state().health().saveError.has_value(); }));
    ASSERT_TRUE(waitGone(QStringLiteral("home-status-retry")));

    ASSERT_TRUE(restart());
    const std::vector<QString> names = savedSetNames();
    EXPECT_NE(std::find(names.begin(), names.end(), kNewName), names.end())
        << "the new name did not reach the database";
    EXPECT_EQ(std::find(names.begin(), names.end(), kOldName), names.end());
}

}  // namespace
}  // namespace reelvane::journeys
