// The page on which the player writes and sends feedback: a draft kept in the preferences, a
// pending submission picked up from the outbox, a review before anything is sent and one notice
// per outcome.
#pragma once

#include <QFuture>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "core/platform/package_info.h"
#include "features/feedback/domain/feedback_context.h"
#include "features/feedback/domain/feedback_draft.h"
#include "features/feedback/domain/musical_settings.h"
#include "features/feedback/presentation/feedback_strings.h"
#include "features/feedback/services/feedback_outbox.h"
#include "features/feedback/services/website_feedback_transport.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace reelvane::concurrency {
class Timer;
}
namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class ExpiringNotice;
template <class T>
class AppDropdownButton;
}  // namespace reelvane::widgets

namespace reelvane::feedback {

/// Where the page's outside services come from; each unset member takes the program's own.
struct FeedbackPageServices {
    /// The transport; unset: `WebsiteFeedbackTransport::configured()`.
    std::function<std::optional<WebsiteFeedbackTransport>()> transport;
    /// The outbox; unset: the application-support folder's.
    std::optional<FeedbackOutbox> outbox;
    /// The installed version and build; unset: `PackageInfo::fromPlatform()`.
    std::function<QFuture<platform::PackageInfo>()> packageInfo;
};

class FeedbackPage : public QWidget {
    Q_OBJECT

public:
    /// The wait between the last edit and the draft's save.
    static constexpr int kDraftDelayMs = 300;

    FeedbackPage(state::AppState& state, std::optional<FeedbackContext> context,
                 std::optional<MusicalSettings> settings, FeedbackPageServices services = {},
                 QWidget* parent = nullptr);
    /// Flushes a scheduled draft save.
    ~FeedbackPage() override;

    /// The initial load has ended and the form shows.
    bool loaded() const { return loaded_; }
    bool busy() const { return busy_; }
    bool sending() const { return sending_; }
    bool includeDetails() const { return includeDetails_; }
    FeedbackType type() const { return type_; }
    /// Whether an offered context or offered musical settings exist.
    bool detailsAvailable() const;
    const std::optional<PendingFeedback>& pending() const { return pending_; }
    bool hasTransport() const { return transport_.has_value(); }
    /// The last notice's text; empty before the first.
    QString noticeText() const;
    bool noticeIsError() const { return noticeError_; }
    /// Completes when the initial load has ended (also when the page closed first).
    QFuture<void> loading() const { return loading_; }

    /// Sets the type as the drop-down does.
    void chooseType(FeedbackType type);
    /// The send button: review, then submit. Completes when the attempt has ended.
    QFuture<void> send();
    /// The clear button. Completes when it has ended.
    QFuture<void> clear();
    /// Writes or removes the draft now when a save is scheduled.
    void flushDraft();
    /// Whether a draft save is scheduled.
    bool draftScheduled() const;

    /// The draft record's compact JSON for the current form.
    QString draftRecord() const;

private:
    struct Offered {
        std::optional<FeedbackContext> context;
        std::optional<MusicalSettings> settings;
    };

    void build();
    void loadDraftRecord(const QString& text);
    Offered offered() const;
    void scheduleDraft();
    void refresh();
    void setBusy(bool busy);
    void showNotice(FeedbackText key, bool error, const QString& suffix = {});
    void showFailure(const std::exception_ptr& failure);
    /// Validates both fields, showing their messages; true when both pass.
    bool validateForm();
    void resetValidation();
    std::optional<FeedbackEnvelope> formEnvelope();
    FeedbackDraft currentDraft() const;
    void setMessage(const QString& text);
    void limitMessage();

    state::AppState& state_;
    QLocale locale_;
    std::optional<FeedbackContext> context_;
    std::optional<MusicalSettings> settings_;
    std::optional<WebsiteFeedbackTransport> transport_;
    FeedbackOutbox outbox_;
    std::function<QFuture<platform::PackageInfo>()> packageInfoSource_;

    std::optional<platform::PackageInfo> packageInfo_;
    std::optional<PendingFeedback> pending_;
    FeedbackType type_ = FeedbackType::bug;
    bool loaded_ = false;
    bool includeDetails_ = false;
    bool busy_ = false;
    bool sending_ = false;
    bool updating_ = false;
    bool noticeError_ = false;
    bool draftPending_ = false;
    int noticeToken_ = 0;
    std::unique_ptr<concurrency::Timer> draftTimer_;
    QFuture<void> loading_;

    QStackedWidget* stages_ = nullptr;
    widgets::AppDropdownButton<FeedbackType>* typeMenu_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    /// The message as it stood after its last change, to find what an edit inserted.
    QString lastMessage_;
    QLabel* messageCounter_ = nullptr;
    QLabel* messageError_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* emailError_ = nullptr;
    QCheckBox* details_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* send_ = nullptr;
    widgets::ExpiringNotice* notice_ = nullptr;
    QLabel* noticeLabel_ = nullptr;

    friend class FeedbackPageFlows;
};

/// Opens the feedback page as a settings sub-page over `context`'s window; nothing waits for it.
void openFeedbackPage(QWidget* context, state::AppState& state,
                      std::optional<FeedbackContext> feedbackContext,
                      std::optional<MusicalSettings> settings,
                      FeedbackPageServices services = {});

}  // namespace reelvane::feedback
