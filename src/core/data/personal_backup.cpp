/*
 * Turns backup text into a checked envelope around one shared, constant JSON object and back
 * again. Decoding runs from cheap to costly: length, shape, parse, then format tag, version and
 * data, so oversized text is refused before a tree exists. Sections are checked only when object
 * or list asks for them. The remaining code sizes stored scores without encoding them, words the
 * notices for records left out of a merge, and ties backup setting names to preference keys and
 * value types.
 */
#include "core/data/personal_backup.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "core/config/preference_keys.h"
#include "core/foundation/json.h"
#include "core/foundation/json_shape.h"

namespace reelvane::data {
namespace {

using json::Json;
namespace keys = config::keys;

constexpr const char* kTooLarge = PersonalBackup::tooLargeError;
constexpr const char* kNotABackup = "Not a ReelVane backup.";
constexpr const char* kInvalidVersion = "Invalid backup version.";

/// UTF-16 code units of UTF-8 text: one per sequence, two for a four-byte one. Stray bytes
/// count as one each, which is what the text reads as once decoded with replacements.
std::size_t utf16Units(std::string_view utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) add nothing and the lead byte decides: C3 A9 adds 1, while
        // a sequence led by F0 adds 2 for its surrogate pair.
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The kind test comes in as a member pointer so that object and list share one lookup. A missing
// key and a value of the wrong kind give the same error. The reference points into data and lives
// only as long as it does.
const Json& member(const Json& data, std::string_view key, bool (Json::*isKind)() const noexcept) {
    const auto it = data.find(key);
    if (it == data.end() || !((*it).*isKind)()) {
        throw FormatException("Invalid " + std::string(key) + ".");
    }
    return *it;
}

// Parses after the shape check: the width limit is what keeps a large object's parse cheap,
// so it runs before any tree is built, and so does the depth limit.
Json parseDocument(std::string_view utf8) {
    const json::ShapeCheck shape = json::checkShape(utf8, PersonalBackup::maxNestingDepth,
                                                    PersonalBackup::maxContainerMembers);
    // Excess width gets the same text as excess length, so callers see one error for both; other
    // faults pass on the checker's own message.
    if (shape.fault == json::ShapeFault::tooWide) throw FormatException(kTooLarge);
    if (shape.fault != json::ShapeFault::none) throw FormatException(shape.message);
    return json::parse(utf8, PersonalBackup::maxNestingDepth);
}

}  // namespace

NewerPersonalBackup::NewerPersonalBackup()
    : ReelVaneError("This backup was made by a newer version of ReelVane.") {}

PersonalBackup::PersonalBackup(Json data) {
    // Must run before the move, while data still holds the value. Copies of a backup share the one
    // tree made here, which is why it is const.
    json::asObject(data, "backup data");
    data_ = std::make_shared<const Json>(std::move(data));
}

std::string PersonalBackup::encode() const {
    Json document = Json::object();
    auto& members = document.get_ref<Json::object_t&>();
    // The ordered JSON type keeps insertion order, so the order of these calls is the order of the
    // text.
    json::appendMember(members, "format", format);
    json::appendMember(members, "schema_version", schemaVersion);
    json::appendMember(members, "data", *data_);
    return json::dumpCompact(document);
}

PersonalBackup PersonalBackup::decode(const QString& text) {
    // A QString's size is already in UTF-16 units, so an overlong text is refused before its UTF-8
    // copy is made.
    if (static_cast<std::size_t>(text.size()) > maxTextLength) throw FormatException(kTooLarge);
    const QByteArray utf8 = text.toUtf8();
    return decode(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

PersonalBackup PersonalBackup::decode(std::string_view utf8) {
    // Text never has more UTF-16 units than UTF-8 bytes, so a byte count within the limit settles
    // it and the scan runs only above that. For example, 6,000,000 three-byte characters take
    // 18,000,000 bytes but 6,000,000 units, and pass.
    if (utf8.size() > maxTextLength && utf16Units(utf8) > maxTextLength) {
        throw FormatException(kTooLarge);
    }
    Json document = parseDocument(utf8);
    if (!document.is_object()) throw FormatException(kNotABackup);
    const Json* tag = json::find(document, "format");
    const Json* version = json::find(document, "schema_version");
    // The type test precedes get_ref because get_ref on a non-string throws the JSON library's own
    // error, not FormatException.
    if (tag == nullptr || !tag->is_string() || tag->get_ref<const std::string&>() != format ||
        version == nullptr || !version->is_number_integer()) {
        throw FormatException(kNotABackup);
    }
    // An unsigned value is above the signed range only when it is far above 1.
    if (version->is_number_unsigned() ? version->get<std::uint64_t>() > 1
                                      : version->get<std::int64_t>() > 1) {
        // Decided before data is looked at, so a version 2 document is reported as newer even when
        // its layout has no data object.
        throw NewerPersonalBackup();
    }
    auto data = document.find("data");
    // Versions above 1 have left by now, so the signed conversion fits and this test catches 0 and
    // negative versions.
    if (version->get<std::int64_t>() != schemaVersion || data == document.end() ||
        !data->is_object()) {
        throw FormatException(kInvalidVersion);
    }
    return PersonalBackup(std::move(*data));
}

const Json& PersonalBackup::object(std::string_view key) const {
    return member(*data_, key, &Json::is_object);
}

const Json& PersonalBackup::list(std::string_view key) const {
    return member(*data_, key, &Json::is_array);
}

QString BackupLeftOutRecord::notice() const {
    constexpr qsizetype kShownName = 60;
    QString shown = name;
    if (shown.size() > kShownName) {
        qsizetype length = kShownName;
        // Keeps a surrogate pair whole: when the 60th unit is the first half of a pair, only 59
        // are kept before the ellipsis.
        if (shown.at(length - 1).isHighSurrogate()) --length;
        shown = shown.left(length) + u'…';
    }
    const char16_t* form = u"备份中的组曲「%1」未合并。";
    switch (kind) {
        case Kind::profile: form = u"备份中的乐器配置方案「%1」未合并。"; break;
        case Kind::set: break;
        case Kind::list: form = u"备份中的播单「%1」未合并。"; break;
        case Kind::queueBlock: form = u"备份中的播放队列项目「%1」未合并。"; break;
    }
    return QString::fromUtf16(form).arg(shown);
}

QString BackupLeftOutRecord::cause() const {
    // Reasons are matched by their exact text. One reworded where the merge raises it, but not
    // here, would fall through to the general line at the end, so both must change together.
    static const struct {
        const char* reason;
        const char16_t* text;
    } kCauses[] = {
        {"Invalid set name.", u"名称超过 256 个字符。"},
        {"Invalid setlist name.", u"名称超过 256 个字符。"},
        {"Invalid profile name.", u"名称超过 256 个字符。"},
        {"Duplicate set ID.", u"编号缺失或与另一项重复。"},
        {"Duplicate profile ID.", u"编号缺失或与另一项重复。"},
        {"Duplicate queue ID.", u"编号缺失或与另一项重复。"},
        {"Invalid set entries.", u"曲目缺失、无法读取或超过 9 首。"},
        {"Invalid set tempo.", u"速度超出可以播放的范围。"},
        {"Invalid set profile.", u"所用的乐器配置方案不在备份中。"},
        {"Invalid setlist reference.", u"所含的组曲不在备份中。"},
    };
    for (const auto& known : kCauses) {
        if (reason == QLatin1String(known.reason)) return QString::fromUtf16(known.text);
    }
    return QStringLiteral("内容无法读取。");
}

std::size_t backupScoreBytes(const nlohmann::ordered_json& record) {
    // An encoded backup indents a score's members by six blanks, one per line.
    constexpr std::size_t kMemberFrame = 6 + 2 + 2 + 2;  // indent, quotes, ": ", ",\n"
    constexpr std::size_t kRecordFrame = 4 + 2 + 4 + 2;  // "{\n", the closing brace, ",\n"
    if (!record.is_object()) return json::dumpCompact(record).size();
    // A record whose only member is title with the value A"B counts 12 for the record frame, 12 +
    // 5 for the member, 2 for the quotes and 4 for the text, as the inner quote is escaped: 35
    // bytes.
    std::size_t bytes = kRecordFrame;
    for (const auto& [name, value] : record.items()) {
        bytes += kMemberFrame + name.size();
        if (!value.is_string()) {
            bytes += json::dumpCompact(value).size();
            continue;
        }
        bytes += 2;
        for (const char c : value.get_ref<const std::string&>()) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\b' ||
                c == '\f') {
                bytes += 2;
            } else if (byte < 0x20) {
                bytes += 6;
            } else {
                bytes += 1;
            }
        }
    }
    return bytes;
}

std::vector<BackupScoreSize> largestBackupScores(const nlohmann::ordered_json& records) {
    std::vector<BackupScoreSize> sizes;
    if (!records.is_array()) return sizes;
    sizes.reserve(records.size());
    for (const auto& record : records) {
        // A record that is no object, or has no text title, still gets a row with an empty title,
        // so the result has one row per record.
        const Json* title = record.is_object() ? json::find(record, "title") : nullptr;
        sizes.push_back({title != nullptr && title->is_string()
                             ? QString::fromStdString(title->get<std::string>())
                             : QString(),
                         backupScoreBytes(record)});
    }
    // The stable sort keeps scores of equal size in their stored order.
    std::stable_sort(sizes.begin(), sizes.end(),
                     [](const BackupScoreSize& a, const BackupScoreSize& b) { return a.bytes > b.bytes; });
    return sizes;
}

QString BackupLeftOutRecord::moreNotice(int count) {
    return QStringLiteral("备份中另有 %1 项未合并。").arg(count);
}

bool PersonalBackup::operator==(const PersonalBackup& other) const {
    // Copies sharing a tree are equal without a walk through it. Otherwise the values are
    // compared, and ordered objects compare member by member in sequence, so the same members in
    // another order count as different.
    return data_ == other.data_ || *data_ == *other.data_;
}

// The row count is part of the type here, in the table and in the header, so a new row means
// raising all three. A count raised without its row would leave a null backupKey, which
// findBackupSetting would then read through.
const std::array<BackupSettingKey, 26>& backupSettingKeys() {
    using T = BackupSettingType;
    static constexpr std::array<BackupSettingKey, 26> table{{
        {"language", keys::language, T::string},
        {"appearance", keys::appearance, T::string},
        {"library_sort", keys::librarySort, T::string},
        {"mode", keys::mainMode, T::string},
        {"score_type", keys::scoreMode, T::string},
        {"score_scroll", keys::scoreFollow, T::boolean},
        {"score_fullscreen", keys::scoreAutoFullscreen, T::boolean},
        {"score_auto_repair", keys::scoreAutoRepair, T::boolean},
        {"score_accents", keys::scoreAccents, T::boolean},
        {"preview_autoplay", keys::scorePreviewAutoplay, T::boolean},
        {"instrumentation", keys::defaults, T::map},
        {"dance_tempos", keys::danceDefaultBpms, T::map},
        {"tempo_preset", keys::danceTempoPreset, T::string},
        {"ensemble_feel", keys::ensembleHumanFeel, T::string},
        {"ensemble_density", keys::ensembleDensity, T::string},
        {"performance_style", keys::performanceStyle, T::string},
        {"hornpipe_swing", keys::hornpipeSwing, T::string},
        {"dynamic_range", keys::dynamicRange, T::string},
        {"harmony", keys::harmonyProfile, T::string},
        {"reverb_strength", keys::reverbStrength, T::string},
        {"reverb_room", keys::reverbRoom, T::string},
        {"equalizer", keys::toneBalance, T::map},
        {"ambience", keys::playerAmbience, T::string},
        {"count_in", keys::countInBars, T::integer},
        {"metronome", keys::metronomeEnabled, T::boolean},
        {"metronome_volume", keys::metronomeVolume, T::string},
    }};
    return table;
}

// Matches the whole key, case included. The pointer leads into the static table, so it stays valid
// and the caller must not free it.
const BackupSettingKey* findBackupSetting(std::string_view backupKey) {
    for (const BackupSettingKey& row : backupSettingKeys()) {
        if (backupKey == row.backupKey) return &row;
    }
    return nullptr;
}

}  // namespace reelvane::data
