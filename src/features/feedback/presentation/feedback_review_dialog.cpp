/*
 * Shows the player the outgoing feedback as plain text and resolves to true only when they tick
 * the agreement and submit. The static entry finds the route stack around a widget, pushes a
 * dialog built from the envelope and turns its result into a bool. The text is put together
 * separately from the widgets, so it can be produced without a dialog. The constructor finds the
 * agreement box and the text label by object name inside the finished content, so those names must
 * match where they are set.
 */
#include "features/feedback/presentation/feedback_review_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/foundation/errors.h"
#include "core/foundation/text.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/themed_check_box.h"
#include "core/widgets/controls/thin_scroll_bar.h"
#include "core/widgets/routes/route_stack.h"
#include "features/feedback/presentation/feedback_strings.h"

namespace reelvane::feedback {

namespace {

// There is no default case, so a compiler that checks enum switches can report a type added later.
// The return after the switch serves `other` and also a value outside the enum.
FeedbackText typeText(FeedbackType type) {
    switch (type) {
        case FeedbackType::bug: return FeedbackText::bug;
        case FeedbackType::suggestion: return FeedbackText::suggestion;
        case FeedbackType::other: break;
    }
    return FeedbackText::other;
}

}  // namespace

// `locale` picks the language of the labels only; the locale reported as a line of its own comes
// from the envelope. Optional parts add a line only when present, so the number of lines varies.
QString FeedbackReviewDialog::reviewText(const FeedbackEnvelope& envelope, const QLocale& locale) {
    auto field = [&locale](FeedbackText key, const QString& value) {
        return feedbackField(locale, key, value);
    };
    // The two empty strings become blank lines that set the message apart. Trimming it keeps its
    // own leading or trailing line breaks from widening those gaps. Version 1.4.0 with build 27
    // reads "1.4.0 / 27".
    QStringList lines{field(FeedbackText::type, feedbackText(locale, typeText(envelope.draft().type()))),
                      QString(), text::trim(envelope.draft().message()), QString(),
                      field(FeedbackText::reviewApp, QStringLiteral("ReelVane")),
                      field(FeedbackText::reviewPlatform, envelope.platform()),
                      field(FeedbackText::reviewVersion,
                            envelope.appVersion() + QStringLiteral(" / ") + envelope.buildNumber()),
                      field(FeedbackText::reviewLocale, envelope.locale())};
    if (const std::optional<FeedbackContext>& context = envelope.context()) {
        if (!context->tuneTitle().isEmpty())
            lines << field(FeedbackText::reviewTune, context->tuneTitle());
        if (context->tuneId()) lines << field(FeedbackText::reviewTuneId, *context->tuneId());
        if (context->settingId()) lines << field(FeedbackText::reviewSetting, *context->settingId());
        // Presence is tested, not the value, so a bar of 0 would still get its line.
        if (context->bar())
            lines << field(FeedbackText::reviewBar, QString::number(*context->bar()));
    }
    if (const std::optional<MusicalSettings>& settings = envelope.settings()) {
        if (settings->bpm)
            lines << field(FeedbackText::reviewTempo,
                           QString::number(*settings->bpm) + QStringLiteral(" BPM"));
        if (settings->instrumentation)
            lines << field(FeedbackText::reviewInstrumentation, *settings->instrumentation);
    }
    // An address of spaces only trims to empty and gets no line.
    const QString email = text::trim(envelope.draft().email());
    if (!email.isEmpty()) lines << field(FeedbackText::reviewEmail, email);
    return lines.join(u'\n');
}

namespace {

/// The agreement's text: wraps, and a click on it toggles its box.
class ConsentLabel : public QLabel {
public:
    ConsentLabel(QCheckBox* box, const QString& text) : QLabel(text), box_(box) {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The position is relative to the label, so a press that is dragged off it and released
        // outside leaves the box as it was.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            box_->isEnabled())
            box_->toggle();
        QLabel::mouseReleaseEvent(event);
    }

private:
    // Not owned; box and label sit in the same content tree.
    QCheckBox* box_;
};

// Returns a widget without a parent, which the dialog's constructor hands on to its base class.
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

    auto* text = new QLabel(FeedbackReviewDialog::reviewText(envelope, locale));
    text->setObjectName(QStringLiteral("feedback-review-text"));
    text->setWordWrap(true);
    // The text holds what the player typed, so markup in it must show literally and not be
    // rendered.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFont(theme.text().bodySmall.font());
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(text);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("feedback-review-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which makes the labels wrap; with the horizontal bar
    // off, text that did not wrap would be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    // `setWidget` turns on the body's background fill, so switching it off has to come after that
    // call.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    scroll->setMinimumHeight(160);
    widgets::useThinScrollBar(scroll->verticalScrollBar(), 4);

    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);
    // Only the text scrolls. The agreement row is added below the scroll area and stays in view
    // however long the message is.
    outer->addWidget(scroll, 1);
    // The agreement wraps beside its box: a check box's own text stays on one line and is cut
    // in a narrow window.
    auto* consentRow = new QHBoxLayout;
    consentRow->setSpacing(10);
    auto* consent = new widgets::ThemedCheckBox;
    consent->setObjectName(QStringLiteral("feedback-review-consent"));
    // The box carries no text of its own, so assistive tools need the agreement as its name.
    consent->setAccessibleName(feedbackText(locale, FeedbackText::consent));
    consentRow->addWidget(consent, 0, Qt::AlignTop);
    auto* consentText = new ConsentLabel(consent, feedbackText(locale, FeedbackText::consent));
    consentText->setObjectName(QStringLiteral("feedback-review-consent-text"));
    consentRow->addWidget(consentText, 1);
    // Adding the row to a layout that already has a widget is what gives the box and its label
    // their parent, and so lets the dialog find them by name.
    outer->addLayout(consentRow);
    return content;
}

}  // namespace

FeedbackReviewDialog::FeedbackReviewDialog(const FeedbackEnvelope& envelope,
                                           const QLocale& locale, QWidget* parent)
    : DialogRoute(feedbackText(locale, FeedbackText::review),
                  reviewContent(envelope, locale), parent) {
    setObjectName(QStringLiteral("feedback-review"));
    // Both lookups depend on the base constructor having taken the content in as a descendant.
    // `consent_` must be set before the connection and the initial focus below use it.
    consent_ = findChild<QCheckBox*>(QStringLiteral("feedback-review-consent"));
    text_ = findChild<QLabel*>(QStringLiteral("feedback-review-text"));
    addAction(feedbackText(locale, FeedbackText::cancel), theme::ButtonVariant::text,
              [this] { finish(false); })
        ->setObjectName(QStringLiteral("feedback-review-cancel"));
    QPushButton* submit = addAction(feedbackText(locale, FeedbackText::submit),
                                    theme::ButtonVariant::filled, [this] {
                                        // Checks the box again, so the dialog cannot finish with
                                        // true while it is unticked, whatever triggers the action.
                                        if (consent_->isChecked()) finish(true);
                                    });
    submit->setObjectName(QStringLiteral("feedback-review-submit"));
    // The box starts unticked and `toggled` fires only on a change, so the button's first state is
    // set by hand.
    submit->setEnabled(false);
    connect(consent_, &QCheckBox::toggled, submit, &QPushButton::setEnabled);
    setInitialFocus(consent_);
}

// A missing route stack throws at the call itself, before any dialog is created, and not through
// the returned future.
QFuture<bool> FeedbackReviewDialog::review(QWidget* context, const FeedbackEnvelope& envelope,
                                           const QLocale& locale) {
    widgets::RouteStack* stack = widgets::RouteStack::of(context);
    if (stack == nullptr) throw StateError("No route stack encloses the feedback page");
    // A result that is invalid or converts to false counts as a refusal, so only an explicit true
    // lets the caller go on.
    return stack->push(new FeedbackReviewDialog(envelope, locale))
        .then([](const QVariant& value) { return value.isValid() && value.toBool(); });
}

}  // namespace reelvane::feedback
