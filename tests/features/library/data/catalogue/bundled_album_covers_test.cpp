/*
 * Checks which entries of the album cover data survive loading and what asset path they lead to.
 * Each table row becomes a one-album JSON object, goes through fromJson() and is looked up again
 * by the same id. A bad entry is dropped quietly and reads as no cover, whereas data without an
 * "albums" object throws TypeError.
 */
#include "features/library/data/catalogue/bundled_album_covers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/foundation/errors.h"

namespace reelvane::library {
namespace {

using nlohmann::json;

// 64 lower-case hex digits, the form that the "plain" row shows to be accepted.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The hash is a json value rather than a string so that rows can also hold a number or null.
struct CoverCase {
    std::string name;
    std::string albumId;
    json hash;
    bool kept;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name for the parameter.
void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class BundledAlbumCoversTest : public ::testing::TestWithParam<CoverCase> {};

TEST_P(BundledAlbumCoversTest, KeepsOnlyDecimalIdsWithLowerCaseHashes) {
    const json data = {{"albums", {{GetParam().albumId, GetParam().hash}}}};
    const BundledAlbumCovers covers = BundledAlbumCovers::fromJson(data);
    const auto asset = covers.assetFor(QString::fromStdString(GetParam().albumId));
    if (GetParam().kept) {
        EXPECT_EQ(asset, "assets/album_covers/" + QString::fromStdString(kHash) + ".jpg");
    } else {
        EXPECT_EQ(asset, std::nullopt);
    }
}

std::string upper(std::string text) {
    // std::toupper is undefined for negative values, which a plain char can hold, hence the cast
    // first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Each rejected row spoils one thing about the "plain" row. The short hash has 63 digits, while
// the non-hex one swaps its first digit for "g" and so keeps the length of 64.
INSTANTIATE_TEST_SUITE_P(Entries, BundledAlbumCoversTest,
                         ::testing::Values(CoverCase{"plain", "123", kHash, true},
                                           CoverCase{"leading_zero_id", "0123", kHash, false},
                                           CoverCase{"zero_id", "0", kHash, false},
                                           CoverCase{"non_decimal_id", "12a", kHash, false},
                                           CoverCase{"upper_case_hash", "123", upper(kHash), false},
                                           CoverCase{"short_hash", "123", kHash.substr(1), false},
                                           CoverCase{"non_hex_hash", "123", "g" + kHash.substr(1),
                                                     false},
                                           CoverCase{"hash_not_text", "123", 42, false},
                                           CoverCase{"null_hash", "123", nullptr, false}),
                         [](const auto& info) { return info.param.name; });

TEST(BundledAlbumCoversFailureTest, NeedsAnAlbumsObject) {
    EXPECT_THROW(BundledAlbumCovers::fromJson(json::object()), TypeError);
    EXPECT_THROW(BundledAlbumCovers::fromJson({{"albums", json::array()}}), TypeError);
}

TEST(BundledAlbumCoversFailureTest, AnAlbumOutsideTheDataSetHasNoCover) {
    const BundledAlbumCovers covers = BundledAlbumCovers::fromJson({{"albums", {{"5", kHash}}}});
    EXPECT_EQ(covers.assetFor("6"), std::nullopt);
}

}  // namespace
}  // namespace reelvane::library
