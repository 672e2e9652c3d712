/*
 * Saves, loads and clears a pending submission in a real temporary folder and looks at the file
 * that results. Operations return futures, which awaited() turns into plain values or rethrown
 * exceptions. Tests also write files by hand to see how loading treats a leftover temporary file
 * and damaged content.
 */
#include "features/feedback/services/feedback_outbox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "features/feedback/domain/feedback_exception.h"

namespace reelvane::feedback {
namespace {

// A stored exception is rethrown here, so this suits operations that should succeed. Where a
// failure is expected, the future has to be handled directly.
template <class T>
T awaited(QFuture<T> future) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

FeedbackSubmission outboxSubmission(std::optional<MusicalSettings> settings) {
    return FeedbackSubmission::confirm(FeedbackEnvelope(
        FeedbackDraft(FeedbackType::suggestion, QStringLiteral("A slower practice tempo, please."),
                      QStringLiteral("me@mail.example")),
        QStringLiteral("linux"), QStringLiteral("1.0.4"), QStringLiteral("270"),
        QStringLiteral("ja"), FeedbackContext(QStringLiteral("Cooley's"), QStringLiteral("1"), {}, 2),
        std::move(settings)));
}

class FeedbackOutboxTest : public ::testing::Test {
protected:
    // These folders don't exist at first, so saving has to create them; tests that write files by
    // hand call mkpath themselves.
    QString folder() const { return dir.filePath(QStringLiteral("support/nested")); }
    // The lambda reads dir when it is called, not when it is built, which matters because dir is
    // declared and constructed after the outbox.
    FeedbackOutbox outbox{[this] { return folder(); }};
    QTemporaryDir dir;
};

TEST_F(FeedbackOutboxTest, SaveAndLoadRoundTripWithRetryTimeAndSettings) {
    // The 250 milliseconds and the UTC time must survive the file, or the loaded entry would not
    // compare equal.
    const PendingFeedback pending{
        QDateTime(QDate(2026, 12, 15), QTime(18, 4, 5, 250)).toUTC(),
        outboxSubmission(MusicalSettings{96, std::nullopt})};
    awaited(outbox.save(pending));
    EXPECT_EQ(awaited(outbox.load()), pending);

    const PendingFeedback plain{std::nullopt, outboxSubmission(std::nullopt)};
    awaited(outbox.save(plain));
    EXPECT_EQ(awaited(outbox.load()), plain);
    EXPECT_FALSE(QFile::exists(outbox.file() + ".tmp"));
}

TEST_F(FeedbackOutboxTest, FileKeysFollowTheTable) {
    const PendingFeedback pending{std::nullopt, outboxSubmission(MusicalSettings{96, QStringLiteral("Duo")})};
    // The body is kept as a JSON string inside the JSON file, so its own quotes are escaped. That
    // preserves the exact text for an unchanged resend. The order of the keys is part of the
    // expectation.
    EXPECT_EQ(detail::outboxText(pending),
              R"({"body":)" + json::dumpCompact(json::Json(pending.submission.body().toStdString())) +
                  R"(,"musical_settings":{"bpm":96,"instrumentation":"Duo"},"retry_at":null})");
}

TEST_F(FeedbackOutboxTest, AHalfWrittenTemporaryFileIsNeverReadAndTheNextSaveReplacesIt) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile leftover(outbox.file() + ".tmp");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    // This is what an interrupted save could leave behind. Loading looks at the real file alone
    // and finds none.
    leftover.write(R"({"body":"{\"submission_id)");
    leftover.close();
    EXPECT_EQ(awaited(outbox.load()), std::nullopt);

    const PendingFeedback pending{std::nullopt, outboxSubmission(std::nullopt)};
    awaited(outbox.save(pending));
    EXPECT_EQ(awaited(outbox.load()), pending);
    EXPECT_FALSE(QFile::exists(outbox.file() + ".tmp"));
}

TEST_F(FeedbackOutboxTest, ACorruptFileRaisesOnLoadAndStays) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    for (const QByteArray& text :
         {QByteArray("{\"body\":"), QByteArray(R"({"body":"{}","retry_at":null})"),
          QByteArray(R"({"body":5,"retry_at":null})"),
          QByteArray(R"({"body":"","retry_at":"yesterday"})")}) {
        QFile file(outbox.file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        QFuture<std::optional<PendingFeedback>> load = outbox.load();
        EXPECT_TRUE(QTest::qWaitFor([&] { return load.isFinished(); }, 5000));
        // awaited() would let the exception escape and end the test, so the wait happens inside
        // the expectation.
        EXPECT_ANY_THROW(load.waitForFinished()) << text.toStdString();
        QFile again(outbox.file());
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        // Loading must not repair or delete what it can't read.
        EXPECT_EQ(again.readAll(), text);
    }
}

TEST_F(FeedbackOutboxTest, ClearDeletesTheFileAndAMissingFileIsNone) {
    // Nothing has been saved yet and even the folder is missing, so clearing must accept that
    // quietly.
    awaited(outbox.clear());
    awaited(outbox.save({std::nullopt, outboxSubmission(std::nullopt)}));
    awaited(outbox.clear());
    EXPECT_FALSE(QFile::exists(outbox.file()));
    EXPECT_EQ(awaited(outbox.load()), std::nullopt);
}

}  // namespace
}  // namespace reelvane::feedback
