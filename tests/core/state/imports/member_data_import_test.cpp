/*
 * Checks how a member's bookmarks and sets from the site are merged into the application state,
 * with an in-memory tune library and a recording preference store in place of real data. The
 * fixture fills the library first, because references in an import are resolved against the tunes
 * held there. An import then returns a future, and the tests compare its counts with what ended up
 * in the favourites, the saved sets and the remembered pairs of site set and saved set. The last
 * test builds its own harness around a held executor, so that it can change the state between the
 * start of an import and its matching.
 */
#include "core/state/imports/member_data_import.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/audio/dance_tempo_profiles.h"
#include "core/config/preference_keys.h"
#include "core/foundation/json.h"
#include "support/state/library_tunes.h"
#include "support/state/state_fakes.h"

namespace reelvane::state::member_data_import_tests {

namespace keys = config::keys;
namespace {

using library::Tune;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using testing::catalogueVersion;
using testing::RecordingPreferenceStore;
using testing::siteVersion;
using testing::StateHarness;
using testing::waitFor;
using testing::withSource;
using thesession_import::TheSessionImportResult;
using thesession_import::TheSessionMember;
using thesession_import::TheSessionRemoteData;
using thesession_import::TheSessionSetRef;
using thesession_import::TheSessionSettingRef;

// Tune ids start at 100 and setting ids at 5000, so setting(3) is tune "103", setting "5003". The
// two ranges stay apart for the small n used here, so a mix-up of the two ids cannot match by
// accident.
TheSessionSettingRef setting(int n) {
    return TheSessionSettingRef(QString::number(100 + n), QString::number(5000 + n),
                                QStringLiteral("Site tune %1").arg(n));
}

// Both ids lie outside the fixture's ranges (100 to 109 and 5000 to 5009), so neither way of
// matching finds a tune.
const TheSessionSettingRef unknownSetting("999", "99999", "Not here");

class MemberImport : public ::testing::Test {
protected:
    // The members below are initialised from the harness in declaration order, so it has to stay
    // first, and the store is put in place before a test triggers a write.
    StateHarness harness;
    std::shared_ptr<RecordingPreferenceStore> store =
        harness.useStore(std::make_shared<RecordingPreferenceStore>());
    AppState& state = *harness.state;
    MemberDataImport& import = state.memberImport();
    /// Ten jigs carrying the site's ids of `setting(0)` … `setting(9)`.
    std::vector<Tune> tunes;

    MemberImport() {
        for (int n = 0; n < 10; ++n) {
            tunes.push_back(siteVersion(QStringLiteral("Jig %1").arg(n), setting(n).tuneId(),
                                        setting(n).settingId(), QStringLiteral("jig")));
        }
        // The tune list is replaced and the catalogue caches are dropped as a pair. A test that
        // sets other tunes repeats both calls, so that lookups do not answer from the earlier
        // list.
        state.library().setTunes(tunes);
        state.library().invalidateTuneCatalogCaches();
    }

    // Runs an import to its end and returns its result. The wait uses EXPECT rather than ASSERT
    // because a gtest ASSERT cannot be used in a function that returns a value.
    TheSessionImportResult run(std::vector<TheSessionSettingRef> bookmarks,
                               std::vector<TheSessionSetRef> sets) {
        QFuture<TheSessionImportResult> future = import.importTheSessionData(
            TheSessionMember("4242", "Aoife"),
            TheSessionRemoteData(std::move(bookmarks), std::move(sets)));
        EXPECT_TRUE(waitFor(QFuture<void>(future)));
        return future.result();
    }

    // Gives the references 0 to count - 1. Up to a count of ten, each has its tune in the
    // fixture's library.
    std::vector<TheSessionSettingRef> settings(int count) const {
        std::vector<TheSessionSettingRef> refs;
        for (int n = 0; n < count; ++n) refs.push_back(setting(n));
        return refs;
    }

    // The comparison is exact, including case, which lets a test tell "Session" from "session
    // Imported". The pointer leads into the savedSets vector, so it must not be kept across
    // another import or a deletion; copy the id instead.
    const SavedTradSet* savedSetNamed(const QString& name) const {
        for (const SavedTradSet& saved : state.collections().savedSets) {
            if (saved.set().name() == name) return &saved;
        }
        return nullptr;
    }
};

TEST_F(MemberImport, SettingsMatchBySiteReferenceThenBySettingIdUnlessAnotherSiteTuneIsNamed) {
    // This tune names no site tune, so setting id "7001" is enough to match it even though the
    // reference says tune "1". The next one names site tune "555", so "1"/"8001" is refused while
    // "555"/"8001" matches.
    const Tune ownIds = catalogueVersion("Own ids", "t7", "7001");
    const Tune otherSite = withSource(catalogueVersion("Other site tune", "t8", "8001"), "555");
    std::vector<Tune> all = tunes;
    all.insert(all.end(), {ownIds, otherSite});
    state.library().setTunes(all);
    state.library().invalidateTuneCatalogCaches();

    struct Case {
        TheSessionSettingRef ref;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {setting(3), tunes[3].id()},
        {TheSessionSettingRef("1", "7001", ""), ownIds.id()},
        {TheSessionSettingRef("1", "8001", ""), std::nullopt},
        {TheSessionSettingRef("555", "8001", ""), otherSite.id()},
        {unknownSetting, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Tune> found = import.theSessionTune(c.ref);
        // Comparing optional ids makes a missing match and a match with the wrong tune fail alike,
        // and the message shows the tune and setting ids of the case.
        EXPECT_EQ(found ? std::optional<QString>(found->id()) : std::nullopt, c.expected)
            << c.ref.tuneId().toStdString() << "/" << c.ref.settingId().toStdString();
    }
}

TEST_F(MemberImport, BookmarksJoinTheFavouritesAndAKnownOneKeepsItsPlace) {
    // The known tune sits between two others so that a move would show. Of the three bookmarks,
    // setting(2) is already here and stays in the middle, setting(1) goes to the end, and the
    // unknown one is reported: 1 + 1 + 1 makes the 3 found.
    state.favorites().favorites = {"first", tunes[2].id(), "last"};
    const TheSessionImportResult result = run({setting(1), unknownSetting, setting(2)}, {});

    EXPECT_EQ(state.favorites().favorites,
              (std::vector<QString>{"first", tunes[2].id(), "last", tunes[1].id()}));
    EXPECT_EQ(result.bookmarksFound(), 3);
    EXPECT_EQ(result.bookmarksAlreadyFavorites(), 1);
    EXPECT_EQ(result.bookmarksAdded(), 1);
    EXPECT_EQ(result.unmatchedBookmarks(), std::vector<TheSessionSettingRef>{unknownSetting});
    EXPECT_EQ(result.setsFound(), 0);
    EXPECT_EQ(state.collections().memberId, "4242");
    EXPECT_EQ(state.collections().memberName, "Aoife");
    EXPECT_GE(harness.notifications, 1);
}

TEST_F(MemberImport, AMatchedSetIsSavedWithTheNewSessionSettingsAndRemembered) {
    std::vector<TheSessionSettingRef> twoJigs{setting(4), setting(5)};
    const TheSessionImportResult result = run({}, {TheSessionSetRef("s1", "  Friday jigs ", twoJigs)});

    ASSERT_EQ(result.setsAdded(), 1);
    ASSERT_EQ(state.collections().savedSets.size(), 1u);
    const SavedTradSet& saved = state.collections().savedSets.front();
    const TradSet& set = saved.set();
    EXPECT_EQ(set.name(), "Friday jigs");
    ASSERT_EQ(set.entries().size(), 2u);
    // Looks at the second entry to show that the set keeps the order of the site's settings.
    EXPECT_EQ(set.entries()[1].tune().id(), tunes[5].id());
    for (const auto& entry : set.entries()) {
        EXPECT_EQ(entry.repeats(), 2);
        EXPECT_EQ(entry.numberedBasis(), "G");
        EXPECT_EQ(entry.tempoMultiplier(), 1.0);
    }
    EXPECT_FALSE(set.profileId());
    // The expected scale is the user's default jig tempo divided by the base tempo of the profile,
    // so it would be 1.0 if the two were equal. It is computed from the settings, so a changed
    // default does not break the test. The profile key is written out here, while the check below
    // covers currentProfile separately.
    const double expectedScale =
        state.settings().defaultBpmForRhythm(u"jig") /
        audio::DanceTempoProfiles::baseFor(u"jig", {QStringLiteral("jig")},
                                           u"reelvane_dance_bpm_v78_independent_20261023");
    EXPECT_DOUBLE_EQ(set.tempoScale(), expectedScale);
    EXPECT_EQ(set.danceProfileVersion(), audio::DanceTempoProfiles::currentProfile);
    // The pair links the site's set id to the id of the saved set. A repeated import relies on
    // this link, not on the name, which may have been changed to keep it unique.
    EXPECT_EQ(state.collections().memberImportedSets,
              (std::vector<std::pair<QString, QString>>{{"s1", saved.id()}}));

    // The full write stored the member fields with the user-interface preferences.
    EXPECT_EQ(store->getString(keys::memberImportedSets),
              QStringLiteral("{\"s1\":\"%1\"}").arg(saved.id()));
    EXPECT_EQ(store->getString(keys::memberId), "4242");
    EXPECT_EQ(store->getString(keys::memberName), "Aoife");
}

TEST_F(MemberImport, ASetIsUnmatchedWholeWhenTooLongOrOneSettingIsUnknown) {
    // All ten settings are known to the library, so the length alone makes this set unmatched. The
    // next set is short but has an unknown setting between two known ones, and must not be saved
    // with a gap. A set without settings is unmatched as well.
    const TheSessionSetRef tenSettings("ten", "Ten", settings(10));
    const TheSessionSetRef oneUnknown("gap", "Gap", {setting(0), unknownSetting, setting(1)});
    const TheSessionSetRef empty("none", "None", {});
    const TheSessionImportResult result = run({}, {tenSettings, oneUnknown, empty});

    EXPECT_EQ(result.setsFound(), 3);
    EXPECT_EQ(result.setsAdded(), 0);
    EXPECT_EQ(result.unmatchedSets(),
              (std::vector<TheSessionSetRef>{tenSettings, oneUnknown, empty}));
    EXPECT_TRUE(state.collections().savedSets.empty());
    // An unmatched set leaves no remembered pair, so it does not count as already imported later
    // on.
    EXPECT_TRUE(state.collections().memberImportedSets.empty());
}

TEST_F(MemberImport, NamesInUseGainImportedThenANumber) {
    struct Case {
        QString wanted;
        QStringList existing;
        QString expected;
    };
    // Names are compared without regard to case or outer spaces, while the result keeps the wanted
    // spelling. In the third case "REELS" takes the plain name and "reels imported" the first
    // alternative, so numbering starts at 2. A blank name becomes "The Session Set" first and then
    // goes through the same steps.
    const std::vector<Case> cases{
        {" Reels ", {}, "Reels"},
        {"reels", {"Reels "}, "reels Imported"},
        {"Reels", {"REELS", "reels imported"}, "Reels Imported 2"},
        {"Reels", {"Reels", "Reels Imported", "Reels Imported 2"}, "Reels Imported 3"},
        {"   ", {}, "The Session Set"},
        {"", {"The Session Set"}, "The Session Set Imported"},
    };
    for (const Case& c : cases) {
        std::vector<SavedTradSet> sets;
        for (const QString& name : c.existing) {
            TradSet::Fields fields;
            fields.storedName = name;
            fields.entries.push_back(SavedCollections::newSetEntry(tunes[0]));
            sets.emplace_back(name, TradSet(fields));
        }
        EXPECT_EQ(MemberDataImport::uniqueImportedSetName(c.wanted, sets), c.expected)
            << c.wanted.toStdString();
    }

    // Within one import, a later set sees the names of the earlier ones.
    run({}, {TheSessionSetRef("a", "Session", {setting(0)}),
             TheSessionSetRef("b", "session", {setting(1)}),
             TheSessionSetRef("c", "Session", {setting(2)})});
    // The first set gets its plain name, the second clashes with it despite the lower case, and
    // the third finds both the plain and the "Imported" form taken, which leads to the number 2.
    EXPECT_TRUE(savedSetNamed("Session"));
    EXPECT_TRUE(savedSetNamed("session Imported"));
    EXPECT_TRUE(savedSetNamed("Session Imported 2"));
}

TEST_F(MemberImport, ASecondImportAddsNothingUntilTheSavedSetIsDeleted) {
    const std::vector<TheSessionSetRef> sets{TheSessionSetRef("a", "A", {setting(0)}),
                                             TheSessionSetRef("b", "B", {setting(1), setting(2)})};
    run({setting(3)}, sets);
    ASSERT_EQ(state.collections().savedSets.size(), 2u);
    // The id is copied out because the following imports and the deletion change the vector that
    // the returned pointer leads into.
    const QString firstA = savedSetNamed("A")->id();

    const TheSessionImportResult again = run({setting(3)}, sets);
    EXPECT_EQ(again.setsAlreadyImported(), 2);
    EXPECT_EQ(again.setsAdded(), 0);
    EXPECT_EQ(again.bookmarksAdded(), 0);
    EXPECT_EQ(again.bookmarksAlreadyFavorites(), 1);
    EXPECT_EQ(state.collections().savedSets.size(), 2u);

    // A set counts as already imported only while its saved copy exists. With A deleted, the next
    // import adds it again under a new id and still skips B, which gives one added and one already
    // imported.
    state.collections().deleteSavedSet(firstA);
    const TheSessionImportResult afterDelete = run({}, sets);
    EXPECT_EQ(afterDelete.setsAlreadyImported(), 1);
    EXPECT_EQ(afterDelete.setsAdded(), 1);
    ASSERT_TRUE(savedSetNamed("A"));
    const QString secondA = savedSetNamed("A")->id();
    EXPECT_NE(secondA, firstA);
    EXPECT_EQ(state.collections().memberImportedSets.back(), (std::pair<QString, QString>{"a", secondA}));
}

TEST_F(MemberImport, AFailedWriteStillGivesTheResultAndShowsTheSaveError) {
    // The import below brings no sets, yet refusing this one key is enough to raise the save
    // error, so the key is written for a bookmark-only import too.
    store->refusedKeys = {keys::memberImportedSets};
    const TheSessionImportResult result = run({setting(0)}, {});
    EXPECT_EQ(result.bookmarksAdded(), 1);
    EXPECT_TRUE(state.health().saveError);
}

// The lists are matched on the executor; what the user changes meanwhile stays, and a matching
// that the saved sets changed under runs again, so names stay unique.
TEST(MemberImportOnWorker, ChangesMadeWhileTheListsAreMatchedStayAndTheImportLandsWhole) {
    // Declared before the harness, which takes its address, so it also outlives the harness. It
    // holds tasks until runAll is called, which gives the test room to act while a matching is
    // pending.
    testing::HeldExecutor workers;
    StateHarness harness(&workers);
    harness.useStore(std::make_shared<RecordingPreferenceStore>());
    AppState& state = *harness.state;
    std::vector<Tune> tunes;
    for (int n = 0; n < 3; ++n) {
        tunes.push_back(siteVersion(QStringLiteral("Jig %1").arg(n), setting(n).tuneId(),
                                    setting(n).settingId(), QStringLiteral("jig")));
    }
    state.library().setTunes(tunes);
    state.library().invalidateTuneCatalogCaches();

    // The site lists one set twice: the second is the first, imported already.
    const TheSessionSetRef session("a", "Session", {setting(0), setting(2)});
    QFuture<TheSessionImportResult> future = state.memberImport().importTheSessionData(
        TheSessionMember("4242", "Aoife"),
        TheSessionRemoteData({setting(1), unknownSetting}, {session, session}));
    ASSERT_EQ(workers.held.size(), 1u) << "the matching waits for a worker";
    EXPECT_TRUE(state.favorites().favorites.empty());

    // These edits stand for a user at work during the import. The new favourite must survive, and
    // the new set's name "session" collides with the incoming "Session".
    state.favorites().favorites.push_back(QStringLiteral("mine"));
    TradSet::Fields fields;
    fields.storedName = QStringLiteral("session");
    fields.entries.push_back(SavedCollections::newSetEntry(tunes[1]));
    state.collections().savedSets.emplace_back(QStringLiteral("user-set"), TradSet(fields));

    int matchings = 0;
    QDeadlineTimer deadline(10000);
    // Running the held tasks and processing events take turns, because finishing one matching may
    // queue another one. The deadline keeps a stuck import from looping for ever, and the ASSERT
    // after it stops the test before result() could block.
    while (!future.isFinished() && !deadline.hasExpired()) {
        matchings += workers.runAll();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(future.isFinished());
    // The first matching was started before "session" existed and would have picked the plain
    // name. The second sees it and picks "Session Imported".
    EXPECT_EQ(matchings, 2) << "the saved sets changed under the first matching";

    const TheSessionImportResult result = future.result();
    EXPECT_EQ(result.bookmarksAdded(), 1);
    EXPECT_EQ(result.unmatchedBookmarks(), std::vector<TheSessionSettingRef>{unknownSetting});
    EXPECT_EQ(result.setsFound(), 2);
    EXPECT_EQ(result.setsAdded(), 1);
    EXPECT_EQ(result.setsAlreadyImported(), 1);
    EXPECT_EQ(state.favorites().favorites, (std::vector<QString>{"mine", tunes[1].id()}));
    const std::vector<SavedTradSet>& sets = state.collections().savedSets;
    ASSERT_EQ(sets.size(), 2u);
    // The imported set is found by not having the user's id, so the test does not depend on the
    // order of the two sets.
    const auto imported = std::find_if(sets.begin(), sets.end(), [](const SavedTradSet& saved) {
        return saved.id() != QStringLiteral("user-set");
    });
    ASSERT_NE(imported, sets.end());
    EXPECT_EQ(imported->set().name(), QStringLiteral("Session Imported"));
    ASSERT_EQ(imported->set().entries().size(), 2u);
    EXPECT_EQ(imported->set().entries()[1].tune().id(), tunes[2].id());
    // Although the site listed the set twice, a single pair is remembered.
    EXPECT_EQ(state.collections().memberImportedSets,
              (std::vector<std::pair<QString, QString>>{{"a", imported->id()}}));
}

}  // namespace
}  // namespace reelvane::state::member_data_import_tests
