// The review before a feedback submission leaves the machine: the exact text that is sent and
// an explicit agreement.
#pragma once

#include <QFuture>
#include <QLocale>

#include "core/widgets/dialogs/dialog_route.h"
#include "features/feedback/domain/feedback_envelope.h"

class QCheckBox;
class QLabel;

namespace reelvane::feedback {

/// Title "确认反馈信息", the notice of who receives the data, the envelope's details with their
/// labels in the user's language (selectable)
/// and the consent box, unticked at first. "取消" closes with false; the filled "提交反馈",
/// enabled only while the box is ticked (then Return runs it too), closes with true; Escape and
/// a press beside the card close with none.
class FeedbackReviewDialog : public widgets::DialogRoute {
    Q_OBJECT

public:
    FeedbackReviewDialog(const FeedbackEnvelope& envelope, const QLocale& locale,
                         QWidget* parent = nullptr);

    /// Shows the dialog on the route stack of `context`'s window; true only when confirmed.
    /// Throws StateError when no route stack encloses `context`.
    static QFuture<bool> review(QWidget* context, const FeedbackEnvelope& envelope,
                                const QLocale& locale);

    /// The envelope as the review shows it: the type, the message, then one labelled line per
    /// detail the request carries, the labels in the language of `locale`.
    static QString reviewText(const FeedbackEnvelope& envelope, const QLocale& locale);

    QCheckBox* consent() const { return consent_; }
    QLabel* envelopeText() const { return text_; }

private:
    QCheckBox* consent_ = nullptr;
    QLabel* text_ = nullptr;
};

}  // namespace reelvane::feedback
