// The collection screens: the set contents sheet (a mixed-tempo set with a placeholder), the
// versions sheet of a set entry, the one-version dialog, the end-of-practice question, the
// set picker in its add-tunes and multiple-choice forms and the play-list picker; the
// collections tab in its three kinds and empty, the learning-level chooser, the delete question
// of a set the practice uses and the play-list contents sheet.
#include <QVBoxLayout>

#include <array>

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/collections/collection_list_model.h"
#include "features/set_builder/presentation/collections/set_builder_page.h"
#include "features/set_builder/presentation/contents/end_practice_confirmation.h"
#include "features/set_builder/presentation/pickers/set_picker.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

using library::Tune;

// Adds an empty widget that fills the window and returns it as the parent for a sheet or dialog.
// The window owns it through Qt's parent link, so callers do not delete it.
QWidget* pageIn(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget(window);
    layout->addWidget(page);
    return page;
}

/// The first library tune of `rhythm` whose title has `versions` versions (any number when
/// `versions` is 0, at least three when it is 3).
Tune tuneOf(state::AppState& state, const QString& rhythm, int versions) {
    const auto& tunes = *state.library().tunes;
    for (const Tune& tune : tunes) {
        // Both sides are brought to the canonical rhythm, so "jig" here matches a tune stored as
        // "Jig". An empty rhythm lets every tune through.
        if (!rhythm.isEmpty() && library::canonicalTuneRhythm(tune.rhythm()) !=
                                     library::canonicalTuneRhythm(rhythm))
            continue;
        const int count = static_cast<int>(state.library().versionsFor(tune).size());
        // 1 asks for exactly one version and 3 for three or more. A value such as 2 matches no
        // tune, and the function falls through to the first tune of the library.
        if (versions == 0 || (versions == 1 && count == 1) || (versions == 3 && count >= 3))
            return tune;
    }
    // With no match the first tune is used whatever its rhythm, so the screen can still be drawn.
    // The library must not be empty.
    return tunes.front();
}

// Entries come from the maker in SavedCollections and are not put together field by field here.
set_builder::SetEntry entryOf(const Tune& tune) {
    return state::SavedCollections::newSetEntry(tune);
}

// Shows a set that exists only for this screen: it is built here and handed to the sheet, never
// added to the saved sets, so nothing has to be put back afterwards.
void showContents(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Friday session: jigs into reels");
    // The order is a jig, a jig with at least three versions, a version that is missing from the
    // library, and a reel. The first two can be the same tune if the first jig found has three
    // versions.
    fields.entries = {entryOf(tuneOf(state, QStringLiteral("jig"), 0)),
                      entryOf(tuneOf(state, QStringLiteral("jig"), 3)),
                      entryOf(Tune::missingVersionId(QStringLiteral("library-db/0/gone.abc"))),
                      entryOf(tuneOf(state, QStringLiteral("reel"), 0))};
    const set_builder::SavedTradSet set(QStringLiteral("gallery-contents"),
                                        set_builder::TradSet(fields));
    // The two callbacks answer with finished futures and do nothing else, so using those actions
    // in the gallery has no effect.
    set_builder::showSetContentsSheet(
        pageIn(window), set, [](QWidget*, const Tune&) { return QtFuture::makeReadyFuture(); },
        [](QWidget*, const set_builder::SavedTradSet&) { return QtFuture::makeReadyFuture(); },
        state);
}

// `versions` decides which form appears: 3 looks for a tune with several versions and gives the
// sheet, 1 a tune with a single version and gives the dialog. The rhythm is left empty, so any
// rhythm will do.
void showVersions(GalleryContext& context, QWidget* window, int versions) {
    state::AppState& state = context.state();
    set_builder::pickSetEntryVersion(pageIn(window), entryOf(tuneOf(state, {}, versions)), state);
}

void showEndPractice(GalleryContext&, QWidget* window) {
    set_builder::askToEndPracticeForEditing(pageIn(window), l10n::tr(u"编辑组曲"));
}

void showSetPicker(GalleryContext& context, QWidget* window, bool multiple) {
    set_builder::SetPickerOptions options;
    // The plain picker keeps the default options. The multiple form turns off the offer of a new
    // set and allows up to 20 choices, with a callback that ignores what is picked.
    if (multiple) {
        options.offerNew = false;
        options.allowMultiple = true;
        options.maxChoices = 20;
        options.onPicked = [](const QString&) {};
    }
    QWidget* page = pageIn(window);
    set_builder::showSetPicker(page, context.state(), options);
    if (!multiple) return;
    // The picker is searched for from the window, since the call that opens it is not used for its
    // result. Multiple mode is switched on before any set is ticked.
    if (auto* picker = window->findChild<set_builder::SetPicker*>()) {
        (void)picker->toggleMultipleMode();
        const auto& sets = context.state().collections().savedSets;
        if (sets.size() >= 2) {
            // The second set is ticked before the first, so the order of choice differs from the
            // order of the list.
            picker->toggleMultipleChoice(sets[1].id(), true);
            picker->toggleMultipleChoice(sets[0].id(), true);
        }
    }
}

void showListPicker(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    auto& lists = state.collections().savedLists;
    // `lists` is a reference into the state, so a real copy is needed here; another reference
    // would change along with the lists below.
    const auto kept = lists;
    QStringList ids;
    for (const auto& set : state.collections().savedSets) ids.append(set.id());
    // The first list holds every saved set and the second only the first one. With no saved sets,
    // mid() gives an empty list, so both are simply empty.
    lists = {set_builder::SavedTradList(QStringLiteral("gallery-list-1"),
                                        QStringLiteral("Tuesday night"), ids),
             set_builder::SavedTradList(QStringLiteral("gallery-list-2"), QStringLiteral("Weekend list"),
                                        ids.mid(0, 1))};
    // Registered before the picker opens, so the lists go back even if opening it fails with an
    // exception after this point.
    context.afterRender([&state, kept] { state.collections().savedLists = kept; });
    set_builder::pickList(pageIn(window), state);
}

// --- The collections tab ------------------------------------------------------------------

/// The page of the collections tab showing `kind`, with favourites at several levels, a few
/// saved sets and two play lists.
set_builder::SetBuilderPage* collectionsPage(GalleryContext& context, QWidget* window,
                                             const QString& kind) {
    state::AppState& state = context.state();
    auto& favorites = state.favorites();
    // The favourites, the levels, the lists and the kind are all copied before the first change
    // below, and all four are put back by the one callback registered further down.
    const auto keptFavorites = favorites.favorites;
    const auto keptLevels = favorites.learningLevels;
    auto& lists = state.collections().savedLists;
    const auto keptLists = lists;
    const QString keptKind = state.collections().collectionKind;
    // Favourites that are already there are kept. Otherwise every second tune is added from index
    // 0 up to 12, so there are seven at most and fewer in a small library.
    if (favorites.favorites.empty()) {
        const auto& tunes = *state.library().tunes;
        for (std::size_t i = 0; i < tunes.size() && i < 14; i += 2) {
            favorites.favorites.push_back(state::FavoritesState::favoriteKey(tunes[i]));
        }
    }
    // Read after the favourites are filled in. It can be null, which the loop below tests before
    // it looks at the size.
    const auto shown = favorites.favoriteTunes();
    const std::array<library::FavoriteLearningLevel, 3> levels = {
        library::FavoriteLearningLevel::learning, library::FavoriteLearningLevel::learned,
        library::FavoriteLearningLevel::mastered};
    // The first three favourites get one level each, in the order of the array: learning, learned,
    // mastered. With seven favourites, the last four are given no level here, so the tab shows
    // both kinds of row.
    for (std::size_t i = 0; shown != nullptr && i < shown->size() && i < levels.size(); ++i) {
        favorites.learningLevels.emplace_back(state::FavoritesState::favoriteKey((*shown)[i]),
                                              levels[i]);
    }
    // The favourites and levels were changed directly in their containers, so the derived list has
    // to be dropped for the page to see them.
    favorites.invalidateFavoriteTunes();
    QStringList ids;
    for (const auto& set : state.collections().savedSets) ids.append(set.id());
    // The second list holds at most the first two saved sets; showListContents relies on it being
    // at index 1.
    lists = {set_builder::SavedTradList(QStringLiteral("gallery-list-1"),
                                        QStringLiteral("Tuesday night session"), ids),
             set_builder::SavedTradList(QStringLiteral("gallery-list-2"), QStringLiteral("Weekend list"),
                                        ids.mid(0, 2))};
    // The page is built from this state, so the kind has to be set before the page is made.
    state.collections().collectionKind = kind;
    // The derived favourites are dropped again after the earlier values are back; otherwise the
    // next screen could still be served the list made for this one.
    context.afterRender([&state, keptFavorites, keptLevels, keptLists, keptKind] {
        state.favorites().favorites = keptFavorites;
        state.favorites().learningLevels = keptLevels;
        state.favorites().invalidateFavoriteTunes();
        state.collections().savedLists = keptLists;
        state.collections().collectionKind = keptKind;
    });
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(12, 12, 12, 12);
    // The editors only need to exist for the create button to show.
    set_builder::CollectionPageSheets sheets;
    // Answers at once with an empty optional, which stands for an editor closed without a result.
    sheets.editSet = [](QWidget*, state::AppState&, const set_builder::TradSet&,
                        const std::optional<QString>&) {
        return QtFuture::makeReadyFuture(std::optional<set_builder::SetEditResult>());
    };
    sheets.editList = [](QWidget*, state::AppState&,
                         const std::optional<set_builder::SavedTradList>&) {
        return QtFuture::makeReadyFuture(std::optional<set_builder::EditedList>());
    };
    // The sheets are moved into the page, so they are not to be used after this line.
    auto* page = new set_builder::SetBuilderPage(state, {}, std::move(sheets), window);
    layout->addWidget(page);
    return page;
}

/// The tab as it opens: no row is selected until the user taps one or opens its menu.
void showCollections(GalleryContext& context, QWidget* window, const QString& kind) {
    collectionsPage(context, window, kind);
}

// Empties the saved sets before collectionsPage runs, because that function gathers the set ids
// for the play lists; both lists then hold no sets. The sets are put back by a callback of their
// own, which touches none of the fields the other callback restores, so the order of the two does
// not matter.
void showEmptyCollections(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    auto& sets = state.collections().savedSets;
    // A copy, since clear() below empties the container that `sets` refers to.
    const auto kept = sets;
    sets.clear();
    context.afterRender([&state, kept] { state.collections().savedSets = kept; });
    collectionsPage(context, window, QStringLiteral("set"));
}

void showLearningLevelSheet(GalleryContext& context, QWidget* window) {
    // The tab has to show the "stars" kind, as the sheet is opened for one of the favourites the
    // page shows.
    set_builder::SetBuilderPage* page = collectionsPage(context, window, QStringLiteral("stars"));
    const auto favorites = page->shownFavorites();
    // With no favourites shown, the screen is the plain tab without the sheet.
    if (!favorites.empty()) (void)page->chooseLearningLevel(favorites.front());
}

void showDeleteSetDialog(GalleryContext& context, QWidget* window) {
    set_builder::SetBuilderPage* page = collectionsPage(context, window, QStringLiteral("set"));
    const auto& sets = context.state().collections().savedSets;
    // The name only goes into the text of the question, so a stand-by name is enough when there
    // are no saved sets. The two numbers in the call are fixed as well and are not counted from
    // the state.
    const QString name = sets.empty() ? QStringLiteral("Reels") : sets.front().set().name();
    (void)page->confirmDelete(
        true, l10n::AppLocalizations::current().confirmDeleteSet(name, 1, 2), l10n::tr(u"删除组曲"));
}

void showListContents(GalleryContext& context, QWidget* window) {
    set_builder::SetBuilderPage* page = collectionsPage(context, window, QStringLiteral("list"));
    // These are the two lists collectionsPage has just put into the state, not the user's own, so
    // index 1 is "Weekend list" with at most two sets.
    const auto& lists = context.state().collections().savedLists;
    if (lists.size() > 1) (void)page->showListContents(lists[1]);
}

}  // namespace

void addSetBuilderScreens(std::vector<GalleryScreen>& screens) {
    // Functions that take only the context and the window go into the table directly; those that
    // need a further argument, such as the kind or the number of versions, are wrapped in a lambda
    // that supplies it.
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("set_contents_sheet"), showContents},
        {{}, QStringLiteral("set_entry_versions_sheet"),
         [](GalleryContext& c, QWidget* w) { showVersions(c, w, 3); }},
        {{}, QStringLiteral("single_version_dialog"),
         [](GalleryContext& c, QWidget* w) { showVersions(c, w, 1); }},
        {{}, QStringLiteral("end_practice_dialog"), showEndPractice},
        {{}, QStringLiteral("set_picker"),
         [](GalleryContext& c, QWidget* w) { showSetPicker(c, w, false); }},
        {{}, QStringLiteral("set_picker_multiple"),
         [](GalleryContext& c, QWidget* w) { showSetPicker(c, w, true); }},
        {{}, QStringLiteral("list_picker"), showListPicker},
        {{}, QStringLiteral("collections_stars"),
         [](GalleryContext& c, QWidget* w) { showCollections(c, w, QStringLiteral("stars")); }},
        {{}, QStringLiteral("collections_sets"),
         [](GalleryContext& c, QWidget* w) { showCollections(c, w, QStringLiteral("set")); }},
        {{}, QStringLiteral("collections_lists"),
         [](GalleryContext& c, QWidget* w) { showCollections(c, w, QStringLiteral("list")); }},
        {{}, QStringLiteral("collections_empty"), showEmptyCollections},
        {{}, QStringLiteral("learning_level_sheet"), showLearningLevelSheet},
        {{}, QStringLiteral("delete_set_dialog"), showDeleteSetDialog},
        {{}, QStringLiteral("list_contents_sheet"), showListContents},
    };
    // Each entry is copied out of the const table, so the feature name is written in one place for
    // all of this area's screens.
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("set_builder");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
