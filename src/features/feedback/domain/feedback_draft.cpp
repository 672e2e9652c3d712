/*
 * Maps feedback types to their value names and back, and tests a draft's message and e-mail
 * against the limits of FeedbackDraft. Both tests work on trimmed copies; the draft keeps its text
 * as typed.
 */
#include "features/feedback/domain/feedback_draft.h"

#include <QRegularExpression>

#include "core/foundation/text.h"

namespace reelvane::feedback {

QString feedbackTypeName(FeedbackType type) {
    switch (type) {
        case FeedbackType::bug: return QStringLiteral("bug");
        case FeedbackType::suggestion: return QStringLiteral("suggestion");
        case FeedbackType::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

std::optional<FeedbackType> feedbackTypeNamed(const QString& name) {
    for (const FeedbackType type :
         {FeedbackType::bug, FeedbackType::suggestion, FeedbackType::other}) {
        // Comparing with feedbackTypeName keeps both directions on one spelling. Case counts, so
        // "Bug" yields none.
        if (feedbackTypeName(type) == name) return type;
    }
    return std::nullopt;
}

// QString::size would count UTF-16 units and give 2 for an emoji stored as a surrogate pair.
qsizetype codePointCount(const QString& text) { return text.toUcs4().size(); }

bool FeedbackDraft::validMessage() const {
    const qsizetype length = codePointCount(text::trim(message_));
    return length >= kMinMessage && length <= kMaxMessage;
}

bool FeedbackDraft::validEmail() const {
    const QString address = text::trim(email_);
    if (address.isEmpty()) return true;
    // Tested after trimming, so blanks around the address do not use up the 254 bytes.
    if (address.toUtf8().size() > kMaxEmailBytes) return false;
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral(
        "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+")));
    return shape.match(address).hasMatch();
}

}  // namespace reelvane::feedback
