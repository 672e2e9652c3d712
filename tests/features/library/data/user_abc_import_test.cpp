/*
 * Checks the shape of the record that is stored for a user tune: which members it has, their
 * order, and that their values are text.
 */
#include "features/library/data/user_abc_import.h"

#include "features/library/domain/tune.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace reelvane::library {
namespace {

TEST(UserAbcImportStoredRecordTest, KeepsEightTextKeysInOrder) {
    Tune::Fields f;
    f.assetPath = "user-abc/0a.abc";
    f.abc = "X:3\nT:T\nK:D\nA|\n";
    f.title = "T";
    f.rhythm = "Reel";
    f.meter = "4/4";
    f.key = "D";
    f.abcHash = "sha256:00";
    f.referenceNumber = "3";
    // Set so that the record has something to leave out: stars are not among the stored members.
    f.stars = 4;
    const auto record = UserAbcImport::storedRecord(Tune(f));
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_string()) << key;
    }
    // Comparing the whole list in order catches an added, missing or moved key alike.
    EXPECT_EQ(keys, (std::vector<std::string>{"asset_path", "abc", "title", "rhythm", "meter",
                                              "key", "abc_hash", "reference_number"}));
    EXPECT_EQ(record["abc"], "X:3\nT:T\nK:D\nA|\n");
    EXPECT_EQ(record["reference_number"], "3");
}

}  // namespace
}  // namespace reelvane::library
