// The settings sheet and its pages: the sheet as opened, the score page, the tempo page under
// the standard preset and under custom, the sound page in custom with the fiddle open, and the
// automatic accompaniment page.
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/responsive_bottom_sheet.h"
#include "features/settings/presentation/automatic_accompaniment_settings_page.h"
#include "features/settings/presentation/dance_bpm_settings_page.h"
#include "features/settings/presentation/live_settings_sheet.h"
#include "features/settings/presentation/score_settings_page.h"
#include "features/settings/presentation/tone_settings_page.h"
#include "features/thesession_import/domain/thesession_member_data.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

using settings::TheSessionImportDestination;

// Lays a blank widget over the whole window and returns the window itself, since the sheets are
// opened on the window and not on a child.
QWidget* emptyPage(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QWidget(window), 1);
    return window;
}

/// The sheet follows the stored appearance and shows the stored language: both as a user who
/// sees this variant would have them.
void storeVariantLook(GalleryContext& context) {
    // The old values are read before either setting is overwritten; they are what the callback
    // below puts back.
    state::SettingsState& settings = context.state().settings();
    const state::AppAppearance appearance = settings.appAppearance;
    const state::AppLanguage language = settings.appLanguage;
    // Taken from the theme in force, so the stored choice agrees with the colours being drawn;
    // whatever is not dark is stored as light.
    settings.appAppearance = theme::AppTheme::current().brightness() == theme::Brightness::dark
                                 ? state::AppAppearance::dark
                                 : state::AppAppearance::light;
    // Two languages are told apart here: whatever is not English is stored as Simplified Chinese.
    settings.appLanguage = l10n::AppLocalizations::current().isEnglish()
                               ? state::AppLanguage::english
                               : state::AppLanguage::simplifiedChinese;
    // The old values are captured by copy because these locals are gone when the callback runs;
    // `settings` refers to the object in the application state.
    context.afterRender([&settings, appearance, language] {
        settings.appAppearance = appearance;
        settings.appLanguage = language;
    });
}

// The variant's look is stored before the sheet is built, so the sheet finds it in the state from
// the start.
void settingsSheet(GalleryContext& context, QWidget* window) {
    emptyPage(window);
    storeVariantLook(context);
    state::AppState& state = context.state();
    // Strictly wider than high; a square window is treated as a tall one.
    const bool wide = window->width() > window->height();
    // A wide window gives the sheet its full height, a tall one 97 percent, cut to whole pixels:
    // 1280 by 800 gives 800, 400 by 800 gives 776.
    const int height = static_cast<int>(window->height() * (wide ? 1.0 : 0.97));
    widgets::SheetOptions options;
    options.backgroundColor = QColor(Qt::transparent);
    // Dragging goes with the tall form only.
    options.enableDrag = !wide;
    widgets::showResponsiveBottomSheet<TheSessionImportDestination>(
        window,
        [&state, height](widgets::RouteHandle<TheSessionImportDestination> handle) -> QWidget* {
            QWidget* sheet = settings::makeSettingsSheet(state, std::move(handle), {});
            sheet->setFixedHeight(height);
            return sheet;
        },
        options);
}

// Shows the widget that `page` makes as a settings sheet over a blank window. The builder keeps
// `page` by reference, and callers pass a temporary, so the builder must run before this call
// returns. The route handle is ignored: these pages get no way to close the sheet through it.
void settingsPage(QWidget* window, const std::function<QWidget*()>& page) {
    emptyPage(window);
    widgets::showSettingsSheet<bool>(
        window, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                    [&page](const widgets::RouteHandle<bool>&) { return page(); }));
}

}  // namespace

void addSettingsScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("sheet"), [](GalleryContext& c, QWidget* w) { settingsSheet(c, w); }},
        {{}, QStringLiteral("sheet_long_member"), [](GalleryContext& c, QWidget* w) {
             // The Session's row with a member name as long as its bound keeps.
             state::SavedCollections& collections = c.state().collections();
             // Copies, not references, so they keep the state's own member after the two
             // assignments below.
             const auto memberId = collections.memberId;
             const auto memberName = collections.memberName;
             // Registered ahead of the changes. settingsSheet adds a callback of its own for
             // appearance and language, which touches other fields, so the order of the two does
             // not matter.
             c.afterRender([&collections, memberId, memberName] {
                 collections.memberId = memberId;
                 collections.memberName = memberName;
             });
             collections.memberId = QStringLiteral("24601");
             // The 20000 letters go through the member name's own bound, so the row gets a name
             // that this bound lets through and not the raw string.
             collections.memberName = thesession_import::boundedMemberName(QString(20000, u'W'));
             settingsSheet(c, w);
         }},
        {{}, QStringLiteral("score"), [](GalleryContext& c, QWidget* w) {
             settingsPage(w, [&c] { return new settings::ScoreSettingsPage(c.state()); });
         }},
        {{}, QStringLiteral("dance_tempo"), [](GalleryContext& c, QWidget* w) {
             settingsPage(w, [&c] { return new settings::DanceBpmSettingsPage(c.state()); });
         }},
        {{}, QStringLiteral("dance_tempo_custom"), [](GalleryContext& c, QWidget* w) {
             // Preset and tempo are set before the page is made, because the page is given nothing
             // but the state.
             c.state().settings().danceTempoPreset = audio::DanceTempoPreset::custom;
             // withValue gives back the changed defaults, so the result has to be assigned; 112.5
             // puts a fractional tempo in the jig row.
             c.state().settings().danceBpmDefaults =
                 c.state().settings().danceBpmDefaults.withValue(u"jig", 112.5);
             settingsPage(w, [&c] { return new settings::DanceBpmSettingsPage(c.state()); });
         }},
        {{}, QStringLiteral("sound"), [](GalleryContext& c, QWidget* w) {
             // Only the mode is passed to copyWith; the result replaces the stored settings before
             // the page is built from them.
             c.state().settings().toneBalanceSettings =
                 c.state().settings().toneBalanceSettings.copyWith(
                     performance::ToneBalanceMode::custom);
             settingsPage(w, [&c] {
                 auto* page = new settings::ToneSettingsPage(c.state());
                 // Expanded before the page is handed to the sheet, so it is already open when
                 // first shown.
                 page->setExpanded(110, true);
                 return page;
             });
         }},
        {{}, QStringLiteral("accompaniment"), [](GalleryContext& c, QWidget* w) {
             settingsPage(w, [&c] {
                 return new settings::AutomaticAccompanimentSettingsPage(c.state());
             });
         }},
    };
    // Each row leaves its first field empty and gets the shared feature name here; the loop
    // variable is a copy, as the const table cannot be changed or moved from.
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("settings");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
