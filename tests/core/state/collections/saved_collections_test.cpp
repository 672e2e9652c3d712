/*
 * Checks how SavedCollections saves, edits, locks and deletes sets and lists, first in memory and
 * then against a real SQLite file. Tests on the fixture start from a twelve-tune library, change
 * collections through their methods, then read savedSets and savedLists directly and compare the
 * harness's notification count with an earlier one. Writes are queued, so a test that looks at
 * stored data waits for flushPersistence first. The durability test at the end builds a harness
 * per session over one folder, so that a later session loads what an earlier one wrote.
 */
#include "core/state/collections/saved_collections.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/config/preference_keys.h"
#include "core/data/sqlite_reelvane_repository.h"
#include "core/foundation/errors.h"
#include "core/foundation/sqlite_database.h"
#include "features/library/data/abc/abc_transposition_result.h"
#include "features/library/data/catalogue/thesession_sets.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::saved_collections_tests {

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

// Members initialise from top to bottom, so the harness must stay ahead of the store, collections
// and library taken from it, and tunes must exist before the constructor body hands it on.
class Collections : public ::testing::Test {
protected:
    StateHarness harness;
    // Held here as well as in the harness, so that a test can look at the writes the state made.
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
    // Both references point into harness.state and hold only while that object lives, so a test
    // must not replace the harness's state.
    SavedCollections& collections = harness.state->collections();
    LibraryState& library = harness.state->library();
    std::vector<Tune> tunes = numberedCatalogue(12);

    Collections() {
        library.setTunes(tunes);
        // The caches are dropped after the tunes change, so that no lookup answers from the
        // earlier list.
        library.invalidateTuneCatalogCaches();
    }

    /// A set of the first `count` library tunes.
    TradSet setOf(int count) const {
        // Tunes are taken from the front without a bounds check, so count must not exceed 12. The
        // set has neither a name nor a profile unless the caller adds them.
        TradSet::Fields fields;
        for (int i = 0; i < count; ++i) fields.entries.push_back(SavedCollections::newSetEntry(tunes[i]));
        return TradSet(fields);
    }

    /// Saves `count` sets of one tune each and answers their ids.
    QStringList savedIds(int count) {
        QStringList ids;
        // The sets are equal in content and differ only by id, because a save without an id adds a
        // new set. Tests use them where just the identity matters, as in savedIds(21) for an
        // overlong list.
        for (int i = 0; i < count; ++i) ids.append(collections.saveSetValue(setOf(1)));
        return ids;
    }

    /// Locks what `locked` names (a set or a list id).
    void lock(QString locked) {
        // Attaches again with the harness's own context, library and settings, so that the refusal
        // callback is all that differs. The id is captured by value because the callback is used
        // after this method returns.
        collections.attach(SavedCollections::Links{
            .context = harness.state->context(),
            .library = library,
            .settings = harness.state->settings(),
            .rejectCollectionChange =
                [locked](const std::optional<QString>& set, const std::optional<QString>& list) {
                    // An empty optional never equals a string, so a change that names no list is
                    // not refused through the list half. One id can therefore lock either a set or
                    // a list.
                    return set == locked || list == locked;
                },
        });
    }

    // The pointer leads into savedSets, so it is good only until a save or delete sorts, grows or
    // shrinks that container. Look the set up again after a change; nullptr means no set has the
    // id.
    const SavedTradSet* findSet(const QString& id) const {
        for (const SavedTradSet& saved : collections.savedSets) {
            if (saved.id() == id) return &saved;
        }
        return nullptr;
    }
};

TEST_F(Collections, ANewEntryHasTheFixedDefaults) {
    const set_builder::SetEntry entry = SavedCollections::newSetEntry(tunes[0]);
    EXPECT_EQ(entry.repeats(), 2);
    EXPECT_EQ(entry.numberedBasis(), "G");
    EXPECT_EQ(entry.tempoMultiplier(), 1.0);
    EXPECT_FALSE(entry.entryId());
    EXPECT_FALSE(entry.pulseBpmOverride());
    // An export plays the tune once, where a new set entry repeats it twice, and it takes its name
    // from the tune's title.
    const TradSet single = collections.singleTuneForExport(tunes[1]);
    ASSERT_EQ(single.entries().size(), 1U);
    EXPECT_EQ(single.entries().front().repeats(), 1);
    EXPECT_EQ(single.storedName(), tunes[1].title());
    EXPECT_TRUE(collections.savedSets.empty()) << "the export set is not stored";
}

TEST_F(Collections, SavingASetClearsItsProfileSortsWritesAndNotifiesOnce) {
    // The profile id is set here so that its absence after the save shows that saving cleared it.
    const TradSet named = setOf(2).copyWith({.name = QStringLiteral("b"), .profileId = QStringLiteral("p")});
    const int before = harness.notifications;
    const QString b = collections.saveSetValue(named);
    const QString a = collections.saveSetValue(named.copyWith({.name = QStringLiteral("A")}));
    EXPECT_EQ(harness.notifications, before + 2);
    // "b" was saved first and "A" second, yet "A" stands first, so the order is by name and not by
    // time of saving.
    ASSERT_EQ(collections.savedSets.size(), 2U);
    EXPECT_EQ(collections.savedSets[0].id(), a) << "sorted by the folded name";
    EXPECT_FALSE(findSet(b)->set().profileId());
    // Passing an existing id turns the save into a replacement: the same id comes back, the
    // entries go from two to three, and the number of sets stays two.
    EXPECT_EQ(collections.saveSetValue(setOf(3), b), b);
    EXPECT_EQ(findSet(b)->set().entries().size(), 3U) << "replaced in place";
    EXPECT_EQ(collections.savedSets.size(), 2U);
    // The write is queued by the save, so the store may be checked only once the flush has
    // finished.
    ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
    EXPECT_TRUE(store->writtenKeys().contains(keys::savedSets));
}

TEST_F(Collections, EmptySetsAndListsAndOverfullListsRaise) {
    // EXPECT_THROW checks just the type. The inner catch compares the message and must rethrow, or
    // the outer check would see no exception at all.
    EXPECT_THROW(
        {
            try {
                collections.saveSetValue(TradSet());
            } catch (const StateError& error) {
                EXPECT_STREQ(error.what(), "不能保存没有曲目的组曲。");
                throw;
            }
        },
        StateError);
    // Twenty-one is one more than a list may hold.
    const QStringList ids = savedIds(21);
    // Answers the refusal's message, or an empty string when the list was saved, so a save that
    // wrongly succeeds fails the comparison too.
    const auto listError = [&](const QStringList& setIds) -> std::string {
        try {
            collections.saveList(QStringLiteral("L"), setIds);
        } catch (const StateError& error) {
            return error.what();
        }
        return {};
    };
    EXPECT_EQ(listError({}), "不能保存没有组曲的播单。");
    // Unknown ids are dropped before the check for emptiness, so a list of nothing but unknown ids
    // gives the same message as an empty one.
    EXPECT_EQ(listError({QStringLiteral("unknown")}), "不能保存没有组曲的播单。");
    EXPECT_EQ(listError(ids), "一个播单最多20个组曲");
    EXPECT_TRUE(collections.savedLists.empty());
}

TEST_F(Collections, AListKeepsKnownSetsInOrderWithRepeatsAndNamesBlanksUnnamed) {
    QStringList ids = savedIds(20);
    // Twenty known and three unknown ids make 23. The save still succeeds, which shows that the
    // limit of 20 is applied after the unknown ids are dropped.
    ids.append({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    const QString id = collections.saveList(QStringLiteral("   "), ids);
    ASSERT_EQ(collections.savedLists.size(), 1U);
    EXPECT_EQ(collections.savedLists[0].setIds(), ids.mid(0, 20));
    EXPECT_EQ(collections.savedLists[0].name(), "未命名播单");
    // With an id the list is replaced, not added. The name loses its outer spaces, and the second
    // ids[1] stays, since a list may play a set twice.
    collections.saveList(QStringLiteral(" Mine "), {ids[1], ids[0], ids[1]}, id);
    ASSERT_EQ(collections.savedLists.size(), 1U);
    EXPECT_EQ(collections.savedLists[0].name(), "Mine");
    EXPECT_EQ(collections.savedLists[0].setIds(), (QStringList{ids[1], ids[0], ids[1]}));
}

TEST_F(Collections, AddingTunesFillsASetUpToNine) {
    const QString seven = collections.saveSetValue(setOf(7));
    const QString nine = collections.saveSetValue(setOf(9));
    // The last four tunes, indexes 8 to 11, of which the set of seven can take two.
    const std::vector<Tune> four(tunes.begin() + 8, tunes.begin() + 12);
    // 7 + 4 would be 11, so just tunes[8] and tunes[9] go in. The answer is still true because
    // something was added.
    EXPECT_TRUE(collections.addTunesToSavedSet(seven, four));
    const auto& entries = findSet(seven)->set().entries();
    ASSERT_EQ(entries.size(), 9U);
    EXPECT_EQ(entries[7].tune(), tunes[8]);
    EXPECT_EQ(entries[8].tune(), tunes[9]);
    const int before = harness.notifications;
    // A full set, an empty request and an unknown id are refused without a notification, unlike a
    // locked set, whose refusal does notify.
    EXPECT_FALSE(collections.addTunesToSavedSet(nine, four));
    EXPECT_FALSE(collections.addTunesToSavedSet(seven, {}));
    EXPECT_FALSE(collections.addTunesToSavedSet(QStringLiteral("unknown"), four));
    EXPECT_EQ(harness.notifications, before) << "silent refusals";
}

TEST_F(Collections, AddingASetToAListStopsAtTwenty) {
    const QStringList ids = savedIds(2);
    // Nineteen copies of one id fill nineteen places: the limit counts places, not different sets.
    const QString list = collections.saveList(QStringLiteral("L"), QStringList(19, ids[0]));
    EXPECT_FALSE(collections.addSetToSavedList(list, QStringLiteral("unknown")));
    EXPECT_FALSE(collections.addSetToSavedList(QStringLiteral("unknown"), ids[1]));
    EXPECT_TRUE(collections.addSetToSavedList(list, ids[0])) << "a repeat is allowed";
    // The repeat above took place 20, so even a set the list does not yet hold is refused.
    EXPECT_FALSE(collections.addSetToSavedList(list, ids[1]));
    EXPECT_EQ(collections.savedLists[0].setIds(), QStringList(20, ids[0]));
}

TEST_F(Collections, DeletingASetRemovesEveryOccurrenceAndListsLeftEmpty) {
    const QStringList ids = savedIds(2);
    // This list holds nothing but the set to be deleted, so it must go as a whole, while "Mixed"
    // shrinks from three places to one.
    collections.saveList(QStringLiteral("Only"), {ids[0], ids[0]});
    const QString mixed = collections.saveList(QStringLiteral("Mixed"), {ids[0], ids[1], ids[0]});
    collections.deleteSavedSet(ids[0]);
    EXPECT_EQ(findSet(ids[0]), nullptr);
    ASSERT_EQ(collections.savedLists.size(), 1U);
    EXPECT_EQ(collections.savedLists[0].id(), mixed);
    EXPECT_EQ(collections.savedLists[0].setIds(), QStringList{ids[1]});
    collections.deleteSavedList(mixed);
    EXPECT_TRUE(collections.savedLists.empty());
}

TEST_F(Collections, DeletingASetAlsoEmptiesListsThatOnlyKeptEmptySets) {
    // S is in L1 = [S], L2 = [S, T] and L3 = [S, E], where E has no entries.
    const QStringList ids = savedIds(2);
    const QString s = ids[0];
    const QString t = ids[1];
    const QString l1 = collections.saveList(QStringLiteral("L1"), {s});
    const QString l2 = collections.saveList(QStringLiteral("L2"), {s, t});
    // L3 is first saved with T, because saveList needs known sets and E does not exist yet; its
    // ids are swapped below.
    const QString l3 = collections.saveList(QStringLiteral("L3"), {s, t});
    const QString e = QStringLiteral("empty-set");
    // E is put straight into savedSets, since saveSetValue throws for a set without entries.
    collections.savedSets.emplace_back(e, TradSet(TradSet::Fields{}));
    for (SavedTradList& list : collections.savedLists) {
        if (list.id() == l3) list = SavedTradList(l3, list.name(), {s, e});
    }
    // Removing S leaves L1 with nothing, L2 with [T] and L3 with [E]. E has no entries and is
    // dropped as well, which leaves L3 with nothing, so L2 alone survives.
    collections.deleteSavedSet(s);
    EXPECT_EQ(findSet(s), nullptr);
    EXPECT_EQ(findSet(e), nullptr) << "a set without entries goes too";
    ASSERT_EQ(collections.savedLists.size(), 1U);
    EXPECT_EQ(collections.savedLists[0].id(), l2);
    EXPECT_EQ(collections.savedLists[0].setIds(), QStringList{t});
    for (const SavedTradList& list : collections.savedLists) {
        EXPECT_NE(list.id(), l1);
        EXPECT_NE(list.id(), l3) << "no list keeps ids that name no set";
    }
}

TEST_F(Collections, ALockedSetOrListIsLeftAloneWithAWarning) {
    const QStringList ids = savedIds(2);
    const QString list = collections.saveList(QStringLiteral("L"), {ids[0]});
    // Copies, not references, so that they still show the state before the refused changes.
    const auto sets = collections.savedSets;
    const auto lists = collections.savedLists;
    const auto unchanged = [&] {
        EXPECT_EQ(collections.savedSets.size(), sets.size());
        // The set began with one tune, so a save of three or an added tune that got through would
        // change this number.
        EXPECT_EQ(findSet(ids[0])->set().entries().size(), 1U);
        EXPECT_EQ(collections.savedLists, lists);
    };
    lock(ids[0]);
    int before = harness.notifications;
    // A refused save answers the given id just as a successful one does, so a caller cannot tell
    // the two apart by the result.
    EXPECT_EQ(collections.saveSetValue(setOf(3), ids[0]), ids[0]);
    EXPECT_FALSE(collections.addTunesToSavedSet(ids[0], {tunes[5]}));
    EXPECT_FALSE(collections.replaceSavedSetEntryVersion(ids[0], tunes[0].id() + "#0", tunes[0]));
    collections.deleteSavedSet(ids[0]);
    unchanged();
    // Save, add, replace and delete make four refusals and four notifications, but the same
    // warning is listed once.
    EXPECT_EQ(harness.notifications, before + 4) << "each refusal notifies";
    EXPECT_EQ(harness.state->health().warnings().size(), 1);
    EXPECT_EQ(harness.state->health().warnings().front(), "当前练习中的组曲或播单不能修改或删除。");
    lock(list);
    // ids[1] is a known set and the list has room, so the lock is the one reason left for these
    // refusals.
    EXPECT_EQ(collections.saveList(QStringLiteral("New"), {ids[1]}, list), list);
    EXPECT_FALSE(collections.addSetToSavedList(list, ids[1]));
    collections.deleteSavedList(list);
    unchanged();
}

TEST_F(Collections, ReplacingAVersionKeepsTheEntryIdWithinTheTitle) {
    // Both versions carry the same title, which lets one replace the other; tunes[0] has a
    // different title and serves as the forbidden choice.
    const Tune first = catalogueVersion("The Kesh", "k", "k1");
    const Tune second = catalogueVersion("The Kesh", "k", "k2");
    Tune::Fields missingFields = second.fields();
    // This copy of second differs in the missing flag alone, so its refusal below can come from
    // nothing else.
    missingFields.isMissing = true;
    library.setTunes({first, second, tunes[0]});
    library.invalidateTuneCatalogCaches();
    TradSet::Fields fields;
    fields.entries = {SavedCollections::newSetEntry(first)};
    const QString id = collections.saveSetValue(TradSet(fields));
    // The entry was saved without an id of its own, so this one is derived. Replacing the version
    // stores it in the entry, and a caller that holds it still finds the entry after the tune has
    // changed.
    const QString entryId = findSet(id)->set().stableEntryId(0);

    EXPECT_FALSE(collections.replaceSavedSetEntryVersion(id, entryId, tunes[0]))
        << "another title";
    EXPECT_FALSE(collections.replaceSavedSetEntryVersion(id, entryId, Tune(missingFields)));
    // An id that names no entry is refused, although the tune itself would be accepted, as the
    // next step shows.
    EXPECT_FALSE(collections.replaceSavedSetEntryVersion(id, QStringLiteral("none"), second));
    ASSERT_TRUE(collections.replaceSavedSetEntryVersion(id, entryId, second));
    const auto& entry = findSet(id)->set().entries().front();
    EXPECT_EQ(entry.tune(), second);
    EXPECT_EQ(entry.entryId(), entryId) << "the id it had is now stored";
    EXPECT_EQ(findSet(id)->set().stableEntryId(0), entryId);
}

TEST_F(Collections, ACatalogueSetIsSavedOnce) {
    using Entry = library::TheSessionCatalogSetEntry;
    const library::TheSessionCatalogSet set(
        "9", {Entry("t1", "s1", tunes[1].title()), Entry("t2", "s2", tunes[2].title())});
    ASSERT_TRUE(collections.addCatalogSet(set));
    ASSERT_EQ(collections.savedSets.size(), 1U);
    const TradSet& saved = collections.savedSets[0].set();
    EXPECT_EQ(saved.storedName(), set.name());
    ASSERT_EQ(saved.entries().size(), 2U);
    EXPECT_EQ(saved.entries()[1].tune(), tunes[2]);
    // True here means that the set is saved, not that this call added it.
    EXPECT_TRUE(collections.addCatalogSet(set));
    EXPECT_EQ(collections.savedSets.size(), 1U) << "already saved";
    // The catalogue set is refused whole: no copy holding just some of its tunes is left behind.
    EXPECT_FALSE(collections.addCatalogSet(
        library::TheSessionCatalogSet("10", {Entry("t1", "s1", "A"), Entry("zz", "zz", "Lost")})));
    EXPECT_EQ(collections.savedSets.size(), 1U);
}

TEST_F(Collections, ATransposedTuneIsSetLocalAndKeepsItsFirstSource) {
    const Tune source = tunes[3];
    // Builds a transposition result by hand; between the two calls below just the key changes, in
    // the text and in the field.
    const auto moved = [](const QString& key, int semitones) {
        return library::AbcTranspositionResult(
            QStringLiteral("X:1\nT:Tune 3\nM:4/4\nL:1/8\nK:%1\nABcd efga|\n").arg(key), key,
            semitones, 60, 72);
    };
    const Tune once = collections.transposeSetTune(source, moved(QStringLiteral("E"), 2));
    // The file name is 64 lowercase hex digits and nothing more, so it reveals neither title nor
    // key.
    EXPECT_TRUE(once.assetPath().contains(QRegularExpression("^set-transposed/[0-9a-f]{64}\\.abc$")))
        << once.assetPath().toStdString();
    EXPECT_EQ(once.source(), "组曲移调");
    EXPECT_EQ(once.playbackPath(), once.assetPath() + ".playback");
    EXPECT_EQ(once.key(), "E");
    EXPECT_EQ(once.title(), source.title());
    EXPECT_EQ(once.sourceVersionId(), source.id());
    EXPECT_EQ(once.semitones(), 2);
    EXPECT_TRUE(once.abcHash().startsWith("sha256:"));
    EXPECT_FALSE(once.catalogTuneId());
    EXPECT_FALSE(library.tuneForId(once.id())) << "not added to the library";

    // Moving a moved tune adds the steps, 2 + 2 = 4, and still points at the first source, so no
    // chain of transposed tunes builds up.
    const Tune twice = collections.transposeSetTune(once, moved(QStringLiteral("F#"), 2));
    EXPECT_EQ(twice.sourceVersionId(), source.id());
    EXPECT_EQ(twice.semitones(), 4);

    EXPECT_EQ(collections.originalKeyForTransposition(source), "D");
    EXPECT_EQ(collections.originalKeyForTransposition(twice), "D") << "the source's key";
    Tune::Fields orphan = twice.fields();
    // No library tune has this id, so the key must be counted back from the tune itself: F# less
    // four semitones is D.
    orphan.sourceVersionId = QStringLiteral("gone::x=1");
    EXPECT_EQ(collections.originalKeyForTransposition(Tune(orphan)), "D")
        << "F# moved up 4 came from D";
}

TEST_F(Collections, OnlyTheThreeKindsOpenATab) {
    int before = harness.notifications;
    collections.setCollectionKind(QStringLiteral("other"));
    collections.setCollectionKind(QStringLiteral("set"));
    // Neither the unknown kind nor, on a fresh state, "set" raises a notification; the change to
    // "stars" does.
    EXPECT_EQ(harness.notifications, before);
    collections.setCollectionKind(QStringLiteral("stars"));
    EXPECT_EQ(collections.collectionKind, "stars");
    EXPECT_EQ(harness.notifications, before + 1);
}

/// The saved set and list ids a fresh repository over `folder` loads.
QStringList storedCollectionIds(const QString& folder) {
    // A repository of its own makes the answer come from the files, not from any state held in
    // memory.
    data::SqliteReelVaneRepository repository(folder);
    repository.open().waitForFinished();
    // No tune is resolved, because the ids alone are compared.
    const data::RepositorySnapshot stored =
        repository.load([](const QString&) { return std::optional<Tune>(); }).result();
    QStringList ids;
    for (const SavedTradSet& saved : stored.savedSets()) ids.append(saved.id());
    for (const SavedTradList& list : stored.savedLists()) {
        // A list is written as its id, a colon and its set ids, so lost or reordered members show
        // up as well as a lost list.
        ids.append(list.id() + QLatin1Char(':') + list.setIds().join(QLatin1Char(',')));
    }
    return ids;
}

TEST(SavedCollectionsDurability, AnInsertRefusedByTheDatabaseSetsSaveErrorAndKeepsTheStoredCollections) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<Tune> tunes = numberedCatalogue(4);
    auto store = std::make_shared<RecordingPreferenceStore>();
    // Acts out one run of the application over the shared folder: load, work, flush, dispose.
    // Disposal is awaited so that the run has ended before the files are opened again. A failed
    // ASSERT leaves this lambda alone, not the whole test.
    const auto session = [&](const std::function<void(AppState&)>& work) {
        StateHarness harness(nullptr, std::make_unique<data::SqliteReelVaneRepository>(dir.path()));
        harness.catalogue->tunes = tunes;
        harness.storeOpener->store = store;
        ASSERT_TRUE(waitFor(harness.state->loadLibrary()));
        ASSERT_TRUE(harness.state->context().databaseAvailable());
        work(*harness.state);
        ASSERT_TRUE(waitFor(harness.state->flushPersistence()));
        ASSERT_TRUE(waitFor(harness.state->dispose()));
    };
    TradSet::Fields fields;
    fields.entries.push_back(SavedCollections::newSetEntry(tunes[0]));
    const TradSet set(fields);
    session([&](AppState& state) {
        const QString id = state.collections().saveSetValue(set.copyWith({.name = QStringLiteral("Kept")}));
        state.collections().saveList(QStringLiteral("Kept list"), {id});
        ASSERT_TRUE(waitFor(state.flushPersistence()));
        EXPECT_FALSE(state.health().saveError);
    });
    const QStringList before = storedCollectionIds(dir.path());
    // One set and one list, both stored without hindrance.
    ASSERT_EQ(before.size(), 2);

    {
        // The block closes this connection before the next session opens the database.
        sqlite::Connection db(dir.filePath(QStringLiteral("reelvane.sqlite3")), "test",
                              sqlite::Access::readWriteCreate);
        // The trigger is stored in the database file, so it also acts on the next session's
        // connection. It stops inserts into saved_sets but not reading.
        db.execute("CREATE TRIGGER refuse_new_sets BEFORE INSERT ON saved_sets "
                   "BEGIN SELECT RAISE(ABORT, 'saved set refused'); END;");
    }
    session([&](AppState& state) {
        ASSERT_EQ(state.collections().savedSets.size(), 1U);
        state.collections().saveSetValue(set.copyWith({.name = QStringLiteral("Lost")}));
        // The flush finishes although the insert fails; the failure is reported through saveError.
        // Finding the trigger's own text there shows that this insert was the cause.
        ASSERT_TRUE(waitFor(state.flushPersistence()));
        ASSERT_TRUE(state.health().saveError);
        EXPECT_TRUE(state.health().saveError->contains(QStringLiteral("saved set refused")));
        EXPECT_EQ(state.collections().savedSets.size(), 2U) << "memory keeps the change";
    });
    // The refused write must not cost the earlier rows: "Kept" and its list are still there, and
    // "Lost" is not.
    EXPECT_EQ(storedCollectionIds(dir.path()), before);
}

}  // namespace
}  // namespace reelvane::state::saved_collections_tests
