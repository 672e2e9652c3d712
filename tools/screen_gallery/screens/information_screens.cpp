// The settings sheet's last two pages and what they open: the manual, the information page, the
// licences page, the text of one licence and the reset dialog.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include "app/desktop_resource_bundle.h"
#include "core/foundation/errors.h"
#include "core/state/app_state.h"
#include "core/widgets/routes/editor_sheet.h"
#include "core/widgets/routes/route_stack.h"
#include "features/settings/presentation/complete_license_page.h"
#include "features/settings/presentation/copyright_licenses_page.h"
#include "features/settings/presentation/information_page.h"
#include "features/settings/presentation/legal_licenses.h"
#include "features/settings/presentation/manual_page.h"
#include "features/settings/presentation/reset_settings_tile.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

// Fills the window with a blank widget that takes all the space, so a sheet opened next has a
// plain background. The window must not have a layout yet.
void emptyPage(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QWidget(window), 1);
}

// Opens whatever `page` creates in a settings sheet over the blank page. The builder ignores its
// route handle, since these pages are made without one, and refers to `page` by reference. Callers
// pass a temporary, so the sheet has to call the builder before this function returns.
void settingsPage(QWidget* window, const std::function<QWidget*()>& page) {
    emptyPage(window);
    widgets::showSettingsSheet<bool>(
        window, std::function<QWidget*(widgets::RouteHandle<bool>)>(
                    [&page](const widgets::RouteHandle<bool>&) { return page(); }));
}

// Replaces only the package information and leaves the other openers at their defaults. With a
// constant version and build number the picture does not change whenever the program's own version
// does.
settings::InformationOpeners fixedVersion() {
    settings::InformationOpeners openers;
    openers.packageInfo = [] {
        // The future is already finished, so the page need not wait for the platform to answer.
        return concurrency::readyFuture(
            platform::PackageInfo{QStringLiteral("1.0.4"), QStringLiteral("270")});
    };
    return openers;
}

}  // namespace

void addInformationScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("manual"),
         [](GalleryContext&, QWidget* w) { settingsPage(w, [] { return new settings::ManualPage; }); }},
        {{}, QStringLiteral("information"), [](GalleryContext& c, QWidget* w) {
             // The page is created inside the lambda, when the sheet asks for its content, and not
             // beforehand.
             settingsPage(w, [&c] { return new settings::InformationPage(c.state(), fixedVersion()); });
         }},
        {{}, QStringLiteral("licences"), [](GalleryContext& c, QWidget* w) {
             settingsPage(w, [&c] { return new settings::CopyrightLicensesPage(&c.assets()); });
         }},
        {{}, QStringLiteral("licences_library"), [](GalleryContext& c, QWidget* w) {
             // Scrolled to the built-in library's texts, their heading at the top, once the
             // sheet has its size and the texts their wrapped heights.
             settingsPage(w, [&c] { return new settings::CopyrightLicensesPage(&c.assets()); });
             // There is no condition to wait for, so the loop always runs for the full 300 ms.
             // Measuring the heading's position earlier could give an offset that later line
             // wrapping makes wrong.
             QDeadlineTimer deadline(300);
             while (!deadline.hasExpired())
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
             // Both widgets are found by object name, so these strings must match the names set in
             // the licences page. A renamed widget ends in the error below and not in a picture of
             // the wrong place.
             auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("copyright-scroll"));
             auto* library = w->findChild<QWidget*>(QStringLiteral("copyright-library"));
             if (scroll == nullptr || library == nullptr)
                 throw StateError("The licences page has no library section");
             // The heading's position is taken relative to the scrolled content, not the window,
             // which makes it directly usable as a scroll value: a heading 1800 pixels down
             // scrolls the bar to 1800. Qt limits the value to the bar's range, so a section too
             // close to the end would stop below the top.
             scroll->verticalScrollBar()->setValue(library->mapTo(scroll->widget(), QPoint()).y());
         }},
        {{}, QStringLiteral("licence_text"), [](GalleryContext& c, QWidget* w) {
             settingsPage(w, [&c] {
                 // Counted from zero, so this is the third licence. Reordering the list changes
                 // which text the screen shows.
                 return new settings::CompleteLicensePage(settings::legalLicenses().at(2),
                                                          &c.assets());
             });
         }},
        {{}, QStringLiteral("reset_dialog"), [](GalleryContext& c, QWidget* w) {
             settingsPage(w, [&c] { return new settings::InformationPage(c.state(), fixedVersion()); });
             // Gives the sheet a chance to handle its pending events before the tile is looked up
             // in it.
             QCoreApplication::processEvents();
             // If the tile is not found the dialog is simply left out, and the screen shows the
             // information page alone.
             if (auto* tile = w->findChild<settings::ResetSettingsTile*>()) tile->confirm();
         }},
    };
    for (GalleryScreen screen : table) {
        // These screens are filed under "settings", because the pages belong to that feature.
        screen.feature = QStringLiteral("settings");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
