// The library page (alphabetical, rating order with the index label, while a set is edited,
// with no match), a row's menu, a group's versions sheet and the rating dialog.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "core/foundation/errors.h"
#include "core/state/app_state.h"
#include "features/library/presentation/library_page/library_groups_model.h"
#include "features/library/presentation/library_page/library_page.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "features/library/presentation/library_page/library_scroll_index.h"
#include "features/library/presentation/versions/tune_actions.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

// Handling one event often posts another, such as a layout change that leads to a repaint, so a
// single pass may not be enough. Ten rounds let such chains play out. It does not wait for time to
// pass: a timer that is not yet due stays pending.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

}  // namespace

// Builds the page, runs the event loop until it has left its first view, and returns it ready to
// be driven. It stands outside the unnamed namespace because the score preview screens also use it
// as their background. The window must not have a layout yet.
library::LibraryPage* placeLibraryPage(GalleryContext& context, QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(16, 12, 16, 12);
    library::CollectionSheets sheets;
    // Stand-ins that answer at once, so the menus show every action the page offers.
    sheets.pickSet = [](QWidget*, state::AppState&) {
        // A finished future without a set id, which reads as nothing having been picked.
        return QtFuture::makeReadyFuture(std::optional<QString>());
    };
    sheets.showMusicExport = [](QWidget*, state::AppState&, const set_builder::TradSet&, bool) {
        return QtFuture::makeReadyFuture();
    };
    auto* page = new library::LibraryPage(context.state(), 0, {}, {}, std::move(sheets), window);
    layout->addWidget(page);
    QDeadlineTimer deadline(20000);
    // The page starts at index 0 of its stack and the wait ends when it moves to another view.
    // After 20 s the function goes on without an error, so a screen that needs rows has to check
    // for them itself.
    while (page->stack()->currentIndex() == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    settle();
    return page;
}

namespace {

void pageAlphabetical(GalleryContext& context, QWidget* window) { placeLibraryPage(context, window); }

void pageRating(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    // Set before the page is built, so its first listing is already in rating order. The callback
    // sets alphabetical order outright and does not restore a remembered value, so it relies on
    // that being the gallery's usual order.
    state.settings().setLibrarySort(state::LibrarySort::rating);
    context.afterRender(
        [&state] { state.settings().setLibrarySort(state::LibrarySort::alphabetical); });
    library::LibraryPage* page = placeLibraryPage(context, window);
    window->resize(window->size());
    settle();
    // Presses 5 pixels inside the list's right edge and then drags to 30% of its height, which is
    // 180 for a list 600 pixels high. No release follows, so the picture is taken in the middle of
    // the drag, while the index label is up.
    page->strip()->press(page->list()->width() - 5, 40);
    page->strip()->dragTo(page->list()->height() * 0.3, page->list()->height());
    settle();
    if (!page->strip()->indexLabel()) throw StateError("The index label did not show");
}

void pageEditing(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    // A reference into the library's own list, which must not be empty. It is used only to choose
    // the rhythm whose defaults the draft starts from.
    const library::Tune& first = state.library().tunes->front();
    const set_builder::TradSet draft =
        state.settings().newSessionDefaultsForRhythm(first.rhythm()).copyWith(
            {.name = QStringLiteral("Tuesday session")});
    (void)state.setEditing().beginSetEditingInLibrary(draft, std::nullopt, draft);
    // Ends the editing session and also sets the filters back to all rhythms, so the next screen
    // lists the library without either.
    context.afterRender([&state] {
        (void)state.setEditing().clearActiveSetEditingSession();
        state.library().list().setLibraryFilters(state::LibraryVisibleList::allRhythms());
    });
    placeLibraryPage(context, window);
}

void pageEmpty(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    // A query that no title is expected to match, set before the page is built so that it opens on
    // the empty result. The callback clears it, or later screens would stay empty too.
    state.library().list().setQuery(QStringLiteral("zzqx no such tune"));
    context.afterRender([&state] { state.library().list().setQuery(QString()); });
    placeLibraryPage(context, window);
}

void versionsSheet(GalleryContext& context, QWidget* window) {
    library::LibraryPage* page = placeLibraryPage(context, window);
    library::LibraryGroupsModel* model = page->model();
    // Takes the first group with more than one version and opens its sheet with the id of the last
    // version. Which tune is shown thus depends on the catalogue and the sort order.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->group(row).versions().size() > 1) {
            (void)page->showVersionsSheet(model->group(row),
                                          model->group(row).versions().back().id(), [] {});
            settle();
            return;
        }
    }
    // Reached only when each group has at most one version. Failing here is clearer than drawing
    // the plain library page under this screen's name.
    throw StateError("The gallery's catalogue has no group of several versions");
}

void rowMenu(GalleryContext& context, QWidget* window) {
    library::LibraryPage* page = placeLibraryPage(context, window);
    // Rows count from zero, so this is the second one. The call reports whether a menu opened, and
    // a list too short for it makes the screen fail.
    if (!page->list()->openRowMenu(1)) throw StateError("The row's menu did not open");
    settle();
}

void ratingDialog(GalleryContext& context, QWidget* window) {
    // Uses the first version of the first group, so the catalogue must not be empty. The call's
    // result is dropped, because nobody answers the dialog while the picture is taken.
    library::LibraryPage* page = placeLibraryPage(context, window);
    (void)page->actions()->editRating(page->model()->group(0).versions().front());
    settle();
}

}  // namespace

void addLibraryPageScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("page"), pageAlphabetical},
        {{}, QStringLiteral("page_rating"), pageRating},
        {{}, QStringLiteral("page_editing"), pageEditing},
        {{}, QStringLiteral("page_empty"), pageEmpty},
        {{}, QStringLiteral("row_menu"), rowMenu},
        {{}, QStringLiteral("versions_sheet"), versionsSheet},
        {{}, QStringLiteral("rating_dialog"), ratingDialog},
    };
    // Each entry is copied out of the const table, given its feature name and moved into the
    // shared list, in the order written above.
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("library");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
