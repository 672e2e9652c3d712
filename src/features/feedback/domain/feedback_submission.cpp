/*
 * Creates feedback requests and reads stored ones back, both through one validator. confirm puts a
 * fresh identifier before the envelope's JSON and hands the written text to restore, so a new
 * request passes the same checks as one loaded later. restore keeps the body text as given and
 * rebuilds the envelope from it; the settings come from the caller, because the body holds them
 * only as lines of the message. matches tells whether a form still asks for the same thing, which
 * lets a retry reuse the stored identifier.
 */
#include "features/feedback/domain/feedback_submission.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>
#include <cstdint>

#include "core/foundation/text.h"
#include "features/feedback/domain/feedback_exception.h"

namespace reelvane::feedback {

namespace detail {

QString newSubmissionId() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Takes the bytes of each word from its low end: byte 5 is bits 8 to 15 of words[1].
        bytes[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    }
    // Sets the version and variant bits that idPattern demands: 0xAB in byte 6 becomes 0x4B, and
    // 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    QString id;
    id.reserve(36);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += u'-';
        id += QChar(kDigits[bytes[i] >> 4]);
        id += QChar(kDigits[bytes[i] & 0x0F]);
    }
    return id;
}

}  // namespace detail

namespace {

constexpr int kMaxBodyDepth = 8;

[[noreturn]] void refuse(FeedbackFailure failure) { throw FeedbackException(failure); }

// The result refers into `object`, which must outlive it. A missing key is refused as invalid.
const json::Json& require(const json::Json& object, const char* key) {
    const json::Json* value = json::find(object, key);
    if (!value) refuse(FeedbackFailure::invalid);
    return *value;
}

QString textAt(const json::Json& object, const char* key) {
    const json::Json& value = require(object, key);
    if (!value.is_string()) refuse(FeedbackFailure::invalid);
    return QString::fromStdString(value.get<std::string>());
}

QString stringMatching(const json::Json& object, const char* key,
                       const QRegularExpression& pattern) {
    const QString text = textAt(object, key);
    if (!pattern.match(text).hasMatch()) refuse(FeedbackFailure::invalid);
    return text;
}

// Anchoring makes a pattern cover the whole text, so "12a" fails the build pattern instead of
// matching on "12".
QRegularExpression anchored(const char* pattern) {
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
}

bool knownPlatform(const json::Json& value) {
    return value == "android" || value == "windows" || value == "linux";
}

std::optional<FeedbackContext> readContext(const json::Json& body) {
    const json::Json* value = json::find(body, "context");
    // A missing context and a null one both mean none.
    if (!value || value->is_null()) return std::nullopt;
    json::asObject(*value, "context");
    return FeedbackContext(json::optText(*value, "tune_title").value_or(QString()),
                           json::optText(*value, "tune_id"), json::optText(*value, "setting_id"),
                           json::optInt(*value, "bar"));
}

}  // namespace

FeedbackSubmission FeedbackSubmission::confirm(const FeedbackEnvelope& envelope) {
    json::Json body = json::Json::object();
    body["submission_id"] = detail::newSubmissionId().toStdString();
    const json::Json website = envelope.websiteJson();
    for (const auto& [key, value] : website.items()) body[key] = value;
    return restore(QString::fromStdString(json::dumpCompact(body)), envelope.settings());
}

FeedbackSubmission FeedbackSubmission::restore(const QString& body,
                                               const std::optional<MusicalSettings>& settings) {
    // Measured in UTF-8 bytes before any parsing: 16384 passes, 16385 is too large.
    if (body.toUtf8().size() > kMaxBodyBytes) refuse(FeedbackFailure::tooLarge);
    // A body is one flat object with one nested object: a low depth limit is plenty.
    const json::Json document = json::parse(body, kMaxBodyDepth);
    if (!document.is_object()) refuse(FeedbackFailure::invalid);
    if (require(document, "app") != "reelvane" || !knownPlatform(require(document, "platform")) ||
        require(document, "privacy_notice_accepted") != true ||
        require(document, "diagnostics_included") != false)
        refuse(FeedbackFailure::invalid);

    static const QRegularExpression idPattern =
        anchored("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // An empty version or build number is refused by these patterns, while an empty locale passes.
    static const QRegularExpression versionPattern = anchored("[A-Za-z0-9][A-Za-z0-9.+_-]{0,31}");
    static const QRegularExpression buildPattern = anchored("[0-9]{1,16}");
    static const QRegularExpression localePattern = anchored("[A-Za-z0-9_-]{0,32}");
    const QString id = stringMatching(document, "submission_id", idPattern);
    const QString version = stringMatching(document, "app_version", versionPattern);
    const QString build = stringMatching(document, "build_number", buildPattern);
    const QString locale = stringMatching(document, "locale", localePattern);
    const std::optional<FeedbackType> type = feedbackTypeNamed(textAt(document, "type"));
    if (!type) refuse(FeedbackFailure::invalid);
    QString message = textAt(document, "message");
    const json::Json* email = json::find(document, "contact_email");
    if (email && !email->is_null() && !email->is_string()) refuse(FeedbackFailure::invalid);

    // The limit covers the message together with its settings lines: the suffix for a tempo of 120
    // takes 10 code points and leaves 3990 for the typed text.
    if (codePointCount(message) > FeedbackDraft::kMaxMessage) refuse(FeedbackFailure::tooLarge);
    const QString details = FeedbackEnvelope::settingsText(settings);
    if (!details.isEmpty()) {
        const QString suffix = QStringLiteral("\n\n") + details;
        // The suffix must be there and is cut off, so that the draft holds only the typed message,
        // which matches compares.
        if (!message.endsWith(suffix)) refuse(FeedbackFailure::invalid);
        message.chop(suffix.size());
    }
    const QString address =
        email && email->is_string() ? QString::fromStdString(email->get<std::string>()) : QString();
    FeedbackDraft draft(*type, message, address);
    if (!draft.validMessage() || !draft.validEmail()) refuse(FeedbackFailure::invalid);

    FeedbackEnvelope envelope(std::move(draft),
                              textAt(document, "platform"),
                              version, build, locale, readContext(document), settings);
    return FeedbackSubmission(body, id, std::move(envelope));
}

// Only the new envelope's texts are trimmed, since confirm wrote the stored ones trimmed.
// Platform, version, build and locale are not compared, so a request still matches after the
// program was updated. The new context should already be in its website form, as the stored one
// is.
bool FeedbackSubmission::matches(const FeedbackEnvelope& envelope) const {
    const FeedbackDraft& stored = envelope_.draft();
    return envelope.draft().type() == stored.type() &&
           text::trim(envelope.draft().message()) == stored.message() &&
           envelope.settings() == envelope_.settings() &&
           text::trim(envelope.draft().email()) == stored.email() &&
           compactContextJson(envelope.context()) == compactContextJson(envelope_.context());
}

}  // namespace reelvane::feedback
