/*
 * Turns a feedback context into JSON and narrows it to what the website accepts. Absent fields are
 * left out of the object, while a missing context is written as the text "null". Values the site
 * would not take are dropped one by one, not reported.
 */
#include "features/feedback/domain/feedback_context.h"

#include "core/foundation/text.h"

namespace reelvane::feedback {

namespace {

constexpr std::int64_t kMaxWebsiteNumber = 2147483647;
constexpr qsizetype kMaxWebsiteTitle = 100;

/// The identifier when it is decimal digits alone of a value within the site's range.
std::optional<QString> websiteIdentifier(const std::optional<QString>& id) {
    if (!id || id->isEmpty()) return std::nullopt;
    std::int64_t value = 0;
    for (const QChar c : *id) {
        if (c < u'0' || c > u'9') return std::nullopt;
        // Checking the limit after each digit keeps the sum far from overflow, however long the
        // text: 2147483648 reaches 214748364, then 2147483648, and is refused.
        value = value * 10 + (c.unicode() - u'0');
        if (value > kMaxWebsiteNumber) return std::nullopt;
    }
    return id;
}

}  // namespace

json::Json FeedbackContext::toJson() const {
    json::Json object = json::Json::object();
    if (!tuneTitle_.isEmpty()) object["tune_title"] = tuneTitle_.toStdString();
    if (tuneId_) object["tune_id"] = tuneId_->toStdString();
    if (settingId_) object["setting_id"] = settingId_->toStdString();
    if (bar_) object["bar"] = *bar_;
    return object;
}

std::optional<FeedbackContext> FeedbackContext::forWebsite() const {
    QString title = text::trim(tuneTitle_);
    // Counted and cut in code points, so a surrogate pair is not split.
    const QList<uint> codePoints = title.toUcs4();
    if (codePoints.size() > kMaxWebsiteTitle) {
        title = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()),
                                  kMaxWebsiteTitle);
    }
    std::optional<std::int64_t> bar = bar_;
    // An out-of-range bar is removed, not clamped.
    if (bar && (*bar < 0 || *bar > kMaxWebsiteNumber)) bar.reset();
    FeedbackContext website(title, websiteIdentifier(tuneId_), websiteIdentifier(settingId_), bar);
    if (website.tuneTitle_.isEmpty() && !website.tuneId_ && !website.settingId_ && !website.bar_)
        return std::nullopt;
    return website;
}

std::string compactContextJson(const std::optional<FeedbackContext>& context) {
    return context ? json::dumpCompact(context->toJson()) : std::string("null");
}

}  // namespace reelvane::feedback
