// One feedback request before it has an identifier: the draft with the program's details, the
// optional tune context and musical settings, and the texts and JSON made from them.
#pragma once

#include <QString>
#include <optional>

#include "core/foundation/json.h"
#include "features/feedback/domain/feedback_context.h"
#include "features/feedback/domain/feedback_draft.h"
#include "features/feedback/domain/musical_settings.h"

namespace reelvane::feedback {

class FeedbackEnvelope {
public:
    FeedbackEnvelope(FeedbackDraft draft, QString platform, QString appVersion,
                     QString buildNumber, QString locale, std::optional<FeedbackContext> context,
                     std::optional<MusicalSettings> settings)
        : draft_(std::move(draft)),
          platform_(std::move(platform)),
          appVersion_(std::move(appVersion)),
          buildNumber_(std::move(buildNumber)),
          locale_(std::move(locale)),
          context_(std::move(context)),
          settings_(std::move(settings)) {}

    const FeedbackDraft& draft() const { return draft_; }
    const QString& platform() const { return platform_; }
    const QString& appVersion() const { return appVersion_; }
    const QString& buildNumber() const { return buildNumber_; }
    const QString& locale() const { return locale_; }
    const std::optional<FeedbackContext>& context() const { return context_; }
    const std::optional<MusicalSettings>& settings() const { return settings_; }

    /// "BPM: <tempo>" and "Instrumentation: <name>", each when present, joined by a line feed.
    static QString settingsText(const std::optional<MusicalSettings>& settings);
    /// The trimmed message, followed by two line feeds and the settings text when there is one.
    QString websiteMessage() const;
    /// "[ReelVane Feedback][BUG]" and the like.
    QString subject() const;
    /// The readable form shown for review.
    QString text() const;
    /// The request body without "submission_id".
    json::Json websiteJson() const;

    bool operator==(const FeedbackEnvelope&) const = default;

private:
    FeedbackDraft draft_;
    QString platform_;
    QString appVersion_;
    QString buildNumber_;
    QString locale_;
    std::optional<FeedbackContext> context_;
    std::optional<MusicalSettings> settings_;
};

}  // namespace reelvane::feedback
