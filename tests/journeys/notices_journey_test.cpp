// Journey: what went wrong stays in sight. A home whose stored lists were damaged since the
// last run starts: the warnings of the damaged lists and of the set whose tune was kept aside
// stay reachable from the status line, however long the program runs, each whole with the
// place of the file it kept aside and a way to its folder. A backup that could not be saved
// says so until the user dismisses the notice. The notices' time is moved by hand.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBrowser>
#include <QToolButton>

#include <chrono>
#include <optional>
#include <nlohmann/json.hpp>

#include "core/concurrency/fake_time.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/folder_opener.h"
#include "core/state/app_state.h"
#include "core/widgets/notices/expiring_notice.h"
#include "core/widgets/notices/notice_host.h"
#include "journeys/set_journey_steps.h"

namespace reelvane::journeys {
namespace {

using namespace std::chrono_literals;

const QString kTitle = QStringLiteral("Rowan Jig");
const QString kSet = QStringLiteral("Rowan Set");
const QString kAbc = QStringLiteral("X:1\nT:Rowan Jig\nM:6/8\nL:1/8\nR:jig\nK:D\n"
                                    "|:dAF DFA|dfe dBA|dAF DFA|BdB AFD:|\n");

class NoticesJourney : public SetJourneySteps {
protected:
    /// Opens the settings and, from them, the page behind the row `row`.
    bool openSettingsPage(const QString& row, const QString& page) {
        const QString settings = findWidget(QStringLiteral("side-page-tab-4")) != nullptr
                                     ? QStringLiteral("side-page-tab-4")
                                     : QStringLiteral("settings-button");
        return click(settings) && click(row) && waitForWidget(page) != nullptr;
    }
    /// Closes the settings' page and the settings with the Escape key.
    bool closeSettings(const QString& page) {
        press(Qt::Key_Escape, Qt::NoModifier,
              QApplication::focusWidget() != nullptr ? nullptr : findWidget(page));
        if (!waitGone(page)) return false;
        press(Qt::Key_Escape, Qt::NoModifier,
              QApplication::focusWidget() != nullptr
                  ? nullptr
                  : findWidget(QStringLiteral("settings-page")));
        return waitGone(QStringLiteral("settings-page"));
    }

    /// The side files kept in the data folder, by their whole paths.
    QStringList sideFiles() const {
        QStringList paths;
        const QDir folder(home.dataFolder());
        for (const QString& name : folder.entryList({QStringLiteral("*.corrupt-*")}, QDir::Files))
            paths.append(folder.filePath(name));
        return paths;
    }

    /// The preference file with `edit` applied to its members, as a damage on disk would leave
    /// it; numbers keep their kinds.
    void damagePreferences(const std::function<void(nlohmann::json&)>& edit) {
        QFile file(home.preferenceFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        nlohmann::json values = nlohmann::json::parse(file.readAll().toStdString());
        file.close();
        edit(values);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(values.dump()));
    }

    /// The notices' clock, driven by the test (for the programs started while it is set), and
    /// the folders the program asked to open.
    concurrency::FakeTime noticeTime;
    std::optional<widgets::ScopedNoticeClock> noticeClock{std::in_place, &noticeTime};
    QStringList openedFolders;
    platform::ScopedFolderOpener folderOpener{[this](const QString& folder) {
        openedFolders.append(folder);
        return true;
    }};
};

TEST_F(NoticesJourney, TheWarningsOfADamagedHomeStayReachableEachWithItsSideFile) {
    // A tune of the user's own and a set of it, made the way a user makes them; their notices
    // go in their own time, as they would, and leave the editor's buttons free.
    noticeClock.reset();
    ASSERT_TRUE(start());
    ASSERT_TRUE(openSettingsPage(QStringLiteral("abc-import-setting"),
                                 QStringLiteral("imported-scores-page")));
    ASSERT_TRUE(click(QStringLiteral("imported-scores-import")));
    auto* source = waitForWidget<QPlainTextEdit>(QStringLiteral("abc-import-source"));
    ASSERT_NE(source, nullptr);
    click(source);
    QGuiApplication::clipboard()->setText(kAbc);
    press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(click(QStringLiteral("abc-import-check")));
    ASSERT_TRUE(click(QStringLiteral("abc-import-save")));
    ASSERT_TRUE(waitGone(QStringLiteral("abc-import-editor")));
    ASSERT_TRUE(waitFor([&] { return importedTitles().contains(kTitle); }));
    ASSERT_TRUE(closeSettings(QStringLiteral("imported-scores-page")));
    ASSERT_TRUE(beginSet(kSet, {kTitle}));
    ASSERT_TRUE(saveSet(kSet));
    stop();

    // Two lists damaged on disk: the imported tune's record (so the set's tune is kept aside)
    // and the ratings, cut inside a member.
    damagePreferences([](nlohmann::json& values) {
        nlohmann::json tunes = nlohmann::json::parse(values["library.user_abc.v1"].get<std::string>());
        ASSERT_EQ(tunes.size(), 1u);
        tunes[0]["abc"] = 5;
        values["library.user_abc.v1"] = tunes.dump();
        values["library.rating_overrides.v1"] =
            R"({"library-db/6/7.abc::x=438":4,"library-db/2471/2751.abc::x=12501" 3})";
    });
    ASSERT_TRUE(sideFiles().isEmpty());
    noticeClock.emplace(&noticeTime);
    ASSERT_TRUE(start());
    const QStringList kept = sideFiles();
    ASSERT_GE(kept.size(), 2) << "nothing was kept aside";

    // Long after the start, and after the set's own "score not found", the line still offers
    // every warning.
    noticeTime.advanceBy(30s);
    settle();
    const QStringList pending = program().state().health().pendingWarnings();
    ASSERT_GE(pending.size(), 3) << pending.join(u'\n').toStdString();
    EXPECT_TRUE(std::any_of(pending.begin(), pending.end(), [](const QString& warning) {
        return warning.contains(QStringLiteral("找不到曲谱"));
    })) << pending.join(u'\n').toStdString();
    auto* line = findWidget<QLabel>(QStringLiteral("home-status-text"));
    ASSERT_NE(line, nullptr) << "the warnings left the status line";
    // The line tells the most serious: the data kept aside, not the later score not found.
    const std::optional<QString> told =
        program().state().statusLine({}, true).text;
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(state::warningSeverity(*told), 1) << told->toStdString();
    EXPECT_FALSE(line->text().isEmpty());
    ASSERT_TRUE(click(QStringLiteral("home-status-details")));
    ASSERT_NE(waitForWidget(QStringLiteral("home-warnings-dialog")), nullptr);

    // Each warning whole, as written; each file kept aside named in it once, with the way to
    // copy its place and its folder a click away.
    const std::vector<QTextBrowser*> texts =
        findWidgets<QTextBrowser>(QStringLiteral("home-warning-text"));
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(pending.size()));
    QStringList shown;
    for (const QTextBrowser* text : texts) shown.append(text->toPlainText());
    for (const QString& warning : pending) {
        EXPECT_TRUE(shown.contains(l10n::AppLocalizations::current().runtimeMessage(warning)))
            << warning.toStdString();
    }
    QStringList copied;
    for (QAbstractButton* copy : findWidgets<QAbstractButton>(QStringLiteral("home-warning-copy-place")))
        copied.append(copy->accessibleDescription());
    for (const QString& path : kept) {
        EXPECT_TRUE(copied.contains(path)) << path.toStdString() << " cannot be copied; copied: "
                                           << copied.join(u' ').toStdString();
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [&](const QString& text) { return text.contains(path); }),
                  1)
            << path.toStdString();
    }
    auto* open = findWidget<QAbstractButton>(QStringLiteral("home-warning-open-folder"));
    ASSERT_NE(open, nullptr);
    for (QWidget* up = open->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(open);
    }
    click(open);
    EXPECT_EQ(openedFolders, QStringList{QDir(home.dataFolder()).absolutePath()});

    // Closed, they stay; "知道了" lets them go.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("home-warnings-dialog")));
    noticeTime.advanceBy(60s);
    ASSERT_NE(waitForWidget(QStringLiteral("home-status-details")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("home-status-details")));
    ASSERT_TRUE(click(QStringLiteral("home-warnings-dismiss")));
    ASSERT_TRUE(waitGone(QStringLiteral("home-warnings-dialog")));
    EXPECT_TRUE(waitGone(QStringLiteral("home-status-details")));
    EXPECT_TRUE(program().state().health().pendingWarnings().isEmpty());
}

TEST_F(NoticesJourney, AFailedBackupSaysSoUntilDismissed) {
    ASSERT_TRUE(start());
    // A place the backup cannot be written to: "inside" a file.
    const QString locked = home.path(QStringLiteral("not-a-folder"));
    QFile blocker(locked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(openSettingsPage(QStringLiteral("personal-backup-setting"),
                                 QStringLiteral("personal-backup-page")));
    dialogs.answer(locked + QStringLiteral("/ReelVane backup.json"));
    ASSERT_TRUE(click(QStringLiteral("personal-backup-export")));
    ASSERT_TRUE(click(QStringLiteral("backup-export-confirm")));
    auto* notice = waitForWidget(QStringLiteral("app-snack-bar-held"));
    ASSERT_NE(notice, nullptr) << "the failure was not told";
    const QString failure = notice->accessibleName();
    EXPECT_FALSE(failure.isEmpty());

    noticeTime.advanceBy(30s);
    settle();
    notice = findWidget(QStringLiteral("app-snack-bar-held"));
    ASSERT_NE(notice, nullptr) << "the failure went after 30 s";
    EXPECT_EQ(notice->accessibleName(), failure);
    ASSERT_TRUE(click(QStringLiteral("app-snack-bar-dismiss")));
    EXPECT_TRUE(waitGone(QStringLiteral("app-snack-bar-held")));
}

}  // namespace
}  // namespace reelvane::journeys
