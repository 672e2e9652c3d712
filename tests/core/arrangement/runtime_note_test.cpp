/*
 * Checks how a note is read from JSON into typed fields, and how a changed copy of it is made. The
 * JSON tests start from one well-formed note and alter or erase keys, so the altered key explains
 * the result. Fractional numbers are cut toward zero for integer fields, flags need a real
 * boolean, and a missing or mistyped required key raises TypeError. The copy test builds its note
 * from fields directly and does not go through JSON.
 */
#include "core/arrangement/runtime_note.h"

#include "core/foundation/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace reelvane::arrangement {
namespace {

using Json = nlohmann::ordered_json;

// A note as the harmony runtime writes it: the required keys and the concertina lists only.
Json harmonyNote() {
    // Fractions stand in integer places on purpose: 2.9 must read as 2 and 70.2 as 70, which shows
    // truncation rather than rounding.
    return Json::parse(
        R"({"o": 1.5, "d": 0.5, "p": [60.0, 64], "k": "c", "b": 0.75, "a": 2.9, "v": 80,
            "ov": 70.2, "c2": [67], "c3": [67, 72], "triplet": true})");
}

TEST(RuntimeNoteTest, ReadsANoteOfTheHarmonyRuntime) {
    // The serial and the offset come from the caller, not from the JSON. The offset is added to
    // "o": 32.0 + 1.5 = 33.5.
    const RuntimeNote note = RuntimeNote::fromJson(harmonyNote(), 42, 32.0);
    EXPECT_EQ(note.start(), 33.5);
    EXPECT_EQ(note.duration(), 0.5);
    EXPECT_EQ(note.pitches(), (std::vector<int>{60, 64}));
    EXPECT_EQ(note.kind(), "c");
    EXPECT_EQ(note.accent(), 2);
    EXPECT_EQ(note.ornamentVelocity(), 70);
    EXPECT_EQ(note.serial(), 42);
    EXPECT_EQ(note.concertinaThree(), (std::vector<int>{67, 72}));
    // From here on the keys are absent, so the checks pin the defaults: empty optionals, false
    // flags and gains of 1.0.
    EXPECT_FALSE(note.tie().has_value());
    EXPECT_FALSE(note.grace());
    EXPECT_FALSE(note.upper() || note.lower() || note.fiddlePrimary() || note.fiddleSecondary());
    EXPECT_FALSE(note.heldSupportNote());
    EXPECT_EQ(note.velocityScale(), 1.0);
    EXPECT_EQ(note.pianoPhraseGain(), 1.0);
    // The held-support flag is set by the fourth argument, which defaults to false.
    EXPECT_TRUE(RuntimeNote::fromJson(harmonyNote(), 1, 0.0, true).heldSupportNote());
}

TEST(RuntimeNoteTest, ReadsTheOptionalKeys) {
    Json json = harmonyNote();
    json["t"] = "start";
    json["g"] = true;
    json["reel_duplet"] = true;
    json["up"] = 66.7;
    // -1.9 must become -1; rounding down would give -2, so this value separates truncation from
    // floor.
    json["down"] = -1.9;
    json["f0"] = 69;
    // Null counts as absent for this optional key, whereas a null "d" is an error in the table
    // below.
    json["f1"] = nullptr;
    const RuntimeNote note = RuntimeNote::fromJson(json, 1, 0.0);
    EXPECT_EQ(note.tie(), QString("start"));
    EXPECT_TRUE(note.grace());
    EXPECT_TRUE(note.fromReelDuplet());
    EXPECT_EQ(note.upper(), 66);
    EXPECT_EQ(note.lower(), -1);
    EXPECT_EQ(note.fiddlePrimary(), 69);
    EXPECT_FALSE(note.fiddleSecondary().has_value());
}

TEST(RuntimeNoteTest, OnlyTheBooleanTrueSetsAFlag) {
    // None of these values may throw: a flag of the wrong type reads as false, unlike a wrongly
    // typed number or text.
    for (const Json& value : {Json("true"), Json(1), Json(false), Json(nullptr)}) {
        Json json = harmonyNote();
        json["g"] = value;
        json["reel_duplet"] = value;
        const RuntimeNote note = RuntimeNote::fromJson(json, 1, 0.0);
        EXPECT_FALSE(note.grace()) << value;
        EXPECT_FALSE(note.fromReelDuplet()) << value;
    }
}

struct BadNoteCase {
    std::string name;
    std::string key;
    Json value;  // null with `remove` erases the key
    bool remove;
};

class RuntimeNoteErrorTest : public testing::TestWithParam<BadNoteCase> {};

TEST_P(RuntimeNoteErrorTest, RaisesTypeError) {
    const BadNoteCase& c = GetParam();
    Json json = harmonyNote();
    // A separate flag is needed because null is itself a tested value: null_duration stores null,
    // while missing_velocity erases the key.
    if (c.remove) {
        json.erase(c.key);
    } else {
        // Assignment also inserts, which is how "t" and "up" get into a base note that lacks them.
        json[c.key] = c.value;
    }
    EXPECT_THROW(RuntimeNote::fromJson(json, 1, 0.0), TypeError);
}

// The two oversized numbers, 1e300 and 2^64 - 1, are of a numeric type but do not fit an int, so
// the reader has to check the range before converting.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeNoteErrorTest,
    testing::Values(BadNoteCase{"missing_velocity", "v", nullptr, true},
                    BadNoteCase{"missing_start", "o", nullptr, true},
                    BadNoteCase{"null_duration", "d", nullptr, false},
                    BadNoteCase{"text_pitch", "p", Json::array({60, "x"}), false},
                    BadNoteCase{"pitches_not_a_list", "p", 60, false},
                    BadNoteCase{"numeric_kind", "k", 1, false},
                    BadNoteCase{"accent_beyond_int", "a", 1e300, false},
                    BadNoteCase{"huge_unsigned_velocity", "v", 18446744073709551615ULL, false},
                    BadNoteCase{"text_tie", "t", 3, false},
                    BadNoteCase{"text_upper", "up", "64", false},
                    BadNoteCase{"concertina_not_a_list", "c2", 67, false}),
    [](const auto& info) { return info.param.name; });

// "d" is mistyped and "v" is missing. The message must name "d", so the reading order is part of
// the behaviour.
TEST(RuntimeNoteTest, TheFirstFaultyKeyInReadingOrderDecides) {
    Json json = harmonyNote();
    json.erase("v");
    json["d"] = "long";
    try {
        RuntimeNote::fromJson(json, 1, 0.0);
        FAIL() << "expected TypeError";
    } catch (const TypeError& error) {
        EXPECT_NE(std::string(error.what()).find("\"d\""), std::string::npos) << error.what();
    }
    // Input that is not an object at all raises the same error type.
    EXPECT_THROW(RuntimeNote::fromJson(Json::array(), 1, 0.0), TypeError);
}

TEST(RuntimeNoteTest, CopyWithReplacesOnlyTheGivenFields) {
    const RuntimeNote note(RuntimeNote::Fields{.start = 1.0,
                                               .duration = 0.5,
                                               .pitches = {62},
                                               .kind = "n",
                                               .serial = 9,
                                               .grace = true,
                                               .upper = 64,
                                               .rhythm = "reel",
                                               .attackDelayMilliseconds = 12});
    // An empty optional in the patch means "not given", so it leaves upper at 64 and cannot be
    // used to clear a field.
    EXPECT_EQ(note.copyWith({.upper = std::nullopt}), note);
    // Designated initialisers must follow the declaration order of the fields, so a new field
    // belongs at its declared place in this list.
    const RuntimeNote moved = note.copyWith({.start = 5.0, .serial = 10, .supportVelocity = 70});
    EXPECT_EQ(moved.start(), 5.0);
    EXPECT_EQ(moved.serial(), 10);
    EXPECT_EQ(moved.supportVelocity(), 70);
    EXPECT_EQ(moved.upper(), 64);
    EXPECT_TRUE(moved.grace());
    EXPECT_EQ(moved.rhythm(), "reel");
    EXPECT_EQ(moved.attackDelayMilliseconds(), 12);
}

}  // namespace
}  // namespace reelvane::arrangement
