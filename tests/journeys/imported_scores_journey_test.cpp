// Journey 5, imported scores: three ABC tunes imported through the settings' import page; a
// row's menu opened with the mouse acts on that row's tune, for Edit and for Delete; after a
// restart the tunes are back and a row's preview shows the tune's score. "Check Format" refuses
// what the save could not play as written, naming where, and passes what it then saves.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>

#include <optional>
#include <utility>

#include "core/state/app_state.h"
#include "core/l10n/app_localizations.h"
#include "core/state/library/library_state.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "journeys/journey_program.h"

namespace reelvane::journeys {
namespace {

QString jig(const QString& title, const QString& body) {
    return QStringLiteral("X:1\nT:%1\nM:6/8\nL:1/8\nR:jig\nK:G\n%2\n").arg(title, body);
}

class ImportedScoresJourney : public JourneyTest {
protected:
    QListView* list() { return findWidget<QListView>(QStringLiteral("imported-scores-list")); }

    /// Imports `abc` from the page's import row, pasting it as a user does.
    void importAbc(const QString& abc) {
        ASSERT_TRUE(click(QStringLiteral("imported-scores-import")));
        auto* source = waitForWidget<QPlainTextEdit>(QStringLiteral("abc-import-source"));
        ASSERT_NE(source, nullptr);
        // Into the field, once the sheet stands where the player sees it, and pasted there.
        click(source);
        ASSERT_EQ(QApplication::focusWidget(), source);
        QGuiApplication::clipboard()->setText(abc);
        press(Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(source->toPlainText().trimmed(), abc.trimmed());
        ASSERT_TRUE(click(QStringLiteral("abc-import-check")));
        ASSERT_TRUE(click(QStringLiteral("abc-import-save")));
        ASSERT_TRUE(waitGone(QStringLiteral("abc-import-editor")));
    }

    /// Clicks the "⋮" at the end of row `row` with the mouse, then the menu's entry `entry`.
    void chooseFromRowMenu(int row, const QString& entry) {
        QListView* view = list();
        ASSERT_NE(view, nullptr);
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        const QPoint dots(rect.right() - 4 - 24, rect.center().y());
        QTest::mouseMove(view->viewport(), dots);
        click(view->viewport(), dots);
        ASSERT_NE(waitForWidget(entry), nullptr);
        // On the way to the menu the pointer leaves the list.
        QTest::mouseMove(&program().window(), QPoint(4, 4));
        ASSERT_TRUE(click(entry));
    }


    /// Settings, then its page of imported scores.
    void openImportedScores() {
        // Settings: the rail's last tab in the wide window, the header's gear in a narrow one.
        const QString settings = findWidget(QStringLiteral("side-page-tab-4")) != nullptr
                                     ? QStringLiteral("side-page-tab-4")
                                     : QStringLiteral("settings-button");
        ASSERT_TRUE(click(settings));
        ASSERT_TRUE(click(QStringLiteral("abc-import-setting")));
        ASSERT_NE(waitForWidget(QStringLiteral("imported-scores-page")), nullptr);
    }
};

TEST_F(ImportedScoresJourney, ARowMenuOpenedWithTheMouseActsOnItsOwnRow) {
    ASSERT_TRUE(start());
    openImportedScores();
    ASSERT_FALSE(HasFatalFailure());

    importAbc(jig(QStringLiteral("Alder Jig"), QStringLiteral("|:GAB cBA|BGE EDE:|")));
    importAbc(jig(QStringLiteral("Birch Jig"), QStringLiteral("|:dBG AFD|GBd gfe:|")));
    importAbc(jig(QStringLiteral("Cedar Jig"), QStringLiteral("|:EGB AGE|DED G3:|")));
    ASSERT_TRUE(waitFor([&] { return list() != nullptr && list()->model()->rowCount() == 3; }));
    EXPECT_EQ(importedTitles(),
              QStringList({QStringLiteral("Alder Jig"), QStringLiteral("Birch Jig"),
                           QStringLiteral("Cedar Jig")}));

    // Edit from row 2 opens row 2's tune.
    chooseFromRowMenu(1, QStringLiteral("imported-score-edit"));
    auto* edited = waitForWidget<QPlainTextEdit>(QStringLiteral("imported-abc-source"));
    ASSERT_NE(edited, nullptr);
    EXPECT_TRUE(edited->toPlainText().contains(QStringLiteral("T:Birch Jig")))
        << edited->toPlainText().toStdString();
    ASSERT_TRUE(click(QStringLiteral("imported-abc-close")));
    ASSERT_TRUE(waitGone(QStringLiteral("imported-abc-editor")));

    // Delete from row 2 asks about row 2's tune and deletes it alone.
    chooseFromRowMenu(1, QStringLiteral("imported-score-delete"));
    auto* question = waitForWidget<QLabel>(QStringLiteral("imported-score-delete-text"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().contains(QStringLiteral("Birch Jig")))
        << question->text().toStdString();
    ASSERT_TRUE(click(QStringLiteral("confirm-imported-score-delete")));
    ASSERT_TRUE(waitFor([&] { return importedTitles().size() == 2; }));
    EXPECT_EQ(importedTitles(),
              QStringList({QStringLiteral("Alder Jig"), QStringLiteral("Cedar Jig")}));
    EXPECT_TRUE(waitFor([&] { return list()->model()->rowCount() == 2; }));

    // The next start restores them without compiling a score; a row's preview compiles the
    // tune's score when it asks for it.
    ASSERT_TRUE(restart());
    openImportedScores();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return list() != nullptr && list()->model()->rowCount() == 2; }));
    EXPECT_EQ(importedTitles(),
              QStringList({QStringLiteral("Alder Jig"), QStringLiteral("Cedar Jig")}));
    QListView* view = list();
    const QRect first = view->visualRect(view->model()->index(0, 0));
    click(view->viewport(), QPoint(first.left() + first.width() / 3, first.center().y()));
    EXPECT_NE(waitForWidget(QStringLiteral("preview-score-view")), nullptr);
    EXPECT_EQ(findWidget(QStringLiteral("preview-score-unavailable")), nullptr);
}

// "Check Format" runs what "Save to Library" runs: text the save would refuse, or play other
// than written, is refused at the check with its line, column and text; the text mended passes,
// is saved, and plays as written.
TEST_F(ImportedScoresJourney, TheCheckRefusesWhatTheSaveCouldNotPlayAndPassesWhatItSaves) {
    ASSERT_TRUE(start());
    openImportedScores();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(click(QStringLiteral("imported-scores-import")));
    auto* source = waitForWidget<QPlainTextEdit>(QStringLiteral("abc-import-source"));
    ASSERT_NE(source, nullptr);
    click(source);
    const auto paste = [&](const QString& abc) {
        press(Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText(abc);
        press(Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(source->toPlainText(), abc);
    };
    const std::pair<QString, QString> refused[] = {
        {jig(QStringLiteral("Rowan Jig"), QStringLiteral("[GBd c2A|BGE EDE|")),
         QStringLiteral("第 7 行第 1 列的和弦“[GBd c2A|BGE EDE|”缺少结尾的“]”。")},
        {QStringLiteral("X:1\nT:Rowan Jig\nM:6/8\nL:1/0\nR:jig\nK:G\nGBd c2A|BGE EDE|\n"),
         QStringLiteral("第 4 行第 1 列的单位音长“L:1/0”无法读取，应写成类似 L:1/8 的分数。")},
        {jig(QStringLiteral("Rowan Jig"), QStringLiteral("(0GBd c2A|BGE EDE|")),
         QStringLiteral("第 7 行第 1 列的连音“(0”以 0 计数，无法播放。")},
        {jig(QStringLiteral("Rowan Jig"), QStringLiteral("GBd A999999999|")),
         QStringLiteral("第 7 行第 5 列的时值“A999999999”超出了可以播放的长度。")},
    };
    for (const auto& [abc, message] : refused) {
        SCOPED_TRACE(abc.toStdString());
        click(source);
        paste(abc);
        ASSERT_TRUE(click(QStringLiteral("abc-import-check")));
        auto* error = waitForWidget<QLabel>(QStringLiteral("abc-import-source-error"));
        ASSERT_NE(error, nullptr);
        const QString shown = l10n::AppLocalizations::current().runtimeMessage(message);
        EXPECT_TRUE(waitFor([&] { return error->text() == shown; }))
            << error->text().toStdString() << " for " << shown.toStdString();
        EXPECT_EQ(findWidget(QStringLiteral("abc-import-save")), nullptr)
            << "the check passed text the save cannot play";
    }

    // Mended, it passes, is saved, and plays the chord as one event: its first written note,
    // G, for the chord's whole length.
    click(source);
    paste(jig(QStringLiteral("Rowan Jig"), QStringLiteral("[GBd]2 c2A|BGE EDE|")));
    ASSERT_TRUE(click(QStringLiteral("abc-import-check")));
    ASSERT_TRUE(click(QStringLiteral("abc-import-save")));
    ASSERT_TRUE(waitGone(QStringLiteral("abc-import-editor")));
    ASSERT_TRUE(waitFor([&] { return importedTitles() == QStringList{QStringLiteral("Rowan Jig")}; }));
    const std::optional<library::Tune> tune = [&]() -> std::optional<library::Tune> {
        for (const library::Tune& held : *program().state().library().tunes)
            if (held.title() == QStringLiteral("Rowan Jig")) return held;
        return std::nullopt;
    }();
    ASSERT_TRUE(tune.has_value());
    const library::CompiledUserAbc compiled = library::UserAbcImport::compile(
        {.assetPath = tune->assetPath(), .source = tune->abc(), .title = tune->title(),
         .rhythm = tune->rhythm(), .meter = tune->meter(), .key = tune->key(),
         .alreadyStored = true});
    const auto& first = compiled.playback().at("events").at(0);
    ASSERT_EQ(first.at("midi_pitches").size(), 1u);
    EXPECT_EQ(first.at("midi_pitches").at(0).get<int>(), 67);
    EXPECT_DOUBLE_EQ(first.at("duration_quarter").get<double>(), 1.0);
}

}  // namespace
}  // namespace reelvane::journeys
