/*
 * Pins down how EncodableValue objects compare and how entries are found by key. A value's kind
 * takes part in equality and ordering as well as its content, so numerically equal values of
 * different kinds stay distinct. That lets one EncodableMap hold int32, int64 and double keys for
 * the same number side by side. The tests share no state and can run in any order.
 */
#include "channels/encodable_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/foundation/errors.h"

namespace reelvane::channels {
namespace {

TEST(EncodableValueTest, NumericKindsStayApart) {
    const EncodableValue int32Three(std::int32_t{3});
    const EncodableValue int64Three(std::int64_t{3});
    const EncodableValue doubleThree(3.0);
    EXPECT_NE(int32Three, int64Three);
    EXPECT_NE(int32Three, doubleThree);
    EXPECT_NE(int64Three, doubleThree);
    EXPECT_EQ(int32Three.kind(), EncodableValue::Kind::Int32);
    EXPECT_EQ(int64Three.kind(), EncodableValue::Kind::Int64);
    EXPECT_EQ(EncodableValue("3").kind(), EncodableValue::Kind::String);
    EXPECT_EQ(int32Three.integerOr(-1), 3);
    EXPECT_EQ(int64Three.integerOr(-1), 3);
    // A double is not converted even when it is whole, so 3.0 yields the fallback -1.
    EXPECT_EQ(doubleThree.integerOr(-1), -1);
    // On a wrong kind get throws, while getIf reports the mismatch as a null pointer.
    EXPECT_THROW(doubleThree.get<std::int32_t>(), TypeError);
    EXPECT_EQ(doubleThree.getIf<std::int64_t>(), nullptr);
}

TEST(EncodableValueTest, OrderingIsTotalAcrossKindsAndSpecialDoubles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Plain IEEE comparison makes NaN unequal to itself and -0.0 equal to 0.0; a total order has
    // to settle both.
    EXPECT_EQ(EncodableValue(nan), EncodableValue(nan));
    EXPECT_NE(EncodableValue(0.0), EncodableValue(-0.0));
    EXPECT_LT(EncodableValue(-0.0), EncodableValue(0.0));
    EXPECT_LT(EncodableValue(), EncodableValue(false));  // null sorts first
    // Kind outranks magnitude: int32 100 sorts before int64 -100.
    EXPECT_LT(EncodableValue(std::int32_t{100}), EncodableValue(std::int64_t{-100}));
    // The shared elements tie, NaN included, so the shorter list comes first.
    EXPECT_LT(EncodableValue(std::vector<double>{1.0, nan}),
              EncodableValue(std::vector<double>{1.0, nan, 0.0}));
    EXPECT_EQ(EncodableValue(std::vector<double>{nan}), EncodableValue(std::vector<double>{nan}));
}

TEST(EncodableValueTest, MapsTakeAnyKeyAndLookUpByStringEasily) {
    EncodableMap map;
    map[EncodableValue(std::int32_t{1})] = "int32 key";
    // Were numbers compared across kinds, this entry and the double one would overwrite the first
    // and the size would be 3.
    map[EncodableValue(std::int64_t{1})] = "int64 key";
    map[EncodableValue(1.0)] = "double key";
    map[EncodableValue(EncodableList{"a", 2})] = "list key";
    map[EncodableValue("channel")] = std::int32_t{9};
    EXPECT_EQ(map.size(), 5u);
    const EncodableValue value(map);
    ASSERT_NE(value.find("channel"), nullptr);
    EXPECT_EQ(value.find("channel")->get<std::int32_t>(), 9);
    EXPECT_EQ(value.find("missing"), nullptr);
    EXPECT_EQ(EncodableValue("not a map").find("channel"), nullptr);
    EXPECT_EQ(map.at(EncodableValue(EncodableList{"a", 2})).get<std::string>(), "list key");
}

TEST(EncodableValueTest, NestedValuesCompareByContent) {
    const EncodableValue a(EncodableMap{{"events", EncodableList{std::int32_t{1}, 2.5}}});
    const EncodableValue b(EncodableMap{{"events", EncodableList{std::int32_t{1}, 2.5}}});
    // One int64 deep inside is enough to make the whole value differ.
    const EncodableValue c(EncodableMap{{"events", EncodableList{std::int64_t{1}, 2.5}}});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace
}  // namespace reelvane::channels
