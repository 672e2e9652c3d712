/*
 * Checks how collection rows held in a database merge with the copies of them held in a store, and
 * how a baseline of earlier content decides which side counts. Each case carries two snapshots and
 * the expected result as one line of text. The parameterised test merges the snapshots, flattens
 * the result with summary and compares the strings. givenUp is the baseline and, in two cases,
 * also one of the snapshots, so changing it shifts several expectations. A separate test takes a
 * baseline to text and back and feeds it malformed text.
 */
#include "core/data/collection_copy_merge.h"

#include <gtest/gtest.h>

#include <string>

namespace reelvane::data::collection_copy_merge_tests {
namespace {

using set_builder::AccompanimentProfile;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;

// The set has no entries, so two of these differ only in id, name and profile. Without a profile
// the id stays unset: set("b", "Beta") reads "b=Beta>-" in a summary.
SavedTradSet set(const char* id, const char* name, std::optional<QString> profile = std::nullopt) {
    TradSet::Fields f;
    f.storedName = QString::fromUtf8(name);
    f.profileId = std::move(profile);
    return SavedTradSet(QString::fromLatin1(id), TradSet(f));
}

AccompanimentProfile profile(const char* id, const char* name) {
    return AccompanimentProfile(QString::fromLatin1(id), QString::fromUtf8(name), QString(), TradSet());
}

/// "favourites | sets (id=name>profile) | lists (id=ids) | profiles", each part sorted.
QString summary(const RepositorySnapshot& s) {
    QStringList favorites(s.favorites().begin(), s.favorites().end());
    QStringList sets;
    for (const SavedTradSet& saved : s.savedSets()) {
        sets << saved.id() + u'=' + saved.set().name() + u'>' +
                    saved.set().profileId().value_or(QStringLiteral("-"));
    }
    QStringList lists;
    for (const SavedTradList& list : s.savedLists()) lists << list.id() + u'=' + list.setIds().join(u',');
    QStringList profiles;
    for (const AccompanimentProfile& p : s.profiles()) profiles << p.id() + u'=' + p.name();
    // Sorting hides the order of the rows, but the set ids inside a list were joined before this,
    // so "l=a,b" and "l=b,a" remain different results.
    for (QStringList* part : {&favorites, &sets, &lists, &profiles}) part->sort();
    // Lists are joined by a space because commas already separate the set ids within each. An
    // empty part keeps its separators.
    return QStringList{favorites.join(u','), sets.join(u','), lists.join(u' '), profiles.join(u',')}
        .join(QStringLiteral(" | "));
}

/// What the database held when a start gave it up; the store's copies then held the same.
RepositorySnapshot givenUp() {
    // "c" is in no list, so the cases can drop it without also changing "l".
    return RepositorySnapshot({"f1", "f2"}, {set("a", "Alpha", "p"), set("b", "Beta"), set("c", "Gamma")},
                              {SavedTradList("l", "Evening", {"a", "b"})}, {profile("p", "Reels")});
}

// `name` ends up in the test's name, so it must be unique and free of spaces and punctuation.
struct MergeCase {
    const char* name;
    RepositorySnapshot database;
    RepositorySnapshot copies;
    bool withBaseline;
    QString merged;
};

class MergeCollectionCopies : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeCollectionCopies, KeepsTheDatabaseAndAddsWhatTheCopiesChanged) {
    const MergeCase& c = GetParam();
    // Without a baseline an edited copy cannot be told from a stale one. The expectations differ
    // accordingly: for "a", the copy's name wins in MoveReplacesTheSameId, but the database's
    // newer "Alpha 2" stays in UnchangedCopiesLeaveTheDatabasesNewerRows.
    const std::optional<CollectionBaseline> baseline =
        c.withBaseline ? std::optional(CollectionBaseline::of(givenUp())) : std::nullopt;
    EXPECT_EQ(summary(mergeCollectionCopies(c.database, c.copies, baseline)), c.merged);
}

// In the first case "z" has the content of the database's "y", so it is not added, and the list's
// "a,missing,z" becomes "a,y". The profile "gone" is on neither side, so "a" loses it. In the
// cases with a baseline, a row the copies lack goes only if the database left it alone: "c"
// disappears while it is still "Gamma", but stays once it is "Gamma 2".
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeCollectionCopies,
    ::testing::Values(
        // The one-time move: every copy counts, nothing of the database goes, a set of equal
        // content under another id is not doubled, and dangling references are cleaned.
        MergeCase{"MoveKeepsDatabaseRowsTheCopiesLack",
                  RepositorySnapshot({"d1"}, {set("x", "Kept"), set("y", "Same")}, {}, {}),
                  RepositorySnapshot({"f1"}, {set("a", "Alpha", "gone"), set("z", "Same")},
                                     {SavedTradList("l", "List", {"a", "missing", "z"})}, {}),
                  false, "d1,f1 | a=Alpha>-,x=Kept>-,y=Same>- | l=a,y | "},
        // A list whose only set did not read (it is kept aside) keeps its name, empty.
        MergeCase{"AListOfOnlyMissingSetsStaysEmpty", RepositorySnapshot({}, {}, {}, {}),
                  RepositorySnapshot({}, {set("a", "Alpha")},
                                     {SavedTradList("l", "Only gone", {"gone"}),
                                      SavedTradList("m", "Alpha", {"a"})},
                                     {}),
                  false, " | a=Alpha>- | l= m=a | "},
        MergeCase{"MoveReplacesTheSameId", RepositorySnapshot({}, {set("a", "Old")}, {}, {}),
                  RepositorySnapshot({}, {set("a", "New")}, {}, {}), false, " | a=New>- |  | "},
        // After a start without the database: its edits win, its stale copies do not.
        MergeCase{"UnchangedCopiesLeaveTheDatabasesNewerRows",
                  RepositorySnapshot({"f1", "f2", "f3"}, {set("a", "Alpha 2", "p"), set("b", "Beta"), set("c", "Gamma")},
                                     {SavedTradList("l", "Evening", {"a", "b"})}, {profile("p", "Reels")}),
                  givenUp(), true,
                  "f1,f2,f3 | a=Alpha 2>p,b=Beta>-,c=Gamma>- | l=a,b | p=Reels"},
        MergeCase{"EditsAdditionsAndRemovalsOfTheCopiesApply", givenUp(),
                  RepositorySnapshot({"f1", "f9"}, {set("a", "Alpha", "p"), set("b", "Beta renamed"), set("n", "New")},
                                     {SavedTradList("l", "Evening", {"a", "b", "n"})}, {profile("p", "Reels")}),
                  true, "f1,f9 | a=Alpha>p,b=Beta renamed>-,n=New>- | l=a,b,n | p=Reels"},
        MergeCase{"ARemovalKeepsARowTheDatabaseChangedSince",
                  RepositorySnapshot({"f1", "f2"}, {set("a", "Alpha", "p"), set("b", "Beta"), set("c", "Gamma 2")},
                                     {SavedTradList("l", "Evening", {"a", "b"})}, {profile("p", "Reels")}),
                  RepositorySnapshot({"f1", "f2"}, {set("a", "Alpha", "p"), set("b", "Beta")},
                                     {SavedTradList("l", "Evening", {"a", "b"})}, {profile("p", "Reels")}),
                  true, "f1,f2 | a=Alpha>p,b=Beta>-,c=Gamma 2>- | l=a,b | p=Reels"}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(CollectionBaseline, ReadsBackWhatItWroteAndRefusesOtherText) {
    const CollectionBaseline baseline = CollectionBaseline::of(givenUp());
    EXPECT_EQ(CollectionBaseline::fromText(baseline.toText()), baseline);
    // Two empty baselines would be equal as well; the count shows that the sets a, b and c were
    // recorded.
    EXPECT_EQ(baseline.sets().size(), 3);
    // Refused in turn: text that is not JSON, an array in place of an object, a number among the
    // favourites, and an object that lacks three of its four sections.
    for (const char* text : {"", "[]", "{\"favorites\": [1], \"sets\": {}, \"lists\": {}, \"profiles\": {}}",
                             "{\"favorites\": []}"}) {
        EXPECT_FALSE(CollectionBaseline::fromText(QString::fromLatin1(text))) << text;
    }
}

}  // namespace
}  // namespace reelvane::data::collection_copy_merge_tests
