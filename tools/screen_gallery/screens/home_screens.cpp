// The home feature's screens.
#include <QVBoxLayout>

#include "app/desktop_resource_bundle.h"
#include "core/state/app_state.h"
#include "features/home/presentation/startup_page.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

/// The start-up page over the state's health as `moment` sets it (put back after the render).
void startupPage(GalleryContext& context, QWidget* window,
                 void (*moment)(state::StateHealth& health)) {
    state::StateHealth& health = context.state().health();
    // A copy of the whole health, so `moment` may change any field and nothing has to be undone
    // one by one.
    const state::StateHealth kept = health;
    // Registered before anything is changed; it holds the live health by reference and the old
    // values by copy.
    context.afterRender([&health, kept] { health = kept; });
    // Runs before the page is constructed, so the page starts from the staged health.
    moment(health);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new home::StartupPage(context.state(), &context.assets(), window));
}

}  // namespace

void addHomeScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("startup_loading"), [](GalleryContext& c, QWidget* w) {
             // `moment` is a plain function pointer, so this lambda cannot capture anything.
             startupPage(c, w, [](state::StateHealth& h) {
                 h.loading = true;
                 // An error left in the health would contradict a start that is still loading.
                 h.loadError.reset();
                 h.loadProgress = 0.42;
             });
         }},
        {{}, QStringLiteral("startup_error"), [](GalleryContext& c, QWidget* w) {
             startupPage(c, w, [](state::StateHealth& h) {
                 // The opposite case: loading has ended and an error is set.
                 h.loading = false;
                 h.loadError = QStringLiteral("The catalogue database cannot be opened");
             });
         }},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("home");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
