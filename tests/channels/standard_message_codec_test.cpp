/*
 * Checks that StandardMessageCodec carries values to bytes and back unchanged, writes an exact
 * byte layout, and refuses damaged input with FormatException. Two tables drive most of it:
 * valueCases feeds both the round-trip and the truncation test, and a list of broken byte strings
 * feeds the malformed test. A row added to valueCases is therefore also cut short at many lengths.
 * The comparisons lean on EncodableValue's own equality, which treats NaN as equal to itself and
 * tells -0.0 from 0.0.
 */
#include "channels/standard_message_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/foundation/errors.h"

namespace reelvane::channels {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The name becomes part of the GoogleTest test name, so it has to be unique in the table and made
// of letters, digits and underscores.
struct ValueCase {
    std::string name;
    EncodableValue value;
};
// GoogleTest finds this overload by argument-dependent lookup; without it, a failure would print
// the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

std::vector<ValueCase> valueCases() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string longText(70000, 'x');  // size needs the 32-bit form
    // Keys of int32, list, null and string kind in one map show that the codec does not assume
    // string keys.
    EncodableMap nested{
        {EncodableValue(std::int32_t{7}), EncodableValue("int key")},
        {EncodableValue(EncodableList{1.5, "k"}), EncodableValue(EncodableMap{{"inner", true}})},
        {EncodableValue(), EncodableValue(std::vector<double>{-inf, inf})},
        {EncodableValue("events"),
         EncodableValue(EncodableList{EncodableList{std::int32_t{0}, std::int64_t{44100}}})},
    };
    // The string sizes sit at the steps of the size field: 253 is the largest that fits in one
    // byte, 254 to 65535 take a marker byte and two more, and 70000 takes a marker byte and four.
    return {
        {"null", EncodableValue()},
        {"true", EncodableValue(true)},
        {"false", EncodableValue(false)},
        {"int32_zero", EncodableValue(std::int32_t{0})},
        {"int32_min", EncodableValue(std::numeric_limits<std::int32_t>::min())},
        {"int32_max", EncodableValue(std::numeric_limits<std::int32_t>::max())},
        {"int64_min", EncodableValue(std::numeric_limits<std::int64_t>::min())},
        {"int64_max", EncodableValue(std::numeric_limits<std::int64_t>::max())},
        {"double", EncodableValue(44.1)},
        {"double_nan", EncodableValue(nan)},
        {"double_plus_infinity", EncodableValue(inf)},
        {"double_minus_infinity", EncodableValue(-inf)},
        {"double_minus_zero", EncodableValue(-0.0)},
        {"string_empty", EncodableValue("")},
        {"string_utf8", EncodableValue("Ríl 曲 𝄞")},
        {"string_size_253", EncodableValue(std::string(253, 'a'))},
        {"string_size_254", EncodableValue(std::string(254, 'a'))},
        {"string_size_65535", EncodableValue(std::string(65535, 'a'))},
        {"string_size_70000", EncodableValue(longText)},
        {"byte_list", EncodableValue(Bytes{0, 1, 254, 255})},
        {"byte_list_empty", EncodableValue(Bytes{})},
        {"int32_list", EncodableValue(std::vector<std::int32_t>{-1, 0, 2147483647})},
        {"int32_list_empty", EncodableValue(std::vector<std::int32_t>{})},
        {"int64_list",
         EncodableValue(std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), 0, 1})},
        {"float64_list", EncodableValue(std::vector<double>{nan, -inf, 0.5})},
        {"float64_list_empty", EncodableValue(std::vector<double>{})},
        {"list_empty", EncodableValue(EncodableList{})},
        {"list_mixed", EncodableValue(EncodableList{std::int32_t{3}, std::int64_t{3}, 3.0, "3",
                                                    EncodableValue()})},
        {"map_empty", EncodableValue(EncodableMap{})},
        {"map_nested_non_string_keys", EncodableValue(nested)},
        // A double after an odd number of bytes checks the alignment padding.
        {"list_aligned_members",
         EncodableValue(EncodableList{true, 1.25, "ab", std::vector<double>{2.0},
                                      std::vector<std::int32_t>{5}, std::int32_t{1},
                                      std::vector<std::int64_t>{6}})},
    };
}

class CodecRoundTripTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(CodecRoundTripTest, DecodesToAnEqualValue) {
    const EncodableValue& value = GetParam().value;
    const Bytes bytes = StandardMessageCodec::encode(value);
    EXPECT_EQ(StandardMessageCodec::decode(bytes), value);
}

TEST_P(CodecRoundTripTest, RejectsEveryTruncation) {
    const Bytes bytes = StandardMessageCodec::encode(GetParam().value);
    // Long values: check a spread of cut points rather than every one.
    const std::size_t step = bytes.size() > 4096 ? bytes.size() / 512 : 1;
    // Short encodings are cut at every length, starting with empty input. The 70000-character
    // string takes 1 + 5 + 70000 = 70006 bytes, so its step is 70006 / 512 = 136, which gives 515
    // cuts.
    for (std::size_t length = 0; length < bytes.size(); length += step) {
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(StandardMessageCodec::decode(cut), FormatException) << "length " << length;
    }
    // A step above 1 can jump over the longest cut, so that one is tried separately. Going back
    // one byte is valid because even null encodes to a type byte.
    const Bytes lastByteMissing(bytes.begin(), bytes.end() - 1);
    EXPECT_THROW(StandardMessageCodec::decode(lastByteMissing), FormatException);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CodecRoundTripTest, ::testing::ValuesIn(valueCases()),
                         [](const auto& info) { return info.param.name; });

TEST(StandardMessageCodecTest, WritesTheStandardWireForm) {
    // Type byte 3, then the four bytes of the number with the lowest first.
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(std::int32_t{1})),
              (Bytes{3, 1, 0, 0, 0}));
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue("a")), (Bytes{7, 1, 'a'}));
    // A length of 300 does not fit in one byte, so the size field takes 3 bytes: a marker and a
    // 16-bit count.
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(std::string(300, 'z'))).size(),
              1u + 3u + 300u);
    // Type byte, seven bytes of padding to the 8-byte boundary, then the IEEE bits of 1.0.
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(1.0)),
              (Bytes{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    // Reads as map (13), one entry, the string "k" as type 7 and length 1, then false (2).
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(EncodableMap{{"k", false}})),
              (Bytes{13, 1, 7, 1, 'k', 2}));
}

struct MalformedCase {
    std::string name;
    Bytes bytes;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class CodecMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(CodecMalformedTest, RaisesFormatError) {
    EXPECT_THROW(StandardMessageCodec::decode(GetParam().bytes), FormatException);
}

// Each level is a list (12) with one element, and the innermost element is null (0); depth 2 gives
// 12 1 12 1 0. The bytes are well formed at any depth, so a refusal can come only from the nesting
// limit.
Bytes deepList(std::size_t depth) {
    Bytes bytes;
    for (std::size_t i = 0; i < depth; ++i) {
        bytes.push_back(12);
        bytes.push_back(1);
    }
    bytes.push_back(0);
    return bytes;
}

// Several rows announce far more data than they hold: the long string claims 2147483647 bytes and
// brings one. Sizes therefore have to be checked against the remaining input before memory is set
// aside for them. The UTF-8 rows are a lead byte without its continuation, an overlong form and an
// encoded surrogate.
INSTANTIATE_TEST_SUITE_P(
    Rejected, CodecMalformedTest,
    ::testing::Values(
        MalformedCase{"empty", {}}, MalformedCase{"unknown_type_byte", {99}},
        MalformedCase{"large_int_type_is_unsupported", {5, 1, '1'}},
        MalformedCase{"trailing_bytes", {0, 0}},
        MalformedCase{"string_size_beyond_input", {7, 255, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
        MalformedCase{"list_count_beyond_input", {12, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        MalformedCase{"map_count_beyond_input", {13, 2, 0, 0, 0}},
        MalformedCase{"float64_list_count_beyond_input",
                      {11, 255, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        MalformedCase{"string_invalid_utf8", {7, 2, 0xC3, 0x28}},
        MalformedCase{"string_overlong_utf8", {7, 2, 0xC0, 0xAF}},
        MalformedCase{"string_surrogate_utf8", {7, 3, 0xED, 0xA0, 0x80}},
        MalformedCase{"nesting_too_deep", deepList(100000)}),
    [](const auto& info) { return info.param.name; });

TEST(StandardMessageCodecTest, AcceptsNestingUpToTheLimit) {
    // The limit is inclusive and counts lists; the null inside the deepest one does not add a
    // level.
    EXPECT_NO_THROW(StandardMessageCodec::decode(deepList(StandardMessageCodec::kMaxNestingDepth)));
    EXPECT_THROW(StandardMessageCodec::decode(deepList(StandardMessageCodec::kMaxNestingDepth + 1)),
                 FormatException);
}

}  // namespace
}  // namespace reelvane::channels
