// The instruments page in its sheet: as opened (also in the program's smallest window in every
// language), with the fiddle's options open, with every instrument off, and asking to rename or
// delete a profile of the user's.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "core/state/app_state.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/instruments/presentation/instrument_card.h"
#include "features/instruments/presentation/instruments_page.h"
#include "features/set_builder/domain/accompaniment_profile.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

/// Opens the page over the state's defaults and hands it to `moment`; the live draft the
/// moment sets is cleared after the render.
void instrumentsPage(GalleryContext& context, QWidget* window,
                     void (*moment)(instruments::InstrumentsPage& page)) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QWidget(window), 1);
    state::AppState& state = context.state();
    context.afterRender([&state] { state.settings().setInstrumentationDraft(std::nullopt); });
    instruments::editInstruments(window, state, state.settings().defaults);
    widgets::Route* route = widgets::RouteStack::of(window)->top();
    auto* page = route != nullptr ? route->findChild<instruments::InstrumentsPage*>() : nullptr;
    if (page != nullptr && moment != nullptr) moment(*page);
}

/// The page with a profile of the user's chosen, put back after the render.
void withUserProfile(GalleryContext& context, QWidget* window,
                     void (*moment)(instruments::InstrumentsPage& page)) {
    state::AppState& state = context.state();
    auto& profiles = state.settings().accompanimentProfiles;
    const auto kept = profiles;
    context.afterRender([&profiles, kept] { profiles = kept; });
    const set_builder::TradSet& defaults = state.settings().defaults;
    profiles.push_back(set_builder::AccompanimentProfile(QStringLiteral("gallery-profile"),
                                                         QStringLiteral("Session guitar"),
                                                         QStringLiteral("Reel"), defaults));
    instrumentsPage(context, window, [](instruments::InstrumentsPage& page) {
        page.selectProfile(QStringLiteral("gallery-profile"));
    });
    widgets::Route* route = widgets::RouteStack::of(window)->top();
    auto* page = route != nullptr ? route->findChild<instruments::InstrumentsPage*>() : nullptr;
    if (page != nullptr) moment(*page);
}

}  // namespace

void addInstrumentsScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("page"),
         [](GalleryContext& c, QWidget* w) { instrumentsPage(c, w, nullptr); },
         // Its actions stay on screen in the program's smallest window: in the languages whose
         // texts run tallest, and in all five at a larger text scale.
         [] {
             std::vector<GalleryVariant> variants =
                 minimumWindowVariants({QStringLiteral("zh_CN"), QStringLiteral("ja")});
             const std::vector<GalleryVariant> larger = minimumWindowVariants(
                 {QStringLiteral("en"), QStringLiteral("zh_CN"), QStringLiteral("ja"),
                  QStringLiteral("ko"), QStringLiteral("zh_TW")},
                 1.5);
             variants.insert(variants.end(), larger.begin(), larger.end());
             return variants;
         }()},
        {{}, QStringLiteral("fiddle_options"), [](GalleryContext& c, QWidget* w) {
             instrumentsPage(c, w, [](instruments::InstrumentsPage& page) {
                 page.toggleExpanded(110);
                 // The sheet takes its size and the options their place first; then the list
                 // scrolls to the fiddle, as it does for a click on an open sheet.
                 QDeadlineTimer deadline(300);
                 while (!deadline.hasExpired())
                     QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                 page.scrollToCard(110);
             });
         }},
        {{}, QStringLiteral("no_instrument"), [](GalleryContext& c, QWidget* w) {
             instrumentsPage(c, w, [](instruments::InstrumentsPage& page) {
                 for (int program : instruments::InstrumentsPage::kCardPrograms)
                     page.setInstrumentEnabled(program, false);
             });
         }},
        {{}, QStringLiteral("profile_rename"), [](GalleryContext& c, QWidget* w) {
             withUserProfile(c, w, [](instruments::InstrumentsPage& page) { page.renameProfile(); });
         }},
        {{}, QStringLiteral("profile_delete"), [](GalleryContext& c, QWidget* w) {
             withUserProfile(c, w, [](instruments::InstrumentsPage& page) { page.deleteProfile(); });
         }},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("instruments");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
