// Journey 6, backup: a set with a transposed tune comes in by a share file, a tune is imported
// as ABC; a backup is saved from the settings; two sets and the imported tune are deleted; the
// backup is merged and the program started again: everything is back, nothing twice.
#include <QClipboard>
#include <QFile>
#include <QFuture>
#include <QGuiApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QtConcurrent>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/single_instance.h"
#include "core/state/app_state.h"
#include "core/state/library/library_state.h"
#include "features/set_builder/presentation/collections/collection_rows.h"
#include "journeys/set_journey_steps.h"

namespace reelvane::journeys {
namespace {

const QString kShared = QStringLiteral("Shared Reels");
const QString kImportedTitle = QStringLiteral("Rowan Jig");
const QString kImportedAbc =
    QStringLiteral("X:1\nT:Rowan Jig\nM:6/8\nL:1/8\nR:jig\nK:G\n|:GAB cBA|BGE EDE:|\n");

class BackupJourney : public SetJourneySteps {
protected:
    /// The saved sets as the program holds them: each set's stored form without its identity,
    /// sorted, so a set back under another identity compares equal and a doubled one shows.
    std::vector<std::string> savedSets() {
        std::vector<std::string> sets;
        for (const auto& saved : program().state().collections().savedSets)
            sets.push_back(saved.set().toJson().dump());
        std::sort(sets.begin(), sets.end());
        return sets;
    }
    std::vector<QString> savedSetNames() {
        std::vector<QString> names;
        for (const auto& saved : program().state().collections().savedSets)
            names.push_back(saved.set().name());
        return names;
    }

    /// Opens the menu of the set list's row `row` on the collections tab.
    bool openSetMenu(int row) {
        auto* sets =
            waitForWidget<set_builder::CollectionListView>(QStringLiteral("collection-list-set"));
        if (sets == nullptr || row < 0 || row >= sets->model()->rowCount()) return false;
        sets->scrollTo(sets->model()->index(row, 0));
        clickIn(sets, sets->menuRectOf(row).center());
        return true;
    }
    /// The row of the set called `name` on the collections tab's set list, or -1.
    int setRow(const QString& name) {
        if (!openTab(1) || !click(QStringLiteral("collection-tab-set"))) return -1;
        auto* sets = waitForWidget<QAbstractItemView>(QStringLiteral("collection-list-set"));
        int row = -1;
        if (sets != nullptr) waitFor([&] { return (row = rowWhere(sets, name)) >= 0; });
        return row;
    }
    /// Deletes the set list's row `row` from its menu, confirming the question.
    bool deleteSetAt(int row) {
        const std::size_t before = savedSetNames().size();
        if (!openSetMenu(row) || !click(QStringLiteral("set-delete-action")) ||
            !click(QStringLiteral("confirm-collection-delete")))
            return false;
        return waitFor([&] { return savedSetNames().size() == before - 1; });
    }

    /// Opens the settings and, from them, the page behind the row `row`.
    bool openSettingsPage(const QString& row, const QString& page) {
        // The rail's last tab in the wide window, the header's gear in a narrow one.
        const QString settings = findWidget(QStringLiteral("side-page-tab-4")) != nullptr
                                     ? QStringLiteral("side-page-tab-4")
                                     : QStringLiteral("settings-button");
        return click(settings) && click(row) && waitForWidget(page) != nullptr;
    }
    /// Closes the settings' page and the settings with the Escape key.
    bool closeSettings(const QString& page) {
        // Where the focus is, or on the page itself when a closed file dialog took it along.
        press(Qt::Key_Escape, Qt::NoModifier,
              QApplication::focusWidget() != nullptr ? nullptr : findWidget(page));
        if (!waitGone(page)) return false;
        press(Qt::Key_Escape, Qt::NoModifier,
              QApplication::focusWidget() != nullptr
                  ? nullptr
                  : findWidget(QStringLiteral("settings-page")));
        return waitGone(QStringLiteral("settings-page"));
    }

    QListView* importedList() {
        return findWidget<QListView>(QStringLiteral("imported-scores-list"));
    }
    /// The row of the imported tune on the imported scores page, or -1.
    int importedRow() {
        QListView* view = importedList();
        if (view == nullptr) return -1;
        // Rows read "<number>. <title>".
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            if (view->model()->index(row, 0).data().toString().endsWith(QStringLiteral(". ") + kImportedTitle))
                return row;
        }
        return -1;
    }
};

TEST_F(BackupJourney, AMergedBackupBringsBackWhatWasDeletedOnceAfterARestart) {
    ASSERT_TRUE(start());

    // A set with a transposed tune, shared to a file and deleted here; the file handed over
    // as a second start does brings it back as a shared set.
    ASSERT_TRUE(beginSet(kShared, {QStringLiteral("Drowsy Maggie")}));
    ASSERT_TRUE(transposeEntry(0, QStringLiteral("D")));
    ASSERT_TRUE(saveSet(kShared));
    // The transposed tune travels as its transposed ABC text and comes in as an imported score.
    std::optional<library::Tune> transposed;
    for (const auto& saved : program().state().collections().savedSets) {
        if (saved.set().name() == kShared) transposed = saved.set().entries().at(0).tune();
    }
    ASSERT_TRUE(transposed.has_value());
    ASSERT_EQ(transposed->semitones().value_or(0), -2);
    const QString shareFile = home.path(QStringLiteral("Shared Reels.reelvane"));
    dialogs.answer(shareFile);
    ASSERT_TRUE(openSetMenu(setRow(kShared)));
    ASSERT_TRUE(click(QStringLiteral("set-share-action")));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(shareFile) && dialogs.pending() == 0; }));
    ASSERT_TRUE(deleteSetAt(setRow(kShared)));
    ASSERT_TRUE(secondStart(shareFile));
    ASSERT_NE(waitForWidget(QStringLiteral("import-preview-sheet")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("import-preview-import")));
    ASSERT_TRUE(waitGone(QStringLiteral("import-preview-sheet")));
    ASSERT_TRUE(waitFor([&] {
        const auto names = savedSetNames();
        return std::count(names.begin(), names.end(), kShared) == 1;
    })) << "the shared set did not come in";

    // A tune imported as ABC text, pasted into the import page.
    ASSERT_TRUE(openSettingsPage(QStringLiteral("abc-import-setting"),
                                 QStringLiteral("imported-scores-page")));
    ASSERT_TRUE(click(QStringLiteral("imported-scores-import")));
    auto* source = waitForWidget<QPlainTextEdit>(QStringLiteral("abc-import-source"));
    ASSERT_NE(source, nullptr);
    click(source);
    QGuiApplication::clipboard()->setText(kImportedAbc);
    press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(click(QStringLiteral("abc-import-check")));
    ASSERT_TRUE(click(QStringLiteral("abc-import-save")));
    ASSERT_TRUE(waitGone(QStringLiteral("abc-import-editor")));
    ASSERT_TRUE(waitFor([&] { return importedTitles().contains(kImportedTitle); }));
    ASSERT_TRUE(closeSettings(QStringLiteral("imported-scores-page")));

    const std::vector<std::string> sets = savedSets();
    const QStringList imported = importedTitles();
    ASSERT_GE(sets.size(), 2u);

    // The backup, saved from the settings to a file chosen in the save dialog.
    const QString backup = home.path(QStringLiteral("ReelVane backup.json"));
    ASSERT_TRUE(openSettingsPage(QStringLiteral("personal-backup-setting"),
                                 QStringLiteral("personal-backup-page")));
    dialogs.answer(backup);
    ASSERT_TRUE(click(QStringLiteral("personal-backup-export")));
    ASSERT_TRUE(click(QStringLiteral("backup-export-confirm")));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(backup) && dialogs.pending() == 0; }))
        << "no backup at " << backup.toStdString();
    ASSERT_TRUE(waitFor([] {
        auto* row = findWidget(QStringLiteral("personal-backup-export"));
        return row != nullptr && row->isEnabled();
    }));
    ASSERT_TRUE(closeSettings(QStringLiteral("personal-backup-page")));

    // Two sets deleted (the shared one and another) and the imported tune.
    ASSERT_TRUE(deleteSetAt(setRow(kShared)));
    ASSERT_TRUE(deleteSetAt(0));
    ASSERT_EQ(savedSets().size(), sets.size() - 2);
    ASSERT_TRUE(openSettingsPage(QStringLiteral("abc-import-setting"),
                                 QStringLiteral("imported-scores-page")));
    int row = -1;
    ASSERT_TRUE(waitFor([&] { return (row = importedRow()) >= 0; }));
    QListView* view = importedList();
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    const QPoint dots(rect.right() - 4 - 24, rect.center().y());
    QTest::mouseMove(view->viewport(), dots);
    click(view->viewport(), dots);
    ASSERT_NE(waitForWidget(QStringLiteral("imported-score-delete")), nullptr);
    QTest::mouseMove(&program().window(), QPoint(4, 4));
    ASSERT_TRUE(click(QStringLiteral("imported-score-delete")));
    ASSERT_TRUE(click(QStringLiteral("confirm-imported-score-delete")));
    ASSERT_TRUE(waitFor([&] { return !importedTitles().contains(kImportedTitle); }));
    ASSERT_TRUE(closeSettings(QStringLiteral("imported-scores-page")));

    // The backup merged from the file chosen in the open dialog; it completes at the next start.
    ASSERT_TRUE(openSettingsPage(QStringLiteral("personal-backup-setting"),
                                 QStringLiteral("personal-backup-page")));
    dialogs.answer(backup);
    ASSERT_TRUE(click(QStringLiteral("personal-backup-merge")));
    ASSERT_NE(waitForWidget(QStringLiteral("backup-merge-dialog")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("backup-merge-confirm")));
    ASSERT_TRUE(click(QStringLiteral("backup-ready-ok")));
    ASSERT_TRUE(waitGone(QStringLiteral("backup-ready-dialog")));

    ASSERT_TRUE(restart());
    EXPECT_EQ(savedSets(), sets);
    EXPECT_EQ(importedTitles(), imported);
    // The shared set is back once, its tune still the transposed one.
    int shared = 0;
    for (const auto& saved : program().state().collections().savedSets) {
        if (saved.set().name() != kShared) continue;
        ++shared;
        ASSERT_EQ(saved.set().entries().size(), 1u);
        const library::Tune& tune = saved.set().entries()[0].tune();
        EXPECT_EQ(tune.abc().trimmed(), transposed->abc().trimmed());
        EXPECT_TRUE(tune.assetPath().startsWith(QStringLiteral("user-abc/")))
            << tune.assetPath().toStdString();
    }
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(importedTitles().count(QStringLiteral("Drowsy Maggie")), 1);
}

}  // namespace
}  // namespace reelvane::journeys
