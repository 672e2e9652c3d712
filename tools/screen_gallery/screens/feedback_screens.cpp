// The feedback page: empty, filled in with the tune's details offered and ticked, the review
// before sending, and the page of a build that has no feedback service.
#include <QDir>
#include <QVBoxLayout>
#include <QWidget>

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

namespace reelvane::gallery {
namespace {

using feedback::FeedbackContext;
using feedback::FeedbackPage;
using feedback::FeedbackPageServices;
using feedback::MusicalSettings;

const FeedbackContext kContext(QStringLiteral("The Silver Spear"), QStringLiteral("182"),
                               QStringLiteral("182"), 5);
const MusicalSettings kSettings{112, QStringLiteral("Session")};

/// A transport that is never asked to send, an outbox in the gallery's own folder, and a fixed
/// version; without `transport` the build has no feedback service.
FeedbackPageServices services(GalleryContext& context, bool transport) {
    FeedbackPageServices made;
    made.transport = [transport]() -> std::optional<feedback::WebsiteFeedbackTransport> {
        if (!transport) return std::nullopt;
        return feedback::WebsiteFeedbackTransport(
            QUrl(QStringLiteral("https://www.example.org/wp-json/corvan/v1/feedback")));
    };
    const QString folder = QDir(context.folder()).filePath(QStringLiteral("feedback"));
    made.outbox = feedback::FeedbackOutbox([folder] { return folder; });
    made.packageInfo = [] {
        return concurrency::readyFuture(platform::PackageInfo{QStringLiteral("1.0.4"),
                                                              QStringLiteral("270")});
    };
    return made;
}

void emptyPage(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QWidget(window), 1);
}

/// Stores `record` as the draft until the screen has been drawn.
void storeDraft(GalleryContext& context, const QString& record) {
    config::PreferenceStore* store = context.state().context().preferences();
    if (store == nullptr) return;
    const QString key = QLatin1String(feedback::FeedbackDraftChain::kDraftKey);
    store->set(key, record);
    context.afterRender([store, key] { store->remove(key); });
}

void feedbackPage(GalleryContext& context, QWidget* window, bool transport, bool details) {
    emptyPage(window);
    state::AppState& state = context.state();
    FeedbackPageServices made = services(context, transport);
    std::optional<FeedbackContext> tune;
    std::optional<MusicalSettings> settings;
    if (details) {
        tune = kContext;
        settings = kSettings;
    }
    widgets::showSettingsSheet<bool>(
        window, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                    [&](const widgets::RouteHandle<bool>&) -> QWidget* {
                        return new FeedbackPage(state, tune, settings, made);
                    }));
}

}  // namespace

void addFeedbackScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("page_empty"),
         [](GalleryContext& c, QWidget* w) { feedbackPage(c, w, true, false); }},
        {{}, QStringLiteral("page_details"), [](GalleryContext& c, QWidget* w) {
             const bool english = l10n::AppLocalizations::current().isEnglish();
             json::Json record = json::Json::object();
             record["type"] = "suggestion";
             record["message"] = english ? "The second part of this reel plays one bar late "
                                           "after the repeat."
                                         : "这首曲子第二段反复后晚了一小节进入。";
             record["email"] = "player@example.org";
             record["include_details"] = true;
             record["include_context"] = true;
             record["context"] = kContext.toJson();
             record["diagnostics"] = kSettings.toJson();
             storeDraft(c, QString::fromStdString(record.dump()));
             feedbackPage(c, w, true, true);
         }},
        {{}, QStringLiteral("review"), [](GalleryContext& c, QWidget* w) {
             feedbackPage(c, w, true, true);
             const bool english = l10n::AppLocalizations::current().isEnglish();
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
        {{}, QStringLiteral("unavailable"),
         [](GalleryContext& c, QWidget* w) { feedbackPage(c, w, false, false); }},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("feedback");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
