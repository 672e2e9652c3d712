/*
 * Runs the feedback form: it loads the stored request and draft, saves edits after a delay, and
 * sends or clears on demand. The constructor builds the widgets and starts load, which fills the
 * form behind a progress bar and then shows it. Edits schedule a draft write that flushDraft
 * performs. send validates the form, asks for confirmation, stores the request, submits it and
 * then empties the outbox. The flags updating_, loaded_ and busy_ decide whether an edit may
 * schedule a write, and pending_ holds the stored request that a retry reuses.
 */
#include "features/feedback/presentation/feedback_page.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyleOptionFrame>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/concurrency/clock.h"
#include "core/concurrency/timer_source.h"
#include "core/concurrency/ui_task.h"
#include "core/config/preference_store.h"
#include "core/foundation/build_info.h"
#include "core/foundation/json.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_lifecycle.h"
#include "core/widgets/menus/app_dropdown_button.h"
#include "core/widgets/notices/expiring_notice.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/sheet_heading.h"
#include "core/widgets/settings/settings_typography.h"
#include "core/widgets/settings/side_labeled_field.h"
#include "features/feedback/domain/feedback_exception.h"
#include "features/feedback/presentation/feedback_review_dialog.h"
#include "features/feedback/services/feedback_draft_chain.h"

namespace reelvane::feedback {

namespace {

constexpr double kTypeLabelFraction = 0.37;

QLabel* styledLabel(const QString& name, const theme::TextStyle& style,
                    std::optional<QRgb> colour = std::nullopt) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour.value_or(style.color)));
    label->setPalette(palette);
    return label;
}

/// A field's validation message: the error colour, at most three lines, hidden until asked.
QLabel* fieldError(const QString& name) {
    const theme::AppTheme& theme = theme::AppTheme::current();
    QLabel* label = styledLabel(name, theme.text().bodySmall, theme.scheme().error);
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 3 + 2);
    label->setVisible(false);
    return label;
}

/// The first `limit` code points of `text`.
QString firstCodePoints(const QString& text, qsizetype limit) {
    // Counting in UCS-4 keeps surrogate pairs whole: from a letter, an emoji and a letter, a limit
    // of 2 keeps the first two, which may be three UTF-16 units.
    const QList<uint> points = text.toUcs4();
    if (points.size() <= limit) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), limit);
}

QString typeText(const QLocale& locale, FeedbackType type) {
    switch (type) {
        case FeedbackType::bug:
            return feedbackText(locale, FeedbackText::bug);
        case FeedbackType::suggestion:
            return feedbackText(locale, FeedbackText::suggestion);
        case FeedbackType::other:
            break;
    }
    return feedbackText(locale, FeedbackText::other);
}

/// The notice of a failed attempt.
FeedbackText failureText(FeedbackFailure failure) {
    switch (failure) {
        case FeedbackFailure::invalid:
            return FeedbackText::invalidRequest;
        case FeedbackFailure::conflict:
            return FeedbackText::conflictingRequest;
        case FeedbackFailure::tooLarge:
            return FeedbackText::requestTooLarge;
        case FeedbackFailure::rateLimited:
            return FeedbackText::limited;
        case FeedbackFailure::unavailable:
            break;
    }
    return FeedbackText::failed;
}

/// A pending entry without a retry time.
PendingFeedback freshEntry(FeedbackSubmission submission) {
    // This matters when a known submission is sent again: the wait that has passed is dropped from
    // the stored entry.
    return PendingFeedback{std::nullopt, std::move(submission)};
}

/// A multi-line editor in the rounded box the style draws for one-line fields, so the message
/// and the e-mail fields look alike: the editor loses its own square frame and background, and
/// the box shows the focused border while the editor has focus.
class RoundedTextField : public QWidget {
public:
    explicit RoundedTextField(QPlainTextEdit* editor) : editor_(editor) {
        editor->setFrameShape(QFrame::NoFrame);
        editor->viewport()->setAutoFillBackground(false);
        auto* layout = new QVBoxLayout(this);
        // The editor keeps a 4-pixel document margin: the text sits as far from the border as
        // a line field's does.
        const int inset = std::max(0, theme::AppTheme::current().input().padding - 4);
        layout->setContentsMargins(inset, inset, inset, inset);
        layout->addWidget(editor);
        // Focus given to the box goes to the editor, so the box has to watch the editor's events
        // to know when to redraw its border.
        setFocusProxy(editor);
        editor->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == editor_ &&
            (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut ||
             event->type() == QEvent::EnabledChange)) {
            update();
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionFrame option;
        option.initFrom(this);
        option.rect = rect();
        option.lineWidth = 1;
        // initFrom copied the state of this box, but the focus rests with the editor, so both
        // flags are taken from there.
        option.state.setFlag(QStyle::State_HasFocus, editor_->hasFocus());
        option.state.setFlag(QStyle::State_Enabled, editor_->isEnabled());
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    }

private:
    QPlainTextEdit* editor_;
};

QString secondsSuffix(std::int64_t seconds) {
    return QStringLiteral(": %1 s").arg(seconds);
}

}  // namespace

/// The page's asynchronous flows. Each keeps what it needs in its own frame and touches the page
/// only while the page still exists.
class FeedbackPageFlows {
public:
    static concurrency::UiTask<void> load(QPointer<FeedbackPage> page);
    static concurrency::UiTask<void> send(QPointer<FeedbackPage> page);
    static concurrency::UiTask<void> clear(QPointer<FeedbackPage> page);
    static concurrency::UiTask<void> watchDraftWrite(QPointer<FeedbackPage> page,
                                                     QFuture<void> write);
};

// Awaits the package details, the draft chain and the outbox in turn and tests the page after
// each, as it may close during a wait. The form is then filled in one stretch without a wait, so
// neither an edit nor a closing can fall in between.
concurrency::UiTask<void> FeedbackPageFlows::load(QPointer<FeedbackPage> page) {
    std::optional<platform::PackageInfo> info;
    try {
        QFuture<platform::PackageInfo> asked = page->packageInfoSource_();
        info = co_await asked;
    } catch (const std::exception&) {
        // Without package details the page still opens; formEnvelope later refuses to build a new
        // request that lacks a version.
        info.reset();
    }
    if (!page) co_return;
    page->packageInfo_ = info;

    // A page closed a moment ago may have handed its last draft to this shared chain from its
    // destructor, so the chain is awaited before the preferences are read.
    QFuture<void> drained = FeedbackDraftChain::shared().drained();
    co_await drained;
    if (!page) co_return;

    std::optional<PendingFeedback> pending;
    if (page->transport_) {
        try {
            QFuture<std::optional<PendingFeedback>> stored = page->outbox_.load();
            pending = co_await stored;
        } catch (const std::exception&) {
            // An unreadable outbox stays as it is; the page starts without a pending entry.
            pending.reset();
        }
    }
    if (!page) co_return;

    FeedbackPage& shown = *page;
    // Filling the fields raises their change signals; this flag keeps scheduleDraft from taking
    // that for typing and writing the draft back.
    shown.updating_ = true;
    // Set before the draft record is read, because loadDraftRecord compares the record with what
    // offered() returns, and that depends on pending_.
    shown.pending_ = pending;
    if (pending) {
        const FeedbackEnvelope& envelope = pending->submission.envelope();
        shown.type_ = envelope.draft().type();
        shown.setMessage(envelope.draft().message());
        shown.email_->setText(envelope.draft().email());
        shown.includeDetails_ = envelope.context().has_value() || envelope.settings().has_value();
    }
    config::PreferenceStore* store = shown.state_.context().preferences();
    if (store != nullptr) {
        if (std::optional<QString> record =
                store->getString(QLatin1String(FeedbackDraftChain::kDraftKey))) {
            // A readable draft replaces the values just taken from the pending request. send drops
            // the draft once the request is stored, so a draft found beside it normally holds
            // later edits.
            shown.loadDraftRecord(*record);
        }
    }
    shown.updating_ = false;
    // From here on edits count, and stage 1, the form, replaces the progress bar at stage 0.
    shown.loaded_ = true;
    shown.stages_->setCurrentIndex(1);
    shown.refresh();
}

concurrency::UiTask<void> FeedbackPageFlows::send(QPointer<FeedbackPage> page) {
    // One attempt at a time: busy_ stays set from before the review to the end of the attempt.
    if (!page || page->busy_ || !page->transport_) co_return;
    const concurrency::Clock& clock = page->state_.context().clock();
    {
        const QDateTime now = clock.currentDateTimeUtc();
        if (page->pending_ && page->pending_->retryAt && *page->pending_->retryAt > now) {
            const qint64 remaining = now.msecsTo(*page->pending_->retryAt);
            // Adding 999 before the division rounds up: 2001 ms left shows as 3 s, and 1 ms as 1 s
            // rather than 0.
            page->showNotice(FeedbackText::limited, true, secondsSuffix((remaining + 999) / 1000));
            co_return;
        }
    }
    const std::optional<FeedbackEnvelope> built = page->formEnvelope();
    if (!built) co_return;
    const FeedbackEnvelope envelope = *built;
    // Writes waiting edits now and stops their timer. Otherwise the timer could fire during the
    // attempt and bring the draft back after its removal below.
    page->flushDraft();
    page->setBusy(true);

    bool confirmed = false;
    try {
        // The review shows `envelope`, a copy held in this frame, and the submission is made from
        // or matched against that same copy, whatever happens to the page meanwhile.
        QFuture<bool> answer = FeedbackReviewDialog::review(page, envelope, page->locale_);
        confirmed = co_await answer;
    } catch (const std::exception&) {
        confirmed = false;
    }
    if (!page) co_return;
    if (!confirmed) {
        page->setBusy(false);
        co_return;
    }
    page->sending_ = true;
    page->refresh();

    // From here on the attempt runs to its end even when the page closes meanwhile.
    QPointer<state::AppState> state(&page->state_);
    // Copied while the page is known to exist. The code below works with these copies and tests
    // `page` again after each wait.
    const WebsiteFeedbackTransport transport = *page->transport_;
    const FeedbackOutbox outbox = page->outbox_;
    std::optional<PendingFeedback> entry;
    std::optional<QString> feedbackId;
    std::exception_ptr failure;
    try {
        const std::optional<PendingFeedback> known = page->pending_;
        // A retry of an unchanged form reuses the stored submission and so goes out under the same
        // identifier. A change of type, message, settings, e-mail or context draws a new one.
        const PendingFeedback next = freshEntry(
            known && known->submission.matches(envelope) ? known->submission
                                                         : FeedbackSubmission::confirm(envelope));
        // The order matters: the request is stored, then the draft is dropped, then the request
        // goes out, and the outbox is emptied only after an answer. If the save fails, the draft
        // has not been dropped; if a later step fails, the request has already been saved.
        QFuture<void> saved = outbox.save(next);
        co_await saved;
        // Set only once the save has succeeded, so the failure path adds a retry time only to an
        // entry that was stored.
        entry = next;
        if (page) page->pending_ = entry;
        QFuture<void> removed = FeedbackDraftChain::shared().store(state, std::nullopt);
        co_await removed;
        QFuture<QString> submitted = transport.submit(entry->submission);
        feedbackId = co_await submitted;
        QFuture<void> cleared = outbox.clear();
        co_await cleared;
    } catch (...) {
        // co_await is not allowed inside a catch handler, and the failure path has to await a
        // save, so the exception is carried out of the handler.
        failure = std::current_exception();
    }

    if (!failure) {
        if (page) {
            page->pending_.reset();
            // busy_ is still set, so emptying the fields schedules no draft. The chosen type
            // stays, unlike after clear.
            page->setMessage(QString());
            page->email_->clear();
            page->includeDetails_ = false;
            page->resetValidation();
            page->showNotice(FeedbackText::received, false, QStringLiteral(": ") + *feedbackId);
        }
    } else {
        // Only a rate limit carries a delay. After another failure the entry gets no retry time
        // and may be sent again at once.
        std::optional<std::chrono::seconds> delay;
        try {
            std::rethrow_exception(failure);
        } catch (const FeedbackException& refused) {
            delay = refused.retryDelay();
        } catch (...) {
        }
        if (delay && entry && state) {
            const QDateTime now = state->context().clock().currentDateTimeUtc();
            // A delay of 60 seconds received at 12:00:00 gives 12:01:00. send refuses until then,
            // and once saved the wait also holds for a page opened later.
            entry->retryAt = now.addSecs(delay->count());
            if (page) page->pending_ = entry;
            try {
                QFuture<void> resaved = outbox.save(*entry);
                co_await resaved;
            } catch (const std::exception&) {
                // The page keeps the retry time; the stored entry is retried without one.
            }
        }
        if (page) page->showFailure(failure);
    }
    if (page) {
        // Reset before setBusy, whose refresh chooses the button text by sending_.
        page->sending_ = false;
        page->setBusy(false);
    }
}

concurrency::UiTask<void> FeedbackPageFlows::clear(QPointer<FeedbackPage> page) {
    if (!page || page->busy_) co_return;
    page->setBusy(true);
    // Hands over waiting edits before the removal below; a write that came later would bring the
    // draft back. setBusy already keeps new ones from being scheduled.
    page->flushDraft();
    bool failed = false;
    try {
        QFuture<void> cleared = FeedbackDraftChain::shared().store(
            QPointer<state::AppState>(&page->state_), std::nullopt, page->outbox_);
        co_await cleared;
    } catch (const std::exception&) {
        failed = true;
    }
    if (!page) co_return;
    // On failure the fields and pending_ stay as they are, so clear can be tried again.
    if (failed) {
        page->showNotice(FeedbackText::failed, true);
    } else {
        page->pending_.reset();
        page->updating_ = true;
        page->type_ = FeedbackType::bug;
        page->setMessage(QString());
        page->email_->clear();
        page->includeDetails_ = false;
        page->updating_ = false;
        page->resetValidation();
        page->showNotice(FeedbackText::cleared, false);
    }
    page->setBusy(false);
}

concurrency::UiTask<void> FeedbackPageFlows::watchDraftWrite(QPointer<FeedbackPage> page,
                                                             QFuture<void> write) {
    bool failed = false;
    try {
        co_await write;
    } catch (const std::exception&) {
        failed = true;
    }
    // A page that has closed by now gets no notice.
    if (failed && page) page->showNotice(FeedbackText::draftError, true);
}

FeedbackPage::FeedbackPage(state::AppState& state, std::optional<FeedbackContext> context,
                           std::optional<MusicalSettings> settings, FeedbackPageServices services,
                           QWidget* parent)
    : QWidget(parent),
      state_(state),
      locale_(l10n::AppLocalizations::current().locale()),
      context_(std::move(context)),
      settings_(std::move(settings)),
      outbox_(services.outbox.value_or(FeedbackOutbox())),
      packageInfoSource_(services.packageInfo ? std::move(services.packageInfo)
                                              : std::function<QFuture<platform::PackageInfo>()>(
                                                    &platform::PackageInfo::fromPlatform)) {
    setObjectName(QStringLiteral("feedback-page"));
    try {
        // Settled before build(), which reads transport_ to show the unavailable label and to
        // enable the send button. If no transport can be made, the page still edits and keeps
        // drafts.
        transport_ = services.transport ? services.transport() : WebsiteFeedbackTransport::configured();
    } catch (const std::exception&) {
        transport_.reset();
    }
    build();
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState appState) {
                // Waiting edits are written as soon as the application leaves the resumed state,
                // without waiting for the timer.
                if (!widgets::appResumed(appState)) flushDraft();
            });
    // Started last, since load fills the widgets that build() creates.
    loading_ = FeedbackPageFlows::load(QPointer<FeedbackPage>(this)).future();
}

// The child widgets are deleted only in the base class destructor, so flushDraft can still read
// the fields here.
FeedbackPage::~FeedbackPage() { flushDraft(); }

void FeedbackPage::build() {
    const theme::AppTheme& theme = theme::AppTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 0, 14, 12);
    column->setSpacing(0);

    auto* title = new QLabel(feedbackText(locale_, FeedbackText::send));
    title->setObjectName(QStringLiteral("feedback-title"));
    theme::TextStyle titleStyle = theme.text().titleLarge.withSize(17);
    titleStyle.weight = 700;
    title->setFont(titleStyle.font());
    column->addWidget(new widgets::SettingsHeading(title));

    // The order of adding matters: the progress view comes first and gets index 0, the form second
    // and gets index 1, the numbers used to switch between them.
    stages_ = new QStackedWidget;
    column->addWidget(stages_, 1);

    auto* waiting = new QWidget;
    auto* waitingColumn = new QVBoxLayout(waiting);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("feedback-loading"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    waitingColumn->addStretch(1);
    waitingColumn->addWidget(progress, 0, Qt::AlignHCenter);
    waitingColumn->addStretch(1);
    stages_->addWidget(waiting);

    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("feedback-form"));
    auto* rows = new QVBoxLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    std::vector<widgets::MenuEntry<FeedbackType>> types;
    for (FeedbackType type : {FeedbackType::bug, FeedbackType::suggestion, FeedbackType::other}) {
        widgets::MenuEntry<FeedbackType> entry;
        entry.value = type;
        entry.text = typeText(locale_, type);
        types.push_back(std::move(entry));
    }
    widgets::DropdownOptions typeOptions;
    typeOptions.isExpanded = true;
    typeOptions.boxed = true;
    typeMenu_ = new widgets::AppDropdownButton<FeedbackType>(
        std::move(types), type_,
        [this](std::optional<FeedbackType> picked) {
            if (picked) chooseType(*picked);
        },
        typeOptions);
    typeMenu_->setObjectName(QStringLiteral("feedback-type"));
    rows->addWidget(new widgets::SideLabeledField(feedbackText(locale_, FeedbackText::type),
                                                  typeMenu_, kTypeLabelFraction));
    rows->addSpacing(12);

    const QString description = feedbackText(locale_, FeedbackText::description);
    QLabel* descriptionLabel =
        styledLabel(QStringLiteral("feedback-message-label"), widgets::settingsItemStyle(this));
    descriptionLabel->setText(description);
    rows->addWidget(descriptionLabel);
    rows->addSpacing(4);
    message_ = new QPlainTextEdit;
    message_->setObjectName(QStringLiteral("feedback-message"));
    message_->setAccessibleName(description);
    // Tab leaves the editor instead of inserting a tab character; without this the tab order set
    // below would stop here.
    message_->setTabChangesFocus(true);
    message_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* messageField = new RoundedTextField(message_);
    {
        const int line = message_->fontMetrics().lineSpacing();
        // These 8 pixels are the document margin of 4 above and below. With an 18-pixel line the
        // editor is between 62 and 116 pixels high.
        const int margin = 8;
        message_->setMinimumHeight(3 * line + margin);
        message_->setMaximumHeight(6 * line + margin);
    }
    // Cutting comes first so that the counter and the draft see the text that remains. The handler
    // uses messageCounter_, which is created further down, so no text may be set before then.
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        limitMessage();
        messageCounter_->setText(QStringLiteral("%1/%2")
                                     .arg(codePointCount(message_->toPlainText()))
                                     .arg(FeedbackDraft::kMaxMessage));
        scheduleDraft();
    });
    rows->addWidget(messageField);
    auto* messageFoot = new QHBoxLayout;
    messageFoot->setContentsMargins(0, 2, 0, 0);
    messageError_ = fieldError(QStringLiteral("feedback-message-error"));
    messageFoot->addWidget(messageError_, 1);
    messageCounter_ = styledLabel(QStringLiteral("feedback-message-counter"),
                                  theme.text().bodySmall, theme.scheme().onSurfaceVariant);
    messageCounter_->setWordWrap(false);
    messageCounter_->setText(QStringLiteral("0/%1").arg(FeedbackDraft::kMaxMessage));
    messageFoot->addWidget(messageCounter_, 0, Qt::AlignRight | Qt::AlignTop);
    rows->addLayout(messageFoot);
    rows->addSpacing(8);

    const QString emailText = feedbackText(locale_, FeedbackText::email);
    QLabel* emailLabel =
        styledLabel(QStringLiteral("feedback-email-label"), widgets::settingsItemStyle(this));
    emailLabel->setText(emailText);
    rows->addWidget(emailLabel);
    rows->addSpacing(4);
    email_ = new QLineEdit;
    email_->setObjectName(QStringLiteral("feedback-email"));
    email_->setAccessibleName(emailText);
    // The field counts UTF-16 units, the check counts bytes: 200 two-byte letters fit in here, yet
    // validEmail refuses their 400 bytes.
    email_->setMaxLength(static_cast<int>(FeedbackDraft::kMaxEmailBytes));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                Qt::ImhNoPredictiveText);
    connect(email_, &QLineEdit::textChanged, this, [this] { scheduleDraft(); });
    rows->addWidget(email_);
    emailError_ = fieldError(QStringLiteral("feedback-email-error"));
    rows->addWidget(emailError_);
    rows->addSpacing(8);

    details_ = new QCheckBox(feedbackText(locale_, FeedbackText::includeDetails));
    details_->setObjectName(QStringLiteral("feedback-include-details"));
    connect(details_, &QCheckBox::toggled, this, [this](bool on) {
        // refresh() sets the checkbox from includeDetails_ with updating_ on; that is not a choice
        // to record.
        if (updating_) return;
        includeDetails_ = on;
        scheduleDraft();
    });
    rows->addWidget(details_);
    rows->addSpacing(4);
    QLabel* hint = styledLabel(QStringLiteral("feedback-score-hint"),
                               widgets::settingsDescriptionStyle(this));
    hint->setText(feedbackText(locale_, FeedbackText::scoreHint));
    rows->addWidget(hint);
    rows->addSpacing(12);

    if (!transport_) {
        QLabel* unavailable = styledLabel(QStringLiteral("feedback-unavailable"),
                                          theme.text().bodyMedium, theme.scheme().onSurfaceVariant);
        unavailable->setText(feedbackText(locale_, FeedbackText::websiteUnavailable));
        rows->addWidget(unavailable);
        rows->addSpacing(12);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    clear_ = new QPushButton(feedbackText(locale_, FeedbackText::clear));
    clear_->setObjectName(QStringLiteral("feedback-clear"));
    theme::AppStyle::setButtonVariant(clear_, theme::ButtonVariant::filled);
    connect(clear_, &QPushButton::clicked, this, [this] { clear(); });
    send_ = new QPushButton(feedbackText(locale_, FeedbackText::sendAction));
    send_->setObjectName(QStringLiteral("feedback-review"));
    theme::AppStyle::setButtonVariant(send_, theme::ButtonVariant::filled);
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    buttons->addWidget(clear_, 1);
    buttons->addWidget(send_, 1);
    rows->addLayout(buttons);

    notice_ = new widgets::ExpiringNotice(&state_.context().timers());
    notice_->setObjectName(QStringLiteral("feedback-notice"));
    noticeLabel_ = styledLabel(QStringLiteral("feedback-notice-text"), theme.text().bodyMedium);
    // Plain text shows the identifier returned by the transport literally, even if it holds
    // markup; being selectable, it can be copied.
    noticeLabel_->setTextFormat(Qt::PlainText);
    noticeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                          Qt::TextSelectableByKeyboard);
    noticeLabel_->setContentsMargins(0, 10, 0, 0);
    notice_->setChild(noticeLabel_);
    notice_->setVisible(false);
    rows->addWidget(notice_);
    rows->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("feedback-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(form);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns the form's background filling on, so it has to be turned off
    // after that call.
    form->setAutoFillBackground(false);
    stages_->addWidget(scroll);
    stages_->setCurrentIndex(0);

    setTabOrder(typeMenu_, message_);
    setTabOrder(message_, email_);
    setTabOrder(email_, details_);
    setTabOrder(details_, clear_);
    setTabOrder(clear_, send_);
    refresh();
}

void FeedbackPage::loadDraftRecord(const QString& text) {
    json::Json record;
    try {
        record = json::parse(text);
    } catch (const std::exception&) {
        // A record that cannot be parsed changes nothing: the fields keep the pending request's
        // values or their defaults.
        return;
    }
    if (!record.is_object()) return;
    // A value of the wrong kind counts as missing, so one bad entry does not spoil the rest of the
    // record.
    auto stringAt = [&record](const char* key) -> std::optional<QString> {
        const auto found = record.find(key);
        if (found == record.end() || !found->is_string()) return std::nullopt;
        return QString::fromStdString(found->get<std::string>());
    };
    const auto flagAt = [&record](const char* key) -> std::optional<bool> {
        const auto found = record.find(key);
        if (found == record.end() || !found->is_boolean()) return std::nullopt;
        return found->get<bool>();
    };

    const std::optional<QString> typeName = stringAt("type");
    type_ = typeName ? feedbackTypeNamed(*typeName).value_or(FeedbackType::bug)
                     : FeedbackType::bug;
    setMessage(stringAt("message").value_or(QString()));
    email_->setText(stringAt("email").value_or(QString()));

    const Offered now = offered();
    bool asked = false;
    if (record.contains("include_details")) {
        asked = flagAt("include_details").value_or(false);
    } else {
        // A record without "include_details" is judged by its parts, and each part on offer must
        // have been included. With a context and settings on offer, "include_context": true
        // without "diagnostics" is not enough.
        const bool contextUnasked = now.context && flagAt("include_context") != std::optional(true);
        const bool settingsUnasked = now.settings && !record.contains("diagnostics");
        asked = !(contextUnasked || settingsUnasked);
    }
    const auto storedContext = record.find("context");
    // Compared as compact JSON text. A record without a context stands for "null", which is what
    // compactContextJson gives for none.
    const bool sameContext =
        compactContextJson(now.context) ==
        (storedContext == record.end() ? std::string("null") : storedContext->dump());
    bool sameSettings = false;
    const auto diagnostics = record.find("diagnostics");
    if (diagnostics == record.end()) {
        sameSettings = !now.settings;
    } else if (now.settings && diagnostics->is_object()) {
        try {
            sameSettings = MusicalSettings::fromJson(*diagnostics) == *now.settings;
        } catch (const std::exception&) {
            sameSettings = false;
        }
    }
    // The tick returns only if the details it was given for are the ones on offer now. A draft
    // saved with bar 12 and reopened with bar 20 comes back unticked, so an old consent does not
    // cover new details.
    includeDetails_ = detailsAvailable() && asked && sameContext && sameSettings;
}

FeedbackPage::Offered FeedbackPage::offered() const {
    if (pending_) {
        const FeedbackEnvelope& envelope = pending_->submission.envelope();
        // Details in a pending request come before those the page was opened with, so an unchanged
        // retry builds the same context and settings and matches. A pending request with neither
        // leaves the page's own on offer.
        if (envelope.context() || envelope.settings()) {
            return Offered{envelope.context(), envelope.settings()};
        }
    }
    return Offered{context_, settings_};
}

bool FeedbackPage::detailsAvailable() const {
    const Offered now = offered();
    return now.context.has_value() || now.settings.has_value();
}

QString FeedbackPage::noticeText() const { return noticeLabel_->text(); }

void FeedbackPage::chooseType(FeedbackType type) {
    if (busy_) return;
    type_ = type;
    typeMenu_->setValue(type);
    scheduleDraft();
}

QFuture<void> FeedbackPage::send() { return FeedbackPageFlows::send(this).future(); }

QFuture<void> FeedbackPage::clear() { return FeedbackPageFlows::clear(this).future(); }

bool FeedbackPage::draftScheduled() const { return draftPending_; }

void FeedbackPage::scheduleDraft() {
    // Three cases are not edits to save: fields being filled by code, a form not loaded yet, and
    // an attempt in progress.
    if (updating_ || !loaded_ || busy_) return;
    // A timer is replaced here, never inside its own call.
    draftTimer_.reset();
    draftPending_ = true;
    // Each edit restarts the full delay, so a run of quick typing ends in one write.
    draftTimer_ = state_.context().timers().startSingleShot(
        std::chrono::milliseconds(kDraftDelayMs), [this] { flushDraft(); });
}

void FeedbackPage::flushDraft() {
    if (!draftPending_) return;
    draftPending_ = false;
    // This call may come from that very timer, so it is only stopped here; scheduleDraft replaces
    // it.
    if (draftTimer_) draftTimer_->stop();
    // A form back at its defaults is stored as no record. With a pending request the empty draft
    // has to be kept, or the next load would bring the request's text back into the emptied
    // fields.
    const bool untouched = !pending_ && type_ == FeedbackType::bug &&
                           message_->toPlainText().isEmpty() && email_->text().isEmpty() &&
                           !includeDetails_;
    std::optional<QString> record;
    if (!untouched) record = draftRecord();
    QFuture<void> write =
        FeedbackDraftChain::shared().store(QPointer<state::AppState>(&state_), record);
    FeedbackPageFlows::watchDraftWrite(this, write);
}

QString FeedbackPage::draftRecord() const {
    json::Json record = json::Json::object();
    record["type"] = feedbackTypeName(type_).toStdString();
    record["message"] = message_->toPlainText().toStdString();
    record["email"] = email_->text().toStdString();
    record["include_details"] = includeDetails_;
    // The details are recorded only when ticked, for loadDraftRecord to compare with those on
    // offer later. The context is stored in full rather than in its website form, so that the two
    // sides can be equal.
    if (includeDetails_) {
        const Offered now = offered();
        if (now.context) {
            record["include_context"] = true;
            record["context"] = now.context->toJson();
        }
        if (now.settings) record["diagnostics"] = now.settings->toJson();
    }
    return QString::fromStdString(record.dump());
}

void FeedbackPage::refresh() {
    const bool available = detailsAvailable();
    typeMenu_->setValue(type_);
    typeMenu_->setEnabled(!busy_);
    message_->setReadOnly(busy_);
    message_->setEnabled(!busy_);
    email_->setEnabled(!busy_);
    {
        // setChecked may raise toggled, and the flag marks that as no user action. The old value
        // is put back rather than false, so a caller that had set the flag keeps it.
        const bool was = updating_;
        updating_ = true;
        details_->setChecked(includeDetails_);
        updating_ = was;
    }
    details_->setEnabled(available && !busy_);
    clear_->setEnabled(!busy_);
    send_->setEnabled(!busy_ && transport_.has_value());
    send_->setText(feedbackText(locale_, sending_ ? FeedbackText::sending : FeedbackText::sendAction));
}

void FeedbackPage::setBusy(bool busy) {
    // busy_ also makes scheduleDraft, chooseType, send and clear return at once, so a flow that
    // sets it must reset it on each way out while the page exists.
    busy_ = busy;
    refresh();
}

void FeedbackPage::showNotice(FeedbackText key, bool error, const QString& suffix) {
    const theme::AppTheme& theme = theme::AppTheme::of(this);
    noticeError_ = error;
    noticeLabel_->setText(feedbackText(locale_, key) + suffix);
    // The label is reused and may still have the error colour, so the colour is set for each
    // notice.
    QPalette palette = noticeLabel_->palette();
    palette.setColor(QPalette::WindowText,
                     QColor::fromRgba(error ? theme.scheme().error : theme.scheme().onSurface));
    noticeLabel_->setPalette(palette);
    // Counting up gives each notice its own token, so a repeat of the same text still differs from
    // the one before.
    notice_->setToken(QVariant(++noticeToken_), error);
    QAccessibleEvent alert(noticeLabel_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void FeedbackPage::showFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const FeedbackException& refused) {
        showNotice(failureText(refused.failure()), true,
                   refused.retryDelay() ? secondsSuffix(refused.retryDelay()->count()) : QString());
    } catch (...) {
        showNotice(FeedbackText::failed, true);
    }
}

FeedbackDraft FeedbackPage::currentDraft() const {
    return FeedbackDraft(type_, message_->toPlainText(), email_->text());
}

bool FeedbackPage::validateForm() {
    const FeedbackDraft draft = currentDraft();
    // Both checks run before the return, so two bad fields show their messages together.
    const bool messageOk = draft.validMessage();
    const bool emailOk = draft.validEmail();
    messageError_->setText(messageOk ? QString() : feedbackText(locale_, FeedbackText::messageError));
    messageError_->setVisible(!messageOk);
    emailError_->setText(emailOk ? QString() : feedbackText(locale_, FeedbackText::emailError));
    emailError_->setVisible(!emailOk);
    return messageOk && emailOk;
}

void FeedbackPage::resetValidation() {
    messageError_->clear();
    messageError_->setVisible(false);
    emailError_->clear();
    emailError_->setVisible(false);
}

std::optional<FeedbackEnvelope> FeedbackPage::formEnvelope() {
    if (!validateForm()) return std::nullopt;
    const Offered now = offered();
    std::optional<FeedbackContext> context = includeDetails_ ? now.context : std::nullopt;
    // matches compares context JSON, and a stored request holds the website form. With the same
    // reduction here, a title cut to 100 code points still equals its stored copy.
    if (transport_ && context) context = context->forWebsite();
    const QString version = packageInfo_ ? packageInfo_->version : QString();
    const QString buildNumber = packageInfo_ ? packageInfo_->buildNumber : QString();
    FeedbackEnvelope envelope(currentDraft(), QString::fromLatin1(build::kPlatformName), version,
                              buildNumber, feedbackLocaleTag(locale_), std::move(context),
                              includeDetails_ ? now.settings : std::nullopt);
    // The typed text may fit while the total does not: 3995 code points and 10 for a tempo of 120
    // make 4005. restore would refuse that too, but only after the review.
    if (codePointCount(envelope.websiteMessage()) > FeedbackDraft::kMaxMessage) {
        showNotice(FeedbackText::requestTooLarge, true);
        return std::nullopt;
    }
    // An unchanged retry returns the stored envelope, so the review shows the platform, version
    // and locale that will go out. This comes before the version test because the stored request
    // already has its own version and build.
    if (pending_ && pending_->submission.matches(envelope)) return pending_->submission.envelope();
    // restore's patterns refuse an empty version or build number.
    if (version.isEmpty() || buildNumber.isEmpty()) {
        showNotice(FeedbackText::failed, true);
        return std::nullopt;
    }
    return envelope;
}

void FeedbackPage::setMessage(const QString& text) {
    // Cut before it is set, so the limitMessage call that setPlainText sets off finds no excess
    // and just records the new text.
    message_->setPlainText(firstCodePoints(text, FeedbackDraft::kMaxMessage));
}

void FeedbackPage::limitMessage() {
    const QString text = message_->toPlainText();
    // lastMessage_ is renewed on each change, also below the limit, because the inserted run is
    // found by comparing with it.
    const QString before = std::exchange(lastMessage_, text);
    qsizetype excess = codePointCount(text) - FeedbackDraft::kMaxMessage;
    if (excess <= 0) return;
    // Input beyond the limit is refused: of what this edit inserted, only as much as fits stays.
    // The cut joins the edit's own undo step, so the text before it is one undo away.
    qsizetype prefix = 0;
    // The inserted run lies between the common start and the common end of both texts. Pasting 5
    // letters into a message of 3998 gives an excess of 3: the last 3 of the run go and the first
    // 2 stay.
    const qsizetype shorter = std::min(before.size(), text.size());
    while (prefix < shorter && before[prefix] == text[prefix]) ++prefix;
    qsizetype suffix = 0;
    // The bound keeps start and end from overlapping: from "aa" to "aaa" the start takes 2, which
    // leaves 0 for the end and one letter as the run.
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == text[text.size() - 1 - suffix]) {
        ++suffix;
    }
    // Never split a surrogate pair at the edges of the inserted run.
    if (prefix > 0 && text[prefix - 1].isHighSurrogate()) --prefix;
    if (suffix > 0 && text[text.size() - suffix].isLowSurrogate()) --suffix;
    const qsizetype insertedEnd = text.size() - suffix;
    qsizetype cut = insertedEnd;
    // Each round drops one code point from the end of the run, stepping back over both halves of a
    // surrogate pair.
    while (excess > 0 && cut > prefix) {
        --cut;
        if (cut > prefix && text[cut].isLowSurrogate() && text[cut - 1].isHighSurrogate()) --cut;
        --excess;
    }
    if (excess > 0) {
        // Over the limit before this edit (not from typing): keep the first 4000 code points.
        const QSignalBlocker blocker(message_);
        // With signals blocked this does not call limitMessage again, so lastMessage_ is set by
        // hand. The counter is brought up to date by the handler that called.
        message_->setPlainText(firstCodePoints(text, FeedbackDraft::kMaxMessage));
        lastMessage_ = message_->toPlainText();
        return;
    }
    QTextCursor cursor(message_->document());
    cursor.joinPreviousEditBlock();
    cursor.setPosition(static_cast<int>(cut));
    cursor.setPosition(static_cast<int>(insertedEnd), QTextCursor::KeepAnchor);
    // The removal raises textChanged again; that nested call finds no excess and returns early.
    cursor.removeSelectedText();
    cursor.endEditBlock();
    lastMessage_ = message_->toPlainText();
}

void openFeedbackPage(QWidget* context, state::AppState& state,
                      std::optional<FeedbackContext> feedbackContext,
                      std::optional<MusicalSettings> settings, FeedbackPageServices services) {
    widgets::showSettingsSheet<bool>(
        context, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                     [&](const widgets::RouteHandle<bool>&) -> QWidget* {
                         // The builder refers to this function's parameters and moves out of them,
                         // so it has to run once and before this function returns. The page keeps
                         // `state` by reference, so the state must outlive it.
                         return new FeedbackPage(state, std::move(feedbackContext),
                                                 std::move(settings), std::move(services));
                     }));
}

}  // namespace reelvane::feedback
