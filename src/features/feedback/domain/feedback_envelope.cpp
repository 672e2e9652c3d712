/*
 * Turns a draft, the program's details and the optional extras into two forms: readable lines and
 * the JSON body for the web site. Both take the settings lines from settingsText and trim the
 * message and e-mail on the way, while the draft itself stays as typed. No limits are checked
 * here; FeedbackSubmission does that with the body websiteJson yields.
 */
#include "features/feedback/domain/feedback_envelope.h"

#include <QStringList>

#include "core/foundation/text.h"

namespace reelvane::feedback {

// FeedbackSubmission::restore rebuilds this text to cut it off the end of a stored message, so new
// wording here would make bodies stored earlier with settings fail to restore.
QString FeedbackEnvelope::settingsText(const std::optional<MusicalSettings>& settings) {
    if (!settings) return {};
    QStringList lines;
    if (settings->bpm) lines << QStringLiteral("BPM: ") + QString::number(*settings->bpm);
    if (settings->instrumentation)
        lines << QStringLiteral("Instrumentation: ") + *settings->instrumentation;
    return lines.join(u'\n');
}

QString FeedbackEnvelope::websiteMessage() const {
    QString message = text::trim(draft_.message());
    const QString details = settingsText(settings_);
    // With only a tempo of 120 the message ends in a blank line and "BPM: 120".
    if (!details.isEmpty()) message += QStringLiteral("\n\n") + details;
    return message;
}

QString FeedbackEnvelope::subject() const {
    return QStringLiteral("[ReelVane Feedback][") + feedbackTypeName(draft_.type()).toUpper() +
           u']';
}

QString FeedbackEnvelope::text() const {
    QStringList lines{subject(), QString(), text::trim(draft_.message()), QString(),
                      QStringLiteral("App: ReelVane"), QStringLiteral("Platform: ") + platform_,
                      QStringLiteral("Version / Build: ") + appVersion_ + QStringLiteral(" / ") +
                          buildNumber_,
                      QStringLiteral("Locale: ") + locale_};
    if (context_) {
        if (!context_->tuneTitle().isEmpty())
            lines << QStringLiteral("Tune: ") + context_->tuneTitle();
        if (context_->tuneId()) lines << QStringLiteral("The Session ID: ") + *context_->tuneId();
        if (context_->settingId()) lines << QStringLiteral("Setting: ") + *context_->settingId();
        if (context_->bar()) lines << QStringLiteral("Bar: ") + QString::number(*context_->bar());
    }
    const QString details = settingsText(settings_);
    if (!details.isEmpty()) lines << details;
    const QString email = text::trim(draft_.email());
    if (!email.isEmpty()) lines << QStringLiteral("Contact email: ") + email;
    return lines.join(u'\n');
}

json::Json FeedbackEnvelope::websiteJson() const {
    json::Json body = json::Json::object();
    body["app"] = "reelvane";
    body["platform"] = platform_.toStdString();
    body["type"] = feedbackTypeName(draft_.type()).toStdString();
    body["message"] = websiteMessage().toStdString();
    body["app_version"] = appVersion_.toStdString();
    body["build_number"] = buildNumber_.toStdString();
    body["locale"] = locale_.toStdString();
    const QString email = text::trim(draft_.email());
    body["contact_email"] = email.isEmpty() ? json::Json(nullptr) : json::Json(email.toStdString());
    // forWebsite may leave nothing; the context is then null, just as when there was none.
    const std::optional<FeedbackContext> website =
        context_ ? context_->forWebsite() : std::nullopt;
    body["context"] = website ? website->toJson() : json::Json(nullptr);
    // This value and the next are fixed: restore refuses a body in which either differs.
    body["diagnostics_included"] = false;
    body["privacy_notice_accepted"] = true;
    return body;
}

}  // namespace reelvane::feedback
