/*
 * Joins the home shell to the features by filling structs of factories and callbacks, so that the
 * shell gets its pages and sheets from here. The tab factories and the shell seams are plain
 * lambdas that build a widget when called. The hooks the shell passes in are moved on into the
 * pages, and the sheets a page may open are handed to it in the same way. The shell's maker then
 * adds the startup seams, which need the live state and the share bridge, and passes everything to
 * the new shell.
 */
#include "app/app_home_shell.h"

#include "app/desktop_resource_bundle.h"
#include "core/state/app_state.h"
#include "features/home/presentation/first_run_tutorial.h"
#include "core/widgets/dialogs/file_chooser.h"
#include "core/widgets/routes/editor_sheet.h"
#include "features/export/presentation/music_export_sheet.h"
#include "features/feedback/services/usage_analytics.h"
#include "features/imports/presentation/imported_scores_page.h"
#include "features/imports/presentation/personal_backup_page.h"
#include "features/library/presentation/library_page/library_page.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/collections/set_builder_page.h"
#include "features/settings/presentation/information_page.h"
#include "features/settings/presentation/live_settings_sheet.h"
#include "features/settings/presentation/manual_page.h"
#include "features/player/presentation/player_page.h"
#include "features/practice/presentation/current_score_page.h"
#include "features/thesession_import/presentation/thesession_import_page.h"
#include "features/updates/presentation/check_for_updates_tile.h"
#include "features/updates/presentation/startup_updates.h"

namespace reelvane::app {

home::HomeTabPages appTabPages(imports::ShareFileBridge* shareFiles) {
    home::HomeTabPages pages;
    // Each feature sets its factory here once its page exists.
    pages.library = [](state::AppState& state, home::LibraryTabHooks hooks,
                       QWidget* parent) -> home::LibraryTabPage* {
        library::CollectionSheets sheets;
        // This signature fits the field as it stands; the editors below go through lambdas that
        // choose how many arguments to pass on.
        sheets.pickSet = &set_builder::pickSet;
        sheets.editSet = [](QWidget* context, state::AppState& shown,
                            const set_builder::TradSet& set) {
            // The library opens the editor with the set alone; the collections tab and the shell
            // also pass an identifier.
            return set_builder::editSet(context, shown, set);
        };
        sheets.showMusicExport = [](QWidget* context, state::AppState& shown,
                                    const set_builder::TradSet& set, bool isSet) {
            return exports::showMusicExport(context, shown, set, isSet);
        };
        // The hooks arrive by value, so their callbacks can be moved into the page; they are empty
        // afterwards and must not be used again here.
        return new library::LibraryPage(state, 0, std::move(hooks.onOpenPractice),
                                        std::move(hooks.onOpenCollections), std::move(sheets),
                                        parent);
    };
    // The bridge's pointer is copied into the factory and from there into the page's sheets,
    // without ownership. It may be null; otherwise it must outlive both.
    pages.collections = [shareFiles](state::AppState& state, home::CollectionsTabHooks hooks,
                                     QWidget* parent) -> QWidget* {
        set_builder::CollectionPageSheets sheets;
        sheets.shareFiles = shareFiles;
        sheets.editSet = [](QWidget* context, state::AppState& shown,
                            const set_builder::TradSet& set,
                            const std::optional<QString>& identifier) {
            // An empty identifier is passed on as it is, so the editor itself tells the two cases
            // apart.
            return set_builder::editSet(context, shown, set, identifier);
        };
        sheets.editList = [](QWidget* context, state::AppState& shown,
                             const std::optional<set_builder::SavedTradList>& list) {
            // The editor's result type belongs to the sheet, while the page expects its own. The
            // continuation copies the name and the set ids across once the editor's future
            // finishes.
            return set_builder::editList(context, shown, list)
                .then([](const std::optional<set_builder::ListEditResult>& edited)
                          -> std::optional<set_builder::EditedList> {
                    // An editor that ends without a result must stay without one, or the page
                    // would take it for an edited list.
                    if (!edited) return std::nullopt;
                    return set_builder::EditedList{edited->name(), edited->setIds()};
                });
        };
        return new set_builder::SetBuilderPage(state, std::move(hooks.onBrowseLibrary),
                                               std::move(sheets), parent);
    };
    pages.practice = [](state::AppState& state, QWidget* parent) -> home::PracticeTabPage* {
        return new practice::CurrentScorePage(state, nullptr, parent);
    };
    pages.player = [](state::AppState& state, home::PlayerTabHooks hooks,
                      QWidget* parent) -> home::PlayerTabPage* {
        return new player::PlayerPage(state, std::move(hooks.onLocateTune), parent);
    };
    return pages;
}

home::HomeShellSeams appShellSeams() {
    home::HomeShellSeams seams;
    seams.editSet = [](QWidget* context, state::AppState& state, const set_builder::TradSet& set,
                       const std::optional<QString>& identifier,
                       const set_builder::TradSet& original) {
        // The only caller here that also hands over the original set, next to the set to be
        // edited.
        return set_builder::editSet(context, state, set, identifier, original);
    };
    seams.settingsSheet = [](state::AppState& state,
                             widgets::RouteHandle<thesession_import::TheSessionImportDestination>
                                 handle) -> QWidget* {
        // Filled anew for each sheet and moved into it at the end, so no sheet shares its
        // destinations with another.
        settings::SettingsDestinations destinations;
        destinations.importTheSession = [](QWidget* context, state::AppState& shown) {
            using thesession_import::TheSessionImportDestination;
            return widgets::showSettingsSheet<TheSessionImportDestination>(
                context,
                std::function<QWidget*(widgets::RouteHandle<TheSessionImportDestination>)>(
                    [&shown](widgets::RouteHandle<TheSessionImportDestination> handle) -> QWidget* {
                        // The state is captured by reference, so it must outlive the opened sheet.
                        // The page takes the route's handle, and the future of the sheet's answer
                        // goes back to the caller.
                        return new thesession_import::TheSessionImportPage(shown, std::move(handle));
                    }));
        };
        destinations.importAbc = [](QWidget* context, state::AppState& shown) {
            // Neither the route's answer nor its handle is used: the page is built from the state
            // alone, and bool merely fills the template's argument.
            widgets::showSettingsSheet<bool>(
                context, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                             [&shown](const widgets::RouteHandle<bool>&) -> QWidget* {
                                 return new imports::ImportedScoresPage(shown);
                             }));
        };
        destinations.personalBackup = [](QWidget* context, state::AppState& shown) {
            // Static, so one chooser is made at the first opening and serves later ones too. The
            // page is given this object and stays open after the lambda has returned, when a plain
            // local would be gone.
            static widgets::QtFileChooser chooser;
            widgets::showSettingsSheet<bool>(
                context, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                             [&shown](const widgets::RouteHandle<bool>&) -> QWidget* {
                                 return new imports::PersonalBackupPage(shown, chooser);
                             }));
        };
        destinations.manual = [](QWidget* context) { settings::openManualPage(context); };
        destinations.information = [](QWidget* context, state::AppState& shown) {
            settings::InformationOpeners openers;
            // The page receives the update tile as a factory, so the tile is built over whichever
            // state the page passes in.
            openers.checkForUpdatesTile = [](state::AppState& state) -> QWidget* {
                return new updates::CheckForUpdatesTile(state);
            };
            settings::openInformationPage(context, shown, std::move(openers));
        };
        return settings::makeSettingsSheet(state, std::move(handle), std::move(destinations));
    };
    return seams;
}

QWidget* makeHomeShell(state::AppState& state, QWidget* parent,
                       imports::ShareFileBridge* shareFiles) {
    // The shared seams come first with their startup part untouched; the lines below fill that
    // part in before the seams are moved into the shell.
    home::HomeShellSeams seams = appShellSeams();
    seams.startup.shareFiles = shareFiles;
    // Usage statistics: the consent hook is set only where the platform has a service, and this
    // one has none, so nothing is counted and no consent is asked for.
    seams.startup.usageConsent = feedback::usageConsentHook(feedback::usageAnalyticsForPlatform());
    seams.startup.updates = updates::startupUpdates(state);
    // The same bridge reaches the startup seam and the collections tab, so files coming in and
    // files shared out go through one object.
    return new home::HomeShell(state, appTabPages(shareFiles), std::move(seams), parent);
}

QWidget* makeFirstRunTutorial(state::AppState& state, QWidget* parent) {
    // The callback keeps a reference to the state and the tutorial a pointer to the program's
    // bundle, so both must outlive the widget. The callback's return value is that of the settings
    // call, which lets the tutorial see its outcome.
    return new home::FirstRunTutorial([&state] { return state.settings().completeFirstRunTutorial(); },
                                      &rootBundle(), parent);
}

}  // namespace reelvane::app
