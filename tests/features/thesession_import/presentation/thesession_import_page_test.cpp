// The member import page over a real state and a local server standing in for the site.
#include "features/thesession_import/presentation/thesession_import_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

#include <gtest/gtest.h>

#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "core/state/app_state.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/themed_check_box.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/thesession_import/presentation/unmatched_items_dialog.h"
#include "support/local_http_server.h"
#include "support/shell_specimens.h"
#include "support/slow_inputs.h"
#include "support/wait_scale.h"
#include "support/state/library_tunes.h"
#include "support/state/practice_harness.h"

namespace reelvane::thesession_import {
namespace {

using namespace std::chrono_literals;
using reelvane::testing::ScriptedReply;

// Lets pending work finish between an action and the checks on it. Where a test leaves it out
// after a click, the effect has to be there as soon as click() returns.
void settle() { state::testing::PracticeHarness::settle(); }

// Each test gets a new state, server and window, so imported items and scripted answers don't
// carry over. A test scripts the server's answers first, then acts on the page's widgets by object
// name, waits for the page to be idle and reads labels, counts and the state. The local server
// hands out answers in the order requests arrive, so a wrong number of scripted answers shifts
// those that follow.
class ImportPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        reelvane::testing::registerShellAssets();
        // The switch is static and would outlast this test, so TearDown turns it on again.
        widgets::Route::setAnimationsEnabled(false);
        theme::AppTheme::install(theme::AppTheme::light());
        // The expected texts below are Chinese, so the language is fixed before the page is built.
        // TearDown puts the fallback back.
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))));
        stack = widgets::RouteStack::install(&window);
        widgets::NoticeHost::install(&window, &h.harness.time);
        new QVBoxLayout(&window);
        window.resize(800, 900);
        window.show();
        // A child widget counts as visible only when its window is shown, and text() and many
        // checks depend on isVisible().
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Focus and key presses, as in checkMember, need an active window.
        QApplication::setActiveWindow(&window);
        h.harness.state->health().loading = false;
        // These three are the whole library. An answer that names 55/551, 56/561 or 57/571 can be
        // matched, and one that names another tune ends as unmatched.
        std::vector<library::Tune> tunes = {
            state::testing::siteVersion(QStringLiteral("The Kesh"), QStringLiteral("55"), QStringLiteral("551")),
            state::testing::siteVersion(QStringLiteral("Banish Misfortune"), QStringLiteral("56"), QStringLiteral("561")),
            state::testing::siteVersion(QStringLiteral("Out on the Ocean"), QStringLiteral("57"), QStringLiteral("571")),
        };
        h.harness.state->library().setTunes(tunes);
        h.harness.state->library().invalidateTuneCatalogCaches();
    }
    void TearDown() override {
        // The page was built on h.harness.state, so it is closed while that state still exists.
        stack->closeAll();
        settle();
        widgets::Route::setAnimationsEnabled(true);
        l10n::AppLocalizations::install(l10n::AppLocalizations::fallback());
    }

    /// A service over the local server. Its limits are short, so that the tests of a silent
    /// server end soon; a test that only sends long answers asks for `patient` limits, since
    /// a busy machine may take longer than the short ones to read them, and a request given up
    /// on is sent again and takes the next scripted answer.
    TheSessionMemberService service(bool patient = false) {
        // The factory may run after this method has returned, so it captures the port number by
        // value and not the fixture.
        const quint16 port = server.port();
        TheSessionMemberService result(
            [port] { return std::make_unique<reelvane::testing::LocalServerManager>(port); });
        platform::HttpLimits limits;
        // In the short form the wait for a response (400 ms) ends before the whole request's limit
        // (500 ms). The patient form is scaled for slow machines.
        limits.response = patient ? std::chrono::milliseconds(reelvane::testing::scaledWait(120000)) : 400ms;
        limits.overall = patient ? std::chrono::milliseconds(reelvane::testing::scaledWait(120000)) : 500ms;
        result.setLimits(limits);
        return result;
    }

    /// Opens the page as the settings sheet does.
    TheSessionImportPage* open(bool patient = false) {
        // Some tests open the page more than once. Clearing the pointer first keeps a failed
        // opening from passing as the page before it.
        page = nullptr;
        // Holds the choice the sheet closes with. Each open() replaces it, so check an earlier
        // future before opening again.
        closed = widgets::showSettingsSheet<TheSessionImportDestination>(
            &window, std::function<QWidget*(widgets::RouteHandle<TheSessionImportDestination>)>(
                         [this, patient](widgets::RouteHandle<TheSessionImportDestination> handle) -> QWidget* {
                             // The handle is the page's way to close its own route with a
                             // destination. The page is handed to the route, and the fixture keeps
                             // just a plain pointer that must not be used after the sheet has
                             // closed.
                             page = new TheSessionImportPage(*h.harness.state, std::move(handle), service(patient));
                             return page;
                         }));
        settle();
        return page;
    }
    // Finds a descendant of the page by object name and gives null when the name or the type
    // doesn't fit. The dialog of unmatched items is a route of its own, so its widgets are looked
    // up from stack->top().
    template <class T>
    T* child(const char* name) {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    // A missing or hidden label reads as an empty string, so comparing with QString() means that
    // nothing is shown, even if the label still holds old text.
    QString text(const char* name) {
        auto* label = child<QLabel>(name);
        return label != nullptr && label->isVisible() ? label->text() : QString();
    }
    // Settles on each poll so that queued results reach the page. It relies on the page turning
    // busy inside the click or key press; otherwise it could return before the work began. After
    // 10 seconds it reports a failure but lets the test go on.
    void waitIdle() {
        EXPECT_TRUE(QTest::qWaitFor([&] {
            settle();
            return page != nullptr && !page->busy();
        }, 10000));
    }
    // The answer is scripted before the key press that sends the request. This takes the keyboard
    // way, Return in the field, while other tests click the check button. One answer is enough
    // because a readable profile is asked for once.
    void checkMember(const QString& typed, const QByteArray& profile) {
        server.script(ScriptedReply::with(200, profile));
        child<QLineEdit>("thesession-member-id")->setText(typed);
        child<QLineEdit>("thesession-member-id")->setFocus();
        QTest::keyClick(child<QLineEdit>("thesession-member-id"), Qt::Key_Return);
        waitIdle();
    }

    // Members are destroyed in reverse order, so the window and the widgets in it go before the
    // server and the state they use. Keep window below both.
    state::testing::PracticeHarness h;
    reelvane::testing::LocalHttpServer server;
    QWidget window;
    widgets::RouteStack* stack = nullptr;
    TheSessionImportPage* page = nullptr;
    QFuture<std::optional<TheSessionImportDestination>> closed;
};

TEST_F(ImportPageTest, APastedLinkIsCheckedAndBecomesTheBareId) {
    open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(child<QLineEdit>("thesession-member-id")->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>("thesession-check-member")->isVisible());
    // The host and the /bookmarks tail are dropped: the request below goes to /members/4321 and
    // the field is rewritten to 4321.
    checkMember(QStringLiteral("https://thesession.org/members/4321/bookmarks"),
                R"({"id":4321,"name":"<b>Máire</b>"})");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/members/4321?format=json");
    ASSERT_TRUE(page->member().has_value());
    EXPECT_EQ(child<QLineEdit>("thesession-member-id")->text(), QStringLiteral("4321"));
    // Once a member is accepted the field is locked, and thesession-change-member is the way back
    // to an open one.
    EXPECT_FALSE(child<QLineEdit>("thesession-member-id")->isEnabled());
    // The name stays as the site sent it, tags included. The label's plain text format makes Qt
    // draw the tags as characters instead of reading them as markup.
    EXPECT_EQ(text("thesession-member-name"), QStringLiteral("<b>Máire</b>"));
    EXPECT_EQ(child<QLabel>("thesession-member-name")->textFormat(), Qt::PlainText);
    EXPECT_EQ(text("thesession-member-subtitle"), QStringLiteral("Member ID: 4321"));
    EXPECT_EQ(child<QPushButton>("thesession-start-import")->text(), QStringLiteral("开始导入"));
    EXPECT_TRUE(child<QCheckBox>("thesession-import-bookmarks")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("thesession-import-sets")->isChecked());
    // The boxes are drawn in the theme's colours and the notes in the theme's text face, the
    // face of every other text on the page.
    for (const char* box : {"thesession-import-bookmarks", "thesession-import-sets"}) {
        EXPECT_NE(dynamic_cast<widgets::ThemedCheckBox*>(child<QCheckBox>(box)), nullptr) << box;
    }
    const QStringList face = child<QLabel>("thesession-member-name")->font().families();
    for (const char* note : {"thesession-import-bookmarks-note", "thesession-import-sets-note",
                             "thesession-member-note"}) {
        EXPECT_EQ(child<QLabel>(note)->font().families(), face) << note;
    }
}

TEST_F(ImportPageTest, AMembersLongNameIsCutAndShownOnOneLineWithinThePage) {
    open();
    ASSERT_NE(page, nullptr);
    // 200,000 letters of one byte each, far past the 1,024 bytes that are kept of a name.
    checkMember(QStringLiteral("4321"),
                R"({"id":4321,"name":")" + QByteArray(200000, 'W') + R"("})");
    ASSERT_TRUE(page->member().has_value());
    EXPECT_EQ(page->member()->name(), QString(1024, u'W'));
    auto* name = child<widgets::ElidedLabel>("thesession-member-name");
    ASSERT_NE(name, nullptr);
    // fullText() is the kept name and text() is what is drawn, which ends in an ellipsis (U+2026)
    // because 1,024 wide letters don't fit in an 800 pixel window.
    EXPECT_EQ(name->fullText(), QString(1024, u'W'));
    EXPECT_TRUE(name->isVisible());
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
    // Less than two line spacings high means that the name did not wrap.
    EXPECT_LT(name->height(), 2 * name->fontMetrics().lineSpacing());
    // Maps the label's right edge into the page's coordinates, so a label that runs past the page
    // is caught even if it is clipped on screen.
    EXPECT_LE(name->mapTo(page, QPoint(name->width(), 0)).x(), page->width());
    // If the long name counted towards the page's minimum width, the layout would push the page
    // wider than the window.
    EXPECT_LE(page->minimumSizeHint().width(), window.width());
}

TEST_F(ImportPageTest, AnInvalidIdOrAnUnknownMemberSaysSoAndTheFieldStaysOpen) {
    open();
    child<QLineEdit>("thesession-member-id")->setText(QStringLiteral("abc"));
    child<QPushButton>("thesession-check-member")->click();
    settle();
    EXPECT_EQ(text("thesession-import-error"), QStringLiteral("请输入有效的 Member ID。"));
    // "abc" is turned down before anything is sent, which is why no answer is scripted for it.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(child<QLineEdit>("thesession-member-id")->text(), QStringLiteral("abc"));

    // One answer is enough: a 404 is final and is not asked for again.
    server.script(ScriptedReply::with(404));
    child<QLineEdit>("thesession-member-id")->setText(QStringLiteral("999"));
    child<QPushButton>("thesession-check-member")->click();
    waitIdle();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(text("thesession-import-error"), QStringLiteral("找不到这个 The Session 用户。"));
    EXPECT_FALSE(page->member().has_value());
    EXPECT_TRUE(child<QLineEdit>("thesession-member-id")->isEnabled());

    // A server error is tried once more, so both attempts need an answer. The field still holds
    // 999 from the step before.
    server.script(ScriptedReply::with(500));
    server.script(ScriptedReply::with(500));
    child<QPushButton>("thesession-check-member")->click();
    waitIdle();
    EXPECT_EQ(text("thesession-import-error"), QStringLiteral("无法连接 The Session，请稍后重试。"));
}

TEST_F(ImportPageTest, ImportShowsProgressCountsAndUnmatchedItems) {
    open();
    checkMember(QStringLiteral("7"), R"({"id":"7","name":"Nora"})");
    auto* start = child<QPushButton>("thesession-start-import");
    child<QCheckBox>("thesession-import-bookmarks")->click();
    child<QCheckBox>("thesession-import-sets")->click();
    // With both lists deselected there is nothing to import, so the button must go dead and come
    // back when they are chosen again.
    EXPECT_FALSE(start->isEnabled());
    child<QCheckBox>("thesession-import-bookmarks")->click();
    child<QCheckBox>("thesession-import-sets")->click();
    EXPECT_TRUE(start->isEnabled());

    // Bookmarks: one page of three, two of them known tunes; sets: one set of a known tune and
    // one of an unknown one. The server answers in arrival order, so each answer holds both.
    const QByteArray both = R"({"pages":1,"items":[)"
        R"({"object":{"objectType":"setting","url":"/tunes/55#setting551","displayName":"The Kesh"}},)"
        R"({"object":{"objectType":"setting","url":"/tunes/56#setting561","displayName":"Banish"}},)"
        R"({"object":{"objectType":"setting","url":"/tunes/12#setting34",)"
        R"("displayName":"The Lark in the Morning, as the Old Fiddlers of the Valley Played It"}}],)"
        R"("sets":[{"id":"987","name":"","settings":[{"url":"/tunes/1#setting1"}]},)"
        R"({"id":"988","name":"<b>x</b>","settings":[{"url":"/tunes/57#setting571"}]}]})";
    // One answer for the bookmarks request and one for the sets request. They are the same because
    // the order in which the two arrive is not fixed.
    server.script(ScriptedReply::with(200, both));
    server.script(ScriptedReply::with(200, both));
    auto* status = child<QLabel>("thesession-import-status");
    start->click();
    // Checked straight after click(): the page has to be busy and its other buttons locked before
    // the event loop runs again, or a second action could slip in.
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(child<QPushButton>("thesession-import-back")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("thesession-change-member")->isEnabled());
    EXPECT_EQ(status->text(), QStringLiteral("正在读取 The Session 数据…"));
    waitIdle();
    // The error label's text is added to the failure message, since without a result that label
    // says why.
    ASSERT_TRUE(page->result().has_value()) << text("thesession-import-error").toStdString();
    // Of three bookmarks, 55/551 and 56/561 are in the library and 12/34 is not, which gives 2 new
    // and 1 unmatched. Of two sets, 988 uses 57/571 and can be built, while 987 uses 1/1 and
    // can't.
    EXPECT_EQ(text("thesession-result-bookmarks"), QStringLiteral("找到 3 · 新导入 2 · 已存在 0 · 未匹配 1"));
    EXPECT_EQ(text("thesession-result-sets"), QStringLiteral("找到 2 · 新导入 1 · 已存在 0 · 未匹配 1"));
    EXPECT_TRUE(child<QPushButton>("thesession-show-unmatched")->isVisible());
    EXPECT_EQ(text("thesession-import-done"), QStringLiteral("导入完成"));

    // In a narrow window, where the rows wrap.
    window.resize(420, 860);
    child<QPushButton>("thesession-show-unmatched")->click();
    settle();
    // The dialog opens as the top route, so the list is searched there and not under the page.
    auto* list = stack->top()->findChild<QListView*>(QStringLiteral("thesession-unmatched-list"));
    ASSERT_NE(list, nullptr);
    QStringList lines;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        lines.append(list->model()->index(row, 0).data().toString());
    // Unmatched bookmarks come before unmatched sets. Set 987 has an empty name and is listed
    // under the text for an unnamed set.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("The Lark in the Morning, as the Old Fiddlers of "
                                                 "the Valley Played It · 曲库中没有这个版本"),
                                  QStringLiteral("未命名组曲 · 组曲无法用曲库重建")}));
    // The rows are measured at the dialog's width: two of them fit without scrolling.
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
    // The dialog has to close first, as the test goes on to use the page below it.
    stack->top()->findChild<QPushButton*>(QStringLiteral("thesession-unmatched-ok"))->click();
    settle();

    // The same import again adds nothing and does not claim to have imported anything.
    server.script(ScriptedReply::with(200, both));
    server.script(ScriptedReply::with(200, both));
    start->click();
    waitIdle();
    ASSERT_TRUE(page->result().has_value()) << text("thesession-import-error").toStdString();
    // The items matched by the first import are already there, so both added counts are 0 and the
    // closing text changes with them.
    EXPECT_EQ(page->result()->bookmarksAdded() + page->result()->setsAdded(), 0);
    EXPECT_EQ(text("thesession-import-done"), QStringLiteral("没有导入新的内容"));

    // A new import clears the result at once; a failure while fetching changes nothing.
    const auto favorites = h.harness.state->favorites().favorites;
    // The favourites and the number of saved sets are copied before the failing import, so the
    // checks at the end compare against values that the import can't touch.
    const std::size_t saved = h.harness.state->collections().savedSets.size();
    // Four answers, because each of the two lists is tried twice before it gives up.
    for (int attempt = 0; attempt < 4; ++attempt) server.script(ScriptedReply::with(500));
    start->click();
    // Read before waitIdle(), so it is the start of the import that hides the old result and not
    // its failure.
    EXPECT_FALSE(child<QWidget>("thesession-import-result")->isVisible());
    waitIdle();
    EXPECT_EQ(text("thesession-import-error"), QStringLiteral("无法连接 The Session，请稍后重试。"));
    EXPECT_FALSE(page->result().has_value());
    EXPECT_EQ(h.harness.state->favorites().favorites, favorites);
    EXPECT_EQ(h.harness.state->collections().savedSets.size(), saved);
}

TEST_F(ImportPageTest, CancelStopsTheReadingAtOnceImportsNothingAndTheNextImportRuns) {
    open();
    checkMember(QStringLiteral("7"), R"({"id":"7","name":"Nora"})");
    const auto favorites = h.harness.state->favorites().favorites;
    const std::size_t saved = h.harness.state->collections().savedSets.size();
    // Two pages that never come.
    server.script(ScriptedReply::silence());
    // One silent answer for each list, so both requests are still open when the import is
    // cancelled.
    server.script(ScriptedReply::silence());
    auto* start = child<QPushButton>("thesession-start-import");
    auto* cancel = child<QPushButton>("thesession-import-cancel");
    start->click();
    settle();
    ASSERT_TRUE(page->busy());
    ASSERT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
    // No settle() follows: cancelling has to bring the page back to idle within click(), without
    // waiting for the network to confirm.
    cancel->click();
    EXPECT_FALSE(page->busy());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(child<QPushButton>("thesession-import-back")->isEnabled());
    EXPECT_TRUE(start->isEnabled());
    // The aborted requests end without a word and without a change.
    QTest::qWait(200);
    settle();
    // An aborted request also ends in an error inside the service. The page must not show it,
    // since the user asked for the stop.
    EXPECT_EQ(text("thesession-import-error"), QString());
    EXPECT_FALSE(page->result().has_value());
    EXPECT_EQ(h.harness.state->favorites().favorites, favorites);
    EXPECT_EQ(h.harness.state->collections().savedSets.size(), saved);

    const QByteArray both = R"({"pages":1,"items":[)"
        R"({"object":{"objectType":"setting","url":"/tunes/55#setting551","displayName":"The Kesh"}}],)"
        R"("sets":[]})";
    // The two silent answers were used up by the cancelled import, so these two go to the new one.
    server.script(ScriptedReply::with(200, both));
    server.script(ScriptedReply::with(200, both));
    start->click();
    waitIdle();
    ASSERT_TRUE(page->result().has_value()) << text("thesession-import-error").toStdString();
    // The Kesh counts as new, which shows that the cancelled run had not added it.
    EXPECT_EQ(page->result()->bookmarksAdded(), 1);
}

TEST_F(ImportPageTest, ProgressReadsPageByPage) {
    // progressStatus is called on the class itself, so no page is opened. With a total the status
    // reads "1 / 3"; without one it gives the page number alone.
    EXPECT_EQ(TheSessionImportPage::progressStatus(QStringLiteral("bookmarks"), 1, 3),
              QStringLiteral("正在读取收藏… 1 / 3"));
    EXPECT_EQ(TheSessionImportPage::progressStatus(QStringLiteral("sets"), 1, std::nullopt),
              QStringLiteral("正在读取组曲… 第 1 页"));
}

TEST_F(ImportPageTest, AReturnVisitStartsWithTheMemberAndOffersSync) {
    // The remembered member is read from the collections state when the page is built, so it has
    // to be set before open().
    h.harness.state->collections().memberId = QStringLiteral("7");
    h.harness.state->collections().memberName = QStringLiteral("Nora");
    open();
    ASSERT_TRUE(page->member().has_value());
    // The stored id and name are taken as they are; no profile is requested on a return visit.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(child<QLineEdit>("thesession-member-id")->text(), QStringLiteral("7"));
    // The button offers a sync for the remembered member 7. After the change to member 8 it goes
    // back to the text of a first import.
    EXPECT_EQ(child<QPushButton>("thesession-start-import")->text(), QStringLiteral("同步"));

    child<QPushButton>("thesession-change-member")->click();
    settle();
    EXPECT_FALSE(page->member().has_value());
    EXPECT_TRUE(child<QLineEdit>("thesession-member-id")->text().isEmpty());
    checkMember(QStringLiteral("8"), R"({"id":"8","name":"Liam"})");
    EXPECT_EQ(child<QPushButton>("thesession-start-import")->text(), QStringLiteral("开始导入"));
}

TEST_F(ImportPageTest, DestinationsCloseWithTheirChoiceAndBackWithNone) {
    h.harness.state->collections().memberId = QStringLiteral("7");
    h.harness.state->collections().memberName = QStringLiteral("Nora");
    open();
    // Both lists are empty: the import still succeeds, and as nothing is unmatched the button for
    // unmatched items stays hidden.
    server.script(ScriptedReply::with(200, R"({"pages":1,"items":[],"sets":[]})"));
    server.script(ScriptedReply::with(200, R"({"pages":1,"items":[],"sets":[]})"));
    child<QPushButton>("thesession-start-import")->click();
    waitIdle();
    ASSERT_TRUE(page->result().has_value());
    EXPECT_FALSE(child<QPushButton>("thesession-show-unmatched")->isVisible());
    child<QPushButton>("thesession-show-sets")->click();
    settle();
    ASSERT_TRUE(closed.isFinished());
    // The future's value tells the caller where to go next, here to the sets. Leaving by the back
    // button finishes the future too, but with nullopt.
    EXPECT_EQ(closed.result(), std::optional<TheSessionImportDestination>(TheSessionImportDestination::sets));

    open();
    child<QPushButton>("thesession-import-back")->click();
    settle();
    ASSERT_TRUE(closed.isFinished());
    EXPECT_EQ(closed.result(), std::nullopt);

    open();
    // The key goes to the input field, which must let Escape through to the route so that the
    // sheet closes.
    QTest::keyClick(child<QLineEdit>("thesession-member-id"), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(closed.isFinished());
    EXPECT_EQ(stack->top(), nullptr);
}

TEST_F(ImportPageTest, ClosingThePageAbortsWhatIsStillBeingRead) {
    open();
    server.script(ScriptedReply::silence());
    child<QLineEdit>("thesession-member-id")->setText(QStringLiteral("5"));
    child<QPushButton>("thesession-check-member")->click();
    // Waits until the request has reached the server. Closing earlier could end the page before
    // there was anything to abort.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1u; }, 2000));
    stack->closeAll();
    settle();
    // The server sees its connection closed, so the request was really dropped and not just
    // ignored by the page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedConnections() == 1; }, 2000));
    // Longer than the 500 ms overall limit of the short service, so a second attempt after a
    // time-out would have been seen by now.
    QTest::qWait(600);
    EXPECT_EQ(server.requests().size(), 1u);
}

// Names from the site may carry markup: the dialog drops it, never reads it, and draws the name
// in bold through its span, in every language.
TEST(UnmatchedLinesTest, SiteMarkupIsDroppedAndTheNameSpanIsBold) {
    // A name as the site sends it, beside the text that plainSiteText must make of it.
    struct Case {
        QString site;
        QString plain;
    };
    // Tags go, runs of blanks shrink to one, and known entities are decoded. What isn't markup
    // stays as written: a bare < or &, an unknown entity, and numbers that stand for no character,
    // such as 0 or the surrogate D800.
    const Case cases[] = {
        {QStringLiteral("<b>Drowsy Maggie</b>"), QStringLiteral("Drowsy Maggie")},
        {QStringLiteral("Tom &amp; Jerry &#8211; &#x41;"), QStringLiteral("Tom & Jerry \u2013 A")},
        {QStringLiteral("<img src=\"file:///etc/passwd\">Lark <i>in</i>  the Morning"),
         QStringLiteral("Lark in the Morning")},
        {QStringLiteral("a < b & c &bogus; &#0; &#xD800;"),
         QStringLiteral("a < b & c &bogus; &#0; &#xD800;")},
        {QStringLiteral("Plain"), QStringLiteral("Plain")},
    };
    for (const Case& c : cases) EXPECT_EQ(plainSiteText(c.site), c.plain) << c.site.toStdString();

    // Two unmatched bookmarks and one unmatched set. The second bookmark's name is empty once its
    // tags are dropped, so its line has to fall back to the text for an unknown tune.
    const TheSessionImportResult result(
        2, 0, 0,
        {TheSessionSettingRef(QStringLiteral("990003"), QStringLiteral("990013"),
                              QStringLiteral("<b>Drowsy Maggie</b>")),
         TheSessionSettingRef(QStringLiteral("12"), QStringLiteral("34"), QStringLiteral("<b></b>"))},
        1, 0, 0, {TheSessionSetRef(QStringLiteral("77"), QStringLiteral("<b>Friday</b>"), {})});
    // Reads the text tables from the source tree, whose path is set when the test is built.
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    // The tables and the language are shared by the whole process, so the current ones are kept
    // here and put back after the loop.
    const auto previousTables = l10n::TextTables::current();
    const auto previous = l10n::AppLocalizations::current();
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    for (const char* language : {"en", "zh_CN", "ja"}) {
        SCOPED_TRACE(language);
        l10n::AppLocalizations::install(l10n::AppLocalizations(QLocale(QString::fromLatin1(language))));
        const l10n::AppLocalizations text = l10n::AppLocalizations::current();
        const std::vector<UnmatchedLine> lines = unmatchedItemLines(result);
        ASSERT_EQ(lines.size(), 3u);
        // The Chinese source text is the key for the lookup, so the expected fallback is fetched
        // in the language under test.
        const QString names[] = {QStringLiteral("Drowsy Maggie"), text.text(u"未知曲目"),
                                 QStringLiteral("Friday")};
        const QString notInLibrary = text.text(u"曲库中没有这个版本");
        EXPECT_EQ(lines[0].text, QStringLiteral("Drowsy Maggie · ") + notInLibrary);
        EXPECT_EQ(lines[1].text, text.text(u"未知曲目") + QStringLiteral(" · ") + notInLibrary);
        EXPECT_EQ(lines[2].text, QStringLiteral("Friday · ") + text.text(u"组曲无法用曲库重建"));
        for (int i = 0; i < 3; ++i) {
            // The span must cover exactly the name, counted in UTF-16 units of the finished line
            // and not of the name as the site sent it.
            EXPECT_EQ(lines[i].text.mid(lines[i].boldStart, lines[i].boldLength), names[i]);
            EXPECT_FALSE(lines[i].text.contains(QLatin1Char('<')));
            // The site's ids are for the log, not the reader.
            for (const char* id : {"990003", "990013", "12", "34", "77"})
                EXPECT_FALSE(lines[i].text.contains(QLatin1String(id))) << id;
        }
        // The checks above look up their expected text the same way as the code does, so they
        // would pass even if the tables had no English entry. This fixed sentence shows that a
        // translation was really found.
        if (QLatin1String(language) == QLatin1String("en")) {
            EXPECT_EQ(lines[2].text,
                      QStringLiteral("Friday · set that cannot be built from the library"));
        }
    }
    l10n::AppLocalizations::install(previous);
    l10n::TextTables::install(previousTables);
}

TEST_F(ImportPageTest, PagesOfTenThousandItemsNeverHoldTheWindowAndArriveWhole) {
    // Reading answers this long could outlast the short limits, and a repeated request would take
    // an answer meant for another page.
    open(/*patient=*/true);
    checkMember(QStringLiteral("7"), R"({"id":"7","name":"Nora"})");
    // Pages far longer than the site's: 10,000 bookmarks and 10,000 sets each, of which the
    // first of each names a known tune. The import keeps 12,500 of each list.
    QByteArray items;
    // Item 0 points at 55/551, which the library has. The others use tunes from 100001 and
    // settings from 200001, so not one of them can match.
    QByteArray sets;
    for (int i = 0; i < 10000; ++i) {
        const QByteArray tune = i == 0 ? "55" : QByteArray::number(100000 + i);
        const QByteArray setting = i == 0 ? "551" : QByteArray::number(200000 + i);
        if (i > 0) {
            items += ',';
            sets += ',';
        }
        items += R"({"object":{"objectType":"setting","url":"/tunes/)" + tune + "#setting" + setting +
                 R"(","displayName":"<b>Tune</b> )" + QByteArray::number(i) + R"("}})";
        sets += R"({"id":")" + QByteArray::number(i) + R"(","name":"Set )" + QByteArray::number(i) +
                R"(","settings":[{"url":"/tunes/)" + tune + "#setting" + setting + R"("}]})";
    }
    // Four answers, two pages for each of two lists. Page 3 is announced but not needed, since
    // 10,000 and 10,000 already pass the limit of 12,500.
    for (int page = 0; page < 4; ++page) {
        // Both lists' pages go one after the other, each answer holds both; the second page
        // repeats the first, so it lands under other numbers of the same tunes.
        QByteArray body = R"({"pages":3,"items":[)" + items + R"(],"sets":[)" + sets + "]}";
        // Gives the sets of the second page new ids, b0 to b9999, so that they count as further
        // sets. Bookmarks carry no id key and stay the same.
        if (page >= 2) body.replace("\"id\":\"", "\"id\":\"b");
        server.script(ScriptedReply::with(200, body));
    }
    child<QPushButton>("thesession-start-import")->click();
    // Runs the event loop until the import is over and returns the longest single turn in
    // milliseconds, which is how long the window could not react.
    const qint64 importing = reelvane::testing::longestTurnUntil([&] { return !page->busy(); });
    ASSERT_TRUE(page->result().has_value()) << text("thesession-import-error").toStdString();
    EXPECT_LT(importing, 250) << "the import held the window " << importing << " ms";
    const TheSessionImportResult& result = *page->result();
    // The second page's bookmarks name the same settings and are counted once, so 10,000 remain,
    // one of them known.
    EXPECT_EQ(result.bookmarksFound(), 10000);
    EXPECT_EQ(result.bookmarksAdded(), 1);
    EXPECT_EQ(result.unmatchedBookmarks().size(), 9999u);
    // 10,000 sets from the first page and 2,500 from the second. Sets 0 and b0 both use The Kesh,
    // so 2 are added and 12,498 are left over.
    EXPECT_EQ(result.setsFound(), 12500);
    EXPECT_EQ(result.setsAdded(), 2);
    EXPECT_EQ(result.unmatchedSets().size(), 12498u);

    // The unmatched items fill their list without holding the window either.
    child<QPushButton>("thesession-show-unmatched")->click();
    QListView* list = nullptr;
    // Here list is looked up again on each poll because the dialog may not be open yet, and its
    // rows may arrive over several turns. The wait ends when all 22,497 are there.
    const qint64 listing = reelvane::testing::longestTurnUntil([&] {
        list = stack->top() == nullptr ? nullptr
                                       : stack->top()->findChild<QListView*>(
                                             QStringLiteral("thesession-unmatched-list"));
        return list != nullptr && list->model()->rowCount() == 9999 + 12498;
    });
    ASSERT_NE(list, nullptr);
    EXPECT_LT(listing, 250) << "the list held the window " << listing << " ms";
    ASSERT_EQ(list->model()->rowCount(), 9999 + 12498);
    // Bookmark 0 was matched, so the first row is number 1, with the tags gone from its name.
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Tune 1 · 曲库中没有这个版本"));
    // The last row is set b2499, the 2,500th of the second page. Only its id got the prefix, so
    // the name still reads Set 2499.
    EXPECT_EQ(list->model()->index(9999 + 12497, 0).data().toString(),
              QStringLiteral("Set 2499 · 组曲无法用曲库重建"));
    std::printf("member import of 12,500 items a list: longest UI turn %lld ms importing, %lld ms "
                "listing what was not matched\n",
                static_cast<long long>(importing), static_cast<long long>(listing));
    stack->top()->findChild<QPushButton*>(QStringLiteral("thesession-unmatched-ok"))->click();
    settle();
}

}  // namespace
}  // namespace reelvane::thesession_import
