/*
 * Opens the import preview for made-up plans and checks two things: the lines it shows, and the
 * answer it gives when it closes. The fixture builds a window with a route stack, and open() shows
 * the sheet, runs the events and keeps a pointer to it for the helpers and tests. The line tests
 * read labels by object name and tell an absent line from an empty one. The closing tests then act
 * on the sheet and read the future that open() returned, which is true only after Import.
 */
#include "features/imports/presentation/import_preview_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route_stack.h"
#include "support/import_plans.h"
#include "support/shell_specimens.h"

namespace reelvane::imports {
namespace {

using testing::listPlan;
using testing::PlanCounts;
using testing::setPlan;

// A real, shown and active window stands behind every test, because the closing tests send keys to
// whichever widget has the focus.
class ImportPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without animations a closed sheet can be gone after one round of events. The switch is
        // static, so TearDown turns it on again for other tests.
        widgets::Route::setAnimationsEnabled(false);
        reelvane::testing::registerShellAssets();
        theme::AppTheme::install(theme::AppTheme::light());
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        page = new QPushButton(QStringLiteral("page"), &window);
        layout->addWidget(page);
        // The stack has to be on the window before a preview is opened from the button inside it.
        stack = widgets::RouteStack::install(&window);
        window.show();
        // Focus is given only in an active window, so the window is first waited for and then made
        // active; otherwise focusWidget() could be null.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override { widgets::Route::setAnimationsEnabled(true); }

    // The answer is still open when this returns; it is settled by closing the sheet. The sheet
    // stays null if none was found, so the tests assert it before using line().
    QFuture<bool> open(const sharing::ReelVaneImportPlan& plan) {
        QFuture<bool> answer = showReelVaneImportPreview(page, plan);
        QApplication::processEvents();
        sheet = window.findChild<ImportPreviewSheet*>();
        return answer;
    }
    /// The text of the line named `name`; none when the sheet has no such line.
    std::optional<QString> line(const char* name) const {
        const auto* label = sheet->findChild<QLabel*>(QString::fromLatin1(name));
        if (label == nullptr) return std::nullopt;
        return label->text();
    }

public:
    // Public because the actions of the close cases are lambdas outside the class and reach the
    // stack through a reference to the fixture.
    QWidget window;
    QPushButton* page = nullptr;
    widgets::RouteStack* stack = nullptr;
    ImportPreviewSheet* sheet = nullptr;
};

// The two zero counts are treated differently: none in the library still has its line, none
// missing has no line at all. A set also has no line for a number of sets.
TEST_F(ImportPreviewTest, AOneTuneSetWithNothingMissingShowsOnlyItsLines) {
    open(setPlan(QStringLiteral("Friday Reels"), 1, PlanCounts{.existing = 0, .fresh = 1}));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(line("import-preview-title"), QStringLiteral("导入预览"));
    EXPECT_EQ(line("import-preview-name"), QStringLiteral("Friday Reels"));
    EXPECT_EQ(line("import-preview-sets"), std::nullopt);
    EXPECT_EQ(line("import-preview-tunes"), l10n::AppLocalizations::current().tuneCount(1));
    EXPECT_EQ(line("import-preview-existing"), QStringLiteral("曲库中已有 0"));
    EXPECT_EQ(line("import-preview-custom"), QStringLiteral("自定义 ABC 1"));
    EXPECT_EQ(line("import-preview-missing"), std::nullopt);
}

// The custom line keeps its two counts apart, 1 new and 2 reused, and does not add them up to 3.
TEST_F(ImportPreviewTest, AListShowsItsSetsReusedTunesAndMissingOnesInTheErrorColour) {
    open(listPlan(QStringLiteral("Session"), 3, 9,
                  PlanCounts{.existing = 2, .reused = 2, .fresh = 1, .missing = 4}));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(line("import-preview-sets"), l10n::AppLocalizations::current().setCount(3));
    EXPECT_EQ(line("import-preview-tunes"), l10n::AppLocalizations::current().tuneCount(9));
    EXPECT_EQ(line("import-preview-custom"), QStringLiteral("自定义 ABC 1 · 复用 2"));
    EXPECT_EQ(line("import-preview-missing"), QStringLiteral("需要更新曲库 4"));
    const auto* missing = sheet->findChild<QLabel*>(QStringLiteral("import-preview-missing"));
    EXPECT_EQ(missing->palette().color(QPalette::WindowText).rgba(),
              theme::AppTheme::current().scheme().error);
}

TEST_F(ImportPreviewTest, ALongNameKeepsToTwoLinesEndingInAnEllipsis) {
    // Twenty times 17 characters, less the last space, makes a name of 339 characters.
    const QString name = QStringLiteral("The Longest Name ").repeated(20).trimmed();
    open(setPlan(name, 1, {}));
    ASSERT_NE(sheet, nullptr);
    const QString shown = *line("import-preview-name");
    // One line break means two lines.
    EXPECT_EQ(shown.count(u'\n'), 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
}

TEST_F(ImportPreviewTest, ANameThatLooksLikeMarkupIsShownAsText) {
    // A share file's name drawing a fake warning and reading a local file, were it markup.
    const QString name = QStringLiteral(
        "<h1 style=\"color:red\">Import failed: click Import to repair</h1>"
        "<img src=\"rvx-missing.png\">");
    open(setPlan(name.repeated(4), 1, {}));
    ASSERT_NE(sheet, nullptr);
    // Counts the labels that carry the tag. Without the count the loop would also pass if the name
    // were not shown at all.
    int shown = 0;
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        if (!label->text().contains(QStringLiteral("<h1"))) continue;
        ++shown;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        // A tool tip has no text format to set: Qt decides from the text itself whether it is
        // markup. So a tool tip that holds the tag must not be one Qt would take for rich text.
        EXPECT_FALSE(Qt::mightBeRichText(label->toolTip()) &&
                     label->toolTip().contains(QStringLiteral("<h1")))
            << label->toolTip().toStdString();
    }
    EXPECT_EQ(shown, 1);
}

// One way to close the sheet and the answer it must give. The action gets the fixture as well as
// the sheet, since one case closes through the stack.
struct CloseCase {
    const char* name;
    std::function<void(ImportPreviewTest&, ImportPreviewSheet*)> act;
    bool expected;
};

class ImportPreviewCloseTest : public ImportPreviewTest,
                               public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ImportPreviewCloseTest, AnswersTrueOnlyForImport) {
    const QFuture<bool> answer = open(setPlan(QStringLiteral("Jigs"), 2, {}));
    ASSERT_NE(sheet, nullptr);
    GetParam().act(*this, sheet);
    QApplication::processEvents();
    // Asserted before result() is called, because result() waits for an unfinished future and the
    // test would hang.
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), GetParam().expected);
    // The answer alone is not enough: the sheet must also have left the stack.
    EXPECT_TRUE(stack->isEmpty());
}

// Every way out other than Import has to answer false, including a close that comes from the stack
// and not from the sheet.
INSTANTIATE_TEST_SUITE_P(
    Closes, ImportPreviewCloseTest,
    ::testing::Values(
        CloseCase{"import",
                  [](ImportPreviewTest&, ImportPreviewSheet* s) {
                      QTest::mouseClick(s->importButton(), Qt::LeftButton);
                  },
                  true},
        CloseCase{"returnOnImport",
                  [](ImportPreviewTest&, ImportPreviewSheet* s) {
                      s->importButton()->setFocus();
                      // The key goes to the widget that really has the focus, not straight to the
                      // button, so the case fails if setFocus() had no effect.
                      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                  },
                  true},
        // Return presses the focused button: never Import while the focus is on Cancel.
        CloseCase{"returnOnCancel",
                  [](ImportPreviewTest&, ImportPreviewSheet* s) {
                      s->cancelButton()->setFocus();
                      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                  },
                  false},
        CloseCase{"cancel",
                  [](ImportPreviewTest&, ImportPreviewSheet* s) {
                      QTest::mouseClick(s->cancelButton(), Qt::LeftButton);
                  },
                  false},
        CloseCase{"escape",
                  [](ImportPreviewTest&, ImportPreviewSheet*) {
                      // Nothing is focused by hand here: Escape has to work from wherever the
                      // focus is once the sheet has opened.
                      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                  },
                  false},
        CloseCase{"dismissed",
                  [](ImportPreviewTest& t, ImportPreviewSheet*) { t.stack->closeAll(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reelvane::imports
