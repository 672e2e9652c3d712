/*
 * Checks the path of a feedback message from envelope to stored request and back. confirm() turns
 * an envelope into a submission with a fresh identifier and a JSON body; restore() rebuilds an
 * equal submission from that body and the musical settings, which have to be supplied separately
 * because the body holds them only as text at the end of the message. The tests also cover the
 * readable text of an envelope, the comparison of a submission with a new envelope, and the kinds
 * of failure for bodies that are refused.
 */
#include "features/feedback/domain/feedback_submission.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include "features/feedback/domain/feedback_exception.h"

namespace reelvane::feedback {
namespace {

// Platform, version, build and locale are fixed, so tests that need exact text can spell them out.
// The parameters are ordered by how often tests change them; an email can be given only after
// settings and context.
FeedbackEnvelope envelopeWith(QString message, std::optional<MusicalSettings> settings = {},
                              std::optional<FeedbackContext> context = {},
                              QString email = {}, FeedbackType type = FeedbackType::bug) {
    return FeedbackEnvelope(FeedbackDraft(type, std::move(message), std::move(email)),
                            QStringLiteral("linux"), QStringLiteral("1.0.4"),
                            QStringLiteral("270"), QStringLiteral("zh-CN"), std::move(context),
                            std::move(settings));
}

// Returns the failure kind so that tests can compare it. An exception of another type passes
// through and fails the test by itself. When nothing is thrown, the failure is recorded and a
// value is returned that no test here expects.
FeedbackFailure failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const FeedbackException& error) {
        return error.failure();
    }
    ADD_FAILURE() << "no FeedbackException";
    return FeedbackFailure::unavailable;
}

const QString kMessage = QStringLiteral("The B part skips a bar.");

// The body is compared as one string, so key order counts as well as content. Message and title
// are trimmed, the settings follow the message after a blank line, the setting identifier 12a is
// dropped for its letter, and the blank email becomes null.
TEST(FeedbackEnvelopeTest, BodyKeysFollowTheTableAndABlankEmailIsNull) {
    const auto submission = FeedbackSubmission::confirm(envelopeWith(
        QStringLiteral("  ") + kMessage + "  ", MusicalSettings{112, QStringLiteral("Trio")},
        FeedbackContext(QStringLiteral(" Jig "), QStringLiteral("00123"), QStringLiteral("12a"), 4),
        QStringLiteral("   ")));
    // The identifier differs on each run, so it is taken from the submission and put into the
    // expected text.
    const QString expected =
        QStringLiteral(R"({"submission_id":"%1","app":"reelvane","platform":"linux","type":"bug",)"
                       R"("message":"The B part skips a bar.\n\nBPM: 112\nInstrumentation: Trio",)"
                       R"("app_version":"1.0.4","build_number":"270","locale":"zh-CN",)"
                       R"("contact_email":null,"context":{"tune_title":"Jig","tune_id":"00123","bar":4},)"
                       R"("diagnostics_included":false,"privacy_notice_accepted":true})")
            .arg(submission.submissionId());
    EXPECT_EQ(submission.body(), expected);
}

// Details that are absent leave no line behind: there is no title, setting identifier or
// instrumentation here. The type is shown in capitals, and message and email are trimmed.
TEST(FeedbackEnvelopeTest, ReviewTextListsEveryPresentDetail) {
    const auto envelope = envelopeWith(
        kMessage + "\n", MusicalSettings{112, std::nullopt},
        FeedbackContext({}, QStringLiteral("55"), std::nullopt, 9), QStringLiteral(" me@x.example "),
        FeedbackType::suggestion);
    EXPECT_EQ(envelope.text(),
              QStringLiteral("[ReelVane Feedback][SUGGESTION]\n\nThe B part skips a bar.\n\n"
                             "App: ReelVane\nPlatform: linux\nVersion / Build: 1.0.4 / 270\n"
                             "Locale: zh-CN\nThe Session ID: 55\nBar: 9\nBPM: 112\n"
                             "Contact email: me@x.example"));
    // Settings with neither a tempo nor an instrumentation give empty text.
    EXPECT_EQ(FeedbackEnvelope::settingsText(MusicalSettings{}), QString());
}

// Version four shows as the 4 that opens the third group, and the variant as 8, 9, a or b opening
// the fourth. The accented instrumentation also takes non-ASCII text through the round trip.
TEST(FeedbackSubmissionTest, ConfirmedIdentifiersAreVersionFourAndRestoreAcceptsEveryBody) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    const auto envelope = envelopeWith(kMessage, MusicalSettings{90, QStringLiteral("Céilí")},
                                       FeedbackContext(QStringLiteral("Reel"), {}, {}, {}));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto submission = FeedbackSubmission::confirm(envelope);
        ASSERT_TRUE(pattern.match(submission.submissionId()).hasMatch()) << submission.submissionId().toStdString();
        seen.insert(submission.submissionId());
        // The settings are passed in beside the body, since restore() needs them to tell the
        // appended lines from what the user wrote.
        EXPECT_EQ(FeedbackSubmission::restore(submission.body(), envelope.settings()), submission);
    }
    // A set drops duplicates, so a full count means that no identifier came up twice.
    EXPECT_EQ(seen.size(), 1000);
}

// The limit applies to the message with its settings text. The draft alone is valid at 3990
// characters, but the blank line, the BPM line and the instrumentation line add 37, which makes
// 4027 and passes 4000.
TEST(FeedbackSubmissionTest, SettingsTextPushingTheMessagePastTheLimitIsTooLarge) {
    const auto envelope =
        envelopeWith(QString(3990, u'a'), MusicalSettings{120, QStringLiteral("Full band")});
    EXPECT_TRUE(envelope.draft().validMessage());
    EXPECT_EQ(failureOf([&] { FeedbackSubmission::confirm(envelope); }), FeedbackFailure::tooLarge);
}

// The body was confirmed without settings, so its message does not end in the BPM line that the
// given settings predict, and the two cannot belong together.
TEST(FeedbackSubmissionTest, AStoredBodyMustCarryThePredictedSettingsText) {
    const auto plain = FeedbackSubmission::confirm(envelopeWith(kMessage));
    EXPECT_EQ(failureOf([&] {
                  FeedbackSubmission::restore(plain.body(), MusicalSettings{100, std::nullopt});
              }),
              FeedbackFailure::invalid);
}

// The counterpart: the user typed a line that looks like settings text. With no settings given,
// nothing may be cut from the message, or the user's own words would be lost.
TEST(FeedbackSubmissionTest, WithoutSettingsAMessageEndingInABpmLineStaysWhole) {
    const QString message = kMessage + "\n\nBPM: 100";
    const auto submission = FeedbackSubmission::confirm(envelopeWith(message));
    const auto restored = FeedbackSubmission::restore(submission.body(), std::nullopt);
    EXPECT_EQ(restored.envelope().draft().message(), message);
    EXPECT_FALSE(restored.envelope().settings().has_value());
}

// The comparison is made on normalised content, so extra space around message and email makes no
// difference. Each later check changes just one part, in turn the message, type, email, context
// and tempo, so a part left out of the comparison would show.
TEST(FeedbackSubmissionTest, MatchesOnlyTheSameContent) {
    const auto settings = MusicalSettings{112, QStringLiteral("Trio")};
    const auto context = FeedbackContext(QStringLiteral("Jig"), QStringLiteral("7"), {}, 3);
    const auto submission = FeedbackSubmission::confirm(
        envelopeWith(kMessage, settings, context, QStringLiteral("a@b.example")));
    EXPECT_TRUE(submission.matches(
        envelopeWith(" " + kMessage + "\n", settings, context, QStringLiteral(" a@b.example"))));
    EXPECT_FALSE(submission.matches(
        envelopeWith(kMessage + "!", settings, context, QStringLiteral("a@b.example"))));
    EXPECT_FALSE(submission.matches(envelopeWith(kMessage, settings, context,
                                                 QStringLiteral("a@b.example"),
                                                 FeedbackType::other)));
    EXPECT_FALSE(submission.matches(
        envelopeWith(kMessage, settings, context, QStringLiteral("c@b.example"))));
    EXPECT_FALSE(submission.matches(
        envelopeWith(kMessage, settings, std::nullopt, QStringLiteral("a@b.example"))));
    EXPECT_FALSE(submission.matches(envelopeWith(kMessage, MusicalSettings{113, QStringLiteral("Trio")},
                                                 context, QStringLiteral("a@b.example"))));
}

struct BodyCase {
    const char* name;
    std::string body;
    FeedbackFailure failure;
};

// Starts from a body that restore() accepts and changes one key, so a refusal can be put down to
// that key. The value is JSON text: a string needs its own quotes, and 270 without them is a
// number. The message has exactly ten characters, the shortest allowed.
std::string validBodyWith(const std::string& key, const std::string& value) {
    json::Json body = json::parse(
        R"({"submission_id":"0f8fad5b-d9cb-469f-a165-70867728950e","app":"reelvane",)"
        R"("platform":"windows","type":"other","message":"Ten chars!","app_version":"1.0.4",)"
        R"("build_number":"270","locale":"","contact_email":null,"context":null,)"
        R"("diagnostics_included":false,"privacy_notice_accepted":true})");
    // The marker is not valid JSON, so it has to be caught before the value is parsed.
    if (value == "<absent>") {
        body.erase(key);
    } else {
        // Assigning to a key that is not there adds it, which is how the oversized case gets its
        // padding.
        body[key] = json::parse(value);
    }
    return json::dumpCompact(body);
}

class FeedbackRestoreTest : public ::testing::TestWithParam<BodyCase> {};

// No settings are passed, so the message is read as it stands and the refusal rests on the body
// alone.
TEST_P(FeedbackRestoreTest, RefusesTheBody) {
    const QString body = QString::fromStdString(GetParam().body);
    EXPECT_EQ(failureOf([&] { FeedbackSubmission::restore(body, std::nullopt); }),
              GetParam().failure);
}

// Wrong values, wrong JSON types and missing keys are invalid, while excess length is reported as
// tooLarge. A message can fail either way: nine characters are invalid, 4001 are too large. In the
// last case the message is fine, but the 16400 bytes of padding alone exceed 16 x 1024 = 16384.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedbackRestoreTest,
    ::testing::Values(
        BodyCase{"OtherApp", validBodyWith("app", R"("other")"), FeedbackFailure::invalid},
        BodyCase{"UnknownPlatform", validBodyWith("platform", R"("ios")"), FeedbackFailure::invalid},
        BodyCase{"PrivacyNotAccepted", validBodyWith("privacy_notice_accepted", "false"),
                 FeedbackFailure::invalid},
        BodyCase{"DiagnosticsIncluded", validBodyWith("diagnostics_included", "true"),
                 FeedbackFailure::invalid},
        BodyCase{"DiagnosticsMissing", validBodyWith("diagnostics_included", "<absent>"),
                 FeedbackFailure::invalid},
        BodyCase{"UpperCaseId",
                 validBodyWith("submission_id", R"("0F8FAD5B-D9CB-469F-A165-70867728950E")"),
                 FeedbackFailure::invalid},
        BodyCase{"VersionOneId",
                 validBodyWith("submission_id", R"("0f8fad5b-d9cb-169f-a165-70867728950e")"),
                 FeedbackFailure::invalid},
        BodyCase{"VersionWithSpace", validBodyWith("app_version", R"("1.0 beta")"),
                 FeedbackFailure::invalid},
        BodyCase{"BuildOfSeventeenDigits", validBodyWith("build_number", R"("12345678901234567")"),
                 FeedbackFailure::invalid},
        BodyCase{"BuildAsNumber", validBodyWith("build_number", "270"), FeedbackFailure::invalid},
        BodyCase{"LocaleWithDot", validBodyWith("locale", R"("en.UTF-8")"), FeedbackFailure::invalid},
        BodyCase{"UnknownType", validBodyWith("type", R"("BUG")"), FeedbackFailure::invalid},
        BodyCase{"MessageNotText", validBodyWith("message", "42"), FeedbackFailure::invalid},
        BodyCase{"ShortMessage", validBodyWith("message", R"("too short")"), FeedbackFailure::invalid},
        BodyCase{"EmailNotText", validBodyWith("contact_email", "5"), FeedbackFailure::invalid},
        BodyCase{"MalformedEmail", validBodyWith("contact_email", R"("a@localhost")"),
                 FeedbackFailure::invalid},
        BodyCase{"NotAnObject", "[1,2]", FeedbackFailure::invalid},
        BodyCase{"LongMessage", validBodyWith("message", "\"" + std::string(4001, 'a') + "\""),
                 FeedbackFailure::tooLarge},
        BodyCase{"OverSixteenKilobytes",
                 validBodyWith("pad", "\"" + std::string(16400, 'b') + "\""),
                 FeedbackFailure::tooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

// Null members of the stored context are read as absent fields, so the result equals a context
// built without them. The platform comes from the body and not from the machine that runs the
// test.
TEST(FeedbackRestoreTest, AcceptsAbsentEmailAndReadsTheStoredContext) {
    const auto restored = FeedbackSubmission::restore(
        QString::fromStdString(validBodyWith(
            "context", R"({"tune_title":null,"tune_id":"12","setting_id":null,"bar":7})")),
        std::nullopt);
    EXPECT_EQ(restored.envelope().context(), FeedbackContext({}, QStringLiteral("12"), {}, 7));
    EXPECT_EQ(restored.envelope().platform(), QStringLiteral("windows"));
}

// Text that is no JSON and a context of the wrong shape raise other exception types than the
// refusals above, so they are checked by type and not through failureOf(). A bar given as text is
// an error here and is not dropped quietly like an out-of-range one.
TEST(FeedbackRestoreTest, MalformedJsonAndMistypedContextRaiseTheReadersErrors) {
    EXPECT_THROW(FeedbackSubmission::restore(QStringLiteral("{\"app\":"), std::nullopt),
                 FormatException);
    EXPECT_THROW(FeedbackSubmission::restore(
                     QString::fromStdString(validBodyWith("context", R"({"bar":"7"})")), std::nullopt),
                 TypeError);
    EXPECT_THROW(FeedbackSubmission::restore(
                     QString::fromStdString(validBodyWith("context", "[]")), std::nullopt),
                 TypeError);
}

}  // namespace
}  // namespace reelvane::feedback
