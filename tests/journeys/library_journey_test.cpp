// Journey 1, the library: search, open a tune, favourite it, rate it, set its learning level,
// open its information sheet; restart the program over the same home; all of it still there.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/config/preference_keys.h"
#include "core/foundation/json.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/state/state_health.h"

#include "features/library/presentation/library_page/library_groups_model.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "features/set_builder/presentation/collections/collection_rows.h"
#include "journeys/journey_program.h"
#include "support/file_size_limit.h"

namespace reelvane::journeys {
namespace {

/// A catalogue tune with one version that is not among a new user's first favourites and has
/// information to show (its aliases).
const QString kTune = QStringLiteral("The Merry Blacksmith");

class LibraryJourney : public JourneyTest {
protected:
    /// Searches the library for `text` and answers the list once it shows the tune's row.
    library::LibraryRowsView* search(const QString& text) {
        if (!click(QStringLiteral("library-search-control"))) return nullptr;
        auto* field = waitForWidget<QLineEdit>(QStringLiteral("library-search-field"));
        if (field == nullptr) return nullptr;
        type(text, field);
        if (!click(QStringLiteral("library-search-submit"))) return nullptr;
        auto* list =
            waitForWidget<library::LibraryRowsView>(QStringLiteral("library-scroll-touch-layer"));
        if (list == nullptr || !waitFor([&] { return at(list) >= 0; })) {
            ADD_FAILURE() << "the search for " << text.toStdString() << " did not find the tune";
            return nullptr;
        }
        return list;
    }
    /// The tune's row in the list, or -1.
    static int at(library::LibraryRowsView* list) {
        auto* groups = static_cast<library::LibraryGroupsModel*>(list->model());
        for (int row = 0; row < groups->rowCount(); ++row) {
            if (groups->content(row).title == kTune) return row;
        }
        return -1;
    }
    static library::LibraryRowContent row(library::LibraryRowsView* list) {
        const int row = at(list);
        if (row < 0) return {};
        return static_cast<library::LibraryGroupsModel*>(list->model())->content(row);
    }
    /// Opens My Tunes and the menu of the tune's row.
    bool openMyTuneMenu() {
        if (!openTab(1) || !click(QStringLiteral("collection-tab-stars"))) return false;
        auto* stars =
            waitForWidget<set_builder::CollectionListView>(QStringLiteral("collection-list-stars"));
        int row = -1;
        if (stars == nullptr || !waitFor([&] { return (row = rowWhere(stars, kTune)) >= 0; })) {
            ADD_FAILURE() << "My Tunes does not hold the favourite";
            return false;
        }
        stars->scrollTo(stars->model()->index(row, 0));
        clickIn(stars, stars->menuRectOf(row).center());
        return true;
    }
};

TEST_F(LibraryJourney, WhatThePlayerMarkedOnATuneOutlivesARestart) {
    ASSERT_TRUE(start());
    library::LibraryRowsView* list = search(QStringLiteral("Merry Blacksmith"));
    ASSERT_NE(list, nullptr);

    // Open the tune: its score preview; Escape closes it.
    clickRow(list, at(list));
    ASSERT_NE(waitForWidget(QStringLiteral("preview-sheet")), nullptr);
    EXPECT_NE(waitForWidget(QStringLiteral("preview-score-view")), nullptr);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("preview-sheet")));

    // The heart on the row's badge, then four stars from the row's menu.
    EXPECT_FALSE(row(list).isFavorite);
    clickIn(list, list->badgeRectOf(at(list)).center());
    ASSERT_TRUE(waitFor([&] { return row(list).isFavorite; }));
    clickIn(list, list->menuRectOf(at(list)).center());
    ASSERT_TRUE(click(QStringLiteral("tune-action-rating")));
    ASSERT_NE(waitForWidget(QStringLiteral("rating-stars")), nullptr);
    press(Qt::Key_4);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitGone(QStringLiteral("rating-dialog")));
    EXPECT_EQ(row(list).rating, 4);

    // Its information sheet, with the names the tune also goes by.
    clickIn(list, list->menuRectOf(at(list)).center());
    ASSERT_TRUE(click(QStringLiteral("tune-action-info")));
    ASSERT_NE(waitForWidget(QStringLiteral("tune-info-sheet")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("tune-info-side-tab-aliases")));
    EXPECT_NE(waitForWidget(QStringLiteral("alias-an ga.ba mea.dra.c.")), nullptr)
        << "the sheet does not list the tune's alias";
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("tune-info-sheet")));

    // The learning level, from the favourite's row in My Tunes.
    ASSERT_TRUE(openMyTuneMenu());
    ASSERT_TRUE(click(QStringLiteral("favorite-learning-level-action")));
    ASSERT_TRUE(click(QStringLiteral("favorite-level-learned")));
    ASSERT_TRUE(waitGone(QStringLiteral("favorite-level-sheet")));

    ASSERT_TRUE(restart());
    ASSERT_TRUE(openTab(0));

    // The favourite and its rating, on the library's row.
    list = search(QStringLiteral("Merry Blacksmith"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(row(list).isFavorite);
    EXPECT_EQ(row(list).rating, 4);
    // The learning level: My Tunes holds the tune and its level sheet marks the chosen one.
    ASSERT_TRUE(openMyTuneMenu());
    ASSERT_TRUE(click(QStringLiteral("favorite-learning-level-action")));
    auto* learned = waitForWidget(QStringLiteral("favorite-level-learned"));
    ASSERT_NE(learned, nullptr);
    EXPECT_NE(learned->findChild<QWidget*>(QStringLiteral("favorite-level-check")), nullptr)
        << "the level chosen before the restart is not the one marked";
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("favorite-level-sheet")));
}

// A full disk: the heart the player clicks cannot be saved. The status line says so and offers
// to try again; the preference file keeps every byte it had; once there is room the retry saves
// the favourite, and the next start finds it (and no first-run tutorial).
TEST_F(LibraryJourney, AHeartTheFullDiskRefusesIsReportedAndThePreferenceFileStaysWhole) {
    ASSERT_TRUE(start());
    library::LibraryRowsView* list = search(QStringLiteral("Merry Blacksmith"));
    ASSERT_NE(list, nullptr);
    ASSERT_FALSE(row(list).isFavorite);
    const auto readPreferences = [&] {
        QFile file(home.preferenceFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = readPreferences();
    ASSERT_GT(before.size(), 64) << "the first start wrote no preference file";

    {
        // No file of the program's may grow past half the preference file's size.
        test_files::FileSizeLimit fullDisk(static_cast<rlim_t>(before.size() / 2));
        ASSERT_TRUE(fullDisk.applied());
        clickIn(list, list->badgeRectOf(at(list)).center());
        ASSERT_TRUE(waitFor([&] { return program().state().health().saveError.has_value(); }))
            << "the refused write was reported as saved";
        auto* status = waitForWidget<QLabel>(QStringLiteral("home-status-text"));
        ASSERT_NE(status, nullptr);
        const QString failed = l10n::AppLocalizations::current().runtimeMessage(
            QString::fromUtf16(state::saveFailedText));
        // The line shows as much of the text as its width holds.
        QString shown = status->text();
        if (shown.endsWith(QChar(0x2026))) shown.chop(1);
        EXPECT_TRUE(shown.size() >= 4 && failed.startsWith(shown))
            << shown.toStdString() << " is not the save failure's text";
        ASSERT_NE(waitForWidget(QStringLiteral("home-status-retry")), nullptr);
        // Whatever else the heart wrote has ended by now; nothing of it reached the file.
        settle();
        EXPECT_EQ(readPreferences(), before) << "the preference file was cut";
        const QFileInfo file(home.preferenceFile());
        EXPECT_EQ(QDir(file.absolutePath())
                      .entryList({file.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden),
                  QStringList())
            << "an unfinished write was left beside the file";
    }

    // Room again: the retry saves, and the line goes.
    ASSERT_TRUE(click(QStringLiteral("home-status-retry")));
    ASSERT_TRUE(waitFor([&] { return !program().state().health().saveError.has_value(); }));
    ASSERT_TRUE(waitGone(QStringLiteral("home-status-retry")));

    ASSERT_TRUE(restart());
    EXPECT_FALSE(sawTutorial()) << "the restart took the player for a new one";
    ASSERT_TRUE(openTab(0));
    list = search(QStringLiteral("Merry Blacksmith"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(row(list).isFavorite);
}

// A returning player's ratings lost one ':' in the file. The start keeps the two that read (the
// tune's four stars show on its row), keeps the stored text aside byte for byte and says so,
// naming the ratings and the file's place; a heart clicked after it and a restart keep them.
TEST_F(LibraryJourney, ARatingCutInTheFileCostsOnlyItself) {
    ASSERT_TRUE(start());
    QString tuneId;
    for (const library::Tune& tune : *program().state().library().tunes) {
        if (tune.title() == kTune) tuneId = tune.id();
    }
    ASSERT_FALSE(tuneId.isEmpty());
    stop();
    const QString stored =
        QStringLiteral(R"({"%1":4,"other-tune"3,"third-tune":2})").arg(tuneId);
    {
        QFile file(home.preferenceFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        json::Json document = json::parse(QString::fromUtf8(file.readAll()));
        file.close();
        document[config::keys::ratingOverrides] = stored.toStdString();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json::dump(document)));
    }

    ASSERT_TRUE(start());
    const QFileInfo preferences(home.preferenceFile());
    const auto keptAside = [&] {
        return preferences.absoluteDir().entryList(
            {preferences.fileName() + QStringLiteral(".library.rating_overrides.v1.corrupt-*")},
            QDir::Files);
    };
    ASSERT_EQ(keptAside().size(), 1);
    const QString path = preferences.absoluteDir().filePath(keptAside().front());
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), stored.toUtf8());
    const QStringList& warnings = program().state().health().warnings();
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const QString& warning) {
        return warning.contains(path) &&
               warning.startsWith(QStringLiteral("有 1 条曲目评分无法读取"));
    })) << warnings.join(u'\n').toStdString();

    library::LibraryRowsView* list = search(QStringLiteral("Merry Blacksmith"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(row(list).rating, 4);
    clickIn(list, list->badgeRectOf(at(list)).center());
    ASSERT_TRUE(waitFor([&] { return row(list).isFavorite; }));

    ASSERT_TRUE(restart());
    ASSERT_TRUE(openTab(0));
    list = search(QStringLiteral("Merry Blacksmith"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(row(list).rating, 4);
    const auto& ratings = program().state().favorites().ratingOverrides;
    EXPECT_EQ(ratings, (std::vector<std::pair<QString, int>>{{tuneId, 4}, {"third-tune", 2}}));
    EXPECT_EQ(keptAside().size(), 1);
}

}  // namespace
}  // namespace reelvane::journeys
