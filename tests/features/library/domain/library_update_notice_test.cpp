/*
 * Checks how a change log is turned into a notice about the tunes a user has in favourites, sets
 * or lists. The log is a set of transitions between catalogue hashes; the search walks them from
 * the hash last seen to the current one, merges the changes for each tune and keeps those that are
 * in use. Small builders make the JSON and the saved sets, and one wrapper supplies the current
 * hash. The failure cases separate logs with a wrong structure or chain from logs with a wrong
 * value type.
 */
#include "features/library/domain/library_update_notice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

const QString kCurrent = "hash-current";
// The log is keyed by such asset paths, whereas a favourite id adds "::x=" and a number to the
// path.
const QString kBanshee = "library-db/1/10.abc";
const QString kOcean = "library-db/2/20.abc";
const QString kUnused = "library-db/3/30.abc";

Json change(const std::string& title, Json fields, Json details = nullptr) {
    Json result = {{"title", title}, {"setting_id", 10}, {"fields", std::move(fields)}};
    // The member is left out altogether when no details are given, so tests can cover a change
    // that lists its fields but has no before and after values.
    if (!details.is_null()) result["details"] = std::move(details);
    return result;
}

Json transition(const std::string& from, const std::string& to, Json changes) {
    // The labels are derived from the hashes, so a notice's label tells which end of the walk it
    // came from.
    return {{"from", from},
            {"to", to},
            {"from_label", "label " + from},
            {"to_label", "label " + to},
            {"changes", std::move(changes)}};
}

Json log(Json updates) { return {{"schema", 1}, {"updates", std::move(updates)}}; }

set_builder::SetEntry entry(const QString& path, const QString& title,
                            std::optional<QString> sourceVersionId = std::nullopt) {
    Tune::Fields fields;
    fields.assetPath = path;
    fields.title = title;
    fields.sourceVersionId = std::move(sourceVersionId);
    return set_builder::SetEntry(Tune(std::move(fields)));
}

set_builder::SavedTradSet savedSet(const QString& id, const QString& name,
                                   std::vector<set_builder::SetEntry> entries) {
    set_builder::TradSet::Fields fields;
    fields.storedName = name;
    fields.entries = std::move(entries);
    return {id, set_builder::TradSet(std::move(fields))};
}

// Puts the arguments in the order the tests read best and lets sets and lists default to empty.
// The order differs from that of findLibraryUpdates().
std::optional<LibraryUpdateNotice> find(const Json& changeLog,
                                        const std::optional<QString>& lastSeen,
                                        const std::vector<QString>& favorites,
                                        const std::vector<set_builder::SavedTradSet>& sets = {},
                                        const std::vector<LibraryNoticeSavedList>& lists = {}) {
    return findLibraryUpdates(favorites, changeLog, lists, lastSeen, sets, kCurrent);
}

TEST(LibraryUpdateNoticeTest, SeenCurrentCatalogueReadsNoTransitions) {
    // The updates member is text, not a list, so reading it would fail. The call still returns
    // nothing, which shows that a current hash ends the search before the transitions are looked
    // at.
    const Json broken = {{"schema", 1}, {"updates", "not read"}};
    EXPECT_EQ(find(broken, kCurrent, {kBanshee + "::x=1"}), std::nullopt);
}

TEST(LibraryUpdateNoticeTest, MergesAWalkOfSeveralTransitions) {
    // The newer step is listed first on purpose: the walk must follow the hashes from A to B to
    // hash-current, not the order of the list.
    const Json changeLog = log({
        transition(
            "B", "hash-current",
            {{kBanshee.toStdString(), change("The Banshee", {"key", "abc"},
                                             {{"key", {{"before", "G"}, {"after", "Ador"}}},
                                              {"abc", {{"before", 1}, {"after", nullptr}}}})}}),
        transition(
            "A", "B",
            {{kBanshee.toStdString(), change("Banshee (old)", {"title", "key"},
                                             {{"key", {{"before", "D"}, {"after", "G"}}}})}}),
    });

    const auto notice = find(changeLog, "A", {kBanshee + "::x=1"});

    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->fromLabel(), "label A");
    EXPECT_EQ(notice->toLabel(), "label hash-current");
    ASSERT_EQ(notice->changes().size(), 1u);
    const LibraryChangedTune& tune = notice->changes()[0];
    // The later step's title replaces "Banshee (old)".
    EXPECT_EQ(tune.title(), "The Banshee");
    EXPECT_EQ(tune.settingId(), "10");
    // Fields are joined without duplicates in the order the walk meets them: title and key from
    // the first step, then abc from the second.
    EXPECT_EQ(tune.fields(), (std::vector<QString>{"title", "key", "abc"}));
    using Detail = std::pair<QString, LibraryFieldChange>;
    // The key went from D to G and then to Ador, so the merged detail keeps the first before and
    // the last after. Number 1 becomes text and null becomes a dash. The title field has no detail
    // because the log gave none.
    EXPECT_EQ(tune.details(), (std::vector<Detail>{{"key", {"D", "Ador"}}, {"abc", {"1", "—"}}}));
    EXPECT_EQ(tune.usedIn(), (std::vector<LibraryTuneUse>{{"favorite", ""}}));
}

TEST(LibraryUpdateNoticeTest, WithoutASeenHashStartsAtTheFirstTransition) {
    const Json changeLog = log({
        transition("A", "hash-current", {{kBanshee.toStdString(), change("Banshee", {"key"})}}),
    });
    const auto notice = find(changeLog, std::nullopt, {kBanshee + "::x=1"});
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->fromLabel(), "label A");
    EXPECT_TRUE(notice->changes()[0].details().empty());
}

TEST(LibraryUpdateNoticeTest, ReportsEveryUseOfEachUsedVersionOnly) {
    const Json changeLog =
        log({transition("A", "hash-current",
                        {{kBanshee.toStdString(), change("banshee", {"key"})},
                         {kOcean.toStdString(), change("Out on the Ocean", {"meter"})},
                         {kUnused.toStdString(), change("Unused", {"key"})}})});
    // The first set has a blank name and holds the same path twice, yet it must be reported once.
    // The entry in the second set has a source version id, so it does not count as a use of the
    // catalogue version, and Banshee stays out of the notice.
    const std::vector<set_builder::SavedTradSet> sets = {
        savedSet("s1", "  ", {entry(kOcean, "Out on the Ocean"), entry(kOcean, "Again")}),
        savedSet("s2", "Morning", {entry(kBanshee, "Banshee", "sha256:abc")}),
    };
    // The id "s3" belongs to no set, and "Gig" is still reported because it also holds "s1".
    const std::vector<LibraryNoticeSavedList> lists = {
        {"Session", {"s1"}}, {"Other", {"s2"}}, {"Gig", {"s3", "s1"}}};

    const auto notice = find(changeLog, "A", {kOcean + "::x=20"}, sets, lists);

    ASSERT_TRUE(notice.has_value());
    ASSERT_EQ(notice->changes().size(), 1u);
    EXPECT_EQ(notice->changes()[0].title(), "Out on the Ocean");
    EXPECT_EQ(notice->changes()[0].usedIn(),
              (std::vector<LibraryTuneUse>{
                  {"favorite", ""},
                  {"set", "Out on the Ocean, Again"},  // the unnamed set's display name
                  {"list", "Session"},
                  {"list", "Gig"}}));
}

TEST(LibraryUpdateNoticeTest, SortsByLowerCasedTitleAndIsNoneWhenNothingUsedChanged) {
    const Json changeLog = log({transition("A", "hash-current",
                                           {{kBanshee.toStdString(), change("banshee", {"key"})},
                                            {kOcean.toStdString(), change("Azure", {"key"})}})});
    const auto notice = find(changeLog, "A", {kBanshee + "::x=1", kOcean + "::x=2"});
    ASSERT_TRUE(notice.has_value());
    ASSERT_EQ(notice->changes().size(), 2u);
    // Azure comes second in the log, so its place here is due to the sorting.
    EXPECT_EQ(notice->changes()[0].title(), "Azure");
    EXPECT_EQ(find(changeLog, "A", {kUnused + "::x=3"}), std::nullopt);
    // An empty log gives no notice even though A is not the current hash. This differs from a log
    // that has transitions but does not reach the current one, which is an error.
    EXPECT_EQ(find(log(Json::array()), "A", {kBanshee + "::x=1"}), std::nullopt);
}

// One malformed log, with the name used as the test's suffix; GoogleTest needs such names to be
// unique and made of letters, digits and underscores.
struct FailureCase {
    std::string name;
    Json changeLog;
    std::string message;  ///< empty: a type error
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LibraryUpdateNoticeFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LibraryUpdateNoticeFailureTest, RaisesItsError) {
    const auto call = [](const Json& changeLog) {
        return find(changeLog, "A", {kBanshee + "::x=1"});
    };
    // The empty message selects the branch for type errors, whose text is not compared.
    if (GetParam().message.empty()) {
        EXPECT_THROW(call(GetParam().changeLog), TypeError);
        return;
    }
    try {
        call(GetParam().changeLog);
        FAIL() << "no error";
    } catch (const FormatException& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// Works on its own copy of the object, so a valid transition can be given one wrong member while
// the rest stays correct.
Json withMember(Json update, const std::string& key, Json value) {
    update[key] = std::move(value);
    return update;
}

const Json kBansheeChange = {{kBanshee.toStdString(), change("Banshee", {"key"})}};

// In the cycle case A leads to B and back to A, so the walk never reaches the current hash. In the
// gap case it stops at B, from which no transition leads on. The cases after these keep a walkable
// log where they can and spoil one value each, so that the type check is what fails.
INSTANTIATE_TEST_SUITE_P(
    Logs, LibraryUpdateNoticeFailureTest,
    ::testing::Values(
        FailureCase{"schema_2",
                    {{"schema", 2}, {"updates", Json::array()}},
                    "Unknown library changes schema"},
        FailureCase{
            "schema_missing", {{"updates", Json::array()}}, "Unknown library changes schema"},
        FailureCase{
            "cycle",
            log({transition("A", "B", kBansheeChange), transition("B", "A", kBansheeChange)}),
            "Library change cycle"},
        FailureCase{"gap", log({transition("A", "B", kBansheeChange)}),
                    "Missing library transition"},
        FailureCase{"update_not_object", log({"A"}), ""},
        FailureCase{
            "to_label_not_text",
            log({withMember(transition("A", "hash-current", kBansheeChange), "to_label", 3)}), ""},
        FailureCase{"changes_not_object",
                    log({withMember(transition("A", "hash-current", kBansheeChange), "changes",
                                    Json::array())}),
                    ""},
        FailureCase{"fields_not_texts",
                    log({transition("A", "hash-current",
                                    {{kBanshee.toStdString(), change("Banshee", {1})}})}),
                    ""},
        FailureCase{"detail_not_object",
                    log({transition("A", "hash-current",
                                    {{kBanshee.toStdString(),
                                      change("Banshee", {"key"}, {{"key", "G"}})}})}),
                    ""},
        FailureCase{"title_not_text",
                    log({transition("A", "hash-current",
                                    {{kBanshee.toStdString(),
                                      withMember(change("x", {"key"}), "title", 5)}})}),
                    ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reelvane::library
