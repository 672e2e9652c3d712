// The set and play-list editors: a set being edited, the empty set with its random set, reorder
// mode, the repeats and basis sheets of an entry, the transposition sheet and the play-list
// editor.
#include <QVBoxLayout>

#include "core/state/app_state.h"
#include "core/state/collections/saved_collections.h"
#include "features/set_builder/presentation/collection_editors.h"
#include "features/set_builder/presentation/editors/entry_transposition_dialog.h"
#include "features/set_builder/presentation/editors/set_editor.h"
#include "gallery_context.h"
#include "screens.h"

namespace reelvane::gallery {
namespace {

using library::Tune;

// Fills the window edge to edge with one bare child widget and returns that child, which the
// editors and dialogs here take as their page. The window must not have a layout yet, because a
// QWidget accepts only one, so call this once per window.
QWidget* editorPage(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget(window);
    layout->addWidget(page);
    return page;
}

/// The first library tunes of `rhythm`, one version of each title.
std::vector<Tune> tunesOf(state::AppState& state, const QString& rhythm, std::size_t count) {
    std::vector<Tune> found;
    QStringList titles;
    for (const Tune& tune : *state.library().tunes) {
        // The first usable version of a title wins; titles are compared exactly, so a difference
        // in case counts as another title.
        if (tune.isMissing() || titles.contains(tune.title())) continue;
        // Both sides go through the same canonical form, so the wanted rhythm need not be spelled
        // as the tune has it.
        if (library::canonicalTuneRhythm(tune.rhythm()) != library::canonicalTuneRhythm(rhythm))
            continue;
        titles.append(tune.title());
        found.push_back(tune);
        // The size is tested only after an insertion, so `count` must be at least 1: a count of 0
        // would never match and every fitting tune would be returned.
        if (found.size() == count) break;
    }
    return found;
}

// Other screens address entries by position. With enough tunes in the library, 0 and 1 are jigs, 2
// and 3 are reels and 4 is the missing version; with fewer, the later entries move up.
set_builder::TradSet gallerySet(state::AppState& state) {
    set_builder::TradSet::Fields fields;
    fields.storedName = QStringLiteral("Friday session");
    for (const Tune& tune : tunesOf(state, QStringLiteral("jig"), 2)) {
        fields.entries.push_back(state::SavedCollections::newSetEntry(tune));
    }
    for (const Tune& tune : tunesOf(state, QStringLiteral("reel"), 2)) {
        fields.entries.push_back(state::SavedCollections::newSetEntry(tune));
    }
    // Added whatever the library holds, so the set has at least this one entry even when no tune
    // was found.
    fields.entries.push_back(state::SavedCollections::newSetEntry(
        Tune::missingVersionId(QStringLiteral("library-db/0/gone.abc"))));
    // One found tune is enough to pass this test, since the missing version is already in the
    // list; entry 1 is then that missing version or a reel instead of the second jig.
    if (fields.entries.size() > 1) {
        fields.entries[1] = fields.entries[1].copyWith({.repeats = 3, .numberedBasis = QStringLiteral("auto")});
    }
    return state.setEditing().withNewSetEntries(set_builder::TradSet(fields), fields.entries);
}

/// Opens the editor on the gallery's set; the draft the editor may leave is dropped after.
set_builder::SetEditor* openEditor(GalleryContext& context, QWidget* window,
                                   const set_builder::TradSet& set) {
    state::AppState& state = context.state();
    // Registered before the editor opens. The lambda refers to the application state itself, not
    // to a local of this function, so it can run after the return.
    context.afterRender([&state] { (void)state.setEditing().clearSetEditorDraft(); });
    (void)set_builder::editSet(editorPage(window), state, set);
    // Searches the whole tree under the window and gives null when no editor is there, which is
    // why callers that go on to use the editor test the pointer.
    return window->findChild<set_builder::SetEditor*>();
}

void showEditor(GalleryContext& context, QWidget* window) {
    openEditor(context, window, gallerySet(context.state()));
}

void showEmpty(GalleryContext& context, QWidget* window) {
    openEditor(context, window, set_builder::TradSet());
}

void showReorder(GalleryContext& context, QWidget* window) {
    // Position 2 counts from zero: with two jigs found it is the first reel.
    if (auto* editor = openEditor(context, window, gallerySet(context.state()))) {
        editor->setReordering(true);
        editor->select(2);
    }
}

// Opens the sheet that `action` names for entry 1, the one gallerySet gave three repeats and the
// "auto" basis, so both sheets have a set value to show.
void showEntrySheet(GalleryContext& context, QWidget* window, const QString& action) {
    if (auto* editor = openEditor(context, window, gallerySet(context.state()))) {
        (void)editor->handleEntryAction(1, action);
    }
}

void showTranspose(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    const std::vector<Tune> reels = tunesOf(state, QStringLiteral("reel"), 1);
    // Without a reel there is nothing to transpose; the window stays empty and does not even get a
    // layout.
    if (reels.empty()) return;
    (void)set_builder::showEntryTranspositionDialog(editorPage(window), state, reels.front());
}

void showListEditor(GalleryContext& context, QWidget* window) {
    state::AppState& state = context.state();
    QStringList ids;
    for (const auto& set : state.collections().savedSets) ids.append(set.id());
    // Stands after the ids of the saved sets, so the list shows an entry whose set is gone and is
    // not empty even when no set is saved.
    ids.append(QStringLiteral("gallery-removed-set"));
    context.afterRender([&state] { (void)state.setEditing().clearListEditorDraft(); });
    (void)set_builder::editList(
        editorPage(window), state,
        set_builder::SavedTradList(QStringLiteral("gallery-list"), QStringLiteral("Tuesday night"),
                                   ids));
}

}  // namespace

void addSetEditorScreens(std::vector<GalleryScreen>& screens) {
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("set_editor"), showEditor},
        {{}, QStringLiteral("set_editor_empty"), showEmpty},
        {{}, QStringLiteral("set_editor_reorder"), showReorder},
        {{}, QStringLiteral("repeats_sheet"),
         [](GalleryContext& c, QWidget* w) { showEntrySheet(c, w, QStringLiteral("repeats")); }},
        {{}, QStringLiteral("numbered_basis_sheet"),
         [](GalleryContext& c, QWidget* w) { showEntrySheet(c, w, QStringLiteral("numbered")); }},
        {{}, QStringLiteral("transpose_sheet"), showTranspose},
        {{}, QStringLiteral("list_editor"), showListEditor},
    };
    // Taken by value because the table is const: the copy can be given its feature and then be
    // moved into `screens`.
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("set_builder");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
