/*
 * Checks how saved lists and accompaniment profiles are written to JSON and read back. Reading a
 * list is lenient about absent, null and oversized members, which take a default or are cut, but
 * it throws when the id is absent or a set id is not text.
 */
#include "features/set_builder/domain/saved_trad_list.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/set_builder/domain/accompaniment_profile.h"

namespace reelvane::set_builder::saved_trad_list_tests {
namespace {

TEST(SavedTradListJson, RoundTripsAndReadsMissingOrNullMembersAsDefaults) {
    const SavedTradList list("l1", "Friday", {"a", "b"});
    EXPECT_EQ(SavedTradList::fromJson(list.toJson()), list);
    EXPECT_EQ(SavedTradList::fromJson(json::parse(R"({"id":"l2"})")),
              SavedTradList("l2", QString::fromUtf8("未命名播单"), {}));
    // Null must behave like an absent member here, otherwise a stored null name would fail the
    // read instead of showing the fallback name.
    EXPECT_EQ(SavedTradList::fromJson(json::parse(R"({"id":"l3","name":null,"set_ids":null})")),
              SavedTradList("l3", QString::fromUtf8("未命名播单"), {}));
    EXPECT_THROW(SavedTradList::fromJson(json::parse(R"({"name":"x"})")), ReelVaneError);
    EXPECT_THROW(SavedTradList::fromJson(json::parse(R"({"id":"l","set_ids":[1]})")), TypeError);
}

TEST(SavedTradListJson, ReadsAStoredListWithinTheEditorsLimits) {
    // A row an earlier release let in from a backup: 20,000 sets and a name of a million units.
    nlohmann::ordered_json row = {{"id", "l1"}, {"name", std::string(1000000, 'n')}};
    row["set_ids"] = nlohmann::ordered_json::array();
    for (int i = 0; i < 20000; ++i) row["set_ids"].push_back("s" + std::to_string(i));
    const SavedTradList list = SavedTradList::fromJson(row);
    EXPECT_EQ(list.name(), QString(256, u'n'));
    // The read keeps the first 20 ids in stored order, s0 to s19, instead of refusing the row.
    ASSERT_EQ(list.setIds().size(), 20);
    EXPECT_EQ(list.setIds().front(), u"s0");
    EXPECT_EQ(list.setIds().back(), u"s19");
    // A name of a pair that would be split at the limit keeps the pair out.
    const QString pair = QString::fromUtf8("\xF0\x9F\x8E\xBB");
    // 255 letters and one surrogate pair make 257 UTF-16 units. A plain cut at 256 would leave
    // half a pair, so 255 units remain.
    const SavedTradList split("l2", QString(255, u'a') + pair, {});
    EXPECT_EQ(SavedTradList::fromJson(split.toJson()).name(), QString(255, u'a'));
}

TEST(AccompanimentProfileJson, LeavesOutTheSoundFontAndReadsItsOwnForm) {
    const AccompanimentProfile profile("p1", "Reels", "reel", TradSet());
    const nlohmann::ordered_json json = profile.toJson();
    EXPECT_FALSE(json.at("settings").contains("soundfont_name"));
    const AccompanimentProfile read = AccompanimentProfile::fromJson(json);
    EXPECT_EQ(read.id(), "p1");
    EXPECT_EQ(read.name(), "Reels");
    EXPECT_EQ(read.rhythm(), "reel");
    // The version stands in for the settings here, so the other settings are not compared.
    EXPECT_EQ(read.settings().toJson().at("version"), json.at("settings").at("version"));
}

}  // namespace
}  // namespace reelvane::set_builder::saved_trad_list_tests
