// What the player typed as feedback, and the checks it must pass before it may be sent.
#pragma once

#include <QString>
#include <optional>

namespace reelvane::feedback {

enum class FeedbackType { bug, suggestion, other };

/// The value name that travels in JSON: "bug", "suggestion", "other".
QString feedbackTypeName(FeedbackType type);
/// The type of a value name, or none.
std::optional<FeedbackType> feedbackTypeNamed(const QString& name);

/// The number of Unicode code points of `text` (a pair of surrogates is one).
qsizetype codePointCount(const QString& text);

class FeedbackDraft {
public:
    static constexpr qsizetype kMinMessage = 10;
    static constexpr qsizetype kMaxMessage = 4000;
    static constexpr qsizetype kMaxEmailBytes = 254;

    FeedbackDraft() = default;
    FeedbackDraft(FeedbackType type, QString message, QString email)
        : type_(type), message_(std::move(message)), email_(std::move(email)) {}

    FeedbackType type() const { return type_; }
    /// Exactly as typed, untrimmed.
    const QString& message() const { return message_; }
    /// Exactly as typed, untrimmed; empty when none.
    const QString& email() const { return email_; }

    /// The trimmed message has 10 to 4000 code points.
    bool validMessage() const;
    /// The trimmed address is empty, or has at most 254 UTF-8 bytes and the shape
    /// atoms@labels: dot-separated atoms of letters, digits and !#$%&'*+-/=?^_`{|}~, then at
    /// least two dot-separated labels of letters, digits and "-" that start and end with a
    /// letter or digit.
    bool validEmail() const;

    bool operator==(const FeedbackDraft&) const = default;

private:
    FeedbackType type_ = FeedbackType::bug;
    QString message_;
    QString email_;
};

}  // namespace reelvane::feedback
