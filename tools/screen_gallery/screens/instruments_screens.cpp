// The instruments page in its sheet: as opened, with the fiddle's options open, and with every
// instrument off.
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "core/state/app_state.h"
#include "core/widgets/routes/route.h"
#include "core/widgets/routes/route_stack.h"
#include "features/instruments/presentation/instrument_card.h"
#include "features/instruments/presentation/instruments_page.h"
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

}  // namespace

void addInstrumentsScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("page"), [](GalleryContext& c, QWidget* w) {
             instrumentsPage(c, w, nullptr);
         }},
        {{}, QStringLiteral("fiddle_options"), [](GalleryContext& c, QWidget* w) {
             instrumentsPage(c, w, [](instruments::InstrumentsPage& page) {
                 page.toggleExpanded(110);
                 // Laid out at the window's size first, so the fiddle's options come into view.
                 page.window()->layout()->activate();
                 QCoreApplication::sendPostedEvents();
                 page.scrollToCard(110);
             });
         }},
        {{}, QStringLiteral("no_instrument"), [](GalleryContext& c, QWidget* w) {
             instrumentsPage(c, w, [](instruments::InstrumentsPage& page) {
                 for (int program : instruments::InstrumentsPage::kCardPrograms)
                     page.setInstrumentEnabled(program, false);
             });
         }},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("instruments");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
