#include "features/sharing/data/share_decoder.h"

#include "core/audio/dance_tempo_profiles.h"
#include "core/audio/tempo_policy.h"
#include "core/foundation/detailed_format_exception.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/foundation/json_shape.h"
#include "features/library/data/abc/abc_compile_limits.h"
#include "features/library/domain/normalized_abc_hash.h"
#include "features/set_builder/domain/saved_trad_list.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace reelvane::sharing {
namespace {

using audio::DanceTempoProfiles;
using audio::TempoPolicy;
using json::Json;

constexpr int kMaxRefUnits = 64;
constexpr int kMaxNameUnits = 256;
constexpr int kMaxTuneFieldUnits = 256;
constexpr int kMaxKeyUnits = 64;
constexpr int kMaxHashUnits = 80;
constexpr int kMaxIdUnits = 128;
constexpr int kMaxAbcUnits = static_cast<int>(library::AbcCompileLimits::maxStoredAbcLength);
constexpr std::size_t kMaxAbcBytes = library::AbcCompileLimits::maxStoredAbcLength;
constexpr int kMaxBasisUnits = 16;
constexpr std::size_t kMaxSetRefs = ReelVaneShareDecoder::maxSets;
static_assert(kMaxSetRefs == set_builder::SavedTradList::maxSets);
constexpr std::size_t kMaxEntries = ReelVaneShareDecoder::maxSetTunes;
constexpr std::int64_t kMinRepeats = 1;
constexpr std::int64_t kMaxRepeats = 99;

const char* const kTuneDataMessage = "曲目资料格式无效。";
const char* const kBpmRangeMessage = "BPM is out of range.";
const char* const kScaleRangeMessage = "Tempo scale is out of range.";

[[noreturn]] void fail(const std::string& message) { throw FormatException(message); }

/// The structural failure of a missing or wrong value: "<name> 格式无效。".
[[noreturn]] void invalid(std::string_view name) { fail(std::string(name) + " 格式无效。"); }

/// Whether `bytes` are UTF-8 text as a text editor saves it: well-formed sequences (no
/// overlong form, no surrogate, nothing past U+10FFFF) and no NUL byte. UTF-16 text of ASCII
/// characters is well-formed UTF-8 but full of NUL bytes; JSON text never holds one.
bool isUtf8Text(std::string_view bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = at + bytes.size();
    while (at < end) {
        const unsigned char lead = *at;
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        int extra = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - at <= extra) return false;
        if (at[1] < low || at[1] > high) return false;
        for (int i = 2; i <= extra; ++i) {
            if (at[i] < 0x80 || at[i] > 0xBF) return false;
        }
        at += extra + 1;
    }
    return true;
}

Json parseDocument(std::string_view utf8) {
    // The shape is checked before any tree is built, so a hostile file costs no tree. The
    // parser's account of a fault is kept for the log; the user reads the decoder's words.
    const json::ShapeCheck shape = json::checkShape(utf8, ReelVaneShareDecoder::maxNestingDepth,
                                                    ReelVaneShareDecoder::maxContainerMembers);
    if (shape.fault == json::ShapeFault::syntax)
        throw FormatExceptionWithDetail(ReelVaneShareDecoder::notJsonError, shape.message);
    if (shape.fault != json::ShapeFault::none)
        throw FormatExceptionWithDetail(ReelVaneShareDecoder::tooComplexError, shape.message);
    try {
        return json::parse(utf8, ReelVaneShareDecoder::maxNestingDepth);
    } catch (const FormatException& error) {
        throw FormatExceptionWithDetail(ReelVaneShareDecoder::notJsonError, error.what());
    }
}

// ---- Values ----

/// UTF-16 code units of valid UTF-8 text: one per sequence, two for a four-byte one.
std::size_t utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// A text of at most `maxUnits` UTF-16 code units without U+0000, empty when `allowEmpty`.
bool isText(const std::string& utf8, int maxUnits, bool allowEmpty = false) {
    return (allowEmpty || !utf8.empty()) && utf8.find('\0') == std::string::npos &&
           utf16Length(utf8) <= static_cast<std::size_t>(maxUnits);
}

bool isText(const Json* value, int maxUnits, bool allowEmpty = false) {
    return value != nullptr && value->is_string() &&
           isText(value->get_ref<const std::string&>(), maxUnits, allowEmpty);
}

const Json* member(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isPresent(const Json* value) { return value != nullptr && !value->is_null(); }

/// A required text of at most `maxUnits`; else the structural failure of `name`.
QString requiredText(const Json& object, std::string_view key, int maxUnits,
                     std::string_view name) {
    const Json* value = member(object, key);
    if (!isText(value, maxUnits)) invalid(name);
    return text(value->get_ref<const std::string&>());
}

/// An optional text that may be empty; missing or null reads as empty, anything else that is
/// not a text of at most `maxUnits` fails with `message`.
QString optionalText(const Json& object, std::string_view key, int maxUnits, const char* message) {
    const Json* value = member(object, key);
    if (!isPresent(value)) return {};
    if (!isText(value, maxUnits, true)) fail(message);
    return text(value->get_ref<const std::string&>());
}

/// An integer member as a signed 64-bit value; unsigned values past that range saturate,
/// which keeps them out of every bounded range.
std::int64_t integer(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        constexpr auto max = std::numeric_limits<std::int64_t>::max();
        return unsignedValue > static_cast<std::uint64_t>(max)
                   ? max
                   : static_cast<std::int64_t>(unsignedValue);
    }
    return value.get<std::int64_t>();
}

const Json& requiredObject(const Json& object, std::string_view key, std::string_view name) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_object()) invalid(name);
    return *value;
}

/// A number inside the rates the program plays (finite and positive among them).
bool isPlayableRate(const Json* value) {
    return value != nullptr && value->is_number() && TempoPolicy::isPlayableBpm(value->get<double>());
}

std::optional<double> numberOf(const Json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// ---- Tunes ----

bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

/// "sha256:" followed by exactly 64 lower-case hexadecimal digits.
bool isAbcHash(std::string_view hash) {
    constexpr std::string_view prefix = library::kAbcHashPrefix;
    if (hash.size() != prefix.size() + 64 || !hash.starts_with(prefix)) return false;
    for (const char c : hash.substr(prefix.size())) {
        if (!isLowerHexDigit(c)) return false;
    }
    return true;
}

/// The decoded tunes in file order, found by their reference's UTF-8 name, with a mark for
/// each tune an entry uses.
class DecodedTunes {
public:
    /// Adds a tune under a reference not yet added (the parsed object holds each name once).
    void add(const std::string& ref, SharedTuneResource tune) {
        index_.emplace(ref, tunes_.size());
        tunes_.emplace_back(text(ref), std::move(tune));
        used_.push_back(false);
    }

    /// Marks the tune under `ref` as used; false when there is none.
    bool use(const std::string& ref) {
        const auto it = index_.find(ref);
        if (it == index_.end()) return false;
        used_[it->second] = true;
        return true;
    }

    /// The used tunes, in file order.
    ReelVaneSharePackage::Tunes takeUsed() {
        ReelVaneSharePackage::Tunes out;
        for (std::size_t i = 0; i < tunes_.size(); ++i) {
            if (used_[i]) out.push_back(std::move(tunes_[i]));
        }
        return out;
    }

private:
    ReelVaneSharePackage::Tunes tunes_;
    std::vector<bool> used_;
    std::unordered_map<std::string, std::size_t> index_;
};

BuiltinTuneRef builtinTune(const Json& object, SharedTuneInfo info) {
    // Our own encoder writes null for a catalogue tune that has no tune id.
    std::optional<QString> tuneId;
    if (isPresent(member(object, "tune_id"))) {
        tuneId = requiredText(object, "tune_id", kMaxIdUnits, "tune_id");
    }
    QString settingId = requiredText(object, "setting_id", kMaxIdUnits, "setting_id");
    QString x = optionalText(object, "x", kMaxIdUnits, kTuneDataMessage);
    return {std::move(info), std::move(tuneId), std::move(settingId), std::move(x)};
}

EmbeddedAbcTune embeddedTune(const Json& object, SharedTuneInfo info) {
    const Json* abc = member(object, "abc");
    if (!isText(abc, kMaxAbcUnits)) invalid("abc");
    const auto& utf8 = abc->get_ref<const std::string&>();
    if (utf8.size() > kMaxAbcBytes) fail("单首 ABC 超过 256 KB。");
    EmbeddedAbcTune tune{.info = std::move(info), .abc = text(utf8)};
    if (library::normalizedAbcHash(tune.abc) != tune.info.abcHash) fail("ABC 内容校验失败。");
    // The meter is written for information only: checked, then dropped.
    optionalText(object, "meter", kMaxKeyUnits, kTuneDataMessage);
    return tune;
}

SharedTuneResource readTune(const std::string& ref, const Json& object) {
    if (!object.is_object()) invalid(ref);
    SharedTuneInfo info;
    info.title = optionalText(object, "title", kMaxTuneFieldUnits, kTuneDataMessage);
    info.rhythm = optionalText(object, "rhythm", kMaxTuneFieldUnits, kTuneDataMessage);
    info.key = optionalText(object, "key", kMaxKeyUnits, kTuneDataMessage);
    const Json* hash = member(object, "abc_hash");
    if (!isText(hash, kMaxHashUnits)) invalid("abc_hash");
    if (!isAbcHash(hash->get_ref<const std::string&>())) fail("ABC hash 格式无效。");
    info.abcHash = text(hash->get_ref<const std::string&>());

    const Json* source = member(object, "source");
    if (source != nullptr && *source == "builtin") return builtinTune(object, std::move(info));
    if (source != nullptr && *source == "abc") return embeddedTune(object, std::move(info));
    fail("曲目来源无效。");
}

DecodedTunes readTunes(const Json& root) {
    const Json& tunes = requiredObject(root, "tunes", "tunes");
    // The import compiles every embedded ABC; more tunes than the longest play list's sets
    // can use are refused before any is read.
    if (tunes.size() > ReelVaneShareDecoder::maxTunes) fail(ReelVaneShareDecoder::tooManyTunesError);
    DecodedTunes decoded;
    for (const auto& [ref, value] : tunes.items()) {
        if (!isText(ref, kMaxRefUnits)) invalid("tune_ref");
        decoded.add(ref, readTune(ref, value));
    }
    return decoded;
}

// ---- Sets ----

SharedSetEntry readEntry(const Json& object, DecodedTunes& tunes) {
    if (!object.is_object()) invalid("entry");
    SharedSetEntry entry;
    const Json* ref = member(object, "tune_ref");
    if (!isText(ref, kMaxRefUnits)) invalid("tune_ref");
    if (!tunes.use(ref->get_ref<const std::string&>())) fail("组曲引用了不存在的曲目。");
    entry.tuneRef = text(ref->get_ref<const std::string&>());
    const Json* repeats = member(object, "repeats");
    if (repeats == nullptr || !repeats->is_number_integer()) invalid("repeats");
    const std::int64_t count = integer(*repeats);
    if (count < kMinRepeats || count > kMaxRepeats) fail("重复次数必须在 1–99 之间。");
    entry.repeats = static_cast<int>(count);
    entry.numberedBasis = requiredText(object, "numbered_basis", kMaxBasisUnits, "numbered_basis");
    return entry;
}

std::vector<SharedSetEntry> readEntries(const Json& object, DecodedTunes& tunes) {
    const Json* entries = member(object, "entries");
    if (entries == nullptr || !entries->is_array()) invalid("entries");
    if (entries->empty()) fail("组曲至少需要包含一首曲目。");
    if (entries->size() > kMaxEntries) fail("一个组曲最多包含 9 首曲目。");
    std::vector<SharedSetEntry> out;
    out.reserve(entries->size());
    for (const Json& entry : *entries) out.push_back(readEntry(entry, tunes));
    return out;
}

/// The current profile's scale: finite and positive, then inside what the program plays (past
/// it a take has no time between notes and no rate can be shown).
double playableScale(double scale) {
    TempoPolicy::validateScale(scale);
    if (!TempoPolicy::isPlayableScale(scale)) fail(kScaleRangeMessage);
    return scale;
}

int tempoModel(const Json& object) {
    const Json* model = member(object, "tempo_model_version");
    if (!isPresent(model)) return 1;
    if (!model->is_number_integer()) fail("Unsupported tempo model.");
    const std::int64_t version = integer(*model);
    if (version < 1 || version > 5) fail("Unsupported tempo model.");
    return static_cast<int>(version);
}

QString danceProfile(const Json& object, int model) {
    if (model != 5) return DanceTempoProfiles::legacyProfile.toString();
    const Json* stored = member(object, "dance_profile_version");
    if (!isPresent(stored)) return DanceTempoProfiles::restoreVersion(std::nullopt);
    if (!stored->is_string()) fail("Unsupported dance tempo profile.");
    return DanceTempoProfiles::restoreVersion(text(stored->get_ref<const std::string&>()));
}

QString tempoPolicy(int model) {
    if (model == 5) return TempoPolicy::jigReferencePolicy.toString();
    if (model == 4) return TempoPolicy::primaryPulsePolicy.toString();
    return TempoPolicy::legacyQuarterPolicy.toString();
}

SharedSet readSet(const Json& object, DecodedTunes& tunes) {
    SharedSet set;
    set.name = requiredText(object, "name", kMaxNameUnits, "name");
    const Json* bpm = member(object, "bpm");
    if (bpm == nullptr || !bpm->is_number_integer()) invalid("bpm");
    set.bpm = integer(*bpm);
    if (set.bpm < 1) fail("BPM must be positive.");
    if (!TempoPolicy::isPlayableBpm(static_cast<double>(set.bpm))) fail(kBpmRangeMessage);

    const int model = tempoModel(object);
    const std::optional<double> scale = numberOf(member(object, "tempo_scale"));
    const std::optional<double> masterPulse = numberOf(member(object, "master_pulse_bpm"));
    if (model == 5 && !scale) fail("Missing tempo_scale.");
    if (model == 4 && !masterPulse) fail("Missing master_pulse_bpm.");
    const Json* baseQuarter = member(object, "base_quarter_bpm");
    if (isPresent(baseQuarter) && !isPlayableRate(baseQuarter)) {
        fail("Invalid base_quarter_bpm.");
    }
    const Json* sessionPulse = member(object, "session_pulse_bpm");
    if (model == 2 && !isPlayableRate(sessionPulse)) fail("Invalid session_pulse_bpm.");

    set.entries = readEntries(object, tunes);
    set.danceProfileVersion = danceProfile(object, model);
    if (model == 4) set.masterPulseBpm = TempoPolicy::normalizeSession(masterPulse);
    if (model == 5) {
        set.tempoScale = set.danceProfileVersion == DanceTempoProfiles::currentProfile
                             ? playableScale(*scale)
                             : TempoPolicy::normalizeScale(*scale);
    }
    set.tempoPolicyVersion = tempoPolicy(model);
    if (model == 2) set.sessionPulseBpm = TempoPolicy::validateDisplay(*numberOf(sessionPulse));
    if (const std::optional<double> base = numberOf(baseQuarter)) {
        set.baseQuarterBpm = TempoPolicy::validateDisplay(*base);
    }
    return set;
}

ReelVaneSharePackage readList(const Json& root, const Json& payload, DecodedTunes& tunes) {
    QString name = requiredText(payload, "name", kMaxNameUnits, "name");
    const Json* refs = member(payload, "set_refs");
    if (refs == nullptr || !refs->is_array()) invalid("set_refs");
    if (refs->empty()) fail("播单至少需要包含一个组曲。");
    if (refs->size() > kMaxSetRefs) fail(ReelVaneShareDecoder::tooManySetsError);
    for (const Json& ref : *refs) {
        if (!isText(&ref, kMaxRefUnits)) invalid("set_ref");
    }
    const Json& sets = requiredObject(root, "sets", "sets");

    std::vector<QString> setRefs;
    ReelVaneSharePackage::Sets decodedSets;
    std::unordered_map<std::string, bool> seen;
    for (const Json& refValue : *refs) {
        const auto& ref = refValue.get_ref<const std::string&>();
        if (!seen.emplace(ref, true).second) fail("播单包含重复的组曲引用。");
        const Json* set = member(sets, ref);
        if (set == nullptr || !set->is_object()) invalid(ref);
        setRefs.push_back(text(ref));
        decodedSets.emplace_back(setRefs.back(), readSet(*set, tunes));
    }
    return ReelVaneSharePackage::ofList(std::move(name), tunes.takeUsed(), std::move(setRefs),
                                        std::move(decodedSets));
}

ReelVaneSharePackage readPackage(const Json& root) {
    if (!root.is_object()) invalid("root");
    const Json* format = member(root, "format");
    if (format == nullptr || *format != "reelvane-share") fail("不是 ReelVane 分享文件。");
    const Json* schema = member(root, "schema_version");
    if (schema == nullptr || !schema->is_number_integer() || integer(*schema) != 1) {
        fail("暂不支持这个分享文件版本。");
    }
    const Json* kind = member(root, "kind");
    const bool isSet = kind != nullptr && *kind == "set";
    if (!isSet && (kind == nullptr || *kind != "list")) fail("分享文件类型无效。");

    DecodedTunes tunes = readTunes(root);
    const Json& payload = requiredObject(root, "payload", "payload");
    if (!isSet) return readList(root, payload, tunes);
    SharedSet set = readSet(payload, tunes);
    return ReelVaneSharePackage::ofSet(tunes.takeUsed(), std::move(set));
}

}  // namespace

ReelVaneSharePackage ReelVaneShareDecoder::decode(std::string_view utf8) {
    if (utf8.size() > maxFileBytes) fail(tooLargeError);
    // UTF-16 and UTF-32 marks (FF FE, FE FF) are invalid UTF-8 already.
    if (!isUtf8Text(utf8)) fail(notUtf8Error);
    return readPackage(parseDocument(utf8));
}

ReelVaneSharePackage ReelVaneShareDecoder::decode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return decode(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace reelvane::sharing
