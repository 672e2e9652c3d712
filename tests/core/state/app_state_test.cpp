/*
 * Checks how StateHealth holds, counts and dismisses warnings, and which single message
 * chooseStatusLine picks from a playback error, a notice, a failed save and the pending warnings.
 * Further tests follow a shutdown, where dispose() lets queued writes finish before the database
 * closes, and the player ambience, whose activity and gain are read after the listeners are
 * notified. The health tests need only a StateHealth value, while the others build a StateHarness
 * whose fakes record what the state does to them. The calls inside a test build on each other, so
 * their order is part of what is checked.
 */
#include "core/state/app_state.h"

#include <gtest/gtest.h>
#include <QPromise>
#include <QRegularExpression>

#include "support/state/state_fakes.h"

namespace reelvane::state::app_state_tests {
namespace {

using testing::StateHarness;
using testing::waitFor;

TEST(StateHealthTest, NewIdsAreThirtyTwoLowerCaseHexDigits) {
    StateHarness harness;
    // The anchors make the whole id count; without them a longer id that merely holds 32 such
    // digits in a row would match too.
    const QRegularExpression hex("^[0-9a-f]{32}$");
    const QString first = harness.state->context().newId();
    EXPECT_TRUE(hex.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, harness.state->context().newId());
}

TEST(StateHealthTest, AWarningRaisedAgainIsHeldOnceASkippedRecordIsCountedAndTheNewestDistinctOneShows) {
    StateHealth health;
    health.warn("a");
    health.warn("b");
    // Raising "a" again neither adds an entry nor makes it the newest, so the line below still
    // shows "b" and a count of 2 rather than 3.
    health.warn("a");
    EXPECT_EQ(chooseStatusLine(std::nullopt, std::nullopt, health),
              (StatusLine{"b", false, StatusLine::Kind::warning, 2}));

    health.warn(QStringLiteral("跳过一条损坏的组曲:bad"));
    health.warn("c");
    // One raise above and five here make 6. The count is written into the text of the entry
    // already held, which keeps its place before "c" instead of moving to the end.
    for (int i = 0; i < 5; ++i) health.warn(QStringLiteral("跳过一条损坏的组曲:bad"));
    EXPECT_EQ(health.warnings(),
              (QStringList{"a", "b", QStringLiteral("跳过 6 条损坏的组曲:bad"), "c"}));
    // Damaged records are more serious than the newer plain warning.
    EXPECT_EQ(chooseStatusLine(std::nullopt, std::nullopt, health),
              (StatusLine{QStringLiteral("跳过 6 条损坏的组曲:bad"), false,
                          StatusLine::Kind::warning, 4}));

    // Reading the same records again does not count them twice.
    health.startReading();
    // After startReading() the count begins anew, so six raises end at 6 again, where a running
    // total would reach 12. The entry also stays at index 2.
    for (int i = 0; i < 6; ++i) health.warn(QStringLiteral("跳过一条损坏的组曲:bad"));
    EXPECT_EQ(health.warnings()[2], QStringLiteral("跳过 6 条损坏的组曲:bad"));
}

// One row of the table: what chooseStatusLine is given and the line it must answer.
struct StatusCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters, digits or underscores.
    const char* name;
    std::optional<QString> error, notice;
    bool saveFailed;
    StatusLine expected;
};

class StatusLineChoice : public ::testing::TestWithParam<StatusCase> {};

// The two warnings are present in every row, and a row leaves out only the sources that rank above
// the one it expects. Each row thus shows its source winning over all those below it.
TEST_P(StatusLineChoice, PicksInOrderOfPreference) {
    const StatusCase& c = GetParam();
    StateHealth health;
    health.warn("older");
    health.warn("newest");
    // The raw error is not what the user reads: the row for a failed save expects the fixed text
    // in kSaveFailed instead.
    if (c.saveFailed) health.saveError = "disk full";
    EXPECT_EQ(chooseStatusLine(c.error, c.notice, health), c.expected);
}

const QString kSaveFailed = QString::fromUtf16(saveFailedText);

// The second member of the expected line follows saveFailed, not the kind of line: it stays true
// when a playback error or a notice takes the line from the save failure. The count at the end is
// given only for the warning row.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusLineChoice,
    ::testing::Values(
        StatusCase{"PlaybackErrorFirstWithRetryStillShown",
                   "synth down",
                   "notice",
                   true,
                   {"synth down", true, StatusLine::Kind::playbackError}},
        StatusCase{"NoticeBeforeSaveFailure",
                   std::nullopt,
                   "notice",
                   true,
                   {"notice", true, StatusLine::Kind::playbackNotice}},
        StatusCase{"SaveFailureBeforeWarnings",
                   std::nullopt,
                   std::nullopt,
                   true,
                   {kSaveFailed, true, StatusLine::Kind::saveFailed}},
        StatusCase{"NewestWarningLast",
                   std::nullopt,
                   std::nullopt,
                   false,
                   {"newest", false, StatusLine::Kind::warning, 2}}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// Warnings stay before the user until dismissed; one raised again (or counted once more)
// after that is news again. Only the playback notice passes; what the user already passed over
// gives way to what lies under it.
TEST(StateHealthTest, WarningsStayPendingUntilDismissedAndComeBackWhenRaisedAgain) {
    using Kind = StatusLine::Kind;
    StateHealth health;
    health.warn("damaged ratings");
    health.warn("damaged levels");
    EXPECT_EQ(health.pendingWarnings(), (QStringList{"damaged ratings", "damaged levels"}));
    health.dismissWarnings();
    EXPECT_TRUE(health.pendingWarnings().isEmpty());
    EXPECT_EQ(health.warnings().size(), 2) << "the warnings themselves are never removed";
    EXPECT_EQ(chooseStatusLine(std::nullopt, std::nullopt, health).kind, Kind::none);

    // Of the two dismissed warnings only this one becomes pending again; "damaged ratings" stays
    // dismissed because nothing raised it a second time.
    health.warn("damaged levels");
    health.warn(QStringLiteral("跳过一条损坏的组曲:bad"));
    EXPECT_EQ(health.pendingWarnings(),
              (QStringList{"damaged levels", QStringLiteral("跳过一条损坏的组曲:bad")}));
    health.dismissWarnings();
    // Counting once more changes the text from one record to 2, and the entry is pending again
    // under its new text.
    health.warn(QStringLiteral("跳过一条损坏的组曲:bad"));
    EXPECT_EQ(health.pendingWarnings(), QStringList{QStringLiteral("跳过 2 条损坏的组曲:bad")});

    // Both remembered texts equal the error and notice passed next, so the choice falls through to
    // the warning. Its count is 1, the pending ones, although three warnings are held. A different
    // error or notice text is shown as usual.
    const StatusLineSeen seen{.dismissedError = "synth down", .expiredNotice = "notice"};
    EXPECT_EQ(chooseStatusLine("synth down", "notice", health, seen),
              (StatusLine{QStringLiteral("跳过 2 条损坏的组曲:bad"), false, Kind::warning, 1}));
    EXPECT_EQ(chooseStatusLine("other error", "notice", health, seen).kind, Kind::playbackError);
    EXPECT_EQ(chooseStatusLine(std::nullopt, "new notice", health, seen).kind,
              Kind::playbackNotice);
    EXPECT_TRUE(chooseStatusLine(std::nullopt, "new notice", health, seen).expires());
    EXPECT_FALSE(chooseStatusLine("other error", std::nullopt, health, seen).expires());
}

// After a start that kept damaged data aside, a score not found raised later does not hide it:
// the line tells the most serious warning, and the list gives them most serious first.
TEST(StateHealthTest, TheLineTellsTheMostSeriousWarningNotTheNewest) {
    const QString keptAside = QStringLiteral(
        "有 1 条曲目评分无法读取，原始记录已保存到 /home/ann/.local/share/ReelVane/"
        "reelvane_preferences.json.library.rating_overrides.v1.corrupt-20261217T101500123Z。");
    const QString notKept = QStringLiteral(
        "有 2 条已保存的记录无法读取，原始记录暂时无法另存；另存成功之前不会覆盖它们，相关的保存会失败。");
    const QString notFound = QStringLiteral("找不到曲谱:user-abc/4617.abc；引用已保留。");
    // The severity is worked out from the warning's text alone: 2 when the original records could
    // not be kept aside, 1 when damaged data was moved or saved elsewhere, 0 for the rest. A
    // change in the wording of these messages can therefore change their rank.
    EXPECT_EQ(warningSeverity(notKept), 2);
    EXPECT_EQ(warningSeverity(keptAside), 1);
    EXPECT_EQ(warningSeverity(QStringLiteral("用户数据库已损坏，已移至 /tmp/x.corrupt。")), 1);
    EXPECT_EQ(warningSeverity(notFound), 0);

    StateHealth health;
    health.warn(keptAside);
    health.warn(notFound);
    // keptAside wins although notFound is newer, since 1 ranks above 0; the count still covers
    // both.
    EXPECT_EQ(chooseStatusLine(std::nullopt, std::nullopt, health),
              (StatusLine{keptAside, false, StatusLine::Kind::warning, 2}));
    health.warn(notKept);
    EXPECT_EQ(chooseStatusLine(std::nullopt, std::nullopt, health).text, notKept);
    // They were raised as keptAside, notFound, notKept; sorting by 2, 1, 0 puts the last one
    // raised first.
    EXPECT_EQ(bySeverity(health.pendingWarnings()), (QStringList{notKept, keptAside, notFound}));
}

// A warning and the path that must be found in it, or none when the text names no file.
struct SideFileCase {
    const char* name;
    QString warning;
    std::optional<QString> file;
};

class SideFileNamed : public ::testing::TestWithParam<SideFileCase> {};

TEST_P(SideFileNamed, FindsTheWholePathOfTheFileKeptAside) {
    // The data folder passed here has a space in it, so cutting the sentence at white space would
    // lose part of the path.
    EXPECT_EQ(sideFileNamedIn(GetParam().warning, QStringLiteral("/home/ann lee/.local/share/Kestrow/ReelVane")),
              GetParam().file);
}

// The mark that ends the sentence stays out of the path, even a plain full stop, while the dots
// inside the file name stay in. A slash alone does not make a path, as "3/4" shows.
INSTANTIATE_TEST_SUITE_P(
    Rows, SideFileNamed,
    ::testing::Values(
        SideFileCase{"ChineseSentence",
                     QStringLiteral("有 2 条曲目评分无法读取，原始记录已保存到 /home/ann lee/.local/share/Kestrow/ReelVane/reelvane_preferences.json.library.rating_overrides.v1.corrupt-20261217T101500Z。"),
                     QStringLiteral("/home/ann lee/.local/share/Kestrow/ReelVane/reelvane_preferences.json.library.rating_overrides.v1.corrupt-20261217T101500Z")},
        SideFileCase{"EnglishSentence",
                     QStringLiteral("2 tune ratings could not be read; the original records were kept at /home/ann lee/.local/share/Kestrow/ReelVane/reelvane_preferences.json.x.corrupt-1."),
                     QStringLiteral("/home/ann lee/.local/share/Kestrow/ReelVane/reelvane_preferences.json.x.corrupt-1")},
        SideFileCase{"APathOutsideTheDataFolder",
                     QStringLiteral("原内容已保存到 /tmp/kept/prefs.corrupt-1；"),
                     QStringLiteral("/tmp/kept/prefs.corrupt-1")},
        SideFileCase{"NoFile", QStringLiteral("SQLite 数据库暂不可用，已保留可读取的旧数据。"), std::nullopt},
        SideFileCase{"ARatioIsNoPath", QStringLiteral("Tempo 3/4 ignored"), std::nullopt}),
    [](const ::testing::TestParamInfo<SideFileCase>& info) { return std::string(info.param.name); });

TEST(AppStateDispose, TheDatabaseClosesAfterTheLastQueuedWriteAndNothingNotifiesAfter) {
    StateHarness harness;
    auto store = harness.useStore(std::make_shared<testing::RecordingPreferenceStore>());
    harness.repository->open();
    harness.state->context().setDatabaseAvailable(true);
    QPromise<void> slow;
    slow.start();
    // This task holds the queue until slow.finish(), so the write asked for next has to wait
    // behind it. The lambda refers to the local promise, which outlives the shutdown awaited
    // below.
    harness.state->context().enqueue([&] { return slow.future(); });
    harness.state->persist();
    const int before = harness.notifications;

    QFuture<void> shutdown = harness.state->dispose();
    // These effects are expected as soon as dispose() returns, while the queue is still held up;
    // only the closing of the database waits.
    EXPECT_TRUE(harness.ambience->disposed);
    EXPECT_TRUE(harness.playback->disposed);
    EXPECT_TRUE(harness.nowPlaying->disposed);
    EXPECT_EQ(harness.scoreAssets->forgotten, 1);
    EXPECT_EQ(harness.state->previews().previewGeneration, 1);
    // Gives a close that was posted too early the chance to run before the check that it has not.
    QCoreApplication::processEvents();
    EXPECT_FALSE(harness.repository->operations().contains("close"));

    slow.finish();
    ASSERT_TRUE(AppState::awaitShutdown(shutdown, std::chrono::milliseconds(5000)));
    EXPECT_EQ(harness.repository->operations(), (QStringList{"open", "replaceAll", "close"}));
    // Both ways to notify are tried, since neither may reach a listener or the ambience after the
    // shutdown.
    harness.state->notifyListeners();
    harness.state->context().notify();
    EXPECT_EQ(harness.notifications, before);
    EXPECT_EQ(harness.ambience->updatesAfterDispose, 0);
}

TEST(AppStateDispose, AnExpiredShutdownWaitAnswersFalse) {
    QPromise<void> never;
    never.start();
    // The promise is finished only after this call, so the 20 ms must run out.
    EXPECT_FALSE(AppState::awaitShutdown(never.future(), std::chrono::milliseconds(20)));
    never.finish();
}

class Ambience : public ::testing::Test {
protected:
    StateHarness harness;
    // Sets every condition for an active ambience; a test then changes one of them and sees its
    // effect alone.
    void SetUp() override {
        harness.state->practice().mainMode = MainMode::player;
        harness.state->player().playerActive = true;
        harness.state->settings().playerAmbience = PlayerAmbience::small;
        harness.playback->playing = true;
    }
    // Notifying makes the state pass on its current values, so a test changes the fakes first and
    // calls this afterwards. back() needs at least one recorded update.
    testing::FakeAmbience::Update last() {
        harness.state->notifyListeners();
        return harness.ambience->updates.back();
    }
};

TEST_F(Ambience, ActiveAtFullGainWhileThePlayerPlays) {
    const auto update = last();
    EXPECT_TRUE(update.active);
    EXPECT_EQ(update.ambience, PlayerAmbience::small);
    EXPECT_DOUBLE_EQ(update.gain, 1.0);
}

TEST_F(Ambience, InactiveDuringACountInAndDuringAPreview) {
    harness.playback->countingIn = true;
    EXPECT_FALSE(last().active);
    // Ended again so that the next expectation depends on the preview alone.
    harness.playback->countingIn = false;
    harness.state->previews().previewing = true;
    EXPECT_FALSE(last().active);
}

TEST_F(Ambience, GainFallsBetweenTheEndOfTheMusicAndTheStopTime) {
    harness.playback->musicEnd = 60000;
    harness.playback->stopTime = 70000;
    harness.playback->duration = 90000;
    harness.playback->position = 65000;
    // The gain falls in a straight line from 60000 to 70000: at 65000, 5000 of 10000 remain, which
    // gives 0.5.
    EXPECT_NEAR(last().gain, 0.5, 1e-9);
    harness.playback->stopTime = 0;  // plays to the end: the full duration counts
    // With no stop time the fall runs from 60000 to 90000, so 5000 of 30000 have passed and the
    // gain is about 0.833.
    EXPECT_NEAR(last().gain, 1.0 - 5000.0 / 30000.0, 1e-9);
}

}  // namespace
}  // namespace reelvane::state::app_state_tests
