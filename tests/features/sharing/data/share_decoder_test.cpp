/*
 * Checks that ReelVaneShareDecoder::decode turns the text of a share file into a package or
 * refuses it with a fixed message. Small builders make a valid list or set file as Json, an edit
 * changes it, json::dump writes it as text, and decodeMessage reduces the outcome to a string,
 * empty when decoding succeeds. Three tables of named rows feed parameterised tests: general
 * rules, tempo ranges, and malformed or oversized input. Plain tests then look inside decoded
 * packages, and a seeded loop damages a valid list thousands of times. Each row or test builds its
 * own file, so they share only constants and can run in any order.
 */
#include "features/sharing/data/share_decoder.h"

#include "core/foundation/detailed_format_exception.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "features/library/domain/normalized_abc_hash.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace reelvane::sharing {
namespace {

using json::Json;

const std::string kAbc = "X:1\nT:Hilltop Jig\nM:6/8\nL:1/8\nK:G\n|:GAB dBG|AGE E2D:|\n";
// Only the shape of this hash matters: the builtin tune that carries it has no abc text to compare
// it with.
const std::string kHash = "sha256:" + std::string(64, 'a');

// Uses the library's own normalising hash, so a tune built from any text matches its abc. Rows
// that want a mismatch must change abc after the tune is built.
std::string hashOf(const std::string& abc) {
    return library::normalizedAbcHash(QString::fromStdString(abc)).toStdString();
}

// Other tests lean on the default of 2: one compares a decoded entry with {"t1", 2, "G"}, another
// searches the dumped text for this very repeat count.
Json entry(const std::string& ref, int repeats = 2) {
    return {{"tune_ref", ref}, {"repeats", repeats}, {"numbered_basis", "G"}};
}

// Builds a set under tempo model 4, which needs master_pulse_bpm. The text edits further down look
// for the first "224" in a dumped set file, so no earlier value there may contain those digits.
Json sharedSet(const std::string& name, std::vector<Json> entries) {
    Json set = {{"name", name},
                {"bpm", 224},
                {"tempo_model_version", 4},
                {"master_pulse_bpm", 112.0},
                {"tempo_policy_version", "primary_pulse_v4_80_160"}};
    // A vector of Json becomes a JSON array, and an empty vector an empty array. A brace list of
    // pairs such as those above would become an object.
    set["entries"] = std::move(entries);
    return set;
}

Json builtinTune() {
    return {{"source", "builtin"},
            {"tune_id", "4101"},
            {"setting_id", "7202"},
            {"x", "1"},
            {"title", "The Weathervane"},
            {"rhythm", "Reel"},
            {"key", "Dmaj"},
            {"abc_hash", kHash}};
}

// The hash follows the abc argument, so a longer or different text still passes the content check
// and a row can test one rule, such as the size limit, by itself.
Json embeddedTune(const std::string& abc = kAbc) {
    return {{"source", "abc"}, {"title", "Hilltop Jig"},  {"rhythm", "Jig"}, {"meter", "6/8"},
            {"key", "Gmaj"},   {"abc_hash", hashOf(abc)}, {"abc", abc}};
}

Json header(const char* kind) {
    return {{"format", "reelvane-share"},
            {"schema_version", 1},
            {"kind", kind},
            {"created_with", {{"app", "ReelVane"}, {"version", "1.4.0"}, {"build", 42}}},
            {"catalog", {{"id", "reelvane-core"}, {"version", 1}}}};
}

/// A valid list of one set playing t1 then t2.
Json validList() {
    Json file = header("list");
    // Json::array is spelled out because a nested brace list with one string in it could be read
    // as the plain string "s1".
    file["payload"] = {{"name", "Night"}, {"set_refs", Json::array({"s1"})}};
    file["sets"] = {{"s1", sharedSet("Pair", {entry("t1"), entry("t2")})}};
    // One tune of each source, so that an edit can reach the rules of both: t1 for the ids, t2 for
    // meter and abc.
    file["tunes"] = {{"t1", builtinTune()}, {"t2", embeddedTune()}};
    return file;
}

/// A valid set file playing t1.
Json validSet() {
    Json file = header("set");
    // In a set file the payload is the shared set itself, so there are no set_refs and no sets
    // member. Edits to file["payload"] therefore change the set directly.
    file["payload"] = sharedSet("Solo", {entry("t1")});
    file["tunes"] = {{"t1", builtinTune()}};
    return file;
}

// These three return references into the file, so an edit through them changes the file in place.
// They suit list files only: on a set file operator[] would quietly create the missing members.
Json& firstSet(Json& list) { return list["sets"]["s1"]; }
Json& tune1(Json& list) { return list["tunes"]["t1"]; }
Json& tune2(Json& list) { return list["tunes"]["t2"]; }

/// The message of the decoder's FormatException; "" when the text decodes.
std::string decodeMessage(std::string_view text) {
    // Only FormatException is turned into a message. An exception of another type leaves this
    // function and fails the test that called it.
    try {
        ReelVaneShareDecoder::decode(text);
        return "";
    } catch (const FormatException& error) {
        return error.what();
    }
}

/// A valid list padded with blanks to exactly `bytes` bytes.
std::string listOfSize(std::size_t bytes) {
    std::string text = json::dump(validList());
    // Blanks after the last brace are legal JSON, so only the size changes. The subtraction is
    // unsigned: a size below that of the valid list would wrap to a huge count and make append
    // throw.
    text.append(bytes - text.size(), ' ');
    return text;
}

/// A list whose payload names `count` sets, each present.
Json listOfSets(int count) {
    Json file = validList();
    Json refs = Json::array();
    for (int i = 1; i <= count; ++i) {
        const std::string ref = "s" + std::to_string(i);
        refs.push_back(ref);
        // Overwrites s1 and adds the rest, so every named set exists and is valid. With 21 sets,
        // the count is then the one thing left to refuse. The tune t2 stays in the file although
        // no set plays it any more.
        file["sets"][ref] = sharedSet("Set " + std::to_string(i), {entry("t1")});
    }
    file["payload"]["set_refs"] = refs;
    return file;
}

/// An ABC of exactly 262144 UTF-16 units; `wide` makes some of them need several bytes.
std::string abcOfLength(bool wide) {
    std::string abc = "X:1\nT:" + std::string(wide ? "é" : "e") + "\nK:G\n";
    // The three header lines take 4 units each, 12 in all, so 262132 notes bring the total to
    // 262144. With "é" the units stay the same but UTF-8 needs one byte more, 262145, and that
    // text is expected to be refused: the limit counts bytes.
    abc.append(262144 - 12, 'B');
    return abc;
}

// The text is a function, so the multi-megabyte inputs are built when their test runs and not
// while the table is initialised. The name becomes part of the test's name, so it must be unique
// in its table and use only letters, digits and underscores.
struct Row {
    const char* name;
    std::function<std::string()> text;
    std::string message;  ///< "" when the file decodes
};

// GoogleTest prints a row through this operator. Without it, a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

// Every call of the text function starts from a fresh valid list, so rows cannot affect each
// other. The edit is captured by value because the reference is no longer valid once the table has
// been built.
Row listRow(const char* name, const std::function<void(Json&)>& edit, std::string message) {
    return {name,
            [edit] {
                Json file = validList();
                edit(file);
                return json::dump(file);
            },
            std::move(message)};
}

class ShareDecoderMessages : public testing::TestWithParam<Row> {};

// Compares the whole message, so a file refused for another reason than the row intends also
// fails.
TEST_P(ShareDecoderMessages, RefusesWithTheMessageOrDecodes) {
    EXPECT_EQ(decodeMessage(GetParam().text()), GetParam().message);
}

// Limits come in pairs, the last accepted value and the first refused one: 5242880 bytes (5 × 1024
// × 1024) and 5242881, 256 title units and 257, 20 sets and 21, 9 entries and 10, 99 repeats and
// 100. Rows with two faults fix the order of the checks through the message that wins.
const Row kRows[] = {
    // The file itself.
    {"five_mib_passes", [] { return listOfSize(5242880); }, ""},
    {"one_byte_over_five_mib", [] { return listOfSize(5242881); }, "分享文件超过 5 MB。"},
    listRow(
        "wrong_format", [](Json& f) { f["format"] = "other"; }, "不是 ReelVane 分享文件。"),
    listRow(
        "missing_format", [](Json& f) { f.erase("format"); }, "不是 ReelVane 分享文件。"),
    listRow(
        "schema_two", [](Json& f) { f["schema_version"] = 2; }, "暂不支持这个分享文件版本。"),
    listRow(
        "unknown_kind", [](Json& f) { f["kind"] = "bundle"; }, "分享文件类型无效。"),
    listRow(
        "wrong_format_and_schema",
        [](Json& f) {
            // Both members are wrong and the format message is expected, so the format has to be
            // checked before the version.
            f["format"] = "x";
            f["schema_version"] = 9;
        },
        "不是 ReelVane 分享文件。"),
    // Tunes.
    listRow(
        "tunes_a_list", [](Json& f) { f["tunes"] = Json::array(); }, "tunes 格式无效。"),
    listRow(
        "tune_name_of_65", [](Json& f) { f["tunes"][std::string(65, 't')] = builtinTune(); },
        "tune_ref 格式无效。"),
    listRow(
        "title_of_256_units", [](Json& f) { tune1(f)["title"] = std::string(256, 'T'); }, ""),
    listRow(
        "title_of_257_units", [](Json& f) { tune1(f)["title"] = std::string(257, 'T'); },
        "曲目资料格式无效。"),
    listRow(
        "title_with_u0000", [](Json& f) { tune1(f)["title"] = std::string("a\0b", 3); },
        "曲目资料格式无效。"),
    listRow(
        "empty_title_and_null_rhythm",
        [](Json& f) {
            // An empty title and a null rhythm are both accepted, whereas a number in the rhythm
            // is refused by the next row.
            tune1(f)["title"] = "";
            tune1(f)["rhythm"] = nullptr;
        },
        ""),
    listRow(
        "rhythm_a_number", [](Json& f) { tune1(f)["rhythm"] = 3; }, "曲目资料格式无效。"),
    listRow(
        "key_of_65", [](Json& f) { tune1(f)["key"] = std::string(65, 'k'); }, "曲目资料格式无效。"),
    listRow(
        "x_a_number", [](Json& f) { tune1(f)["x"] = 1; }, "曲目资料格式无效。"),
    listRow(
        "meter_of_65", [](Json& f) { tune2(f)["meter"] = std::string(65, '6'); },
        "曲目资料格式无效。"),
    listRow(
        "missing_hash", [](Json& f) { tune1(f).erase("abc_hash"); }, "abc_hash 格式无效。"),
    listRow(
        "upper_case_hash", [](Json& f) { tune1(f)["abc_hash"] = "sha256:" + std::string(64, 'A'); },
        "ABC hash 格式无效。"),
    listRow(
        "bare_hash", [](Json& f) { tune1(f)["abc_hash"] = std::string(64, 'a'); },
        "ABC hash 格式无效。"),
    listRow(
        "unknown_source", [](Json& f) { tune1(f)["source"] = "web"; }, "曲目来源无效。"),
    listRow(
        "unknown_source_and_bad_hash",
        [](Json& f) {
            // The source is unknown and the hash malformed. The hash message must win, so the
            // hash's shape is checked before the source is looked at.
            tune1(f)["source"] = "web";
            tune1(f)["abc_hash"] = "md5:1";
        },
        "ABC hash 格式无效。"),
    // A catalogue tune without a tune id, as our own encoder writes it.
    listRow(
        "null_tune_id", [](Json& f) { tune1(f)["tune_id"] = nullptr; }, ""),
    listRow(
        "missing_tune_id", [](Json& f) { tune1(f).erase("tune_id"); }, ""),
    listRow(
        "empty_tune_id", [](Json& f) { tune1(f)["tune_id"] = ""; }, "tune_id 格式无效。"),
    listRow(
        "tune_id_a_number", [](Json& f) { tune1(f)["tune_id"] = 4101; }, "tune_id 格式无效。"),
    listRow(
        "empty_setting_id", [](Json& f) { tune1(f)["setting_id"] = ""; }, "setting_id 格式无效。"),
    listRow(
        "missing_abc", [](Json& f) { tune2(f).erase("abc"); }, "abc 格式无效。"),
    listRow(
        "abc_of_262144_ascii", [](Json& f) { tune2(f) = embeddedTune(abcOfLength(false)); }, ""),
    listRow(
        "abc_of_262144_wide", [](Json& f) { tune2(f) = embeddedTune(abcOfLength(true)); },
        "单首 ABC 超过 256 KB。"),
    listRow(
        "abc_changed_after_hashing", [](Json& f) { tune2(f)["abc"] = kAbc + "|:dBG:|\n"; },
        "ABC 内容校验失败。"),
    listRow(
        "abc_with_trailing_blanks_and_crlf",
        [](Json& f) {
            // The hash is still that of kAbc. This text differs only in CRLF line ends, blanks
            // after the title, a tab after the key and an extra empty line at the end, so it
            // decodes only if the text is normalised before hashing.
            tune2(f)["abc"] =
                "X:1\r\nT:Hilltop Jig  \r\nM:6/8\r\nL:1/8\r\nK:G\t\r\n"
                "|:GAB dBG|AGE E2D:|\r\n\r\n";
        },
        ""),
    listRow(
        "bad_tune_and_bad_payload",
        [](Json& f) {
            // With a bad tune and a bad payload, the tune's message is expected: tunes are decoded
            // before the payload.
            tune1(f)["title"] = 5;
            f["payload"] = 5;
        },
        "曲目资料格式无效。"),
    // The list.
    listRow(
        "payload_a_list", [](Json& f) { f["payload"] = Json::array(); }, "payload 格式无效。"),
    listRow(
        "empty_list_name", [](Json& f) { f["payload"]["name"] = ""; }, "name 格式无效。"),
    listRow(
        "set_refs_a_text", [](Json& f) { f["payload"]["set_refs"] = "s1"; }, "set_refs 格式无效。"),
    listRow(
        "no_set_refs", [](Json& f) { f["payload"]["set_refs"] = Json::array(); },
        "播单至少需要包含一个组曲。"),
    {"twenty_sets", [] { return json::dump(listOfSets(20)); }, ""},
    {"twenty_one_sets", [] { return json::dump(listOfSets(21)); }, "一个播单最多20个组曲"},
    listRow(
        "missing_sets", [](Json& f) { f.erase("sets"); }, "sets 格式无效。"),
    listRow(
        "repeated_set_ref",
        [](Json& f) {
            f["payload"]["set_refs"] = Json::array({"s1", "s1"});
        },
        "播单包含重复的组曲引用。"),
    listRow(
        "unnamed_sets_ignored", [](Json& f) { f["sets"]["s9"] = 1; }, ""),
    // A shared set.
    listRow(
        "missing_set_name", [](Json& f) { firstSet(f).erase("name"); }, "name 格式无效。"),
    listRow(
        "set_name_of_257", [](Json& f) { firstSet(f)["name"] = std::string(257, 'n'); },
        "name 格式无效。"),
    listRow(
        "bpm_zero", [](Json& f) { firstSet(f)["bpm"] = 0; }, "BPM must be positive."),
    listRow(
        "bpm_real", [](Json& f) { firstSet(f)["bpm"] = 120.5; }, "bpm 格式无效。"),
    listRow(
        "tempo_model_six", [](Json& f) { firstSet(f)["tempo_model_version"] = 6; },
        "Unsupported tempo model."),
    listRow(
        "model_five_without_scale", [](Json& f) { firstSet(f)["tempo_model_version"] = 5; },
        "Missing tempo_scale."),
    listRow(
        "model_four_without_pulse", [](Json& f) { firstSet(f).erase("master_pulse_bpm"); },
        "Missing master_pulse_bpm."),
    listRow(
        "negative_base_quarter", [](Json& f) { firstSet(f)["base_quarter_bpm"] = -1; },
        "Invalid base_quarter_bpm."),
    listRow(
        "model_two_without_session_pulse", [](Json& f) { firstSet(f)["tempo_model_version"] = 2; },
        "Invalid session_pulse_bpm."),
    listRow(
        "entries_an_object", [](Json& f) { firstSet(f)["entries"] = Json::object(); },
        "entries 格式无效。"),
    listRow(
        "no_entries", [](Json& f) { firstSet(f)["entries"] = Json::array(); },
        "组曲至少需要包含一首曲目。"),
    listRow(
        "nine_entries", [](Json& f) { firstSet(f)["entries"] = std::vector<Json>(9, entry("t1")); },
        ""),
    listRow(
        "ten_entries", [](Json& f) { firstSet(f)["entries"] = std::vector<Json>(10, entry("t1")); },
        "一个组曲最多包含 9 首曲目。"),
    listRow(
        "entry_a_number", [](Json& f) { firstSet(f)["entries"][0] = 5; }, "entry 格式无效。"),
    listRow(
        "entry_without_tune_ref", [](Json& f) { firstSet(f)["entries"][0].erase("tune_ref"); },
        "tune_ref 格式无效。"),
    listRow(
        "entry_of_unknown_tune", [](Json& f) { firstSet(f)["entries"][0] = entry("t9"); },
        "组曲引用了不存在的曲目。"),
    listRow(
        "repeats_zero", [](Json& f) { firstSet(f)["entries"][0] = entry("t1", 0); },
        "重复次数必须在 1–99 之间。"),
    listRow(
        "repeats_ninety_nine", [](Json& f) { firstSet(f)["entries"][0] = entry("t1", 99); }, ""),
    listRow(
        "repeats_hundred", [](Json& f) { firstSet(f)["entries"][0] = entry("t1", 100); },
        "重复次数必须在 1–99 之间。"),
    listRow(
        "repeats_real", [](Json& f) { firstSet(f)["entries"][0]["repeats"] = 2.0; },
        "repeats 格式无效。"),
    listRow(
        "basis_of_17",
        [](Json& f) { firstSet(f)["entries"][0]["numbered_basis"] = std::string(17, 'G'); },
        "numbered_basis 格式无效。"),
};

// The generator turns each row's name into the test's suffix. Without it GoogleTest would number
// the rows, and a failure would not say which rule broke.
INSTANTIATE_TEST_SUITE_P(Rows, ShareDecoderMessages, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Tempo ----

SharedSet decodedSet(const std::function<void(Json&)>& edit) {
    // Expects the edited set to decode; a refusal escapes as an exception and fails the test. The
    // set is copied out in the return statement, while the temporary package still exists.
    Json file = validSet();
    edit(file["payload"]);
    return *ReelVaneShareDecoder::decode(json::dump(file)).set();
}

TEST(ShareDecoderTempo, ModelFourClampsThePulseAndRefusesZero) {
    // A pulse of 200 is lowered to the upper limit of 160 and not refused. Zero, in the check
    // below, is refused and not raised to a lower limit.
    EXPECT_EQ(decodedSet([](Json& s) { s["master_pulse_bpm"] = 200; }).masterPulseBpm, 160.0);
    EXPECT_EQ(decodeMessage([] {
                  Json file = validSet();
                  file["payload"]["master_pulse_bpm"] = 0;
                  return json::dump(file);
              }()),
              "Session BPM must be finite and positive.");
}

TEST(ShareDecoderTempo, ModelFiveFollowsTheDanceProfile) {
    // Makes an edit that switches the set to model 5. The profile is a Json and not a string, so a
    // test can also pass null.
    const auto modelFive = [](const Json& profile, double scale) {
        return [profile, scale](Json& s) {
            s["tempo_model_version"] = 5;
            s["tempo_scale"] = scale;
            s["dance_profile_version"] = profile;
        };
    };
    // A scale of 2.0 is cut to 7/6, about 1.167, under this profile. The comparison is exact, so
    // the result must be the very same double as 7.0 / 6.0.
    const SharedSet legacy = decodedSet(modelFive("reelvane_dance_bpm_v5_reel_3_4_20261012", 2.0));
    EXPECT_EQ(legacy.tempoScale, 7.0 / 6.0);
    // The file still says "primary_pulse_v4_80_160" and a master pulse of 112. The policy follows
    // from the model and not from the file, and the pulse is dropped under model 5.
    EXPECT_EQ(legacy.tempoPolicyVersion, "jig_reference_bpm_v5_80_140");
    EXPECT_EQ(legacy.masterPulseBpm, std::nullopt);

    // The same scale of 2.0 passes unchanged under this profile, so the cut above depends on the
    // profile and not on the model alone.
    const SharedSet current =
        decodedSet(modelFive("reelvane_dance_bpm_v78_independent_20261023", 2.0));
    EXPECT_EQ(current.tempoScale, 2.0);

    // A null profile falls back to the v5 profile; 0.9 lies within its limits.
    const SharedSet missing = decodedSet(modelFive(nullptr, 0.9));
    EXPECT_EQ(missing.danceProfileVersion, "reelvane_dance_bpm_v5_reel_3_4_20261012");

    Json unknown = validSet();
    // The edit is applied by hand because decodedSet would let the expected exception escape
    // before its message could be compared.
    modelFive("reelvane_dance_bpm_v99", 1.0)(unknown["payload"]);
    EXPECT_EQ(decodeMessage(json::dump(unknown)), "Unsupported dance tempo profile.");
    Json zero = validSet();
    modelFive("reelvane_dance_bpm_v78_independent_20261023", 0.0)(zero["payload"]);
    EXPECT_EQ(decodeMessage(json::dump(zero)), "Tempo scale must be finite and positive.");
}

TEST(ShareDecoderTempo, SetWithoutModelReadsAsModelOne) {
    const SharedSet set = decodedSet([](Json& s) {
        s.erase("tempo_model_version");
        s.erase("master_pulse_bpm");
        // Names a model 4 policy on purpose. The result must still be the legacy policy, since
        // without a model the file's policy text is not taken over.
        s["tempo_policy_version"] = "primary_pulse_v4_80_160";
    });

    EXPECT_EQ(set.tempoPolicyVersion, "legacy_quarter_v3");
    EXPECT_EQ(set.danceProfileVersion, "reelvane_dance_bpm_v5_reel_3_4_20261012");
    EXPECT_EQ(set.tempoScale, std::nullopt);
    EXPECT_EQ(set.masterPulseBpm, std::nullopt);
    EXPECT_EQ(set.bpm, 224);
}

TEST(ShareDecoderTempo, ModelTwoKeepsItsSessionPulseAndAnyModelItsBaseQuarter) {
    const SharedSet set = decodedSet([](Json& s) {
        s["tempo_model_version"] = 2;
        s["session_pulse_bpm"] = 96.5;
        // Written as an integer and read back as the real number 144.0, so whole numbers are
        // accepted for this field.
        s["base_quarter_bpm"] = 144;
    });

    EXPECT_EQ(set.sessionPulseBpm, 96.5);
    EXPECT_EQ(set.baseQuarterBpm, 144.0);
    EXPECT_EQ(set.tempoPolicyVersion, "legacy_quarter_v3");
}

// A value past what the program plays is refused with its field's message: a scale of 1e308
// once imported, then ended the program at the first refresh of the collections page.
struct TempoRangeRow {
    const char* name;
    // Receives the payload of a set file, which is the set itself, and not the whole file as the
    // edits of listRow do.
    std::function<void(Json&)> edit;
    std::string message;  ///< "" when the file decodes
};

std::ostream& operator<<(std::ostream& out, const TempoRangeRow& row) { return out << row.name; }

// Uses the profile that leaves a scale of 2.0 alone, so an extreme value reaches the range check
// without first being cut to a limit.
std::function<void(Json&)> currentScale(double scale) {
    return [scale](Json& s) {
        s["tempo_model_version"] = 5;
        s["tempo_scale"] = scale;
        s["dance_profile_version"] = "reelvane_dance_bpm_v78_independent_20261023";
    };
}

class ShareDecoderTempoRange : public testing::TestWithParam<TempoRangeRow> {};

TEST_P(ShareDecoderTempoRange, RefusesWhatTheProgramCannotPlay) {
    Json file = validSet();
    GetParam().edit(file["payload"]);
    EXPECT_EQ(decodeMessage(json::dump(file)), GetParam().message);
}

// Both ends of a range are accepted: scales 0.25 and 4 decode, 4.001 does not; a bpm of 1000
// decodes, 1001 does not. Values such as 1e308 and 1e300 are finite and positive, so a check for
// just those two properties would let them through.
const TempoRangeRow kTempoRangeRows[] = {
    {"scale_1e308", currentScale(1e308), "Tempo scale is out of range."},
    {"scale_1e300", currentScale(1e300), "Tempo scale is out of range."},
    {"scale_1e_minus_300", currentScale(1e-300), "Tempo scale is out of range."},
    {"scale_4", currentScale(4.0), ""},
    {"scale_a_quarter", currentScale(0.25), ""},
    {"scale_just_past_4", currentScale(4.001), "Tempo scale is out of range."},
    {"legacy_profile_scale_1e308_is_clamped",
     [](Json& s) {
         // This profile cuts the scale to its limit before the range is checked, so 1e308 becomes
         // 7/6 and the file decodes, unlike in the first row.
         s["tempo_model_version"] = 5;
         s["tempo_scale"] = 1e308;
         s["dance_profile_version"] = "reelvane_dance_bpm_v5_reel_3_4_20261012";
     },
     ""},
    {"bpm_1000", [](Json& s) { s["bpm"] = 1000; }, ""},
    {"bpm_1001", [](Json& s) { s["bpm"] = 1001; }, "BPM is out of range."},
    {"bpm_of_int64_max", [](Json& s) { s["bpm"] = std::numeric_limits<std::int64_t>::max(); },
     "BPM is out of range."},
    {"base_quarter_1e300", [](Json& s) { s["base_quarter_bpm"] = 1e300; },
     "Invalid base_quarter_bpm."},
    {"session_pulse_1e300",
     [](Json& s) {
         // The same message is expected when the pulse is missing under model 2, so the message
         // alone does not tell an absent value from one out of range.
         s["tempo_model_version"] = 2;
         s["session_pulse_bpm"] = 1e300;
     },
     "Invalid session_pulse_bpm."},
};

INSTANTIATE_TEST_SUITE_P(Rows, ShareDecoderTempoRange, testing::ValuesIn(kTempoRangeRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The package ----

TEST(ShareDecoder, KeepsOnlyTunesThatAnEntryUsesInFileOrder) {
    Json file = validList();
    // The file order is t9, t2, t7, t1, while the entries play t1 and then t2. Getting t2 before
    // t1 shows that the order comes from the file. It also needs a Json type that keeps members as
    // inserted: sorted names would put t1 first.
    file["tunes"] = {{"t9", embeddedTune("X:1\nT:Unused\nK:G\nB\n")},
                     {"t2", embeddedTune()},
                     {"t7", builtinTune()},
                     {"t1", builtinTune()}};

    const ReelVaneSharePackage package = ReelVaneShareDecoder::decode(json::dump(file));

    // An assertion that stops the test, because the lines below index the first two tunes.
    ASSERT_EQ(package.tunes().size(), 2u);
    EXPECT_EQ(package.tunes()[0].first, "t2");
    EXPECT_EQ(package.tunes()[1].first, "t1");
    EXPECT_EQ(package.tune("t7"), nullptr);
    EXPECT_EQ(package.tune("t9"), nullptr);
}

TEST(ShareDecoder, DecodesASetFileAndItsTextForm) {
    const std::string text = json::dump(validSet());

    const ReelVaneSharePackage package = ReelVaneShareDecoder::decode(QString::fromStdString(text));

    // The QString and the byte overload must give equal packages for the same text.
    EXPECT_EQ(package, ReelVaneShareDecoder::decode(text));
    EXPECT_EQ(package.kind(), ReelVaneShareKind::set);
    EXPECT_EQ(package.name(), "Solo");
    // A set file's content is reached through set(), so the members that belong to lists stay
    // empty.
    EXPECT_TRUE(package.setRefs().empty());
    EXPECT_TRUE(package.sets().empty());
    EXPECT_EQ(package.set()->entries, (std::vector<SharedSetEntry>{{"t1", 2, "G"}}));
    // std::get throws if the tune was decoded as another alternative, so this line checks the kind
    // of the tune as well as its hash.
    EXPECT_EQ(std::get<BuiltinTuneRef>(*package.tune("t1")).info.abcHash,
              QString::fromStdString(kHash));
}

// ---- Hostile input ----

/// The decoder's words for a file that is no JSON, and for one that nests too deep or is too
/// wide; the parser's own account is only the exception's detail.
const std::string kNotJson = ReelVaneShareDecoder::notJsonError;
const std::string kTooComplex = ReelVaneShareDecoder::tooComplexError;
/// Bytes that are not UTF-8 text are refused as such, not as broken JSON.
const std::string kNotUtf8 = ReelVaneShareDecoder::notUtf8Error;

/// The valid set file saved as UTF-16 or UTF-32 (`width` 2 or 4 bytes a unit), little-endian,
/// after that encoding's byte-order mark: each byte of its text as one unit.
std::string savedAsUtf16Or32(int width) {
    // One byte per unit is correct only because the valid set file is plain ASCII. Adding an
    // accented title to it would make this encoding wrong.
    const std::string text = json::dump(validSet());
    // The UTF-32 mark ends in two zero bytes, where a plain C string would stop, hence the
    // explicit length of 4.
    std::string out = width == 2 ? std::string("\xFF\xFE") : std::string("\xFF\xFE\0\0", 4);
    for (const char c : text) {
        out += c;
        // The zero bytes follow the character, low byte first: "S" becomes 53 00 or 53 00 00 00. A
        // zero byte is valid UTF-8 in itself, yet the row without a mark expects the not-UTF-8
        // message, so the decoder cannot go by the validity of the bytes alone.
        out += std::string(static_cast<std::size_t>(width - 1), '\0');
    }
    return out;
}

class ShareDecoderHostileInput : public testing::TestWithParam<Row> {};

TEST_P(ShareDecoderHostileInput, RefusesWithAClearMessageQuickly) {
    // Built before the clock starts, so the time limit covers decoding and not the making of a
    // large input.
    const std::string text = GetParam().text();
    const auto start = std::chrono::steady_clock::now();
    const std::string message = decodeMessage(text);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // Every string starts with the empty string, so a row without a message would pass the next
    // check whatever the decoder did.
    ASSERT_FALSE(GetParam().message.empty());
    EXPECT_TRUE(message.starts_with(GetParam().message)) << message;
    // The parser's own wording must not reach the user, not even after the expected beginning,
    // which is all the check above compares.
    EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
    EXPECT_EQ(message.find("Invalid JSON"), std::string::npos) << message;
    EXPECT_LT(elapsed, std::chrono::milliseconds(100));
}

// The text has 4288891 bytes, below the limit of 5242880, so the size check lets it through and
// the refusal must come from the number of members. All names differ, so no member can replace
// another.
std::string wideObject() {
    std::string text = "{";
    for (int i = 0; i < 400000; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    return text + "}";
}

// The row of brackets is exactly at the size limit, so it too gets past the size check and must be
// stopped by its depth. Strings that hold a zero byte need an explicit length, as "binary" has, or
// they would end at that byte.
const Row kHostileRows[] = {
    {"five_mib_of_brackets", [] { return std::string(5242880, '['); }, kTooComplex},
    {"seventeen_levels", [] { return std::string(17, '[') + std::string(17, ']'); },
     kTooComplex},
    {"object_of_400000_members", wideObject, kTooComplex},
    {"bpm_1e400",
     [] {
         // 1e400 follows the JSON grammar but is too large for a double, and the parser's refusal
         // is reported like broken JSON.
         std::string text = json::dump(validSet());
         return text.replace(text.find("224"), 3, "1e400");
     },
     kNotJson},
    {"lone_surrogate",
     [] {
         // The doubled backslash puts the six ASCII characters of a JSON escape into the text. The
         // bytes are therefore valid UTF-8 and the fault, half a surrogate pair, appears only when
         // the parser reads the escape. The row "encoded_surrogate" has the surrogate as raw bytes
         // and gets the UTF-8 message instead.
         std::string text = json::dump(validSet());
         return text.replace(text.find("Solo"), 4, "\\ud800");
     },
     kNotJson},
    {"invalid_utf8",
     [] {
         // C3 opens a two-byte sequence, but 28 is an ordinary "(" and no continuation byte.
         std::string text = json::dump(validSet());
         return text.replace(text.find("Solo"), 4, "\xC3\x28");
     },
     kNotUtf8},
    {"latin1_accent",
     [] {
         // E9 is "é" in Latin-1. In UTF-8 it opens a three-byte sequence, and here the closing
         // quote follows it.
         std::string text = json::dump(validSet());
         return text.replace(text.find("Solo"), 4, "Caf\xE9");
     },
     kNotUtf8},
    {"utf16_with_its_mark", [] { return savedAsUtf16Or32(2); }, kNotUtf8},
    {"utf16_without_a_mark",
     [] { return savedAsUtf16Or32(2).substr(2); },
     kNotUtf8},
    {"utf32_with_its_mark", [] { return savedAsUtf16Or32(4); }, kNotUtf8},
    {"overlong_slash", [] { return std::string("{\"a\xC0\xAF\": 1}"); }, kNotUtf8},
    {"encoded_surrogate", [] { return std::string("{\"\xED\xA0\x80\": 1}"); }, kNotUtf8},
    {"binary", [] { return std::string("\x00\xff\xfe\x01PK\x03\x04", 8); }, kNotUtf8},
    {"list_at_root", [] { return std::string("[]"); }, "root 格式无效。"},
    listRow(
        "a_hundred_and_eighty_one_tunes",
        [](Json& f) {
            // Adds 179 tunes to the two present, 181 in all. Each added value is the number 7,
            // which is no valid tune, so getting the count message shows that tunes are counted
            // before they are decoded.
            for (int i = 3; i <= 181; ++i) f["tunes"]["t" + std::to_string(i)] = 7;
        },
        "分享文件最多包含 180 首曲目。"),
    listRow(
        "empty_tune_name", [](Json& f) { f["tunes"][""] = builtinTune(); }, "tune_ref 格式无效。"),
    listRow(
        "tune_not_an_object", [](Json& f) { f["tunes"]["t1"] = 7; }, "t1 格式无效。"),
    listRow(
        "set_ref_a_number",
        [](Json& f) {
            // The valid s1 comes first, so the check has to go through all the references and not
            // just the first.
            f["payload"]["set_refs"] = Json::array({"s1", 5});
        },
        "set_ref 格式无效。"),
    listRow(
        "reference_without_its_set", [](Json& f) { f["sets"].erase("s1"); }, "s1 格式无效。"),
    {"repeats_beyond_signed_64_bits",
     [] {
         std::string text = json::dump(validList());
         // Matches only while json::dump puts a blank after the colon. If nothing matched, find
         // would return npos and replace would throw. The new number is 2^63 + 1: read as signed
         // 64 bits it turns negative, and cut to 32 bits it becomes 1, a valid repeat count, so it
         // must be compared before it is narrowed.
         const std::string repeats = "\"repeats\": 2";
         return text.replace(text.find(repeats), repeats.size(),
                             "\"repeats\": 9223372036854775809");
     },
     "重复次数必须在 1–99 之间。"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ShareDecoderHostileInput, testing::ValuesIn(kHostileRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShareDecoderRobustness, TheParsersAccountIsOnlyTheDetailForTheLog) {
    try {
        // The explicit string_view picks the overload, since a bare literal could convert to
        // QString as well.
        ReelVaneShareDecoder::decode(std::string_view("{not json"));
        FAIL() << "decoded";
    } catch (const FormatExceptionWithDetail& error) {
        EXPECT_STREQ(error.what(), ReelVaneShareDecoder::notJsonError);
        // "parse_error" comes from the JSON library's own message, so this shows that its account
        // is kept in the detail while what() has only the decoder's words.
        EXPECT_NE(error.detail().find("parse_error"), std::string::npos) << error.detail();
    }
}

TEST(ShareDecoderRobustness, SixteenLevelsStillParse) {
    // Sixteen levels pass the depth limit, and the refusal is then about the root being a list.
    // Together with the row of seventeen this fixes the limit exactly.
    EXPECT_EQ(decodeMessage(std::string(16, '[') + std::string(16, ']')), "root 格式无效。");
}

// Seeded mutations of a valid list: each ends in a package or a FormatException.
TEST(ShareDecoderRobustness, SurvivesMutationsOfAValidList) {
    Json file = validList();
    file["sets"]["s2"] = sharedSet("Second", {entry("t2", 3)});
    // The second set uses model 5 and names no profile, so the mutations also reach the code for
    // that model and its fallback.
    file["sets"]["s2"]["tempo_model_version"] = 5;
    file["sets"]["s2"]["tempo_scale"] = 1.0;
    file["payload"]["set_refs"] = Json::array({"s1", "s2"});
    const std::string valid = json::dump(file);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < valid.size();) {
        // After the last newline find returns npos, which min cuts to the text's size. The start
        // then moves past the end and the loop stops. Each piece keeps its newline, so joining the
        // pieces gives the text back.
        const std::size_t end = std::min(valid.find('\n', start), valid.size());
        lines.push_back(valid.substr(start, end - start + 1));
        start = end + 1;
    }
    const Json kinds[] = {nullptr, true, 0, -7, 2.5, "", "t1", Json::array(), Json::object()};

    // The fixed seed makes a failing round repeatable. The generator's numbers are set by the C++
    // standard but the distribution's are not, so another standard library may choose other
    // mutations.
    std::mt19937 random(20261214);
    // Returns an index from 0 to n - 1. n must be at least 1, because 0 - 1 wraps and would allow
    // any index.
    const auto pick = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    int packages = 0;
    for (int round = 0; round < 10000; ++round) {
        std::string text = valid;
        // The five kinds of damage take turns, 2000 rounds each.
        switch (round % 5) {
            case 0:  // truncation
                // The new length is at most one less than the old, so at least one byte goes. It
                // may be 0, which tests the empty text.
                text.resize(pick(text.size()));
                break;
            case 1:  // flipped bytes
                // Each pass flips one bit of one byte. Picking the same bit twice undoes the
                // change, so a round may end with fewer than three flips.
                for (int n = 0; n < 3; ++n)
                    text[pick(text.size())] ^= static_cast<char>(1 << pick(8));
                break;
            case 2: {  // a value of another kind
                Json mutated = file;
                // flatten gives one member per leaf, named by its JSON pointer, so every leaf is
                // equally likely to be picked however deep it lies. Only leaves are replaced, not
                // whole objects such as the payload.
                const Json flat = mutated.flatten();
                auto it = flat.begin();
                std::advance(it, static_cast<std::ptrdiff_t>(pick(flat.size())));
                mutated[Json::json_pointer(it.key())] = kinds[pick(std::size(kinds))];
                text = json::dump(mutated);
                break;
            }
            case 3: {  // a deleted member
                std::vector<std::string> kept = lines;
                // Works on lines of text, so the lost line may be a brace as well as a member. The
                // result is a file with a member missing or broken JSON, and both must be handled.
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(pick(kept.size())));
                text.clear();
                for (const auto& line : kept) text += line;
                break;
            }
            default: {  // a duplicated member
                std::vector<std::string> grown = lines;
                const std::size_t at = pick(grown.size());
                // The copied line is an element of the same vector. insert must cope with that
                // even when it has to move its storage, so no separate copy is needed.
                grown.insert(grown.begin() + static_cast<std::ptrdiff_t>(at), grown[at]);
                text.clear();
                for (const auto& line : grown) text += line;
            }
        }
        try {
            ReelVaneShareDecoder::decode(text);
            ++packages;
        } catch (const FormatException&) {
        } catch (...) {
            ADD_FAILURE() << "round " << round << " raised another error for:\n" << text;
        }
    }
    // If no mutation decoded, the loop would have tested only refusals, for instance because the
    // starting file itself was no longer valid.
    EXPECT_GT(packages, 0);
}

}  // namespace
}  // namespace reelvane::sharing
