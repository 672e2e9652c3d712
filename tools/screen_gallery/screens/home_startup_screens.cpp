// The screens the home shell opens by itself: the first-run tutorial, the library update
// dialog, the practice tips and the share import error; and the tutorial's screenshots, made
// from the gallery screens of each area.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/desktop_resource_bundle.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/controls/content_scroll_area.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/home/presentation/first_run_tutorial.h"
#include "features/home/presentation/home_startup_hooks.h"
#include "features/home/presentation/practice_introduction_sheet.h"
#include "features/library/presentation/library_update_dialog.h"
#include "features/sharing/data/share_decoder.h"
#include "gallery_context.h"
#include "painted_texts.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

void tutorial(GalleryContext& context, QWidget* window, int page) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shown = new home::FirstRunTutorial([] { return QtFuture::makeReadyFuture(); },
                                             &context.assets(), window);
    layout->addWidget(shown);
    shown->goToPage(page);
    // The screenshots are decoded off the UI thread: the page is drawn once its own has come.
    const home::TutorialScreenshot* frame = shown->slide(page)->screenshot();
    QDeadlineTimer deadline(10000);
    while (frame->image().isNull() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (frame->image().isNull()) throw StateError("The tutorial's screenshot did not load");
}

library::LibraryChangedTune changed(const char* title, const char* setting,
                                    std::vector<QString> fields,
                                    std::vector<std::pair<QString, library::LibraryFieldChange>> details,
                                    std::vector<library::LibraryTuneUse> uses) {
    library::LibraryChangedTune::Fields f;
    f.title = QString::fromUtf8(title);
    f.settingId = QString::fromLatin1(setting);
    f.fields = std::move(fields);
    f.details = std::move(details);
    f.usedIn = std::move(uses);
    return library::LibraryChangedTune(std::move(f));
}

void libraryUpdate(GalleryContext& context, QWidget* window) {
    auto& notice = context.state().favorites().libraryUpdateNotice;
    const auto kept = notice;
    context.afterRender([&notice, kept] { notice = kept; });
    notice = library::LibraryUpdateNotice(
        QStringLiteral("2025.11"), QStringLiteral("2026.01"),
        {changed("The Banshee", "1124", {QStringLiteral("key_signature"), QStringLiteral("abc")},
                 {{QStringLiteral("key_signature"), {QStringLiteral("G"), QStringLiteral("Em")}}},
                 {{QStringLiteral("favorite"), {}}, {QStringLiteral("set"), QStringLiteral("Friday")}}),
         changed("The Kesh", "207", {QStringLiteral("title")},
                 {{QStringLiteral("title"), {QStringLiteral("Kesh Jig"), QStringLiteral("The Kesh")}}},
                 {{QStringLiteral("list"), QStringLiteral("Session night")}}),
         changed("The Silver Spear", "88", {QStringLiteral("rhythm"), QStringLiteral("meter")},
                 {{QStringLiteral("rhythm"), {QStringLiteral("hornpipe"), QStringLiteral("reel")}},
                  {QStringLiteral("meter"), {QStringLiteral("2/4"), QStringLiteral("4/4")}}},
                 {{QStringLiteral("favorite"), {}}})});
    library::showLibraryUpdateDialog(window, context.state());
}

void shareImportError(QWidget* window) {
    QString message;
    try {
        sharing::ReelVaneShareDecoder::decode(QStringLiteral("{\"kind\": \"set\""));
    } catch (...) {
        message = home::shareImportMessage(std::current_exception());
    }
    home::showShareImportError(window, message);
}

/// The width, in logical pixels, the tutorial's screenshots are taken at: the gallery's narrow one.
constexpr int kShotWidth = 420;
/// A shot whose sideways row does not fit is taken again this much wider, up to the widest.
constexpr int kShotWidening = 20;
constexpr int kWidestShot = 640;

/// Whether a visible row that scrolls sideways in `window` holds more than it shows.
bool sidewaysRowCut(QWidget* window) {
    for (const auto* area : window->findChildren<widgets::ContentScrollArea*>()) {
        const QScrollBar* bar = area->horizontalScrollBar();
        if (area->isVisible() && bar->maximum() > bar->minimum()) return true;
    }
    return false;
}

/// The gallery screen that shows each tutorial area, the first one present; the tune
/// information has a staging of its own (`tutorialTuneInfo`).
QStringList shotCandidates(int page) {
    switch (page) {
        case 0: return {QStringLiteral("home/shell_library")};
        case 1: return {QStringLiteral("home/shell_my_tunes")};
        case 2: return {};
        case 3: return {QStringLiteral("practice/tune"), QStringLiteral("home/shell_practice")};
        case 4: return {QStringLiteral("instruments/page")};
        default: return {QStringLiteral("home/shell_player")};
    }
}

/// Runs the event loop for `milliseconds` of real time: the pages fill their lists from loads
/// and timers that finish only while the loop runs, and a shot taken before that is a header
/// over an empty page.
void settleFor(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (!deadline.hasExpired());
}

/// Where a shot of `window` starts: the top of the sheet or dialog the screen opened (its
/// content, not the scrim over the page), or the window's top when none is open.
int shotTop(QWidget* window) {
    const widgets::Route* route = widgets::RouteStack::of(window)->top();
    if (route == nullptr) return 0;
    int top = route->height();
    for (const QWidget* child : route->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) top = std::min(top, route->mapTo(window, child->pos()).y());
    }
    return std::max(0, top);
}

}  // namespace

void addHomeStartupScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("tutorial_first"), [](GalleryContext& c, QWidget* w) { tutorial(c, w, 0); }},
        {{}, QStringLiteral("tutorial_2"), [](GalleryContext& c, QWidget* w) { tutorial(c, w, 1); }},
        {{}, QStringLiteral("tutorial_3"), [](GalleryContext& c, QWidget* w) { tutorial(c, w, 2); }},
        {{}, QStringLiteral("tutorial_4"), [](GalleryContext& c, QWidget* w) { tutorial(c, w, 3); }},
        {{}, QStringLiteral("tutorial_5"), [](GalleryContext& c, QWidget* w) { tutorial(c, w, 4); }},
        {{}, QStringLiteral("tutorial_last"), [](GalleryContext& c, QWidget* w) { tutorial(c, w, 5); }},
        {{}, QStringLiteral("library_update"), [](GalleryContext& c, QWidget* w) { libraryUpdate(c, w); }},
        {{}, QStringLiteral("practice_introduction"),
         [](GalleryContext&, QWidget* w) { home::showPracticeIntroductionSheet(w); }},
        {{}, QStringLiteral("share_import_error"),
         [](GalleryContext&, QWidget* w) { shareImportError(w); }},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("home");
        screens.push_back(std::move(screen));
    }
}

int renderTutorialShots(GalleryContext& context, const QString& folder, QStringList& problems) {
    const std::vector<GalleryScreen> screens = allScreens();
    const char* locales[] = {"en", "zh_CN", "zh_TW", "ja", "ko"};
    int written = 0;
    for (const char* name : locales) {
        const QLocale locale{QString::fromLatin1(name)};
        QLocale::setDefault(locale);
        l10n::AppLocalizations::install(l10n::AppLocalizations(locale));
        theme::AppTheme::install(theme::AppTheme::forLocale(theme::AppTheme::light(), locale));
        for (int page = 0; page < home::FirstRunTutorial::pageCount; ++page) {
            const GalleryScreen* screen = nullptr;
            for (const QString& id : shotCandidates(page)) {
                for (const GalleryScreen& candidate : screens) {
                    if (candidate.feature + u'/' + candidate.name == id) screen = &candidate;
                }
                if (screen != nullptr) break;
            }
            const GalleryScreen tuneInfo{QStringLiteral("library"), QStringLiteral("tutorial_tune_info"),
                                         tutorialTuneInfo};
            if (page == 2) screen = &tuneInfo;
            if (screen == nullptr) continue;
            // Taken at the narrow gallery width, where every screen is checked (narrower, the
            // library's filters run into its search and the tabs' labels shrink), and drawn
            // at the scale that makes that width the picture's. A still picture cannot scroll:
            // where a sideways row (the tune information's publisher line) runs past the edge,
            // the shot is taken wider, as narrow as shows the row whole.
            std::unique_ptr<QWidget> window;
            int width = kShotWidth;
            for (;; width += kShotWidening) {
                window = std::make_unique<QWidget>();
                window->setAutoFillBackground(true);
                window->resize(width, 860);
                widgets::RouteStack::install(window.get());
                widgets::NoticeHost::install(window.get());
                window->show();
                screen->build(context, window.get());
                settleFor(400);
                if (!sidewaysRowCut(window.get()) || width >= kWidestShot) break;
                widgets::RouteStack::of(window.get())->closeAll();
                settleFor(0);
                window.reset();
                context.finishRender();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            const double scale = static_cast<double>(home::FirstRunTutorial::screenshotWidth) / width;
            const int height = static_cast<int>(
                std::lround(home::FirstRunTutorial::screenshotHeight(page) / scale));
            QPixmap shot(home::FirstRunTutorial::screenshotWidth,
                         home::FirstRunTutorial::screenshotHeight(page));
            shot.setDevicePixelRatio(scale);
            shot.fill(Qt::white);
            const int top = std::min(shotTop(window.get()), 860 - height);
            window->render(&shot, QPoint(), QRegion(0, top, width, height));
            const QString file = QDir(folder).filePath(
                home::FirstRunTutorial::screenshotKey(locale, page).section(u'/', -1));
            QStringList faults = unfittedTexts(window.get());
            faults.append(overlappingTexts(window.get()));
            if (sidewaysRowCut(window.get()))
                faults.append(QStringLiteral("a sideways row runs past the picture's edge"));
            for (const QString& problem : faults) problems.append(file + QStringLiteral(": ") + problem);
            if (shot.save(file, "PNG", 9)) ++written;
            widgets::RouteStack::of(window.get())->closeAll();
            settleFor(0);
            window.reset();
            context.finishRender();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    return written;
}

}  // namespace reelvane::gallery
