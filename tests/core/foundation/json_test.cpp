/*
 * Exercises the JSON layer built on nlohmann: parsing into ordered or unordered values, dumping
 * with and without indentation, and typed access to members. Text that cannot be parsed and
 * numbers that cannot be written must surface as FormatException, a value of the wrong kind as
 * TypeError, and an integer too large for getInt as RangeError. Tests send text through parse,
 * then read it with the typed accessors or dump it again and compare the exact text.
 */
#include "core/foundation/json.h"

#include <gtest/gtest.h>

#include <string>

#include "core/foundation/errors.h"

namespace reelvane::json {
namespace {

TEST(JsonParseTest, KeepsIntegersAndRealsApart) {
    const Json value = parse(std::string_view(R"({"int": 2, "real": 2.0, "neg": -3})"));
    EXPECT_TRUE(isInt(value["int"]));
    EXPECT_FALSE(isInt(value["real"]));
    EXPECT_EQ(getInt(value, "int"), 2);
    EXPECT_EQ(asReal(value["real"]), 2.0);
    EXPECT_EQ(getInt(value, "neg"), -3);
    // The stored kind decides here, not the value: 2.0 is whole, yet getInt refuses it, and asReal
    // refuses the integer 2. getNumber is the accessor that takes an integer where a double is
    // wanted.
    EXPECT_THROW(getInt(value, "real"), TypeError);
    EXPECT_THROW(asReal(value["int"]), TypeError);
    EXPECT_EQ(getNumber(value, "int"), 2.0);
}

TEST(JsonParseTest, RejectsDeepNestingWithFormatError) {
    const std::string deep(100000, '[');
    EXPECT_THROW(parse(deep), FormatException);
    const std::string deepObjects = [] {
        std::string text;
        // Objects must count towards the nesting depth just as arrays do, so this text opens 600
        // objects and no array.
        for (int i = 0; i < 600; ++i) text += R"({"a":)";
        return text;
    }();
    EXPECT_THROW(parse(deepObjects), FormatException);
}

TEST(JsonParseTest, AcceptsNestingAtTheLimitAndIgnoresBracketsInStrings) {
    const std::string atLimit =
        std::string(kMaxNestingDepth, '[') + std::string(kMaxNestingDepth, ']');
    EXPECT_NO_THROW(parse(atLimit));
    // The first string holds 2000 brackets and then an escaped quote. A depth count that took that
    // quote for the end of the string would lose track of what is text and what is structure.
    const std::string bracketsInString = "[\"" + std::string(2000, '[') + "\\\"\", \"[\"]";
    EXPECT_EQ(parse(bracketsInString)[1].get<std::string>(), "[");
}

struct InvalidTextCase {
    // Becomes part of the test name, so gtest needs it unique within the suite and made of
    // letters, digits and underscores.
    std::string name;
    std::string text;
};
// gtest finds this overload through the namespace of the type and prints the name in failures,
// instead of raw bytes that may not be valid UTF-8.
void PrintTo(const InvalidTextCase& c, std::ostream* os) { *os << c.name; }

class JsonInvalidTextTest : public ::testing::TestWithParam<InvalidTextCase> {};

TEST_P(JsonInvalidTextTest, RaisesFormatError) {
    EXPECT_THROW(parse(GetParam().text), FormatException);
}

// The byte cases break UTF-8 in different ways: C0 AF spells a slash in two bytes instead of one,
// ED A0 80 encodes the surrogate U+D800, and E2 82 stops one byte short of a three-byte character.
// The range cases are well-formed JSON, but 1e999 lies beyond the largest double, about 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Rejected, JsonInvalidTextTest,
    ::testing::Values(InvalidTextCase{"lone_continuation_byte", "[\"a\x80\"]"},
                      InvalidTextCase{"overlong_slash", "[\"\xC0\xAF\"]"},
                      InvalidTextCase{"encoded_surrogate", "[\"\xED\xA0\x80\"]"},
                      InvalidTextCase{"truncated_sequence", "[\"\xE2\x82\"]"},
                      InvalidTextCase{"latin1_text", "[\"caf\xE9\"]"},
                      InvalidTextCase{"unpaired_surrogate_escape", R"(["\ud834"])"},
                      InvalidTextCase{"trailing_comma", "[1,]"},
                      InvalidTextCase{"unclosed", R"({"a": 1)"}, InvalidTextCase{"empty", ""},
                      InvalidTextCase{"nan_literal", "[NaN]"},
                      InvalidTextCase{"number_out_of_range", R"({"player.volume":1e999})"},
                      InvalidTextCase{"negative_number_out_of_range", "[-2e2222]"}),
    [](const auto& info) { return info.param.name; });

TEST(JsonDumpTest, IndentsByTwoKeepsOrderAndNonAscii) {
    Json value = Json::object();
    value["title"] = "Ríl Mhór 曲";
    value["bpm"] = 120.0;
    value["count"] = 3;
    value["tags"] = Json::array();
    // A whole real keeps its ".0", so reading the text back gives a real again, and an empty array
    // stays on one line.
    EXPECT_EQ(dump(value),
              "{\n  \"title\": \"Ríl Mhór 曲\",\n  \"bpm\": 120.0,\n  \"count\": 3,\n"
              "  \"tags\": []\n}");
    EXPECT_EQ(dumpCompact(value), R"({"title":"Ríl Mhór 曲","bpm":120.0,"count":3,"tags":[]})");
}

TEST(JsonDumpTest, RoundTripKeepsKindsAndOrder) {
    const std::string text =
        R"({"z":1,"a":[1.5,2.0,-0.25,"x",null,true],"m":{"k":9007199254740993}})";
    // 9007199254740993 is 2^53 + 1, which no double can hold. Passing through one would turn the
    // last digit into 2.
    const Json value = parse(text);
    EXPECT_EQ(dumpCompact(value), text);
    EXPECT_EQ(parse(dump(value)), value);
}

TEST(JsonDumpTest, RefusesNonFiniteNumbers) {
    // nlohmann's own dump writes infinity and NaN as null, which would lose the value silently.
    // These wrappers must throw instead.
    Json value = Json::array({1.0, std::numeric_limits<double>::infinity()});
    EXPECT_THROW(dump(value), FormatException);
    value = Json::object({{"x", std::nan("")}});
    EXPECT_THROW(dumpCompact(value), FormatException);
}

TEST(JsonAccessTest, RequiredOptionalAndMistypedMembers) {
    const Json value = parse(std::string_view(
        R"({"name": "Reel", "on": true, "gone": null, "list": [1], "big": 18446744073709551615})"));
    EXPECT_EQ(getString(value, "name"), "Reel");
    EXPECT_EQ(getText(value, "name"), QStringLiteral("Reel"));
    EXPECT_TRUE(getBool(value, "on"));
    EXPECT_EQ(optInt(value, "missing"), std::nullopt);
    // The opt accessors treat a null member like a missing one, but a member of the wrong kind
    // still throws.
    EXPECT_EQ(optText(value, "gone"), std::nullopt);
    EXPECT_EQ(optBool(value, "on"), true);
    EXPECT_THROW(getString(value, "missing"), TypeError);
    EXPECT_THROW(getString(value, "gone"), TypeError);
    EXPECT_THROW(optString(value, "on"), TypeError);
    EXPECT_THROW(getBool(value, "name"), TypeError);
    EXPECT_THROW(asObject(value["list"]), TypeError);
    EXPECT_EQ(asArray(value["list"]).size(), 1u);
    // 18446744073709551615 is 2^64 - 1, an integer that no signed 64-bit value can hold, hence
    // RangeError and not TypeError.
    EXPECT_THROW(getInt(value, "big"), RangeError);
    EXPECT_THROW(find(value["list"], "x"), TypeError);
    EXPECT_EQ(find(value, "absent"), nullptr);
    EXPECT_TRUE(at(value, "gone").is_null());
    EXPECT_THROW(at(value, "absent"), TypeError);
}

TEST(JsonAccessTest, TypeErrorNamesTheKeyAndKinds) {
    const Json value = parse(std::string_view(R"({"bpm": "fast"})"));
    try {
        getInt(value, "bpm");
        FAIL() << "expected a TypeError";
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(), "Expected an integer for \"bpm\", found string");
    }
}

TEST(JsonParseTest, OutOfRangeNumberIsAFormatErrorInEitherForm) {
    for (const char* text : {"2e2222", R"({"a": [1e999]})", "-1e400"}) {
        EXPECT_THROW(parse(text), FormatException) << text;
        EXPECT_THROW(parseUnordered(text), FormatException) << text;
    }
}

// The ordered parse reads as nlohmann's own parse does: members in document order, a repeated
// name keeping its first place and its last value, in small objects and in indexed large ones.
TEST(JsonParseTest, OrderedParseMatchesTheLibraryIncludingRepeatedNames) {
    // Since 7 and 23 share no factor, the first 23 names are all different and the other 17 repeat
    // earlier ones. "k5" is written at i = 4 and i = 27 and once more at the end, so it must stay
    // fifth and hold "last".
    std::string large = "{";
    for (int i = 0; i < 40; ++i)
        large += "\"k" + std::to_string((i * 7) % 23) + "\": " + std::to_string(i) + ",";
    large += R"("nested": {"b": 1, "a": 2, "b": {"c": [3]}}, "k5": "last"})";
    for (const std::string& text :
         {std::string(R"({"b": 1, "a": 2, "b": 3})"), std::string(R"([{"x": 1, "x": [2]}, {}])"),
          std::string(R"({"z": {"y": 1}, "z": {"w": 2}})"), large, std::string("7")}) {
        const Json ours = parse(text);
        const Json library = Json::parse(text);
        EXPECT_EQ(ours, library) << text;
        EXPECT_EQ(dumpCompact(ours), dumpCompact(library)) << text;
    }
    EXPECT_EQ(dumpCompact(parse(R"({"b": 1, "a": 2, "b": 3})")), R"({"b":3,"a":2})");
}

TEST(JsonParseTest, UnorderedParserSharesTheChecks) {
    const UnorderedJson value = parseUnordered(R"({"b": 1, "a": 2.5})");
    EXPECT_EQ(getInt(value, "b"), 1);
    EXPECT_THROW(getInt(value, "a"), TypeError);
    // The unordered kind writes its members sorted by name, so "a" comes before "b" although the
    // text has them the other way round.
    EXPECT_EQ(dumpCompact(value), R"({"a":2.5,"b":1})");
    EXPECT_THROW(parseUnordered(std::string(1000, '[')), FormatException);
}

TEST(JsonParseTest, ParsesQStringText) {
    const Json value = parse(QStringLiteral(R"({"t": "曲"})"));
    EXPECT_EQ(getText(value, "t"), QStringLiteral("曲"));
}

}  // namespace
}  // namespace reelvane::json
