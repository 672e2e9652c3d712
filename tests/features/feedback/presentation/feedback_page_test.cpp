// The feedback page over a real application state, a temporary outbox folder and a scripted
// local web server: drafts, the review, sending, resending, clearing and the page's texts.
#include "features/feedback/presentation/feedback_page.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "core/concurrency/ui_task.h"
#include "core/foundation/json.h"
#include "core/l10n/app_localizations.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route_stack.h"
#include "features/feedback/presentation/feedback_review_dialog.h"
#include "features/feedback/presentation/feedback_strings.h"
#include "features/feedback/services/feedback_draft_chain.h"
#include "support/local_http_server.h"
#include "support/page_fixture.h"
#include "support/state/state_fakes.h"

namespace reelvane::feedback {
namespace {

using namespace std::chrono_literals;
using reelvane::testing::LocalHttpServer;
using reelvane::testing::LocalServerManager;
using reelvane::testing::ScriptedReply;
using state::testing::RecordingPreferenceStore;
using state::testing::waitFor;

// The same key is used to look into the store, to compare records and to refuse writes.
const QString kDraftKey = QLatin1String(FeedbackDraftChain::kDraftKey);
// The two tunes differ in every argument, so the contexts never compare equal by accident.
const FeedbackContext kTuneA(QStringLiteral("The Silver Spear"), QStringLiteral("182"),
                             QStringLiteral("182"), 5);
const FeedbackContext kTuneB(QStringLiteral("The Kesh"), QStringLiteral("55"),
                             QStringLiteral("55"), 2);
const MusicalSettings kSettings{112, QStringLiteral("Session")};
const QString kMessage = QStringLiteral("The second part starts one bar late.");

// The identifier is spliced into the JSON unescaped, so pass plain text without quotes or
// backslashes.
ScriptedReply received(const QByteArray& id) {
    return ScriptedReply::with(
        201, QByteArray(R"({"status":"received","feedback_id":")") + id + "\"}",
        {{"Content-Type", "application/json"}});
}

// Drafts live in the fixture's preference store and pending submissions in a file in the temporary
// folder. Both outlast a page, so a test can close one page and open another to see what is
// restored. The clock is harness.time: a scheduled draft save moves on when a test advances it,
// while waitFor waits for futures to finish.
class FeedbackPageTest : public reelvane::testing::PageFixture {
protected:
    // The order matters. Open dialogs go first, then the page, whose deletion may still queue a
    // draft write, and then the chain is drained. The chain is shared by the whole process, so a
    // write left running here could reach into the next test or outlive the state that the base
    // class takes down. Deleting a null page is harmless, so tests that closed it themselves need
    // nothing special.
    void TearDown() override {
        stack->closeAll();
        delete page.data();
        waitFor(FeedbackDraftChain::shared().drained());
        PageFixture::TearDown();
    }

    // Each call builds a new outbox over the same folder, so the tests and the page meet only in
    // the file. The path is copied into the lambda, which therefore doesn't refer back to the
    // fixture.
    FeedbackOutbox outbox() const {
        const QString path = folder.path();
        return FeedbackOutbox([path] { return path; });
    }

    // Each flag switches off one service: without transport the factory returns nullopt, and
    // without packageInfo the lookup gives a future that has already failed. The page has to cope
    // with the failure through the future, as nothing is thrown at the call itself.
    FeedbackPageServices services(bool transport = true, bool packageInfo = true) {
        FeedbackPageServices made;
        const quint16 port = server.port();
        made.transport = [transport, port]() -> std::optional<WebsiteFeedbackTransport> {
            if (!transport) return std::nullopt;
            // The endpoint has to be the site's real HTTPS form or configured() refuses it. The
            // network manager made for the local port is what brings the requests to the scripted
            // server.
            auto configured = WebsiteFeedbackTransport::configured(
                QStringLiteral("corvan.example"),
                QStringLiteral("https://www.corvan.example/wp-json/corvan/v1/feedback"),
                [port] { return std::make_unique<LocalServerManager>(port); });
            return configured;
        };
        made.outbox = outbox();
        made.packageInfo = [packageInfo] {
            if (!packageInfo) {
                return concurrency::failedFuture<platform::PackageInfo>(
                    std::make_exception_ptr(StateError("No package information")));
            }
            return concurrency::readyFuture(
                platform::PackageInfo{QStringLiteral("1.0.4"), QStringLiteral("270")});
        };
        return made;
    }

    /// Opens the page and waits for its load.
    FeedbackPage& open(std::optional<FeedbackContext> context = std::nullopt,
                       std::optional<MusicalSettings> settings = std::nullopt,
                       bool transport = true, bool packageInfo = true) {
        // The pointer is overwritten without deleting an earlier page, so call close() before
        // opening a second one. Adding the page to the layout hands it to the window as parent,
        // and the QPointer turns null when it is deleted.
        page = new FeedbackPage(*harness.state, std::move(context), std::move(settings),
                                services(transport, packageInfo));
        window.layout()->addWidget(page);
        // Without this wait a test could type into a form that the load then fills with a restored
        // draft.
        EXPECT_TRUE(waitFor(page->loading()));
        EXPECT_TRUE(page->loaded());
        return *page;
    }
    /// Closes the page as its sheet does, and waits for the draft writes it started.
    void close() {
        // Deletion runs the page's destructor at once, so the writes it starts are already in the
        // chain when drained() is asked for. Asking first would miss them.
        delete page.data();
        ASSERT_TRUE(waitFor(FeedbackDraftChain::shared().drained()));
    }

    QPlainTextEdit* message() const {
        return page->findChild<QPlainTextEdit*>(QStringLiteral("feedback-message"));
    }
    QLineEdit* email() const { return page->findChild<QLineEdit*>(QStringLiteral("feedback-email")); }
    QCheckBox* details() const {
        return page->findChild<QCheckBox*>(QStringLiteral("feedback-include-details"));
    }
    QPushButton* button(const char* key) const {
        return page->findChild<QPushButton*>(QLatin1String(key));
    }
    // Keys are inserted at the cursor, so text already in the field stays. An empty text types
    // nothing and just moves the focus to the message.
    void type(const QString& text) {
        message()->setFocus();
        QTest::keyClicks(message(), text);
    }
    // Events are processed first so that a dialog still on its way reaches the stack. The result
    // is null when the top route is missing or of another kind, which is how tests check that no
    // review was opened.
    FeedbackReviewDialog* review() const {
        QCoreApplication::processEvents();
        return qobject_cast<FeedbackReviewDialog*>(stack->top());
    }
    /// Sends the form, agreeing in the review, and waits for the attempt's end.
    void sendConfirmed() {
        // The future can't finish until the dialog is answered, so it is kept and awaited last;
        // waiting on it here would run into the timeout. A failed ASSERT leaves just this helper,
        // and the calling test carries on.
        QFuture<void> sent = page->send();
        FeedbackReviewDialog* dialog = review();
        ASSERT_NE(dialog, nullptr);
        // The submit button is disabled until the box is ticked, and click() on a disabled button
        // does nothing, so this must come before the click.
        dialog->consent()->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("feedback-review-submit"))->click();
        ASSERT_TRUE(waitFor(sent));
    }
    // The request number counts from zero in order of arrival. A number beyond the last request
    // makes at() throw, which fails the test.
    QString submissionIdOf(std::size_t request) const {
        const json::Json body = json::parse(server.requests().at(request).body.toStdString());
        return QString::fromStdString(body.at("submission_id").get<std::string>());
    }

    QTemporaryDir folder;
    LocalHttpServer server;
    QPointer<FeedbackPage> page;
};

TEST_F(FeedbackPageTest, ADraftTypedAndClosedWithinTheDelayIsStoredAndComesBack) {
    open();
    type(kMessage);
    email()->setText(QStringLiteral("player@example.org"));
    EXPECT_TRUE(page->draftScheduled());
    // Other tests advance 300 ms to let the scheduled save run. After 100 ms it is still waiting,
    // so the draft found in the store must have been written by closing the page.
    harness.time.advanceBy(100ms);
    close();
    ASSERT_TRUE(store->contains(kDraftKey));

    open();
    EXPECT_EQ(message()->toPlainText(), kMessage);
    EXPECT_EQ(email()->text(), QStringLiteral("player@example.org"));

    // Emptied again, the form stores no draft at all.
    message()->clear();
    email()->clear();
    // The page stays open this time, so the removal has to come from the scheduled save. Advancing
    // the clock starts it, and the drain waits until it has reached the store.
    harness.time.advanceBy(300ms);
    ASSERT_TRUE(waitFor(FeedbackDraftChain::shared().drained()));
    EXPECT_FALSE(store->contains(kDraftKey));
}

TEST_F(FeedbackPageTest, DetailsAreTickedAgainOnlyForTheSameTuneAndSettings) {
    open(kTuneA, kSettings);
    EXPECT_TRUE(details()->isEnabled());
    EXPECT_FALSE(details()->isChecked());
    type(kMessage);
    details()->click();
    EXPECT_TRUE(page->includeDetails());
    close();
    const json::Json record = json::parse(store->getString(kDraftKey).value_or(QString()));
    // The draft keeps the tune and settings that were on offer when the box was ticked. A later
    // page compares them with its own to decide about the tick.
    EXPECT_EQ(record.at("context"), kTuneA.toJson());
    EXPECT_EQ(record.at("diagnostics"), kSettings.toJson());

    // Another tune keeps the text but loses the tick, so details of the second tune are never
    // agreed to unnoticed. This page is closed without an edit, and the next step shows that the
    // first tune's record survived it: reopened with kTuneA, the box is ticked again.
    open(kTuneB, kSettings);
    EXPECT_EQ(message()->toPlainText(), kMessage);
    EXPECT_FALSE(details()->isChecked());
    close();

    open(kTuneA, kSettings);
    EXPECT_TRUE(details()->isChecked());
    close();

    // Nothing offered: the box cannot be ticked.
    open();
    EXPECT_FALSE(details()->isEnabled());
    EXPECT_FALSE(details()->isChecked());
}

TEST_F(FeedbackPageTest, APendingEntryWithDetailsRestoresItsOwnContextAndTicksTheBox) {
    const FeedbackEnvelope envelope(
        FeedbackDraft(FeedbackType::suggestion, kMessage, {}), QStringLiteral("linux"),
        QStringLiteral("1.0.4"), QStringLiteral("270"), QStringLiteral("zh-CN"),
        kTuneA.forWebsite(), kSettings);
    // The entry must be on disk before the page opens, because the page looks for it while
    // loading. No draft is stored, so whatever the form shows comes from the outbox.
    ASSERT_TRUE(waitFor(outbox().save(
        PendingFeedback{std::nullopt, FeedbackSubmission::confirm(envelope)})));

    // The page is offered another tune and no settings, yet the entry's own details win. Otherwise
    // a resend would carry details that differ from the ones already confirmed.
    open(kTuneB, std::nullopt);
    EXPECT_EQ(page->type(), FeedbackType::suggestion);
    EXPECT_EQ(message()->toPlainText(), kMessage);
    EXPECT_TRUE(details()->isChecked());
    const json::Json record = json::parse(page->draftRecord());
    // The envelope was built with the website form of the context, so that form comes back, not
    // kTuneA as it stands.
    EXPECT_EQ(record.at("context"), kTuneA.forWebsite()->toJson());
    EXPECT_EQ(record.at("diagnostics"), kSettings.toJson());
}

TEST_F(FeedbackPageTest, TheReviewShowsTheEnvelopeAndEscapeSendsNothing) {
    open();
    page->chooseType(FeedbackType::suggestion);
    type(kMessage);
    QFuture<void> sent = page->send();
    FeedbackReviewDialog* dialog = review();
    ASSERT_NE(dialog, nullptr);
    const FeedbackEnvelope expected(FeedbackDraft(FeedbackType::suggestion, kMessage, {}),
                                    QStringLiteral("linux"), QStringLiteral("1.0.4"),
                                    QStringLiteral("270"), QStringLiteral("zh-CN"), std::nullopt,
                                    std::nullopt);
    // No email, tune or settings were given, so the text goes straight from the message to the
    // application lines and has no empty entries for them.
    EXPECT_EQ(dialog->envelopeText()->text(),
              QStringLiteral("反馈类型：功能建议\n\n") + kMessage +
                  QStringLiteral("\n\n应用：ReelVane\n平台：linux\n版本 / 构建：1.0.4 / 270\n"
                                 "语言：zh-CN"));
    auto* submit = dialog->findChild<QPushButton*>(QStringLiteral("feedback-review-submit"));
    EXPECT_FALSE(submit->isEnabled());
    // The agreement wraps beside its box, and a click on its text ticks the box.
    auto* agreement = dialog->findChild<QLabel*>(QStringLiteral("feedback-review-consent-text"));
    ASSERT_NE(agreement, nullptr);
    EXPECT_TRUE(agreement->wordWrap());
    QTest::mouseClick(agreement, Qt::LeftButton);
    EXPECT_TRUE(dialog->consent()->isChecked());
    EXPECT_TRUE(submit->isEnabled());
    // A second click takes the agreement back, and the button must follow in that direction too.
    QTest::mouseClick(agreement, Qt::LeftButton);
    EXPECT_FALSE(submit->isEnabled());
    // From the opening of the review until the send ends, the page is busy and its form is locked,
    // so the message can't drift from the envelope on display.
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(message()->isEnabled());

    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape has to finish the send future as well as close the dialog, since that is what unlocks
    // the form again.
    ASSERT_TRUE(waitFor(sent));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(message()->isEnabled());
    EXPECT_TRUE(button("feedback-review")->isEnabled());
    EXPECT_FALSE(QFile::exists(outbox().file()));
}

TEST_F(FeedbackPageTest, AReceivedSubmissionClearsTheFormKeepsTheTypeAndEmptiesTheOutbox) {
    server.script(received("ab-12"));
    open();
    page->chooseType(FeedbackType::other);
    type(kMessage);
    sendConfirmed();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(page->noticeText(), QStringLiteral("已收到反馈: ab-12"));
    EXPECT_FALSE(page->noticeIsError());
    EXPECT_TRUE(message()->toPlainText().isEmpty());
    EXPECT_EQ(page->type(), FeedbackType::other);
    EXPECT_FALSE(QFile::exists(outbox().file()));
    // No time is advanced and no drain is awaited here, so the stored draft must already be gone
    // when the send future finishes. The chosen type is the one input that stays.
    EXPECT_FALSE(store->contains(kDraftKey));
    EXPECT_FALSE(page->pending().has_value());
    EXPECT_EQ(button("feedback-review")->text(), QStringLiteral("发送"));
}

TEST_F(FeedbackPageTest, AFailedAttemptIsResentUnchangedAndAnEditDrawsANewIdentifier) {
    // Replies are handed out in order, one for each request: two failures, then a success for the
    // edited message.
    server.script(ScriptedReply::with(503, "{}"));
    server.script(ScriptedReply::with(503, "{}"));
    server.script(received("ok-1"));
    open();
    type(kMessage);
    sendConfirmed();
    EXPECT_EQ(page->noticeText(), QStringLiteral("操作未完成，请重试。"));
    EXPECT_TRUE(page->noticeIsError());
    // The entry stays on disk after a failure, and the reopened page below relies on it.
    EXPECT_TRUE(QFile::exists(outbox().file()));

    // Reopened, the page finds the same submission in the outbox and sends it again.
    close();
    open();
    EXPECT_EQ(message()->toPlainText(), kMessage);
    sendConfirmed();
    ASSERT_EQ(server.requests().size(), 2u);
    // The body contains submission_id, so equal bytes also mean the same identifier. That lets the
    // receiving side recognise the second attempt as a repeat.
    EXPECT_EQ(server.requests()[0].body, server.requests()[1].body);

    // A single added character makes it another submission, so the third request must not reuse
    // the identifier of the second.
    type(QStringLiteral("!"));
    sendConfirmed();
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_NE(submissionIdOf(2), submissionIdOf(1));
    EXPECT_EQ(page->noticeText(), QStringLiteral("已收到反馈: ok-1"));
}

TEST_F(FeedbackPageTest, TooManyRequestsWaitsForTheRetryTimeWithoutAReview) {
    server.script(ScriptedReply::with(429, "{}", {{"Retry-After", "30"}}));
    open();
    type(kMessage);
    sendConfirmed();
    // The clock stands still during the attempt, so the full 30 seconds are shown.
    EXPECT_EQ(page->noticeText(), QStringLiteral("提交过于频繁，请稍后重试。: 30 s"));
    ASSERT_TRUE(page->pending().has_value());
    ASSERT_TRUE(page->pending()->retryAt.has_value());

    // 30 s less 17.7 s leaves 12.3 s, shown as 13: the rest is rounded up, so the notice never
    // promises too early a retry.
    harness.time.advanceBy(17700ms);
    // The send ends by itself before the retry time, with no review to answer and no second
    // request.
    QFuture<void> again = page->send();
    ASSERT_TRUE(waitFor(again));
    EXPECT_EQ(page->noticeText(), QStringLiteral("提交过于频繁，请稍后重试。: 13 s"));
    EXPECT_EQ(review(), nullptr);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FeedbackPageTest, WithoutPackageInformationNothingReachesTheReview) {
    open(std::nullopt, std::nullopt, true, false);
    type(kMessage);
    // The review needs the version and build, so the send stops before it. The failed lookup
    // becomes a notice, and the page must not stay busy.
    ASSERT_TRUE(waitFor(page->send()));
    EXPECT_EQ(review(), nullptr);
    EXPECT_EQ(page->noticeText(), QStringLiteral("操作未完成，请重试。"));
    EXPECT_FALSE(page->busy());
}

TEST_F(FeedbackPageTest, InvalidFieldsShowTheirMessagesAndAnOversizedRequestIsRefused) {
    open(std::nullopt, kSettings);
    // Nine characters, one below the minimum of ten.
    type(QStringLiteral("too short"));
    email()->setText(QStringLiteral("a@localhost"));
    ASSERT_TRUE(waitFor(page->send()));
    EXPECT_EQ(review(), nullptr);
    // One send marks both fields, so checking doesn't stop at the first invalid one.
    auto* messageError = page->findChild<QLabel*>(QStringLiteral("feedback-message-error"));
    auto* emailError = page->findChild<QLabel*>(QStringLiteral("feedback-email-error"));
    EXPECT_EQ(messageError->text(), QStringLiteral("请输入 10–4000 个字符"));
    EXPECT_EQ(emailError->text(), QStringLiteral("请输入有效的邮箱地址"));

    // 4000 code points are accepted; the settings text then pushes the request past them.
    message()->setPlainText(QString(3995, QLatin1Char('x')) + QString(10, QLatin1Char('y')));
    // 3995 and 10 make 4005 characters, and the last five are cut. The limit therefore holds for
    // text set by code as well as for typing.
    EXPECT_EQ(message()->toPlainText().size(), 4000);
    // The invalid address has to go, or the field check would stop the send before the size check
    // is reached.
    email()->clear();
    details()->click();
    ASSERT_TRUE(waitFor(page->send()));
    EXPECT_EQ(review(), nullptr);
    // The message alone is valid now, so this refusal concerns the request as a whole and appears
    // as the page's notice, not beside a field.
    EXPECT_EQ(page->noticeText(), QStringLiteral("请缩短描述或取消附加信息。"));
}

TEST_F(FeedbackPageTest, AtTheLimitInputIsRefusedWhereverItGoesAndNothingTypedIsLost) {
    open();
    // 3990 and 10 give exactly 4000 characters. The digits mark the end, so a limit enforced by
    // cutting the tail would show up as missing digits.
    const QString full = QString(3990, QLatin1Char('x')) + QStringLiteral("0123456789");
    message()->setPlainText(full);
    // textCursor() returns a copy, so the moved cursor has to be set back to take effect.
    const auto placeAt = [this](int position) {
        QTextCursor cursor = message()->textCursor();
        cursor.setPosition(position);
        message()->setTextCursor(cursor);
    };

    // Typing in the middle of a full message changes nothing.
    type(QString());
    placeAt(100);
    QTest::keyClicks(message(), QStringLiteral("abc"));
    EXPECT_EQ(message()->toPlainText(), full);
    // A refused key must leave the cursor where it was, or the next edit would land in the wrong
    // place.
    EXPECT_EQ(message()->textCursor().position(), 100);

    // With room for three, a paste at the start keeps what fits and the whole end.
    placeAt(static_cast<int>(full.size()));
    // This removes 789 and leaves 3997 characters.
    for (int i = 0; i < 3; ++i) QTest::keyClick(message(), Qt::Key_Backspace);
    const QString shortened = full.left(full.size() - 3);
    placeAt(0);
    // The emoji is one code point but two UTF-16 units. With room for three, a, b and the emoji
    // fit and cd is dropped. The QString then holds 4001 units while the counter reads 4000, so
    // the limit must count code points and never split a pair.
    QGuiApplication::clipboard()->setText(QStringLiteral("ab\U0001F600cd"));
    QTest::keyClick(message(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(message()->toPlainText(), QStringLiteral("ab\U0001F600") + shortened);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("feedback-message-counter"))->text(),
              QStringLiteral("4000/4000"));

    // One undo takes the paste back.
    QTest::keyClick(message(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(message()->toPlainText(), shortened);
}

TEST_F(FeedbackPageTest, WithoutATransportSendIsDisabledTheNoteShowsAndDraftsAreKept) {
    open(std::nullopt, std::nullopt, false);
    EXPECT_FALSE(button("feedback-review")->isEnabled());
    auto* note = page->findChild<QLabel*>(QStringLiteral("feedback-unavailable"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("官网暂未开放提交，草稿会自动保存在本机。"));
    type(kMessage);
    // Saving drafts doesn't depend on a transport: the scheduled save runs as usual although
    // sending is disabled.
    harness.time.advanceBy(300ms);
    ASSERT_TRUE(waitFor(FeedbackDraftChain::shared().drained()));
    EXPECT_TRUE(store->contains(kDraftKey));
}

TEST_F(FeedbackPageTest, ClearWhileADraftSaveIsScheduledLeavesNeitherDraftNorOutbox) {
    server.script(ScriptedReply::with(503, "{}"));
    open();
    type(kMessage);
    sendConfirmed();
    ASSERT_TRUE(QFile::exists(outbox().file()));
    // The failed send left an outbox entry, and this edit schedules a draft save on top. The clock
    // isn't advanced, so the save is still waiting when clear() is called, and both traces have to
    // go.
    type(QStringLiteral(" More."));
    ASSERT_TRUE(page->draftScheduled());
    ASSERT_TRUE(waitFor(page->clear()));
    ASSERT_TRUE(waitFor(FeedbackDraftChain::shared().drained()));
    EXPECT_FALSE(store->contains(kDraftKey));
    EXPECT_FALSE(QFile::exists(outbox().file()));
    EXPECT_EQ(page->noticeText(), QStringLiteral("草稿已清空"));
    EXPECT_TRUE(message()->toPlainText().isEmpty());
    EXPECT_FALSE(page->pending().has_value());
}

TEST_F(FeedbackPageTest, ARefusedDraftWriteShowsItsNotice) {
    // The store refuses this key from now on, so it must be set before the typing that leads to
    // the write.
    store->refusedKeys.insert(kDraftKey);
    open();
    type(kMessage);
    harness.time.advanceBy(300ms);
    ASSERT_TRUE(waitFor(FeedbackDraftChain::shared().drained()));
    // The chain may be drained before the page has heard of the failure, so queued events are
    // delivered before the notice is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->noticeText(), QStringLiteral("草稿未能保存在本机。"));
    EXPECT_TRUE(page->noticeIsError());
}

// Taiwan, Hong Kong, Macau and the bare Hant script share the traditional Chinese texts and the
// tag zh-TW. French has no texts of its own and falls back to English, tag included.
TEST(FeedbackStringsTest, TheLocaleChoosesTheLanguage) {
    struct Case {
        const char* locale;
        const char16_t* send;
        const char* tag;
    };
    const Case cases[] = {
        {"zh_TW", u"傳送意見回饋", "zh-TW"},      {"zh_HK", u"傳送意見回饋", "zh-TW"},
        {"zh_MO", u"傳送意見回饋", "zh-TW"},      {"zh_Hant", u"傳送意見回饋", "zh-TW"},
        {"zh_CN", u"发送反馈", "zh-CN"},          {"ja_JP", u"フィードバックを送る", "ja"},
        {"ko_KR", u"피드백 보내기", "ko"},        {"fr_FR", u"Send feedback", "en"},
        {"en_US", u"Send feedback", "en"},
    };
    for (const Case& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(feedbackText(locale, FeedbackText::send), QString::fromUtf16(c.send))
            << c.locale;
        EXPECT_EQ(feedbackLocaleTag(locale), QLatin1String(c.tag)) << c.locale;
    }
    // Every key has a text in every language.
    for (const char* name : {"zh_CN", "en", "zh_TW", "ja", "ko"}) {
        // Keys are walked by number, so the enum must run from zero without gaps and the count
        // must match it. A new key that lacks a text in one of the languages then fails here with
        // its number.
        for (std::size_t key = 0; key < kFeedbackTextCount; ++key) {
            EXPECT_FALSE(feedbackText(QLocale(QLatin1String(name)), static_cast<FeedbackText>(key))
                             .isEmpty())
                << name << " " << key;
        }
    }
    EXPECT_EQ(feedbackText(QLocale(QStringLiteral("en")), FeedbackText::requestTooLarge),
              QStringLiteral("Shorten the message or remove optional details."));
}

}  // namespace
}  // namespace reelvane::feedback
