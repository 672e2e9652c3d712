// The imports feature's screens: the personal backup page, its merge dialog, the notice of a
// saved backup, the share file import preview, the imported scores page and its two ABC sheets.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "core/data/personal_backup.h"
#include "core/foundation/errors.h"
#include "core/l10n/app_localizations.h"
#include "core/widgets/dialogs/dialog_route.h"
#include "core/widgets/notices/notice_host.h"
#include "core/state/app_state.h"
#include "core/widgets/dialogs/file_chooser.h"
#include "core/state/library/library_state.h"
#include "core/widgets/routes/editor_sheet.h"
#include "features/imports/presentation/abc_import_editor.h"
#include "features/imports/presentation/import_preview_sheet.h"
#include "features/imports/presentation/imported_abc_editor.h"
#include "features/imports/presentation/imported_scores_page.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/imports/presentation/personal_backup_page.h"
#include "gallery_context.h"
#include "screens.h"
#include "support/import_plans.h"

namespace reelvane::gallery {
namespace {

/// Never asked: no screen here clicks a row.
widgets::QtFileChooser& chooser() {
    // Built on the first call and kept until the program ends, so the reference handed to a page
    // stays valid however long that page lives.
    static widgets::QtFileChooser value;
    return value;
}

// Puts the page into the window as its only content and returns it, so a caller can open something
// over it, as the merge screen does. The window must not have a layout yet, because Qt refuses to
// install a second one on the same widget.
imports::PersonalBackupPage* backupPage(GalleryContext& context, QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new imports::PersonalBackupPage(context.state(), chooser(), window);
    layout->addWidget(page);
    return page;
}

/// Answers every save with a file in the gallery's own folder.
class GalleryFolderChooser : public widgets::FileChooser {
public:
    explicit GalleryFolderChooser(QString folder) : folder_(std::move(folder)) {}
    QFuture<std::optional<QString>> openFile(QWidget*, const QString&, const QString&) override {
        // A request to open a file gets a finished future that holds no path, so no native dialog
        // appears and nothing waits for a user.
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    QFuture<std::optional<QString>> saveFile(QWidget*, const QString&, const QString& name,
                                             const QString&) override {
        // The suggested name is joined to the folder: "/tmp/g" and "a.json" give "/tmp/g/a.json".
        // The future is already finished when it is returned, so the export can go on without a
        // dialog. QDir returns an absolute name unchanged, so only relative names land in the
        // folder.
        return QtFuture::makeReadyFuture(std::optional<QString>(QDir(folder_).filePath(name)));
    }

private:
    QString folder_;
};

/// Runs the event loop until `done` holds (at most 10 s).
void awaitUntil(const std::function<bool()>& done, const char* what) {
    // Each pass handles the pending events for at most 5 ms and returns early when there are none,
    // so the condition is polled rather than waited for. It must therefore be cheap and harmless
    // to ask many times.
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The condition is asked once more after the loop, so one that became true during the last
    // pass still counts even though the time has run out. Otherwise the caller's text becomes the
    // error, and the screen fails instead of being drawn half ready.
    if (!done()) throw StateError(what);
}

/// A backup saved from the page: its summary confirmed, the file written, the notice showing.
void backupSaved(GalleryContext& context, QWidget* window) {
    // Static so that it outlives the page, which is given it by reference. The folder is read from
    // the context on the first call only.
    static GalleryFolderChooser saving(context.folder());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new imports::PersonalBackupPage(context.state(), saving, window);
    layout->addWidget(page);
    // Starts the export as a user would; the rest of the function plays the user's part, first
    // confirming the summary and then waiting for the notice.
    page->startExport();
    // The button is recognised by its text, which depends on the language being rendered, so the
    // text to compare with goes through the same translation lookup.
    const QString confirm = l10n::tr(u"导出备份");
    QPushButton* button = nullptr;
    awaitUntil(
        [window, &confirm, &button] {
            // Searched afresh on each pass, because the dialog may not exist yet when the wait
            // begins. Capturing the locals by reference is fine here, as awaitUntil calls the
            // lambda only before it returns.
            for (auto* dialog : window->findChildren<widgets::DialogRoute*>()) {
                for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
                    // Buttons that are not visible are passed over, so the click cannot go to one
                    // the user would not see. If several match, the last one found is taken.
                    if (candidate->isVisible() && candidate->text() == confirm) button = candidate;
                }
            }
            return button != nullptr;
        },
        "The backup's summary did not open");
    button->click();
    // A window without a notice host gives null here. The condition tests for that, so such a
    // window ends in the error below after the time limit and not in a null dereference.
    widgets::NoticeHost* notices = widgets::NoticeHost::of(window);
    awaitUntil([notices] { return notices != nullptr && notices->currentText().has_value(); },
               "The saved backup's notice did not show");
}

/// A backup that adds some of everything and carries settings.
data::PersonalBackupPreview mergePreview() {
    // The backup inside is an empty JSON object. The dialog's figures are therefore set by hand
    // below and cannot be derived from its content.
    data::PersonalBackupPreview preview{data::PersonalBackup(nlohmann::ordered_json::object())};
    // Between them the three pairs cover the cases of both figures filled, only the first and only
    // the second, so the dialog's wording for each can be seen in one picture.
    preview.setCounts = {2, 3};
    preview.listCounts = {1, 0};
    preview.scoreCounts = {0, 2};
    preview.newFavorites = 5;
    preview.newProfiles = 1;
    preview.missingCatalogReferences = 2;
    // These flags are not computed from the counts above. Whoever changes the counts has to keep
    // the flags in step with them.
    preview.hasChanges = true;
    preview.hasSettings = true;
    return preview;
}

// Twelve titles, as many as the "scores" screen asks for, so each appears there exactly once.
const char* const kTitles[] = {
    "The Humours of Ballyloughlin", "Out on the Ocean", "The Lilting Banshee", "Tobin's",
    "The Blarney Pilgrim", "Garrett Barry's", "The Rose in the Heather", "Scatter the Mud",
    "The Connachtman's Rambles", "Morrison's", "The Cliffs of Moher", "An Phis Fhliuch"};

/// An imported score as the import would store it.
library::Tune importedScore(int index) {
    // The remainder keeps the lookup inside the table: index 11 takes the last title and index 12
    // would start again with the first. The asset path below carries the full index, so it stays
    // distinct even when titles repeat.
    const QString title = QString::fromUtf8(kTitles[index % std::size(kTitles)]);
    // Both placeholders are filled by a single arg call, so a percent sign in a title could not be
    // taken for a placeholder. The K: field uses the same test as the key field below, which keeps
    // the two in agreement.
    const QString abc = QStringLiteral("X:1\nT:%1\nR:jig\nM:6/8\nL:1/8\nK:%2\n"
                                       "|:GAB cBA|BGE EDE|GAB cBA|BGE E3:|\n")
                            .arg(title, index % 3 == 0 ? QStringLiteral("Edor") : QStringLiteral("G"));
    // The key changes every third score and the rhythm every fourth, which varies the rows. Of
    // indices 0 to 11, 0, 3, 6 and 9 are in E dorian, 1, 5 and 9 are slip jigs, and so index 9 is
    // both.
    return library::UserAbcImport::compile({.assetPath = QStringLiteral("user-abc/gallery-%1.abc")
                                                             .arg(index),
                                            .source = abc,
                                            .title = title,
                                            .rhythm = index % 4 == 1 ? QStringLiteral("slip jig")
                                                                     : QStringLiteral("jig"),
                                            .meter = index % 4 == 1 ? QStringLiteral("9/8")
                                                                    : QStringLiteral("6/8"),
                                            .key = index % 3 == 0 ? QStringLiteral("E dorian")
                                                                  : QStringLiteral("G")})
        .tune();
}

/// Adds `count` imported scores to the library for the moment of the render.
std::vector<library::Tune> withImportedScores(GalleryContext& context, int count) {
    state::LibraryState& library = context.state().library();
    // A full copy rather than a reference, because setTunes below replaces the list this would
    // refer to. It is what the library gets back after the render.
    const std::vector<library::Tune> before = *library.tunes;
    std::vector<library::Tune> tunes = before;
    std::vector<library::Tune> added;
    for (int i = 0; i < count; ++i) added.push_back(importedScore(i));
    tunes.insert(tunes.end(), added.begin(), added.end());
    library.setTunes(std::move(tunes));
    // Has to follow each change of the list, here and in the restoring callback, so that nothing
    // cached from the previous tunes is used with the new ones.
    library.invalidateTuneCatalogCaches();
    // The callback runs after this function has returned, so it holds its own copy of the old
    // list. The library is held by reference and must still exist at that time.
    context.afterRender([&library, before] {
        library.setTunes(before);
        library.invalidateTuneCatalogCaches();
    });
    // Only the new scores, in index order, so front() is the one made for index 0. With a count of
    // 0 the result is empty and front() must not be called on it.
    return added;
}

// Callers that want scores on the page add them to the library before calling this.
imports::ImportedScoresPage* scoresPage(GalleryContext& context, QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new imports::ImportedScoresPage(context.state(), window);
    layout->addWidget(page);
    return page;
}

/// The import sheet over the page, with `text` pasted and checked.
void importSheet(GalleryContext& context, QWidget* window, const QString& text) {
    scoresPage(context, window);
    state::AppState& state = context.state();
    // The builder holds `text` by reference, so the sheet must build its content before this
    // function returns. The wait further down keeps the function, and with it the caller's string,
    // alive in the meantime.
    widgets::showSettingsSheet<imports::AbcImportResult>(
        window, std::function<QWidget*(widgets::RouteHandle<imports::AbcImportResult>)>(
                    [&state, &text](widgets::RouteHandle<imports::AbcImportResult> handle) {
                        auto* editor = new imports::AbcImportEditor(state, std::move(handle));
                        // The text goes in before inspect() is called, since the check is about
                        // what the field holds.
                        editor->source()->setPlainText(text);
                        editor->inspect();
                        return editor;
                    }));
    // The check answers from a worker: the screen shows its outcome.
    QDeadlineTimer deadline(10000);
    // Ends as soon as the editor exists and is no longer checking. Unlike awaitUntil it does not
    // throw when the 10 s are over; the screen is then drawn in whatever state it has reached.
    while (!deadline.hasExpired()) {
        const auto* editor = window->findChild<imports::AbcImportEditor*>();
        if (editor != nullptr && !editor->checking()) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

}  // namespace

void addImportsScreens(std::vector<GalleryScreen>& screens) {
    // The first member of each entry is left empty here and filled with the feature's name in the
    // loop at the end, so it is written in one place.
    const std::vector<GalleryScreen> table = {
        {{}, QStringLiteral("backup"), [](GalleryContext& c, QWidget* w) { backupPage(c, w); }},
        {{}, QStringLiteral("backup_saved"), backupSaved},
        {{}, QStringLiteral("backup_merge"), [](GalleryContext& c, QWidget* w) {
             // The page is built first because the dialog opens over it.
             imports::PersonalBackupPage::showMergeDialog(backupPage(c, w), mergePreview());
         }},
        {{}, QStringLiteral("share_preview"), [](GalleryContext&, QWidget* w) {
             auto* layout = new QVBoxLayout(w);
             // Only a stretch lies behind the preview, so the picture shows the sheet over an
             // otherwise empty window.
             layout->addStretch(1);
             imports::showReelVaneImportPreview(
                 w, testing::listPlan(QStringLiteral("Friday Session at the Crane Bar"), 3, 12,
                                      testing::PlanCounts{.existing = 6, .reused = 2, .fresh = 2,
                                                          .missing = 4}));
         }},
        {{}, QStringLiteral("scores"), [](GalleryContext& c, QWidget* w) {
             // Comes before the page is built, so the page finds the scores from the start.
             withImportedScores(c, 12);
             scoresPage(c, w);
         }},
        {{}, QStringLiteral("scores_empty"), [](GalleryContext& c, QWidget* w) { scoresPage(c, w); }},
        {{}, QStringLiteral("abc_paste"), [](GalleryContext& c, QWidget* w) {
             // Two tunes in one paste: the check refuses it under the field.
             importSheet(c, w,
                         QStringLiteral("X:1\nT:The Kesh\nR:jig\nM:6/8\nL:1/8\nK:G\n"
                                        "|:GAG GAB|ABA ABd|edd gdd|edB dBA:|\n\n"
                                        "X:2\nT:Out on the Ocean\nR:jig\nM:6/8\nK:G\n"
                                        "|:DEG GAB|ded BGE:|\n"));
         }},
        {{}, QStringLiteral("abc_confirm"), [](GalleryContext& c, QWidget* w) {
             // A single tune with one X: field, so the refusal of the screen above does not apply.
             importSheet(c, w,
                         QStringLiteral("X:1\nT:The Humours of Ballyloughlin\nR:jig\nM:6/8\n"
                                        "L:1/8\nK:Dmix\n|:A,DD D2E|FGF ECA,|DED DEF|GFG AFG:|\n"));
         }},
        {{}, QStringLiteral("abc_edit"), [](GalleryContext& c, QWidget* w) {
             // A copy of the score made for index 0. The editor's builder below refers to this
             // local variable, so it has to run before the lambda returns.
             const library::Tune tune = withImportedScores(c, 3).front();
             // A saved set uses the score: the editor says a save makes a new version.
             state::SavedCollections& collections = c.state().collections();
             // Copied before the set is added, so the callback below can put back exactly the sets
             // that were there.
             const auto sets = collections.savedSets;
             std::vector<set_builder::SetEntry> entries{set_builder::SetEntry(tune)};
             // The set is built from the state's defaults, with only its name and entries
             // replaced. It must be saved before the editor opens, as the editor's text depends on
             // a set using this score.
             collections.savedSets.emplace_back(
                 QStringLiteral("gallery-imported-set"),
                 c.state().settings().defaults.copyWith(
                     {.name = QStringLiteral("Imported"), .entries = entries}));
             c.afterRender([&collections, sets] { collections.savedSets = sets; });
             scoresPage(c, w);
             state::AppState& state = c.state();
             widgets::EditorSheetOptions options;
             // With dragging, the handle and dismissal all turned off, the sheet leaves closing to
             // the editor, which receives the route handle.
             options.enableDrag = false;
             options.showDragHandle = false;
             options.isDismissible = false;
             widgets::showEditorSheet<bool>(
                 w,
                 std::function<QWidget*(widgets::RouteHandle<bool>)>(
                     [&state, &tune](widgets::RouteHandle<bool> handle) -> QWidget* {
                         return new imports::ImportedAbcEditor(state, tune, std::move(handle));
                     }),
                 options);
         }},
    };
    // Taken by value because the table is const: the copy gets its feature name and is then moved
    // into the caller's list.
    for (GalleryScreen screen : table) {
        screen.feature = QStringLiteral("imports");
        screens.push_back(std::move(screen));
    }
}

}  // namespace reelvane::gallery
