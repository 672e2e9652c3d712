/*
 * Opens the confirmation and name dialogs over a page and checks the answers they give through a
 * QFuture. A dialog is pushed on the window's route stack, and the fixture reaches it as the top
 * route and its buttons and fields by object name. The tests then act as a user would, with clicks
 * and keys, and check that the future finishes with the right answer, or stays open when the input
 * is refused. Most run without animations, so a dialog's closing can be checked at once.
 */
#include "core/widgets/dialogs/confirm_action.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/dialogs/request_name.h"
#include "core/widgets/routes/route_stack.h"
#include "support/shell_specimens.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace reelvane::widgets::dialogs_tests {
namespace {

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Lets the tests check the stack and the answer straight after a click; the test of the
        // closing animation turns it on again for itself.
        Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        window.resize(1000, 700);
        auto* layout = new QVBoxLayout(&window);
        page = new QPushButton(QStringLiteral("page"), &window);
        layout->addWidget(page);
        stack = RouteStack::install(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The key tests send their keys by way of the focused widget, and Qt gives focus to
        // widgets of the active window.
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override { Route::setAnimationsEnabled(true); }

public:
    // The top route if it is a DialogRoute, otherwise null. Public, like find, because the actions
    // in the case table are lambdas outside the class.
    DialogRoute* dialog() const { return qobject_cast<DialogRoute*>(stack->top()); }
    template <class W>
    W* find(const char* name) const {
        // Null both when no dialog is on top and when it has no such child, so a test that goes on
        // to use the result should know the dialog is there.
        return dialog() == nullptr ? nullptr : dialog()->findChild<W*>(QString::fromLatin1(name));
    }

protected:
    QWidget window;
    QPushButton* page = nullptr;
    RouteStack* stack = nullptr;
};

struct ConfirmCase {
    const char* name;
    // Closes the dialog in one particular way. It gets the fixture as an argument because the
    // table is built before any fixture exists.
    std::function<void(DialogsTest&)> act;
    bool expected;
};

// Adds the parameter through WithParamInterface, since DialogsTest already derives from Test and
// TestWithParam would bring in a second copy of that base.
class ConfirmActionTest : public DialogsTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmActionTest, AnswersTrueOnlyWhenConfirmed) {
    const QFuture<bool> answer =
        confirmAction(page, QStringLiteral("Delete set?"), QStringLiteral("It cannot be undone."));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("Delete set?"));
    // Opening must not answer by itself; the future waits for the action below.
    EXPECT_FALSE(answer.isFinished());
    GetParam().act(*this);
    // Has to come before result(), which would block on an unfinished future and hang the test
    // instead of failing it.
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), GetParam().expected);
    EXPECT_TRUE(stack->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Closes, ConfirmActionTest,
    ::testing::Values(
        ConfirmCase{"confirm",
                    [](DialogsTest& t) {
                        QTest::mouseClick(t.find<QPushButton>("confirm-action-confirm"),
                                          Qt::LeftButton);
                    },
                    true},
        // Return away from the buttons runs the filled action ...
        ConfirmCase{"returnKey",
                    [](DialogsTest& t) {
                        // Moves the focus off the buttons to the dialog itself, so the key reaches
                        // the dialog's own handling.
                        t.dialog()->setFocus();
                        QTest::keyClick(t.dialog(), Qt::Key_Return);
                    },
                    true},
        // ... and on a button presses that button: never the action while Cancel has the focus.
        ConfirmCase{"returnOnCancel",
                    [](DialogsTest& t) {
                        auto* cancel = t.find<QPushButton>("confirm-action-cancel");
                        cancel->setFocus();
                        QTest::keyClick(cancel, Qt::Key_Return);
                    },
                    false},
        ConfirmCase{"enterOnConfirm",
                    [](DialogsTest& t) {
                        auto* confirm = t.find<QPushButton>("confirm-action-confirm");
                        confirm->setFocus();
                        // The keypad's Enter is a key of its own in Qt, distinct from Return, and
                        // has to press the button just the same.
                        QTest::keyClick(confirm, Qt::Key_Enter, Qt::KeypadModifier);
                    },
                    true},
        ConfirmCase{"cancel",
                    [](DialogsTest& t) {
                        QTest::mouseClick(t.find<QPushButton>("confirm-action-cancel"),
                                          Qt::LeftButton);
                    },
                    false},
        ConfirmCase{
            "escape",
            [](DialogsTest&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
            false},
        ConfirmCase{
            "scrim",
            [](DialogsTest& t) { QTest::mouseClick(t.dialog(), Qt::LeftButton, {}, QPoint(5, 5)); },
            false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogsTest, ConfirmationCardSitsCentredWithItsTexts) {
    confirmAction(page, QStringLiteral("Title"), QStringLiteral("Message"));
    ASSERT_NE(dialog(), nullptr);
    const QRect card = dialog()->card()->geometry();
    // The window is 1000 by 700, so its middle is at 500, 350. QRect::center works on whole pixels
    // and can come out one short, hence the tolerance.
    EXPECT_NEAR(card.center().x(), 500, 1);
    EXPECT_NEAR(card.center().y(), 350, 1);
    EXPECT_EQ(dialog()->filledAction(), find<QPushButton>("confirm-action-confirm"));
    EXPECT_FALSE(find<QPushButton>("confirm-action-cancel")->text().isEmpty());
}

// Buttons too wide to stand side by side in a narrow window stand one above the other, the
// confirming one on top, each as wide as its label asks.
TEST_F(DialogsTest, ActionsThatDoNotFitStandOneAboveTheOther) {
    window.resize(420, 860);
    auto* route = new DialogRoute(QStringLiteral("Delete Set"), new QLabel(QStringLiteral("Message")));
    // Cancel is added first and the confirming action second, so the stacked order checked below
    // is the reverse of the order of adding.
    QPushButton* cancel = route->addAction(QStringLiteral("Cancel"), theme::ButtonVariant::text, [] {});
    QPushButton* confirm = route->addAction(QStringLiteral("End Practice and Delete"),
                                            theme::ButtonVariant::filled, [] {});
    stack->push(route);
    ASSERT_EQ(dialog(), route);
    // Lets the pending layout run, because the positions and widths are read next.
    QApplication::processEvents();
    // A smaller y is higher up, so the confirming button stands on top.
    EXPECT_LT(confirm->y(), cancel->y());
    EXPECT_GE(confirm->width(), confirm->sizeHint().width());
}

TEST_F(DialogsTest, NameEntryStartsEmptyAndFocused) {
    requestName(page, QStringLiteral("New set"), QString());
    auto* field = find<QLineEdit>("request-name-field");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(DialogsTest, NameEntryReturnsTheTrimmedNameOnReturn) {
    const auto name = requestName(page, QStringLiteral("Rename"), QStringLiteral("Old"));
    auto* field = find<QLineEdit>("request-name-field");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Old"));
    // The field opens with the old name, which would otherwise run together with the typed one.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("  Name  "));
    // Return in the field saves, and the spaces around the typed name are gone from the answer.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(name.isFinished());
    EXPECT_EQ(name.result(), std::optional<QString>(QStringLiteral("Name")));
}

TEST_F(DialogsTest, NameEntryOfSpacesCannotBeSaved) {
    // Opening with spaces alone gives a field that is not empty but has nothing left once trimmed.
    // Both ways of saving, the button and Return, must leave the dialog open.
    const auto name = requestName(page, QStringLiteral("Rename"), QStringLiteral("   "));
    QTest::mouseClick(find<QPushButton>("request-name-save"), Qt::LeftButton);
    QTest::keyClick(find<QLineEdit>("request-name-field"), Qt::Key_Return);
    EXPECT_FALSE(name.isFinished());
    EXPECT_NE(dialog(), nullptr);
}

TEST_F(DialogsTest, CancelledNameEntryGivesNoneEvenAfterAnEdit) {
    const auto name = requestName(page, QStringLiteral("Rename"), QStringLiteral("Old"));
    QTest::keyClicks(find<QLineEdit>("request-name-field"), QStringLiteral(" edited"));
    QTest::mouseClick(find<QPushButton>("request-name-cancel"), Qt::LeftButton);
    // Cancelling does finish the future, with no name in it; a caller can tell this from a dialog
    // that is still open.
    ASSERT_TRUE(name.isFinished());
    EXPECT_EQ(name.result(), std::nullopt);
}

TEST_F(DialogsTest, NameEntryCompletesBeforeItsClosingAnimation) {
    Route::setAnimationsEnabled(true);
    const auto name = requestName(page, QStringLiteral("Rename"), QStringLiteral("Kept"));
    // A QPointer turns null when its widget is destroyed, which lets the test see the moment the
    // dialog is gone.
    QPointer<QLineEdit> field = find<QLineEdit>("request-name-field");
    QTest::mouseClick(find<QPushButton>("request-name-save"), Qt::LeftButton);
    ASSERT_TRUE(name.isFinished());
    EXPECT_EQ(name.result(), std::optional<QString>(QStringLiteral("Kept")));
    // The answer is there while the field still exists, so a caller need not wait for the
    // animation. The field must then disappear within two seconds.
    EXPECT_FALSE(field.isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.isNull(); }, 2000));
}

}  // namespace
}  // namespace reelvane::widgets::dialogs_tests
