// The library's search dialog: the tunes tab with an applied query, and the sets tab showing a
// set found by its number, added, with the added notice.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>
#include <QWidget>

#include "core/foundation/errors.h"
#include "core/state/app_state.h"
#include "core/widgets/notices/expiring_notice.h"
#include "features/library/presentation/catalog_sets/catalog_set_list.h"
#include "features/library/presentation/search/library_search_dialog.h"
#include "features/library/services/packed_catalog_data_sets.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

// Waits for the future by running the event loop in passes of at most 5 ms, so work the lookup
// posts to this thread can still run. After 20 seconds without an end it throws StateError, so a
// stuck lookup ends the screen with a message.
template <class T>
T awaitResult(QFuture<T> future) {
    QDeadlineTimer deadline(20000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The future is asked again because the loop also ends at the deadline, and result() on an
    // unfinished future would block with no limit.
    if (!future.isFinished()) throw StateError("The catalogue set lookup did not end");
    return future.result();
}

/// The first catalogue set of the build's data set that the list keeps.
library::TheSessionCatalogSet shownCatalogSet(state::AppState& state) {
    std::vector<QString> tuneIds;
    // The lookup goes by catalogue id, so tunes without one are left out.
    for (const library::Tune& tune : *state.library().tunes) {
        if (tune.catalogTuneId()) tuneIds.push_back(*tune.catalogTuneId());
    }
    const auto sets = awaitResult(state.library().catalogDataSets().lookupCatalogSets(tuneIds));
    // The set is taken from the filtered list and not from the raw answer, since a set can be
    // found by the lookup and still not be kept for this library.
    const auto kept = library::keptCatalogSets(state.library(), sets);
    if (kept.empty()) throw StateError("The gallery's catalogue has no catalogue set to show");
    return kept.front();
}

// The library page goes in first so that the dialog has it behind it. The dialog is then found as
// a child of `window`, which gives callers the widget itself to drive.
library::LibrarySearchDialog* openDialog(GalleryContext& context, QWidget* window,
                                         const QString& query) {
    placeLibraryPage(context, window);
    (void)library::showLibrarySearchDialog(window, context.state(), query);
    QCoreApplication::processEvents();
    auto* dialog = window->findChild<library::LibrarySearchDialog*>();
    if (dialog == nullptr) throw StateError("The search dialog did not open");
    return dialog;
}

void searchDialog(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    state.library().list().setQuery(QStringLiteral("kesh"));
    // The query lives in the shared library state, so it is emptied after the render; left in
    // place, it would carry over into later screens.
    context.afterRender([&state] { state.library().list().setQuery(QString()); });
    openDialog(context, window, QStringLiteral("kesh"));
}

void searchSets(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    // Looked up before the dialog opens, so a catalogue without a usable set throws before any
    // widget is built.
    const library::TheSessionCatalogSet set = shownCatalogSet(state);
    library::LibrarySearchDialog* dialog = openDialog(context, window, QString());
    dialog->selectSetsTab(true);
    dialog->field()->setText(set.setId());
    dialog->submit();
    QDeadlineTimer deadline(20000);
    // Both pointers are asked for again on each pass, because the set list can exist before it has
    // a view, and adding a row needs both.
    while ((dialog->setList() == nullptr || dialog->setList()->view() == nullptr) &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    library::CatalogSetList* list = dialog->setList();
    if (list == nullptr || list->view() == nullptr)
        throw StateError("The set search showed no set");
    list->addSetAt(0);
    QCoreApplication::processEvents();
    if (!list->addedNotice()->isShowing()) throw StateError("The added notice did not show");
}

}  // namespace

void addLibrarySearchScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("search_dialog"), searchDialog},
        {{}, QStringLiteral("search_sets"), searchSets},
    };
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("library");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
