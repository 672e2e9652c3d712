/*
 * Checks the set editing session and the set and list drafts that SetEditingState keeps in the
 * preference store. The fixture can build a second harness over the same store, which acts out a
 * restart. Changes to a session take effect in memory at once, while their writes are queued, so
 * tests wait for the returned future or a flush before they read the store. Drafts come back to an
 * editor only when both their owner and their base fit, and the draft tests vary these one at a
 * time.
 */
#include "core/state/collections/set_editing_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/config/preference_keys.h"
#include "core/foundation/json.h"
#include "core/state/collections/saved_collections.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::set_editing_state_tests {

namespace keys = config::keys;
namespace {

using library::Tune;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using testing::catalogueVersion;
using testing::numberedCatalogue;
using testing::RecordingPreferenceStore;
using testing::StateHarness;
using testing::waitFor;

// Sets are compared by their compact JSON, so two sets count as equal when toJson writes the same
// text for both.
std::string textOf(const TradSet& set) { return json::dumpCompact(set.toJson()); }

/// The keys of the JSON object stored under `key`, in their order.
QStringList recordKeys(const config::PreferenceStore& store, const char* key) {
    QStringList names;
    // The string is dereferenced without a check, so the key must already be written.
    const json::Json record = json::parse(*store.getString(key));
    for (auto member = record.begin(); member != record.end(); ++member) {
        names.append(QString::fromStdString(member.key()));
    }
    return names;
}

// tunes and store are declared before harness because makeHarness, which initialises it, uses
// both.
class SetEditing : public ::testing::Test {
protected:
    std::vector<Tune> tunes = numberedCatalogue(12);
    std::shared_ptr<RecordingPreferenceStore> store = std::make_shared<RecordingPreferenceStore>();
    std::unique_ptr<StateHarness> harness = makeHarness();

    /// A state over the shared store whose catalogue holds `tunes`.
    std::unique_ptr<StateHarness> makeHarness() {
        auto made = std::make_unique<StateHarness>();
        // The catalogue and the store opener serve tests that call loadLibrary. The same store and
        // tunes are also set on the state directly, for tests that never load.
        made->catalogue->tunes = tunes;
        made->storeOpener->store = store;
        made->useStore(store);
        made->state->library().setTunes(tunes);
        made->state->library().invalidateTuneCatalogCaches();
        return made;
    }

    // These accessors go through harness on each call instead of keeping references, because a
    // test may replace the harness midway.
    AppState& state() { return *harness->state; }
    SetEditingState& editing() { return state().setEditing(); }
    SavedCollections& collections() { return state().collections(); }

    /// A new-session set of the first `count` library tunes, named `name`.
    TradSet setOf(int count, const QString& name = QString()) {
        std::vector<set_builder::SetEntry> entries;
        for (int i = 0; i < count; ++i) entries.push_back(SavedCollections::newSetEntry(tunes[i]));
        // Starting from the new-session defaults gives the set the tempo of an untouched session,
        // which is what the tempo test relies on with setOf(0).
        return state().settings().newSessionDefaults().copyWith({.name = name, .entries = entries});
    }

    // An ASSERT in a helper returns from the helper alone; the calling test goes on.
    void flush() { ASSERT_TRUE(waitFor(state().flushPersistence())); }
};

// --- The session ------------------------------------------------------------------------------

TEST_F(SetEditing, ABegunSessionFiltersTheLibraryNotifiesOnceAndComesBackAfterARestart) {
    // The two sets share a name but hold two and three tunes, so a mix-up of initial and draft
    // would show in their text.
    const TradSet initial = setOf(2, QStringLiteral("Base"));
    const TradSet draft = setOf(3, QStringLiteral("Base"));
    const int before = harness->notifications;
    const QFuture<void> written = editing().beginSetEditingInLibrary(draft, QStringLiteral("s1"), initial);
    // Checked before the write is awaited: the session opens and notifies at the call, not when
    // the store has answered.
    EXPECT_EQ(harness->notifications, before + 1);
    EXPECT_EQ(state().library().list().libraryRhythmFilter(), library::canonicalTuneRhythm("reel"));
    ASSERT_TRUE(waitFor(written));
    // The session record keeps the initial set beside the draft, so that both can be restored; the
    // draft record holds its base instead.
    EXPECT_EQ(recordKeys(*store, keys::activeSetEditing), (QStringList{"initial", "draft", "identifier"}));
    EXPECT_EQ(recordKeys(*store, keys::setDraft), (QStringList{"identifier", "base", "draft"}));
    EXPECT_FALSE(state().health().saveError);

    // The new harness is built before the old one is destroyed. Nothing but the store and the
    // tunes passes from one to the other, so the session found below was read from the store.
    harness = makeHarness();
    ASSERT_TRUE(waitFor(state().loadLibrary()));
    ASSERT_TRUE(editing().activeSetEditingSession);
    const ActiveSetEditingSession& restored = *editing().activeSetEditingSession;
    EXPECT_EQ(restored.identifier(), QStringLiteral("s1"));
    EXPECT_EQ(textOf(restored.draft()), textOf(draft));
    EXPECT_EQ(textOf(restored.initial()), textOf(initial));
    EXPECT_FALSE(restored.draft().entries().front().tune().isMissing()) << "tunes resolve";
    // The editor on the set finds the session's draft as its own.
    const std::optional<TradSet> offered = editing().restoreSetEditorDraft(initial, QStringLiteral("s1"));
    ASSERT_TRUE(offered);
    EXPECT_EQ(textOf(*offered), textOf(draft));

    // Clearing ends the session in memory and removes its key, but leaves the draft for an editor
    // to offer later.
    ASSERT_TRUE(waitFor(editing().clearActiveSetEditingSession()));
    EXPECT_FALSE(editing().activeSetEditingSession);
    EXPECT_FALSE(store->contains(keys::activeSetEditing));
    EXPECT_TRUE(store->contains(keys::setDraft)) << "the set draft stays";
}

TEST_F(SetEditing, ASessionIsNeverStoredWithoutItsDraft) {
    // The store turns down the draft's key alone. The session goes into the same commit, so it
    // must be kept out too.
    store->refusedKeys = {QString::fromLatin1(keys::setDraft)};
    const TradSet draft = setOf(2);
    // The future still finishes, so a caller does not learn of the refusal from it.
    ASSERT_TRUE(waitFor(editing().beginSetEditingInLibrary(draft, std::nullopt, draft)));
    EXPECT_FALSE(store->contains(keys::activeSetEditing));
    EXPECT_FALSE(store->contains(keys::setDraft));
}

// One row of the table: a draft of draftTunes tunes is given more, and added is how many fit below
// the limit of nine.
struct AddCase {
    const char* name;
    int draftTunes;
    int given;
    int added;
};

class AddingTunes : public SetEditing, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddingTunes, FillsTheDraftUpToNineAndWritesOnlyWhenSomethingWasAdded) {
    const AddCase& c = GetParam();
    const TradSet draft = setOf(c.draftTunes);
    ASSERT_TRUE(waitFor(editing().beginSetEditingInLibrary(draft, std::nullopt, draft)));
    // Forgets the writes made by opening the session, so that those of the add alone are counted.
    // The commit counter keeps running and is therefore compared with its earlier value.
    store->writes.clear();
    const int commitsBefore = store->commits;
    const int before = harness->notifications;
    // Starts at index 9, past the longest draft, so no given tune is in the draft already. With
    // twelve tunes, at most three can be given.
    const std::vector<Tune> given(tunes.begin() + 9, tunes.begin() + 9 + c.given);
    QFuture<int> added = editing().addTunesToActiveSetEditor(given);
    ASSERT_TRUE(waitFor(QFuture<void>(added)));
    EXPECT_EQ(added.result(), c.added);
    const std::vector<set_builder::SetEntry>& entries = editing().activeSetEditingSession->draft().entries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(c.draftTunes + c.added));
    if (c.added > 0) {
        // Tunes are taken from the front of the request: with eight in the draft and three given,
        // one is added, and it is given[0].
        EXPECT_EQ(entries.back().tune().id(), given[static_cast<std::size_t>(c.added - 1)].id());
        EXPECT_EQ(entries.back().repeats(), 2);
        EXPECT_EQ(harness->notifications, before + 1);
        EXPECT_EQ(store->writtenKeys(), (QStringList{keys::activeSetEditing, keys::setDraft}));
        EXPECT_EQ(store->commits, commitsBefore + 1) << "the session and its draft in one commit";
    } else {
        EXPECT_EQ(harness->notifications, before);
        // The flush lets any queued write arrive, so an empty record means that none was made.
        flush();
        EXPECT_TRUE(store->writes.empty());
    }
}

// For example 8 + 3 is cut to 9, so one is added; 9 + 3 adds none; 2 + 3 fits whole.
INSTANTIATE_TEST_SUITE_P(Cases, AddingTunes,
                         ::testing::Values(AddCase{"oneRoomLeft", 8, 3, 1},
                                           AddCase{"full", 9, 3, 0},
                                           AddCase{"noTunes", 2, 0, 0},
                                           AddCase{"plenty", 2, 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetEditing, WithoutASessionNothingIsAdded) {
    QFuture<int> added = editing().addTunesToActiveSetEditor({tunes[0]});
    // The answer is ready at once, so result() does not have to wait.
    EXPECT_TRUE(added.isFinished());
    EXPECT_EQ(added.result(), 0);
    flush();
    EXPECT_TRUE(store->writes.empty());
}

TEST_F(SetEditing, AnEmptyDraftWithTheNewSessionTempoTakesTheFirstTunesRhythm) {
    const Tune hornpipe = catalogueVersion("The Boys", "h", "h1", 4, QStringLiteral("hornpipe"));
    const Tune reel = catalogueVersion("The Maids", "r", "r1", 4, QStringLiteral("reel"));
    SettingsState& settings = state().settings();
    // The player's own hornpipe tempo, so that it differs from the jig-reference one.
    settings.danceTempoPreset = audio::DanceTempoPreset::custom;
    // withValue answers a changed copy, which must be assigned back. Ten below the base sets the
    // hornpipe apart from its default.
    settings.danceBpmDefaults = settings.danceBpmDefaults.withValue(
        u"hornpipe", audio::DanceBpmDefaults::base(u"hornpipe") - 10.0);
    const double hornpipeScale = settings.newSessionDefaultsForRhythm(u"hornpipe").tempoScale();
    // Guards the test itself: if both scales were equal, the check after the adds could not tell
    // which of them was taken.
    ASSERT_NE(hornpipeScale, settings.newSessionDefaults().tempoScale());

    // No tunes and the new-session tempo: the two conditions under which the first tune's rhythm
    // sets the tempo.
    const TradSet fresh = setOf(0);
    ASSERT_TRUE(waitFor(editing().beginSetEditingInLibrary(fresh, std::nullopt, fresh)));
    ASSERT_TRUE(waitFor(QFuture<void>(editing().addTunesToActiveSetEditor({hornpipe}))));
    // By now the draft holds the hornpipe, so the reel, coming second, must not change the tempo.
    ASSERT_TRUE(waitFor(QFuture<void>(editing().addTunesToActiveSetEditor({reel}))));
    EXPECT_DOUBLE_EQ(editing().activeSetEditingSession->draft().tempoScale(), hornpipeScale);

    // A tempo the player chose stays.
    const TradSet chosen = fresh.copyWith({.tempoScale = 1.1});
    // Called directly with a set and its entries, so these checks do not depend on the open
    // session.
    EXPECT_DOUBLE_EQ(editing().withNewSetEntries(chosen, {SavedCollections::newSetEntry(hornpipe)})
                         .tempoScale(),
                     chosen.tempoScale());
    // A set that had tunes keeps its tempo too.
    const TradSet started = setOf(1);
    // withNewSetEntries takes the complete entry list, not just the additions, so the existing
    // entries are copied first.
    std::vector<set_builder::SetEntry> more = started.entries();
    more.push_back(SavedCollections::newSetEntry(hornpipe));
    EXPECT_DOUBLE_EQ(editing().withNewSetEntries(started, more).tempoScale(), started.tempoScale());
}

TEST_F(SetEditing, EachWriteStoresTheValuesOfTheMomentItWasEnqueued) {
    const TradSet draft = setOf(2);
    // The returned futures are deliberately not awaited, so that the three changes follow one
    // another without waiting for the store.
    editing().beginSetEditingInLibrary(draft, std::nullopt, draft);
    editing().addTunesToActiveSetEditor({tunes[5]});
    editing().clearActiveSetEditingSession();
    flush();
    // Begin, add and clear each wrote what held when called: the last leaves no session, and
    // the set draft is the one of the add.
    EXPECT_EQ(store->writtenKeys(), (QStringList{keys::activeSetEditing, keys::setDraft,
                                                  keys::activeSetEditing, keys::setDraft}));
    EXPECT_FALSE(store->contains(keys::activeSetEditing));
    const json::Json stored = json::parse(*store->getString(keys::setDraft));
    // Two tunes from the start and one from the add. Three entries show that the draft written by
    // the add outlived the clear.
    EXPECT_EQ(stored.at("draft").at("entries").size(), 3U);
}

class CorruptSession : public SetEditing, public ::testing::WithParamInterface<const char*> {};

TEST_P(CorruptSession, IsRemovedAtStartUpAndNoSessionOpens) {
    const TradSet set = setOf(1);
    // The parameter is fixed text, while a valid set's JSON is known only at run time; it is put
    // in where SET first stands.
    std::string text = GetParam();
    const std::string valid = json::dumpCompact(set.toJson());
    if (const auto at = text.find("SET"); at != std::string::npos) text.replace(at, 3, valid);
    // The record must be in the store before loadLibrary, since that is when a stored session is
    // read.
    ASSERT_TRUE(store->set(keys::activeSetEditing, QString::fromStdString(text)));
    ASSERT_TRUE(waitFor(state().loadLibrary()));
    EXPECT_FALSE(editing().activeSetEditingSession);
    // The record is deleted as well as ignored, so the next start does not meet it again.
    EXPECT_FALSE(store->contains(keys::activeSetEditing));
}

// The cases start with text that does not parse and go on to an array at the top level, a missing
// draft and a draft of the wrong shape.
INSTANTIATE_TEST_SUITE_P(Cases, CorruptSession,
                         ::testing::Values("not json", "[]", R"({"initial":SET,"identifier":null})",
                                           R"({"initial":SET,"draft":[],"identifier":null})",
                                           R"({"initial":SET,"draft":SET,"identifier":5})",
                                           R"({"initial":SET,"draft":{"entries":7}})"));

TEST_F(SetEditing, AStoredSessionOfAnotherKindIsRemovedToo) {
    // The value is a boolean, not a string, so there is no text to parse, yet it is removed like a
    // corrupt one.
    ASSERT_TRUE(store->set(keys::activeSetEditing, true));
    ASSERT_TRUE(waitFor(state().loadLibrary()));
    EXPECT_FALSE(editing().activeSetEditingSession);
    EXPECT_FALSE(store->contains(keys::activeSetEditing));
}

// --- Set drafts -------------------------------------------------------------------------------

TEST_F(SetEditing, ADraftOfANewSetIsOfferedOnlyToANewEditorOnTheSameBase) {
    // Base and draft have the same name and differ in their tunes, so an offer of the base in
    // place of the draft would be noticed.
    const TradSet base = setOf(1, QStringLiteral("New"));
    const TradSet draft = setOf(2, QStringLiteral("New"));
    ASSERT_TRUE(waitFor(editing().saveSetEditorDraft(base, draft, std::nullopt)));
    const std::optional<TradSet> offered = editing().restoreSetEditorDraft(base, std::nullopt);
    ASSERT_TRUE(offered);
    EXPECT_EQ(textOf(*offered), textOf(draft));
    EXPECT_FALSE(editing().restoreSetEditorDraft(base, QStringLiteral("saved")))
        << "an existing set's editor";
    // The base is compared by content: this set has the same tune and differs in its name alone,
    // which is enough to withhold the draft.
    EXPECT_FALSE(editing().restoreSetEditorDraft(setOf(1, QStringLiteral("Other")), std::nullopt))
        << "another base";
    ASSERT_TRUE(waitFor(editing().clearSetEditorDraft()));
    EXPECT_FALSE(editing().restoreSetEditorDraft(base, std::nullopt));
}

TEST_F(SetEditing, ADraftWhoseContentTwoSavedSetsShareBelongsToNeither) {
    const TradSet shared = setOf(2, QStringLiteral("Twin"));
    const QString first = collections().saveSetValue(shared);
    // Saving without an id twice gives two sets with equal content and different ids.
    const QString second = collections().saveSetValue(shared);
    // The base is taken from savedSets and not from shared, because saving can change a set; it
    // clears the profile id, for one.
    const TradSet stored = collections().savedSets.front().set();
    EXPECT_FALSE(editing().setDraftOwner(stored, std::nullopt));

    // Without an id the owner must be found by content. Two sets fit, so the draft is given to
    // neither of them.
    ASSERT_TRUE(waitFor(editing().saveSetEditorDraft(stored, setOf(3), std::nullopt)));
    EXPECT_FALSE(editing().restoreSetEditorDraft(stored, first));
    EXPECT_FALSE(editing().restoreSetEditorDraft(stored, second));

    // A stated id settles the question, and the twin with the same content is still turned away.
    ASSERT_TRUE(waitFor(editing().saveSetEditorDraft(stored, setOf(3), second)));
    EXPECT_FALSE(editing().restoreSetEditorDraft(stored, first));
    EXPECT_TRUE(editing().restoreSetEditorDraft(stored, second));

    // A draft without an owner record matches by content, unless two saved sets share it.
    json::Json old = json::Json::object();
    // Written by hand without an identifier key, which is different from a key that holds null.
    old["base"] = stored.toJson();
    old["draft"] = setOf(3).toJson();
    ASSERT_TRUE(store->set(keys::setDraft, QString::fromStdString(json::dumpCompact(old))));
    EXPECT_FALSE(editing().restoreSetEditorDraft(stored, first));
    // With the twin gone, one set has this content, and the unchanged record is now offered. The
    // match is therefore made when the draft is restored, not when it was stored.
    collections().deleteSavedSet(second);
    EXPECT_TRUE(editing().restoreSetEditorDraft(stored, first));
}

TEST_F(SetEditing, ADraftOfTheOneSavedSetWithItsContentIsThatSets) {
    const QString id = collections().saveSetValue(setOf(2, QStringLiteral("Only")));
    const TradSet stored = collections().savedSets.front().set();
    // No id is given, but exactly one saved set has this content, so its id is the answer. The
    // draft saved next is bound to that set in the same way.
    EXPECT_EQ(editing().setDraftOwner(stored, std::nullopt), id);
    ASSERT_TRUE(waitFor(editing().saveSetEditorDraft(stored, setOf(4), std::nullopt)));
    EXPECT_TRUE(editing().restoreSetEditorDraft(stored, id));
    EXPECT_FALSE(editing().restoreSetEditorDraft(stored, QStringLiteral("another")));
}

TEST_F(SetEditing, ARefusedDraftWriteLeavesThePreviousDraftReadable) {
    const TradSet base = setOf(1);
    const TradSet first = setOf(2);
    ASSERT_TRUE(waitFor(editing().saveSetEditorDraft(base, first, std::nullopt)));
    // The refusal starts after the first draft is stored, so there is an earlier value to lose.
    store->refusedKeys.insert(keys::setDraft);
    ASSERT_TRUE(waitFor(editing().saveSetEditorDraft(base, setOf(3), std::nullopt)));
    const std::optional<TradSet> offered = editing().restoreSetEditorDraft(base, std::nullopt);
    ASSERT_TRUE(offered);
    // Two tunes, not three: the refused write neither replaced nor removed the earlier draft.
    EXPECT_EQ(textOf(*offered), textOf(first));
    EXPECT_FALSE(state().health().saveError) << "the store's answer is ignored";
}

TEST_F(SetEditing, MalformedDraftsAreNotOffered) {
    const TradSet base = setOf(1);
    // In turn: cut-off JSON, an array at the top level, a number as identifier, and a base whose
    // entries are not a list. Each yields no draft.
    for (const QString& text : {QStringLiteral("{"), QStringLiteral("[1]"),
                                QStringLiteral(R"({"identifier":3,"base":{},"draft":{}})"),
                                QStringLiteral(R"({"base":{"entries":1},"draft":{}})")}) {
        ASSERT_TRUE(store->set(keys::setDraft, text));
        EXPECT_FALSE(editing().restoreSetEditorDraft(base, std::nullopt)) << text.toStdString();
    }
    // A set id that is a number spoils the whole draft, whereas a well-formed id of a deleted set
    // is merely left out.
    ASSERT_TRUE(store->set(keys::listDraft, QStringLiteral(R"({"base":null,"ids":[1]})")));
    EXPECT_FALSE(editing().restoreListEditorDraft(std::nullopt));
}

TEST_F(SetEditing, WithoutAStoreDraftsAreNeitherWrittenNorOffered) {
    // Takes the store away from the state while the fixture keeps its own pointer, so the lack of
    // writes can still be checked.
    state().context().setPreferences(nullptr);
    const TradSet base = setOf(1);
    // The saves must finish normally even without a store, so that an editor waiting for them is
    // not held up.
    ASSERT_TRUE(waitFor(editing().saveSetEditorDraft(base, setOf(2), std::nullopt)));
    ASSERT_TRUE(waitFor(editing().saveListEditorDraft(std::nullopt, QStringLiteral("L"), {})));
    EXPECT_TRUE(store->writes.empty());
    EXPECT_FALSE(editing().restoreSetEditorDraft(base, std::nullopt));
    EXPECT_FALSE(editing().restoreListEditorDraft(std::nullopt));
}

// --- List drafts ------------------------------------------------------------------------------

TEST_F(SetEditing, AListDraftComesBackForItsListWithoutSetsDeletedMeanwhile) {
    const QString a = collections().saveSetValue(setOf(1, QStringLiteral("A")));
    const QString b = collections().saveSetValue(setOf(2, QStringLiteral("B")));
    const QString listId = collections().saveList(QStringLiteral("L"), {a});
    const SavedTradList list = collections().savedLists.front();
    // The draft names b twice although the list itself holds just a, so it differs from its base
    // in both name and members.
    ASSERT_TRUE(waitFor(editing().saveListEditorDraft(list, QStringLiteral("Draft"), {b, a, b})));
    EXPECT_EQ(recordKeys(*store, keys::listDraft), (QStringList{"base", "name", "ids"}));

    // Deleting b affects the stored draft only when it is read: both places of b drop out of [b,
    // a, b], which leaves [a].
    collections().deleteSavedSet(b);
    const std::optional<SetEditingState::ListDraft> draft = editing().restoreListEditorDraft(list);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->ids, QStringList{a});
    EXPECT_EQ(draft->name, "Draft");
    EXPECT_FALSE(editing().restoreListEditorDraft(std::nullopt)) << "a new list's editor";
    // The same id and sets under another name do not match, so a list draft too is tied to the
    // full content of its base.
    EXPECT_FALSE(editing().restoreListEditorDraft(SavedTradList(listId, QStringLiteral("Renamed"), {a})));

    ASSERT_TRUE(waitFor(editing().saveListEditorDraft(std::nullopt, QString(), {a})));
    // Overwrites the draft with a sparse record: a null base stands for a new list, missing ids
    // become an empty list, and a null name becomes an empty string.
    ASSERT_TRUE(store->set(keys::listDraft, QStringLiteral(R"({"base":null,"name":null})")));
    const std::optional<SetEditingState::ListDraft> bare = editing().restoreListEditorDraft(std::nullopt);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->ids.isEmpty());
    EXPECT_EQ(bare->name, "");
    ASSERT_TRUE(waitFor(editing().clearListEditorDraft()));
    EXPECT_FALSE(editing().restoreListEditorDraft(std::nullopt));
}

}  // namespace
}  // namespace reelvane::state::set_editing_state_tests
