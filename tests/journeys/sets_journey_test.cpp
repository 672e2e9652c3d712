// Journey 2, sets: a new set from the collections tab, three reels added with "Tunes", one
// version changed, one tune transposed, repeats changed, reordered, saved; a second set; a play
// list of both; restart; both sets and the list as saved.
#include <QLabel>
#include <QLineEdit>

#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config/json_preference_store.h"
#include "core/config/preference_keys.h"
#include "core/state/app_state.h"
#include "features/set_builder/presentation/editors/set_editor.h"
#include "journeys/set_journey_steps.h"

namespace reelvane::journeys {
namespace {

// Drives the program through its widgets, as a user would, and checks the outcome in the program's
// state. The first test builds two sets and a play list step by step, each step relying on the
// screen the one before it left open. It takes a snapshot of what was saved, restarts, and
// compares a second snapshot with it. The snapshots hold plain copies, so the first one outlives
// the program run it was taken from. The second test opens the transposition sheet with sound made
// unavailable and checks the error text and the position of the Apply button.
class SetsJourney : public SetJourneySteps {
protected:
    /// The journey's saved sets (name to identifier and stored form) and play lists (name to
    /// the names of its sets), as the program holds them.
    struct Saved {
        std::map<QString, std::pair<QString, std::string>> sets;
        std::map<QString, QStringList> list;
    };
    // Sets are walked before lists because lists hold only identifiers: the first pass fills
    // `names`, the second turns each identifier into a name. The order of the sets within a list
    // is kept.
    Saved saved() {
        Saved out;
        const auto& collections = program().state().collections();
        std::map<QString, QString> names;
        for (const auto& set : collections.savedSets) {
            // Recorded for every saved set, not just this journey's two, so a list that held
            // another set would still show its name.
            names[set.id()] = set.set().name();
            // Other sets in the collections are skipped, so the later count of two doesn't depend
            // on what the program starts with. Lists get no such filter: the later count of one
            // covers all saved lists.
            if (set.set().name() == u"Session Reels" || set.set().name() == u"Jig Time")
                out.sets[set.set().name()] = {set.id(), set.set().toJson().dump()};
        }
        for (const auto& list : collections.savedLists) {
            QStringList sets;
            // An identifier that matches no saved set yields an empty name instead of being
            // dropped, so a broken reference shows up as a difference in the comparison.
            for (const QString& id : list.setIds()) sets << names[id];
            out.list[list.name()] = sets;
        }
        return out;
    }
};

TEST_F(SetsJourney, TwoSetsAndTheirPlayListAsSavedAfterARestart) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(openTab(1));
    ASSERT_TRUE(click(QStringLiteral("collection-tab-set")));
    ASSERT_TRUE(click(QStringLiteral("collection-create-button")));
    auto* name = waitForWidget<QLineEdit>(QStringLiteral("set-name-field"));
    ASSERT_NE(name, nullptr);
    // Selecting everything first makes the typed name replace whatever the field already holds
    // instead of being added to it.
    name->selectAll();
    type(QStringLiteral("Session Reels"), name);
    // The add button ("Tunes") goes to the library, which shows the set being edited, and stays
    // there.
    ASSERT_TRUE(click(QStringLiteral("set-editor-add")));
    ASSERT_TRUE(waitGone(QStringLiteral("set-editor")));
    ASSERT_NE(waitForWidget(QStringLiteral("library-editing-banner")), nullptr);
    // Here success means the wait runs out, so a passing run spends the whole limit on it. A
    // single immediate look could miss an editor that returns a moment later.
    EXPECT_FALSE(waitFor([] { return findWidget(QStringLiteral("set-editor")) != nullptr; }, 1000))
        << "the editor came back over the library";

    ASSERT_TRUE(addFromLibrary(QStringLiteral("Toss the Feathers")));
    ASSERT_TRUE(addFromLibrary(QStringLiteral("Drowsy Maggie")));
    ASSERT_TRUE(addFromLibrary(QStringLiteral("The Banshee")));
    // Back to the editor, which is not a restored draft: nothing was lost to restore.
    ASSERT_TRUE(click(QStringLiteral("resume-set-editor")));
    ASSERT_NE(waitForWidget(QStringLiteral("set-editor")), nullptr);
    // Entries are numbered from 0, so entry 2 present and entry 3 absent together mean exactly
    // three tunes. Waiting for entry 2 first also gives the rows time to appear before the
    // immediate checks for absence.
    ASSERT_NE(waitForWidget(QStringLiteral("set-editor-entry-2")), nullptr);
    EXPECT_EQ(findWidget(QStringLiteral("set-editor-restored")), nullptr)
        << "the editor calls the set it took to the library a restored draft";
    EXPECT_EQ(findWidget(QStringLiteral("set-editor-entry-3")), nullptr);

    // Another version of the first tune.
    ASSERT_TRUE(click(QStringLiteral("set-entry-actions-0")));
    ASSERT_TRUE(click(QStringLiteral("set-entry-action-version")));
    ASSERT_NE(waitForWidget(QStringLiteral("set-entry-versions-sheet")), nullptr);
    QAbstractButton* other = nullptr;
    // The loop doesn't stop at the first match, so the last enabled button wins. Which version
    // that is doesn't matter, since its identifier is read from the button itself.
    for (auto* use : findWidgets<QAbstractButton>(QStringLiteral("set-version-use-"))) {
        if (use->isEnabled()) other = use;
    }
    ASSERT_NE(other, nullptr) << "no other version offered";
    // The object name ends in the version's identifier: "set-version-use-42" would give "42". It
    // is copied before the click because the sheet closes afterwards, and both the reopened sheet
    // and the edited set are checked against it.
    const QString otherVersion = other->objectName().mid(QStringLiteral("set-version-use-").size());
    click(other);
    ASSERT_TRUE(click(QStringLiteral("confirm-set-entry-version")));
    ASSERT_TRUE(waitGone(QStringLiteral("set-entry-versions-sheet")));
    // The version in use is the chosen one: its button is the disabled one now.
    ASSERT_TRUE(click(QStringLiteral("set-entry-actions-0")));
    ASSERT_TRUE(click(QStringLiteral("set-entry-action-version")));
    auto* chosen = waitForWidget(QStringLiteral("set-version-use-") + otherVersion);
    ASSERT_NE(chosen, nullptr);
    EXPECT_FALSE(chosen->isEnabled());
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("set-entry-versions-sheet")));

    // The second tune transposed.
    ASSERT_TRUE(click(QStringLiteral("set-entry-actions-1")));
    ASSERT_TRUE(click(QStringLiteral("set-entry-action-transpose")));
    ASSERT_NE(waitForWidget(QStringLiteral("set-transpose-body")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("set-transpose-target")));
    auto* interval = findWidget<QLabel>(QStringLiteral("set-transpose-interval"));
    ASSERT_NE(interval, nullptr);
    // Kept so that the change can be noticed by comparison, without fixing the wording of either
    // interval text.
    const QString untransposed = interval->text();
    ASSERT_TRUE(click(QStringLiteral("set-transpose-choice-D")));
    // The dialog takes the choice once its menu has closed: the user reads the new interval.
    ASSERT_TRUE(waitFor([&] { return interval->text() != untransposed; }));
    ASSERT_TRUE(click(QStringLiteral("set-transpose-apply")));
    ASSERT_TRUE(waitGone(QStringLiteral("set-transpose-body")));

    // The third tune three times through.
    ASSERT_TRUE(click(QStringLiteral("set-entry-actions-2")));
    ASSERT_TRUE(click(QStringLiteral("set-entry-action-repeats")));
    // This sheet closes on the choice itself; unlike the version sheet, it has no confirm step.
    ASSERT_TRUE(click(QStringLiteral("set-entry-repeat-choice-3")));
    ASSERT_TRUE(waitGone(QStringLiteral("set-entry-repeats-sheet")));

    // The third tune to the top, with the keyboard on its drag handle.
    ASSERT_TRUE(click(QStringLiteral("set-editor-reorder")));
    auto* handle = waitForWidget(QStringLiteral("set-editor-drag-2"));
    ASSERT_NE(handle, nullptr);
    // Each press moves the tune up one place: Toss, Maggie, Banshee becomes Toss, Banshee, Maggie,
    // then Banshee, Toss, Maggie. Handles are named by position, so the moved tune's handle is
    // looked up again as number 1 before the second press.
    press(Qt::Key_Up, Qt::AltModifier, handle);
    handle = waitForWidget(QStringLiteral("set-editor-drag-1"));
    ASSERT_NE(handle, nullptr);
    press(Qt::Key_Up, Qt::AltModifier, handle);
    ASSERT_TRUE(click(QStringLiteral("set-editor-reorder")));

    auto* editor = findWidget<set_builder::SetEditor>(QStringLiteral("set-editor"));
    ASSERT_NE(editor, nullptr);
    // A copy taken before saving, since the editor is gone afterwards. It serves again below as
    // the expected stored form.
    const set_builder::TradSet edited = editor->value();
    ASSERT_EQ(edited.entries().size(), 3u);
    EXPECT_EQ(edited.entries()[0].tune().title(), QStringLiteral("The Banshee"));
    EXPECT_EQ(edited.entries()[0].repeats(), 3);
    // Toss the Feathers, first when its version was changed, now stands second. It is compared by
    // identifier, which tells one version from another.
    EXPECT_EQ(edited.entries()[1].tune().id(), otherVersion);
    EXPECT_EQ(edited.entries()[2].tune().title(), QStringLiteral("Drowsy Maggie"));
    // Choosing D lowers this tune by two semitones. A missing transposition reads as 0 and so
    // fails the comparison.
    EXPECT_EQ(edited.entries()[2].tune().semitones().value_or(0), -2);
    ASSERT_TRUE(click(QStringLiteral("set-editor-save")));
    ASSERT_TRUE(waitGone(QStringLiteral("set-editor")));
    auto* sets = waitForWidget<QAbstractItemView>(QStringLiteral("collection-list-set"));
    ASSERT_NE(sets, nullptr);
    // The list view can be there before its new row, so the wait is for the row; a negative result
    // means not found yet.
    ASSERT_TRUE(waitFor([&] { return rowWhere(sets, QStringLiteral("Session Reels")) >= 0; }));

    // A second set, begun from a tune's menu in the library.
    ASSERT_TRUE(openTab(0));
    const auto [library, apples] = search(QStringLiteral("Apples in Winter"));
    ASSERT_NE(library, nullptr);
    clickIn(library, library->menuRectOf(apples).center());
    ASSERT_TRUE(click(QStringLiteral("tune-action-add")));
    auto* picker = waitForWidget<QAbstractItemView>(QStringLiteral("set-picker-list"));
    ASSERT_NE(picker, nullptr);
    int newSet = -1;
    // The assignment inside the condition keeps the row that ended the wait, so the click below
    // uses that same row.
    ASSERT_TRUE(waitFor(
        [&] { return (newSet = rowWhere(picker, QStringLiteral("new-set-choice"))) >= 0; }));
    clickRow(picker, newSet);
    ASSERT_TRUE(click(QStringLiteral("confirm-set-choice")));
    name = waitForWidget<QLineEdit>(QStringLiteral("set-name-field"));
    ASSERT_NE(name, nullptr);
    // The tune whose menu began this set is already its first entry, with no separate adding step.
    ASSERT_NE(waitForWidget(QStringLiteral("set-editor-entry-0")), nullptr);
    name->selectAll();
    type(QStringLiteral("Jig Time"), name);
    ASSERT_TRUE(click(QStringLiteral("set-editor-save")));
    ASSERT_TRUE(waitGone(QStringLiteral("set-editor")));

    // A play list of both.
    ASSERT_TRUE(openTab(1));
    ASSERT_TRUE(click(QStringLiteral("collection-tab-list")));
    ASSERT_TRUE(click(QStringLiteral("collection-create-button")));
    ASSERT_NE(waitForWidget(QStringLiteral("list-editor")), nullptr);
    auto* listName = waitForWidget<QLineEdit>(QStringLiteral("list-name-field"));
    ASSERT_NE(listName, nullptr);
    listName->selectAll();
    type(QStringLiteral("Weekend Session"), listName);
    ASSERT_TRUE(click(QStringLiteral("list-editor-add")));
    picker = waitForWidget<QAbstractItemView>(QStringLiteral("set-picker-list"));
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(click(QStringLiteral("set-picker-multiple-action")));
    // The order of picking matters: it becomes the order of the play list, which is checked after
    // the restart.
    for (const QString& set : {QStringLiteral("Session Reels"), QStringLiteral("Jig Time")}) {
        int row = -1;
        ASSERT_TRUE(waitFor([&] { return (row = rowWhere(picker, set)) >= 0; }))
            << set.toStdString();
        clickRow(picker, row);
    }
    // The action that began the multiple choice is pressed again once both rows are picked, and
    // only then is the choice confirmed.
    ASSERT_TRUE(click(QStringLiteral("set-picker-multiple-action")));
    ASSERT_TRUE(click(QStringLiteral("confirm-multiple-set-choice")));
    ASSERT_TRUE(waitGone(QStringLiteral("set-picker")));
    ASSERT_NE(waitForWidget(QStringLiteral("list-editor-entry-1")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("list-editor-save")));
    ASSERT_TRUE(waitGone(QStringLiteral("list-editor")));
    auto* lists = waitForWidget<QAbstractItemView>(QStringLiteral("collection-list-list"));
    ASSERT_NE(lists, nullptr);
    ASSERT_TRUE(waitFor([&] { return rowWhere(lists, QStringLiteral("Weekend Session")) >= 0; }));

    const Saved before = saved();
    ASSERT_EQ(before.sets.size(), 2u);
    ASSERT_EQ(before.list.size(), 1u);
    // Comparing the whole stored form covers the version, transposition, repeats and order in one
    // check.
    EXPECT_EQ(before.sets.at(QStringLiteral("Session Reels")).second, edited.toJson().dump());

    ASSERT_TRUE(restart());
    const Saved after = saved();
    // Identifiers are compared along with contents, so a set that came back equal but under a new
    // identifier would fail.
    EXPECT_EQ(after.sets, before.sets);
    EXPECT_EQ(after.list, before.list);
    // The play list, as its contents sheet shows it: both sets, in the order chosen.
    ASSERT_TRUE(openTab(1));
    ASSERT_TRUE(click(QStringLiteral("collection-tab-list")));
    // Looked up afresh, because the earlier pointer belongs to a view from before the restart.
    lists = waitForWidget<QAbstractItemView>(QStringLiteral("collection-list-list"));
    ASSERT_NE(lists, nullptr);
    int weekend = -1;
    ASSERT_TRUE(waitFor(
        [&] { return (weekend = rowWhere(lists, QStringLiteral("Weekend Session"))) >= 0; }));
    clickRow(lists, weekend);
    ASSERT_NE(waitForWidget(QStringLiteral("list-contents-sheet")), nullptr);
    QStringList shown;
    for (auto* label : findWidgets<QLabel>(QStringLiteral("list-content-set-name-")))
        shown << label->text();
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("1. Session Reels"), QStringLiteral("2. Jig Time")}));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("list-contents-sheet")));
}

// On a machine without a sound device, the transposition sheet's audition tells so in the
// program's language (English here), and the line that appears leaves Apply where it was.
TEST_F(SetsJourney, TheTranspositionAuditionWithoutASoundDeviceTellsItInEnglish) {
    {
        // The language is written before the start so that the program reads it as it comes up.
        // The inner block ends the store's life before the program uses the same file.
        config::JsonPreferenceStore store(home.preferenceFile());
        ASSERT_TRUE(store.commit({{QString::fromLatin1(config::keys::language),
                                   QStringLiteral("english")}}));
    }
    ASSERT_TRUE(start());
    sound.setUnavailable(true);
    ASSERT_TRUE(beginSet(QStringLiteral("Quiet Reels"), {QStringLiteral("Drowsy Maggie")}));
    ASSERT_TRUE(click(QStringLiteral("set-entry-actions-0")));
    ASSERT_TRUE(click(QStringLiteral("set-entry-action-transpose")));
    ASSERT_NE(waitForWidget(QStringLiteral("set-transpose-body")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("set-transpose-target")));
    auto* interval = findWidget<QLabel>(QStringLiteral("set-transpose-interval"));
    ASSERT_NE(interval, nullptr);
    const QString before = interval->text();
    ASSERT_TRUE(click(QStringLiteral("set-transpose-choice-D")));
    ASSERT_TRUE(waitFor([&] { return interval->text() != before; }));
    auto* apply = findWidget<QWidget>(QStringLiteral("set-transpose-apply"));
    ASSERT_NE(apply, nullptr);
    // Taken in screen coordinates, so a shift of the whole dialog counts as well as a shift inside
    // it. It has to be read before the audition makes the error line appear.
    const QPoint applyAt = apply->mapToGlobal(QPoint(0, 0));
    ASSERT_TRUE(click(QStringLiteral("set-transpose-preview")));
    auto* error = findWidget<QLabel>(QStringLiteral("set-transpose-error"));
    ASSERT_NE(error, nullptr);
    // The label exists before there is anything to report, so the wait is for its text, not for
    // the widget.
    ASSERT_TRUE(waitFor([&] { return !error->text().isEmpty(); }))
        << describeVisibleWidgets().toStdString();
    EXPECT_TRUE(error->text().startsWith(u"Could not open the audio output"))
        << error->text().toStdString();
    // Lets layout work still queued by the new line run first; otherwise the old position could be
    // read and the check would pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(apply->mapToGlobal(QPoint(0, 0)), applyAt) << "Apply moved under the pointer";
}

}  // namespace
}  // namespace reelvane::journeys
