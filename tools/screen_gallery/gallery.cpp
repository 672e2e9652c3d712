/*
 * Renders application screens into PNG files, one per combination of theme, window size, language
 * and text scale, and lists the layout problems found on the way. prepareGallery loads the fonts,
 * icons and texts that renderScreen then relies on. renderScreen installs the variant's locale and
 * theme for the whole process, builds the screen in a fresh window, waits for it to come to rest,
 * checks it and saves the picture. Because that state is global, as is the message handler that
 * collects Qt's warnings, screens are rendered one after another.
 */
#include "gallery.h"

#include <QAbstractAnimation>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocale>
#include <QPixmap>
#include <QWidget>

#include <exception>
#include <memory>

#include "app/desktop_resource_bundle.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/notices/notice_host.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "core/theme/text_scale.h"
#include "gallery_context.h"
#include "layout_rules.h"
#include "painted_texts.h"
#include "screens/screens.h"

namespace reelvane::gallery {
namespace {

/// Collects the warnings Qt prints while one screen is rendered, and passes every message on.
class WarningCapture {
public:
    // Qt takes a plain function as handler, so the static `active_` leads it to this object. There
    // is one such slot and the destructor clears it, so captures must not be nested.
    WarningCapture() {
        active_ = this;
        previous_ = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() {
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        // The offscreen platform has no window manager to hand a window's size limits to; it
        // says so whenever a window's layout changes them, which is no fault of the screen.
        const bool platformNote = text == QLatin1String("This plugin does not support propagateSizeHints()");
        // Critical and fatal messages are collected as well, under the same "Qt warning" prefix.
        if (active_ != nullptr && type != QtDebugMsg && type != QtInfoMsg && !platformNote)
            active_->warnings.append(QStringLiteral("Qt warning: ") + text);
        if (active_ != nullptr && active_->previous_ != nullptr)
            active_->previous_(type, context, text);
    }

    static inline WarningCapture* active_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

/// Runs the event loop for `milliseconds`, so that queued layouts, sheets and paints settle.
void settle(int milliseconds) {
    // With 0 milliseconds the deadline has already passed: the loop is skipped and only the posted
    // events below are delivered.
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents();
}

/// Brings every animation of `window` to rest: one that ends is run to its end (a scroll to its
/// place, a fade to its last frame), one that turns for ever is put back to its start and held
/// there. The picture then shows where the screen comes to rest, not the moment the clock
/// reached, so it is the same every time.
void bringAnimationsToRest(QWidget* window) {
    // Ending one may start another (a fade after a scroll): a few rounds, with the events each
    // posts delivered in between.
    for (int round = 0; round < 8; ++round) {
        // Stays false once no ungrouped animation is running, which ends the rounds early; the
        // limit of eight stops animations that keep starting one another.
        bool moved = false;
        for (QAbstractAnimation* animation : window->findChildren<QAbstractAnimation*>()) {
            // A grouped animation is driven by its group, which is handled as an animation itself.
            if (animation->group() != nullptr ||
                animation->state() != QAbstractAnimation::Running) {
                continue;
            }
            moved = true;
            const int total = animation->totalDuration();
            // The total duration is -1 for an animation that loops for ever or has no defined end.
            if (total >= 0) {
                animation->setCurrentTime(total);
                // Reaching the end stops a forward animation by itself; one that plays backward is
                // still running there.
                if (animation->state() != QAbstractAnimation::Stopped) animation->stop();
            } else {
                animation->setCurrentTime(0);
                // A paused animation no longer counts as running, so the next round passes over
                // it.
                animation->pause();
            }
        }
        if (!moved) return;
        QCoreApplication::sendPostedEvents();
        // Deletes at once what was left to deleteLater, so that animations which remove themselves
        // when finished are not found again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

/// A widget inside a scroll area's viewport, or inside any other widget that lies within the
/// window (a sheet that scrolls its content), is clipped there and not at the window's edge: the
/// outermost widget past the edge is the one reported.
bool scrolledContent(const QWidget* widget, const QWidget* window) {
    // Starts at the parent, so a direct child of the window runs through no step and is judged
    // itself. A 900 pixel wide row in a 420 pixel wide sheet that fits the window is not reported.
    for (const QWidget* at = widget->parentWidget(); at != nullptr && at != window;
         at = at->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(at->parentWidget());
        if (area != nullptr && area->viewport() == at) return true;
        if (window->rect().contains(QRect(at->mapTo(window, QPoint(0, 0)), at->size())))
            return true;
    }
    return false;
}

QStringList overflowingChildren(const QWidget* window) {
    QStringList problems;
    const QRect bounds = window->rect();
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        // Child widgets that are windows of their own are left out, since they are not bound by
        // this window's area.
        if (!child->isVisibleTo(window) || child->isWindow() || scrolledContent(child, window))
            continue;
        // Geometry is relative to the parent, so the position is mapped to the window before it is
        // compared with the window's bounds.
        const QRect placed(child->mapTo(window, QPoint(0, 0)), child->size());
        if (bounds.contains(placed)) continue;
        problems.append(QStringLiteral("%1 \"%2\" at (%3, %4) %5×%6 extends past the %7×%8 window")
                            .arg(QString::fromLatin1(child->metaObject()->className()),
                                 child->objectName())
                            .arg(placed.x())
                            .arg(placed.y())
                            .arg(placed.width())
                            .arg(placed.height())
                            .arg(bounds.width())
                            .arg(bounds.height()));
    }
    return problems;
}

}  // namespace

// Two themes, two sizes and two languages give 2 * 2 * 2 = 8 variants, which variantsOf applies to
// every screen.
std::vector<GalleryVariant> galleryVariants() {
    std::vector<GalleryVariant> variants;
    for (bool dark : {false, true}) {
        for (QSize size : {QSize(1280, 800), QSize(420, 860)}) {
            for (const char* language : {"en", "zh_CN"}) {
                variants.push_back({dark, size,
                                    QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                                    QString::fromLatin1(language)});
            }
        }
    }
    return variants;
}

std::vector<GalleryVariant> minimumWindowVariants(const QStringList& languages, double textScale) {
    std::vector<GalleryVariant> variants;
    QString sizeName = QStringLiteral("%1x%2").arg(minimumWindowSize.width()).arg(minimumWindowSize.height());
    // The scale becomes part of the size name, such as "-text1.5", so that the picture does not
    // overwrite the unscaled one. A scale of 0 adds nothing and makes renderScreen keep the
    // current factor.
    if (textScale > 0) sizeName += QStringLiteral("-text") + QString::number(textScale);
    for (const QString& language : languages)
        variants.push_back({false, minimumWindowSize, sizeName, language, textScale});
    return variants;
}

// The common variants come first, then the screen's own: three extra ones make 11.
std::vector<GalleryVariant> variantsOf(const GalleryScreen& screen) {
    std::vector<GalleryVariant> variants = galleryVariants();
    variants.insert(variants.end(), screen.extraVariants.begin(), screen.extraVariants.end());
    return variants;
}

// These five parts are all that tells pictures apart, as in "library-list-dark-420x860-zh_CN.png";
// two variants that agree in all of them write to the same file.
QString galleryFileName(const GalleryScreen& screen, const GalleryVariant& variant) {
    return QStringLiteral("%1-%2-%3-%4-%5.png")
        .arg(screen.feature, screen.name,
             variant.dark ? QStringLiteral("dark") : QStringLiteral("light"), variant.sizeName,
             variant.language);
}

// Each function is handed the same list, so a new group of screens needs its call here to be part
// of the result.
std::vector<GalleryScreen> allScreens() {
    std::vector<GalleryScreen> screens;
    addHomeScreens(screens);
    addHomeShellScreens(screens);
    addImportsScreens(screens);
    addWidgetScreens(screens);
    addInstrumentsScreens(screens);
    addLibraryScreens(screens);
    addLibrarySearchScreens(screens);
    addTuneInfoScreens(screens);
    addLibraryPageScreens(screens);
    addSettingsScreens(screens);
    addPracticeScreens(screens);
    addPlayerScreens(screens);
    addExportScreens(screens);
    addSetBuilderScreens(screens);
    addHomeStartupScreens(screens);
    addPlayerQueueScreens(screens);
    addFeedbackScreens(screens);
    addInformationScreens(screens);
    addSetEditorScreens(screens);
    addUpdatesScreens(screens);
    addTheSessionImportScreens(screens);
    return screens;
}

// Call this before the first renderScreen. What is already registered or loaded is kept, so
// calling it again does not load it twice.
void prepareGallery(GalleryContext& context) {
    widgets::Route::setAnimationsEnabled(false);
    if (!theme::AppFonts::registered()) theme::AppFonts::registerFrom(context.assets());
    if (!theme::AppIcons::registered()) theme::AppIcons::registerFrom(context.assets());
    if (l10n::TextTables::current()->languageTable().empty())
        l10n::TextTables::install(l10n::TextTables::load(context.assets()));
}

GalleryRender renderScreen(GalleryContext& context, const GalleryScreen& screen,
                           const GalleryVariant& variant, const QString& folder) {
    GalleryRender render{QDir(folder).filePath(galleryFileName(screen, variant)), {}};
    // Stands before the locale and theme are installed, so warnings from those steps are counted
    // too.
    WarningCapture capture;
    const QLocale locale(variant.language);
    // The default locale, the localizations and the theme stay installed after the render; each
    // render sets its own. Only the text scale is put back.
    QLocale::setDefault(locale);
    l10n::AppLocalizations::install(l10n::AppLocalizations(locale));
    theme::AppTheme::install(theme::AppTheme::forLocale(
        variant.dark ? theme::AppTheme::dark() : theme::AppTheme::light(), locale));
    const double keptScale = theme::TextScale::factor();
    if (variant.textScale > 0) theme::TextScale::set(variant.textScale);
    {
        // The window lives in an inner block so that it is destroyed before the context is told
        // the render is finished and before the text scale is restored.
        auto window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("galleryWindow"));
        window->setAutoFillBackground(true);
        window->resize(variant.size);
        widgets::RouteStack::install(window.get());
        widgets::NoticeHost::install(window.get());
        window->show();
        try {
            screen.build(context, window.get());
        } catch (const std::exception& error) {
            // A failed build becomes a problem of this screen; the checks and the picture still
            // follow with whatever was built.
            render.problems.append(QStringLiteral("The screen failed to build: ") +
                                   QString::fromUtf8(error.what()));
        }
        // Queued work runs first because it may start animations, which are then brought to rest.
        // The checks below measure the same resting state that the picture shows.
        settle(60);
        bringAnimationsToRest(window.get());
        // A layout whose minimum size exceeds the variant can force the window to grow; the later
        // checks would then measure against the larger window.
        if (window->size() != variant.size) {
            render.problems.append(QStringLiteral("The window was resized to %1×%2")
                                       .arg(window->width())
                                       .arg(window->height()));
        }
        render.problems.append(overflowingChildren(window.get()));
        render.problems.append(unfittedTexts(window.get()));
        render.problems.append(hiddenOverflows(window.get()));
        render.problems.append(unreachableButtons(window.get()));
        render.problems.append(railMisalignments(window.get()));
        render.problems.append(misleadingScrollThumbs(window.get()));
        render.problems.append(overlappingTexts(window.get()));
        render.problems.append(controlsMovedByBanners(window.get()));
        render.problems.append(bannersAtTheWindowEdge(window.get()));
        // These two checks are limited to English, since Han text is expected in the Chinese
        // variants.
        if (variant.language == QLatin1String("en")) {
            const QStringList texts = paintedTexts(window.get());
            for (const QString& text : hanTexts(texts))
                render.problems.append(QStringLiteral("Han text in an English screen: \"%1\"").arg(text));
            for (const QString& text : iconStandIns(texts))
                render.problems.append(QStringLiteral("A sign drawn as text for an icon: \"%1\"").arg(text));
        }
        if (!window->grab().save(render.file))
            render.problems.append(QStringLiteral("Cannot write ") + render.file);
        // A window larger than the program's smallest is shrunk to it: what a user must reach
        // stays reachable, and what runs past its area still says so.
        if (variant.size.width() > minimumWindowSize.width() &&
            variant.size.height() > minimumWindowSize.height()) {
            // Comes after the picture is saved, so the file shows the variant's own size. Both
            // sides must exceed the minimum: a variant already at that size is not checked twice,
            // and one larger in width alone is not shrunk.
            window->resize(minimumWindowSize);
            settle(60);
            bringAnimationsToRest(window.get());
            const QString at = QStringLiteral("At %1×%2: ")
                                   .arg(minimumWindowSize.width())
                                   .arg(minimumWindowSize.height());
            // Only these four checks are repeated at the smaller size; the prefix tells their
            // findings from those at the full size.
            QStringList shrunk = unreachableButtons(window.get());
            shrunk.append(hiddenOverflows(window.get()));
            shrunk.append(railMisalignments(window.get()));
            shrunk.append(misleadingScrollThumbs(window.get()));
            for (const QString& problem : shrunk) render.problems.append(at + problem);
        }
        // Open routes are closed while the window still exists, and the events this posts are
        // delivered before it is destroyed.
        widgets::RouteStack::of(window.get())->closeAll();
        settle(0);
    }
    context.finishRender();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    theme::TextScale::set(keptScale);
    // Read last, so that warnings raised while the window and its deferred objects were torn down
    // are included.
    render.problems.append(capture.warnings);
    return render;
}

}  // namespace reelvane::gallery
