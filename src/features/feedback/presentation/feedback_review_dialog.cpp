#include "features/feedback/presentation/feedback_review_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/foundation/errors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/route_stack.h"
#include "features/feedback/presentation/feedback_strings.h"

namespace reelvane::feedback {

namespace {

QWidget* reviewContent(const FeedbackEnvelope& envelope, const QLocale& locale) {
    const theme::AppTheme& theme = theme::AppTheme::current();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* notice = new QLabel(feedbackText(locale, FeedbackText::websiteNotice));
    notice->setObjectName(QStringLiteral("feedback-review-notice"));
    notice->setWordWrap(true);
    notice->setFont(theme.text().bodyMedium.font());
    column->addWidget(notice);
    column->addSpacing(10);

    auto* text = new QLabel(envelope.text());
    text->setObjectName(QStringLiteral("feedback-review-text"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFont(theme.text().bodySmall.font());
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(text);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("feedback-review-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    scroll->setMinimumHeight(160);

    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);
    outer->addWidget(scroll, 1);
    auto* consent = new QCheckBox(feedbackText(locale, FeedbackText::consent));
    consent->setObjectName(QStringLiteral("feedback-review-consent"));
    outer->addWidget(consent);
    return content;
}

}  // namespace

FeedbackReviewDialog::FeedbackReviewDialog(const FeedbackEnvelope& envelope,
                                           const QLocale& locale, QWidget* parent)
    : DialogRoute(feedbackText(locale, FeedbackText::review),
                  reviewContent(envelope, locale), parent) {
    setObjectName(QStringLiteral("feedback-review"));
    consent_ = findChild<QCheckBox*>(QStringLiteral("feedback-review-consent"));
    text_ = findChild<QLabel*>(QStringLiteral("feedback-review-text"));
    addAction(feedbackText(locale, FeedbackText::cancel), theme::ButtonVariant::text,
              [this] { finish(false); })
        ->setObjectName(QStringLiteral("feedback-review-cancel"));
    QPushButton* submit = addAction(feedbackText(locale, FeedbackText::submit),
                                    theme::ButtonVariant::filled, [this] {
                                        if (consent_->isChecked()) finish(true);
                                    });
    submit->setObjectName(QStringLiteral("feedback-review-submit"));
    submit->setEnabled(false);
    connect(consent_, &QCheckBox::toggled, submit, &QPushButton::setEnabled);
    setInitialFocus(consent_);
}

QFuture<bool> FeedbackReviewDialog::review(QWidget* context, const FeedbackEnvelope& envelope,
                                           const QLocale& locale) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the feedback page");
    return stack->push(new FeedbackReviewDialog(envelope, locale))
        .then([](const QVariant& value) { return value.isValid() && value.toBool(); });
}

}  // namespace reelvane::feedback
