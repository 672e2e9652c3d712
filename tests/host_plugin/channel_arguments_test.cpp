/*
 * Pins down how lenient the channel argument readers are with values of an unexpected kind. Each
 * test builds an argument map or a single value and reads it back, expecting a default, an empty
 * result or a converted number rather than an error. Numbers convert between integer and floating
 * kinds, and those too large for 32 bits stop at the limit, while text and booleans do not count
 * as numbers. The two parameterized suites run one test body over a table of cases, for single
 * integers and for lists of numbers.
 */
#include "channel_arguments.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>
#include <string>

namespace reelvane::host {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// The name becomes the suffix of the test's name, so it must be unique within its table and hold
// only letters, digits or underscores.
struct IntCase {
    std::string name;
    EncodableValue value;
    std::int32_t expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

class ChannelArgumentsInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(ChannelArgumentsInt, ReadsNumbersAndDefaultsTheRest) {
    // The default of 42 is no case's converted value, so a result of 42 can only mean that the
    // value was not read as a number.
    const EncodableMap arguments{{EncodableValue("n"), GetParam().value}};
    EXPECT_EQ(IntArgument(arguments, "n", 42), GetParam().expected);
}

// Fractions are cut toward zero, so -3.9 gives -3, and 2^40 stops at the largest 32-bit value. NaN
// is still of a numeric kind, so it gives 0 and not the default; the text "7" is not parsed.
INSTANTIATE_TEST_SUITE_P(
    Lenient, ChannelArgumentsInt,
    ::testing::Values(IntCase{"Int32", EncodableValue(7), 7},
                      IntCase{"DoubleTruncatesDown", EncodableValue(3.9), 3},
                      IntCase{"NegativeDoubleTruncatesTowardZero", EncodableValue(-3.9), -3},
                      IntCase{"Int64", EncodableValue(std::int64_t{-5}), -5},
                      IntCase{"HugeInt64Saturates", EncodableValue(std::int64_t{1} << 40),
                              std::numeric_limits<std::int32_t>::max()},
                      IntCase{"HugeDoubleSaturates", EncodableValue(-1e20),
                              std::numeric_limits<std::int32_t>::min()},
                      IntCase{"NotANumberIsZero",
                              EncodableValue(std::numeric_limits<double>::quiet_NaN()), 0},
                      IntCase{"BooleanTakesTheDefault", EncodableValue(true), 42},
                      IntCase{"TextTakesTheDefault", EncodableValue("7"), 42},
                      IntCase{"NullTakesTheDefault", EncodableValue(), 42}),
    [](const auto& info) { return info.param.name; });

TEST(ChannelArguments, MissingKeyIsASharedNull) {
    const EncodableMap arguments{{EncodableValue("a"), EncodableValue(1)}};
    EXPECT_TRUE(FindArgument(arguments, "b").isNull());
    // Different maps and different keys yield the same object, so the null returned for a missing
    // key belongs to neither map.
    EXPECT_EQ(&FindArgument(arguments, "b"), &FindArgument(EncodableMap{}, "c"));
    EXPECT_EQ(IntArgument(arguments, "b", -1), -1);
}

// A list, a number and null all give an empty map, so later lookups simply find their keys
// missing. A real map comes back with equal contents.
TEST(ChannelArguments, ArgumentsThatAreNotAMapReadAsEmpty) {
    EXPECT_TRUE(ArgumentMap(EncodableValue(EncodableList{EncodableValue(1)})).empty());
    EXPECT_TRUE(ArgumentMap(EncodableValue(3)).empty());
    EXPECT_TRUE(ArgumentMap(EncodableValue()).empty());
    const EncodableMap map{{EncodableValue("k"), EncodableValue(true)}};
    EXPECT_EQ(ArgumentMap(EncodableValue(map)), map);
}

TEST(ChannelArguments, OnlyTheRightKindCounts) {
    const EncodableMap arguments{
        {EncodableValue("flag"), EncodableValue(1)},
        {EncodableValue("on"), EncodableValue(true)},
        {EncodableValue("path"), EncodableValue(5)},
        {EncodableValue("name"), EncodableValue("a/b")},
        {EncodableValue("typed"), EncodableValue(std::vector<double>{1.0})},
        {EncodableValue("gain"), EncodableValue(2)},
    };
    // The integer 1 does not count as true.
    EXPECT_FALSE(BoolArgument(arguments, "flag"));
    EXPECT_TRUE(BoolArgument(arguments, "on"));
    EXPECT_EQ(StringArgument(arguments, "path"), "");
    EXPECT_EQ(StringArgument(arguments, "name"), "a/b");
    // A typed list of doubles is not a plain list, so this reader gives null; NumberListArgument
    // accepts both forms.
    EXPECT_EQ(ListArgument(arguments, "typed"), nullptr);
    // An integer is accepted where a double is wanted, while the text under "name" yields the
    // default.
    EXPECT_DOUBLE_EQ(DoubleArgument(arguments, "gain", 0.5), 2.0);
    EXPECT_DOUBLE_EQ(DoubleArgument(arguments, "name", 0.5), 0.5);
    EXPECT_EQ(ListElementAsInt(EncodableValue("x")), 0);
}

// NaN compares false with both bounds, so clamping alone could let it through; it becomes the
// default, 0.2. Infinity is ordered and clamps to the upper bound, 1.0.
TEST(ChannelArguments, ClampedLevelsTurnNotANumberIntoTheDefault) {
    const EncodableMap arguments{
        {EncodableValue("nan"), EncodableValue(std::numeric_limits<double>::quiet_NaN())},
        {EncodableValue("inf"), EncodableValue(std::numeric_limits<double>::infinity())},
    };
    EXPECT_DOUBLE_EQ(ClampedDoubleArgument(arguments, "nan", 0.2, 0.0, 1.0), 0.2);
    EXPECT_DOUBLE_EQ(ClampedDoubleArgument(arguments, "inf", 0.2, 0.0, 1.0), 1.0);
}

// Every form the codec carries a list of numbers in reads alike: the same numbers, whichever
// list kind a sender chose.
struct NumberListCase {
    std::string name;
    EncodableValue value;
    // Both lists run parallel to the elements of the value. The test takes its length from
    // numbers, so ints must be just as long.
    std::vector<double> numbers;
    std::vector<std::int32_t> ints;
};
void PrintTo(const NumberListCase& c, std::ostream* os) { *os << c.name; }

class ChannelArgumentsNumberList : public ::testing::TestWithParam<NumberListCase> {};

TEST_P(ChannelArgumentsNumberList, ReadsEveryFormAlike) {
    const EncodableMap arguments{{EncodableValue("list"), GetParam().value}};
    const std::optional<NumberList> list = NumberListArgument(arguments, "list");
    ASSERT_TRUE(list);
    // A wrong size has to end the test here, because the loop indexes the expected lists by the
    // actual size.
    ASSERT_EQ(list->size(), GetParam().numbers.size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        EXPECT_DOUBLE_EQ(list->Number(i), GetParam().numbers[i]) << i;
        EXPECT_EQ(list->Int(i), GetParam().ints[i]) << i;
    }
}

// In the mixed list the text keeps its place and reads as 0, so the elements after such an entry
// would not shift. Bytes are unsigned, so 255 stays 255. An empty list still counts as a list, of
// size zero, and 2^40 is exact as a double but saturates as an integer.
INSTANTIATE_TEST_SUITE_P(
    Lenient, ChannelArgumentsNumberList,
    ::testing::Values(
        NumberListCase{"Float64List",
                       EncodableValue(std::vector<double>{150.0, -2.5, 1e20}),
                       {150.0, -2.5, 1e20},
                       {150, -2, std::numeric_limits<std::int32_t>::max()}},
        NumberListCase{"Int32List", EncodableValue(std::vector<std::int32_t>{7, -3}), {7, -3}, {7, -3}},
        NumberListCase{"Int64List",
                       EncodableValue(std::vector<std::int64_t>{std::int64_t{1} << 40, -5}),
                       {1099511627776.0, -5.0},
                       {std::numeric_limits<std::int32_t>::max(), -5}},
        NumberListCase{"ByteList", EncodableValue(std::vector<std::uint8_t>{0, 255}), {0, 255}, {0, 255}},
        NumberListCase{"PlainListOfMixedNumbers",
                       EncodableValue(EncodableList{EncodableValue(150.5), EncodableValue(3),
                                                    EncodableValue(std::int64_t{-4}),
                                                    EncodableValue("x")}),
                       {150.5, 3.0, -4.0, 0.0},
                       {150, 3, -4, 0}},
        NumberListCase{"EmptyTypedList", EncodableValue(std::vector<double>{}), {}, {}}),
    [](const auto& info) { return info.param.name; });

// A lone number is not taken as a list of one, and the text "1,2" is not split.
TEST(ChannelArguments, ANumberListIsNoneForOtherKinds) {
    for (const EncodableValue& value :
         {EncodableValue(), EncodableValue(2.0), EncodableValue("1,2"), EncodableValue(EncodableMap{})}) {
        EXPECT_FALSE(NumberList::Of(value)) << kindName(value.kind());
    }
    const EncodableValue plain(EncodableList{EncodableValue("a")});
    // The second argument replaces the 0 that a non-number otherwise reads as.
    EXPECT_EQ(NumberList::Of(plain)->Int(0, -1), -1) << "a non-number takes the caller's value";
}

}  // namespace
}  // namespace reelvane::host
