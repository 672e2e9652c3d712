// The feedback page: empty, filled in with the tune's details offered and ticked, the review
// before sending, the page after the site received a submission, and the page of a build that
// has no feedback service.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <stdexcept>

#include "core/concurrency/ui_task.h"
#include "core/config/preference_store.h"
#include "core/foundation/json.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/widgets/routes/editor_sheet.h"
#include "features/feedback/presentation/feedback_page.h"
#include "features/feedback/presentation/feedback_review_dialog.h"
#include "features/feedback/services/feedback_draft_chain.h"
#include "gallery_context.h"
#include "screens.h"
#include "support/local_http_server.h"

namespace reelvane::gallery {
namespace {

using feedback::FeedbackContext;
using feedback::FeedbackPage;
using feedback::FeedbackPageServices;
using feedback::MusicalSettings;

// The tune behind the screens with details, in three forms: the object itself goes to the page,
// toJson() into the stored draft and forWebsite() into the review's envelope. One constant keeps
// the three about the same tune.
const FeedbackContext kContext(QStringLiteral("The Silver Spear"), QStringLiteral("182"),
                               QStringLiteral("182"), 5);
// Goes with kContext: handed to the page and to the envelope as it is, and stored in the draft as
// toJson().
const MusicalSettings kSettings{112, QStringLiteral("Session")};

/// A transport that is never asked to send (or, given `site`, that sends to that local server
/// standing in for the web site), an outbox in the gallery's own folder, and a fixed version;
/// without `transport` the build has no feedback service.
FeedbackPageServices services(GalleryContext& context, bool transport,
                              std::optional<quint16> site = std::nullopt) {
    FeedbackPageServices made;
    // Captures by value, because the page calls it after this function has returned. An empty
    // result stands for a build without the service; otherwise each call makes a new transport.
    made.transport = [transport, site]() -> std::optional<feedback::WebsiteFeedbackTransport> {
        if (!transport) return std::nullopt;
        const QUrl endpoint(QStringLiteral("https://www.example.org/wp-json/corvan/v1/feedback"));
        if (!site) return feedback::WebsiteFeedbackTransport(endpoint);
        const quint16 port = *site;
        // Only the port number is captured, which does not keep the server alive: whoever passes
        // `site` must hold the server until the sending is over.
        return feedback::WebsiteFeedbackTransport(
            endpoint, [port] { return std::make_unique<testing::LocalServerManager>(port); });
    };
    const QString folder = QDir(context.folder()).filePath(QStringLiteral("feedback"));
    made.outbox = feedback::FeedbackOutbox([folder] { return folder; });
    // An already finished future, so the version is there without a wait and is the same in every
    // render.
    made.packageInfo = [] {
        return concurrency::readyFuture(platform::PackageInfo{QStringLiteral("1.0.4"),
                                                              QStringLiteral("270")});
    };
    return made;
}

// Fills the window with a blank widget, so that the sheet opened next has a page to lie over.
void emptyPage(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QWidget(window), 1);
}

/// Stores `record` as the draft until the screen has been drawn.
void storeDraft(GalleryContext& context, const QString& record) {
    // Without a preference store nothing is kept, and the page opens with no draft from here.
    config::PreferenceStore* store = context.state().context().preferences();
    if (store == nullptr) return;
    const QString key = QLatin1String(feedback::FeedbackDraftChain::kDraftKey);
    store->set(key, record);
    // Removed after the render, or the next feedback screen, such as page_empty, would open with
    // this text in it.
    context.afterRender([store, key] { store->remove(key); });
}

// The sheet's builder makes the page and hands it out through `page`, so the result is null if the
// builder has not run by the time showSettingsSheet returns. The builder refers to this function's
// locals and must not run later than that.
FeedbackPage* feedbackPage(GalleryContext& context, QWidget* window, bool transport, bool details,
                           std::optional<quint16> site = std::nullopt) {
    emptyPage(window);
    state::AppState& state = context.state();
    FeedbackPageServices made = services(context, transport, site);
    FeedbackPage* page = nullptr;
    std::optional<FeedbackContext> tune;
    std::optional<MusicalSettings> settings;
    // The tune and the settings go together: the page gets both, or two empty optionals.
    if (details) {
        tune = kContext;
        settings = kSettings;
    }
    widgets::showSettingsSheet<bool>(
        window, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                    [&](const widgets::RouteHandle<bool>&) -> QWidget* {
                        page = new FeedbackPage(state, tune, settings, made);
                        return page;
                    }));
    return page;
}

/// Runs the event loop until `future` has finished, for at most ten seconds.
template <class T>
bool waitFor(const QFuture<T>& future) {
    // Polls in passes of at most 5 ms instead of blocking, since replies and timers that finish
    // the future are delivered by this thread's event loop.
    QDeadlineTimer deadline(10000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked again after the loop, so a future that finished in the last pass still counts. True
    // means finished, not succeeded; the caller has to check the outcome itself.
    return future.isFinished();
}

/// The page just after the site received a submission: the real page, review and transport
/// send it, and only the site is a stand-in, a local server that answers as the site does.
void sentPage(GalleryContext& context, QWidget* window) {
    auto site = std::make_shared<testing::LocalHttpServer>();
    // The answer is scripted before the page opens, so it is ready when the submission arrives.
    site->script(testing::ScriptedReply::with(
        201, QByteArray(R"({"status":"received","feedback_id":"fb-2718"})"),
        {{"Content-Type", "application/json"}}));
    // The server lives until the screen has been drawn.
    context.afterRender([site] {});
    const bool english = l10n::AppLocalizations::current().isEnglish();
    json::Json record = json::Json::object();
    record["type"] = "suggestion";
    record["message"] = english ? "A way to loop just the B part would help me learn it."
                                : "希望能只循环 B 段，方便我练熟。";
    // The message reaches the form as a stored draft instead of typed text, so it has to be stored
    // before the page is made and starts loading.
    storeDraft(context, QString::fromStdString(record.dump()));
    FeedbackPage* page = feedbackPage(context, window, true, false, site->port());
    // Sending waits for the load to finish, since the message comes from the draft.
    if (page == nullptr || !waitFor(page->loading())) throw std::runtime_error("feedback page did not load");
    // The future is kept, not waited for here: it cannot finish until the review, answered below,
    // has been submitted.
    const QFuture<void> sent = page->send();
    // One pass of the event loop gives the review dialog the chance to open before it is looked
    // up.
    QCoreApplication::processEvents();
    auto* review = window->findChild<feedback::FeedbackReviewDialog*>();
    if (review == nullptr) throw std::runtime_error("no feedback review");
    // Consent comes before the press: click() does nothing on a disabled button, and submit is
    // pressed only once.
    review->consent()->setChecked(true);
    review->findChild<QPushButton*>(QStringLiteral("feedback-review-submit"))->click();
    // The wait comes first, as the other two checks mean something only after it. Exactly one
    // request must have arrived: 0 means that nothing reached the server, 2 that the submission
    // went out twice.
    if (!waitFor(sent) || site->requests().size() != 1 || page->noticeIsError())
        throw std::runtime_error("the feedback was not received");
}

}  // namespace

void addFeedbackScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("page_empty"),
         [](GalleryContext& c, QWidget* w) { feedbackPage(c, w, true, false); }},
        {{}, QStringLiteral("page_details"), [](GalleryContext& c, QWidget* w) {
             // The language is read when the screen is built, not when the table is filled, so the
             // same entry follows a change of locale between renders.
             const bool english = l10n::AppLocalizations::current().isEnglish();
             json::Json record = json::Json::object();
             record["type"] = "suggestion";
             record["message"] = english ? "The second part of this reel plays one bar late "
                                           "after the repeat."
                                         : "这首曲子第二段反复后晚了一小节进入。";
             record["email"] = "player@example.org";
             record["include_details"] = true;
             record["include_context"] = true;
             // The same tune and settings that feedbackPage passes with `details`, so the draft
             // agrees with the page it is loaded into.
             record["context"] = kContext.toJson();
             record["diagnostics"] = kSettings.toJson();
             storeDraft(c, QString::fromStdString(record.dump()));
             feedbackPage(c, w, true, true);
         }},
        {{}, QStringLiteral("review"), [](GalleryContext& c, QWidget* w) {
             feedbackPage(c, w, true, true);
             const bool english = l10n::AppLocalizations::current().isEnglish();
             // Built by hand instead of taken from the form beneath, for which no draft is stored.
             // The version and build repeat the ones services() reports.
             const feedback::FeedbackEnvelope envelope(
                 feedback::FeedbackDraft(
                     feedback::FeedbackType::bug,
                     english ? QStringLiteral("The B part starts a bar late after the repeat.")
                             : QStringLiteral("B 段反复后晚了一小节进入。"),
                     QStringLiteral("player@example.org")),
                 QStringLiteral("linux"), QStringLiteral("1.0.4"), QStringLiteral("270"),
                 english ? QStringLiteral("en") : QStringLiteral("zh-CN"), kContext.forWebsite(),
                 kSettings);
             feedback::FeedbackReviewDialog::review(
                 w, envelope, l10n::AppLocalizations::current().locale());
         }},
        {{}, QStringLiteral("sent"), [](GalleryContext& c, QWidget* w) { sentPage(c, w); }},
        {{}, QStringLiteral("unavailable"),
         [](GalleryContext& c, QWidget* w) { feedbackPage(c, w, false, false); }},
    };
    // Each entry is copied because the table is const; the copy gets its feature and is then moved
    // into the list.
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("feedback");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
