/*
 * Exercises personal backup decoding, section access and re-encoding, plus the table that maps
 * backup keys to preference keys. Most decode tests build JSON text with envelope, nested or
 * wideObject and pass it to decodeMessage, which turns the outcome into a string: "ok" or the
 * FormatException text. Two parameterised suites feed rows of bad input through that same path.
 * Exact messages are compared, so rewording one in the decoder breaks rows here.
 */
#include "core/data/personal_backup.h"

#include <gtest/gtest.h>

#include <QFile>

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "core/config/preference_keys.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "reelvane_test_paths.h"

namespace reelvane::data {
namespace {

// Yields an empty string when the file cannot be opened, so callers assert on that first. Trimming
// drops a final newline, which would otherwise spoil the exact comparison with encode().
std::string fixture(const char* name) {
    QFile file(QStringLiteral(REELVANE_TEST_DATA_DIR "/backup/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().trimmed().toStdString();
}

/// The message of the FormatException `run` raises, or "ok".
template <class Run>
std::string failureOf(Run run) {
    // Only FormatException becomes a string. NewerPersonalBackup is a separate type and passes
    // through, failing the test that called this.
    try {
        run();
        return "ok";
    } catch (const FormatException& e) {
        return e.what();
    }
}

std::string decodeMessage(const std::string& text) {
    return failureOf([&] { PersonalBackup::decode(std::string_view(text)); });
}

// Both arguments are pasted in as raw JSON: 1 gives a number, while "1" with its quotes gives
// text. A non-empty rest must start with a comma, and the outer closing brace is added here.
std::string envelope(const std::string& schemaVersion, const std::string& rest = R"(,"data":{})") {
    return R"({"format":"reelvane-personal-backup","schema_version":)" + schemaVersion + rest + "}";
}

TEST(PersonalBackupDecode, SizeLimitCountsTextBeforeParsing) {
    const std::string document = envelope("1");
    // Trailing spaces are valid JSON whitespace, so the text reaches the limit exactly and still
    // parses. The envelope is ASCII, so its byte count equals its UTF-16 count.
    std::string atLimit =
        document + std::string(PersonalBackup::maxTextLength - document.size(), ' ');
    EXPECT_EQ(decodeMessage(atLimit), "ok");
    // One character more fails before the parser could see that the text is broken.
    std::string overLimit = std::string(PersonalBackup::maxTextLength + 1, '{');
    EXPECT_EQ(decodeMessage(overLimit), "Backup too large.");
    EXPECT_THROW(PersonalBackup::decode(QString(PersonalBackup::maxTextLength + 1, u'{')),
                 FormatException);
    // The limit counts UTF-16 code units, not bytes: six million three-byte characters pass.
    std::string chinese;
    // Each character is three bytes but one UTF-16 unit, giving 18 million bytes and only 6
    // million units.
    for (int i = 0; i < 6000000; ++i) chinese += "\xE4\xB8\xAD";
    EXPECT_EQ(decodeMessage(envelope("1", R"(,"data":{"x":")" + chinese + "\"}")), "ok");
}

struct EnvelopeRow {
    const char* name;
    std::string text;
    const char* message;
};

class PersonalBackupEnvelope : public testing::TestWithParam<EnvelopeRow> {};

TEST_P(PersonalBackupEnvelope, Refuses) {
    EXPECT_EQ(decodeMessage(GetParam().text), GetParam().message);
}

// An integer out of range, such as 0 or -3, gets the version message, but a version of another
// JSON type, even 1.0, means the text is no backup at all. Missing or non-object data shares the
// version message.
const EnvelopeRow kEnvelopeRows[] = {
    {"VersionZero", envelope("0"), "Invalid backup version."},
    {"NegativeVersion", envelope("-3"), "Invalid backup version."},
    {"VersionAsText", envelope(R"("1")"), "Not a ReelVane backup."},
    {"VersionAsReal", envelope("1.0"), "Not a ReelVane backup."},
    {"NoData", envelope("1", ""), "Invalid backup version."},
    {"DataNotObject", envelope("1", R"(,"data":[])"), "Invalid backup version."},
    {"OtherFormat", R"({"format":"reelvane-share","schema_version":1,"data":{}})",
     "Not a ReelVane backup."},
    {"NoFormat", R"({"schema_version":1,"data":{}})", "Not a ReelVane backup."},
    {"TopLevelArray", "[1]", "Not a ReelVane backup."},
};
// The row name becomes part of the test name, so it must be unique and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, PersonalBackupEnvelope, testing::ValuesIn(kEnvelopeRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PersonalBackupDecode, LaterSchemaIsNewerNotDamaged) {
    EXPECT_THROW(PersonalBackup::decode(std::string_view(envelope("2"))), NewerPersonalBackup);
    // This is 2^64 - 1, which does not fit a signed 64-bit integer; narrowed to one it would turn
    // into -1 and look invalid rather than newer.
    EXPECT_THROW(PersonalBackup::decode(std::string_view(envelope("18446744073709551615"))),
                 NewerPersonalBackup);
    // A newer backup is not a damaged one: callers tell the two apart by type.
    try {
        // EXPECT_THROW also accepts derived types, so it cannot prove the two errors unrelated.
        // Here the FormatException handler comes first and would catch a subclass.
        PersonalBackup::decode(std::string_view(envelope("2")));
    } catch (const FormatException&) {
        FAIL() << "a newer backup raised the damaged-file error";
    } catch (const NewerPersonalBackup&) {
    }
}

TEST(PersonalBackupDecode, EncodeKeepsEnvelopeAndDataOrder) {
    const std::string text = fixture("small_backup.json");
    ASSERT_FALSE(text.empty());
    const PersonalBackup backup = PersonalBackup::decode(std::string_view(text));
    EXPECT_EQ(backup.encode(), text);
    EXPECT_EQ(PersonalBackup::decode(QString::fromStdString(backup.encode())), backup);
    // Extra keys survive too.
    const std::string extra =
        R"({"format":"reelvane-personal-backup","schema_version":1,"data":{"z":1,"a":2},"x":0})";
    // Members inside data keep their order, z before a, while the unknown top-level "x" is dropped
    // on encoding.
    EXPECT_EQ(PersonalBackup::decode(std::string_view(extra)).encode(),
              R"({"format":"reelvane-personal-backup","schema_version":1,"data":{"z":1,"a":2}})");
}

TEST(PersonalBackupDecode, SectionAccessorsNameTheKey) {
    const PersonalBackup backup = PersonalBackup::decode(
        std::string_view(envelope("1", R"(,"data":{"sets":{},"ratings":[]})")));
    // Decoding accepts sections of the wrong type; the accessor reports them when asked. An absent
    // section, like favorites below, gives the same message as a mistyped one.
    EXPECT_EQ(failureOf([&] { backup.list("sets"); }), "Invalid sets.");
    EXPECT_EQ(failureOf([&] { backup.object("ratings"); }), "Invalid ratings.");
    EXPECT_EQ(failureOf([&] { backup.object("favorites"); }), "Invalid favorites.");
    EXPECT_TRUE(backup.object("sets").is_object());
    EXPECT_TRUE(backup.list("ratings").is_array());
}

struct HostileRow {
    const char* name;
    std::string text;
    const char* message;  ///< null: any FormatException
};

class PersonalBackupHostileInput : public testing::TestWithParam<HostileRow> {};

TEST_P(PersonalBackupHostileInput, RefusedWithFormatError) {
    const std::string message = decodeMessage(GetParam().text);
    EXPECT_NE(message, "ok");
    if (GetParam().message != nullptr) {
        EXPECT_EQ(message, GetParam().message);
    }
}

// The outer object and data account for two levels, so nested(33) writes 31 brackets. Needs levels
// of at least 2.
std::string nested(int levels) {
    return envelope("1", R"(,"data":{"x":)" + std::string(levels - 2, '[') +
                             std::string(levels - 2, ']') + "}");
}

std::string wideObject(int members) {
    std::string text = envelope("1", R"(,"data":{"ratings":{)");
    // Removes the brace envelope appended, leaving ratings open for members; the three braces at
    // the end close ratings, data and the outer object.
    text.pop_back();
    for (int i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += "\"t" + std::to_string(i) + "\":1";
    }
    return text + "}}}";
}

// At most 12 characters per member keeps 400000 members under 4.8 million, below the 6 million
// accepted above, so the member count is what refuses them. 1e400 exceeds the double range, \xC3
// starts a two-byte sequence that the quote breaks, and 30 characters end inside the format value.
const HostileRow kHostileRows[] = {
    {"SixteenMebibytesOfBrackets", std::string(PersonalBackup::maxTextLength, '['), nullptr},
    {"ThirtyThreeLevels", nested(33), "Invalid JSON: nesting deeper than 32 levels"},
    {"FourHundredThousandMembers", wideObject(400000), "Backup too large."},
    {"HundredThousandAndOneMembers", wideObject(100001), "Backup too large."},
    {"NumberBeyondDouble", envelope("1", R"(,"data":{"x":1e400})"), nullptr},
    {"BrokenUtf8", envelope("1", ",\"data\":{\"x\":\"\xC3\"}"), nullptr},
    {"TruncatedText", envelope("1").substr(0, 30), nullptr},
};
INSTANTIATE_TEST_SUITE_P(Rows, PersonalBackupHostileInput, testing::ValuesIn(kHostileRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Partners of the 33-level and 100001-member rows: together they pin both limits to the exact
// step.
TEST(PersonalBackupDecode, LimitsLeaveRealShapesAlone) {
    EXPECT_EQ(decodeMessage(nested(32)), "ok");
    EXPECT_EQ(decodeMessage(wideObject(100000)), "ok");
}

TEST(PersonalBackupSettingKeys, OneRowPerKeyAndPreference) {
    const auto& rows = backupSettingKeys();
    std::set<std::string> backupKeys;
    std::set<std::string> preferenceKeys;
    for (const BackupSettingKey& row : rows) {
        backupKeys.insert(row.backupKey);
        preferenceKeys.insert(row.preferenceKey);
    }
    // Sets discard duplicates, so a repeated key on either side makes its set smaller than the
    // table.
    EXPECT_EQ(backupKeys.size(), rows.size());
    EXPECT_EQ(preferenceKeys.size(), rows.size());
    EXPECT_STREQ(rows.front().backupKey, "language");
    EXPECT_STREQ(rows.back().backupKey, "metronome_volume");
    // ASSERT stops the test here on null, before the next lines dereference the result.
    ASSERT_NE(findBackupSetting("count_in"), nullptr);
    EXPECT_STREQ(findBackupSetting("count_in")->preferenceKey, config::keys::countInBars);
    EXPECT_EQ(findBackupSetting("count_in")->type, BackupSettingType::integer);
    EXPECT_EQ(findBackupSetting("equalizer")->type, BackupSettingType::map);
    EXPECT_EQ(findBackupSetting("settings.language.v1"), nullptr);
}

}  // namespace
}  // namespace reelvane::data
