// One confirmed feedback request: the exact body that is sent and stored, with its identifier,
// and the envelope read back from it. Its own validator re-reads stored bodies.
#pragma once

#include <QString>
#include <optional>

#include "features/feedback/domain/feedback_envelope.h"

namespace reelvane::feedback {

class FeedbackSubmission {
public:
    static constexpr qsizetype kMaxBodyBytes = 16384;

    /// Draws a new random version-4 identifier, writes the body (the identifier, then the
    /// envelope's website JSON, compact) and re-reads it with `restore`. Raises
    /// FeedbackException (`invalid`, `tooLarge`).
    static FeedbackSubmission confirm(const FeedbackEnvelope& envelope);
    /// Validates a stored or freshly written body against `settings` and rebuilds its
    /// envelope. Raises FeedbackException (`tooLarge`, `invalid`); a body that is not JSON,
    /// or whose context has values of the wrong kinds, raises FormatException or TypeError.
    static FeedbackSubmission restore(const QString& body,
                                      const std::optional<MusicalSettings>& settings);

    const QString& body() const { return body_; }
    const FeedbackEnvelope& envelope() const { return envelope_; }
    /// The body's "submission_id".
    const QString& submissionId() const { return submissionId_; }

    /// Whether `envelope` asks for exactly what this submission carries: the same type,
    /// trimmed message, settings, trimmed e-mail and context JSON.
    bool matches(const FeedbackEnvelope& envelope) const;

    bool operator==(const FeedbackSubmission&) const = default;

private:
    FeedbackSubmission(QString body, QString submissionId, FeedbackEnvelope envelope)
        : body_(std::move(body)),
          submissionId_(std::move(submissionId)),
          envelope_(std::move(envelope)) {}

    QString body_;
    QString submissionId_;
    FeedbackEnvelope envelope_;
};

namespace detail {
/// A random version-4 UUID in lower-case 8-4-4-4-12 form, from the system's secure source.
QString newSubmissionId();
}  // namespace detail

}  // namespace reelvane::feedback
