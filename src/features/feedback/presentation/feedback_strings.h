// The feedback page's own texts in five languages, chosen by the UI locale; they do not go
// through the general text lookup.
#pragma once

#include <QLocale>
#include <QString>

#include <cstddef>

namespace reelvane::feedback {

/// One text of the feedback page and its review dialog, in the table's order.
enum class FeedbackText {
    send,
    type,
    bug,
    suggestion,
    other,
    description,
    email,
    includeDetails,
    scoreHint,
    sendAction,
    review,
    consent,
    cancel,
    clear,
    cleared,
    draftError,
    failed,
    received,
    limited,
    messageError,
    emailError,
    websiteNotice,
    websiteUnavailable,
    submit,
    sending,
    invalidRequest,
    conflictingRequest,
    requestTooLarge,
    // The field labels of the review.
    reviewApp,
    reviewPlatform,
    reviewVersion,
    reviewLocale,
    reviewTune,
    reviewTuneId,
    reviewSetting,
    reviewBar,
    reviewTempo,
    reviewInstrumentation,
    reviewEmail,
};

inline constexpr std::size_t kFeedbackTextCount =
    static_cast<std::size_t>(FeedbackText::reviewEmail) + 1;

/// The languages of the table.
enum class FeedbackLanguage { simplifiedChinese, english, traditionalChinese, japanese, korean };

/// Chinese with the script Hant, or with the territory TW, HK or MO, is Traditional Chinese;
/// other Chinese Simplified; Japanese and Korean are theirs; every other language English.
FeedbackLanguage feedbackLanguage(const QLocale& locale);

/// The text of `key` in the language of `locale`.
QString feedbackText(const QLocale& locale, FeedbackText key);

/// "<label>: <value>" with the label of `key` and the colon of the locale's language.
QString feedbackField(const QLocale& locale, FeedbackText key, const QString& value);

/// The locale as the feedback request names it: "en", "zh-CN", "zh-TW", "ja" or "ko".
QString feedbackLocaleTag(const QLocale& locale);

}  // namespace reelvane::feedback
