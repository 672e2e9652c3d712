/*
 * Builds tune values, derives their ids and comparable hashes, creates placeholders for missing
 * tunes and converts set-local transpositions to and from JSON. An id is put together from path
 * and suffix on each call, and missingVersionId takes it apart again, so both must agree on the
 * format. Path prefixes decide which family a tune belongs to, and the catalogue placeholder and
 * the transposition reader depend on the same prefixes. Two free functions bring rhythm and key
 * texts to one spelling.
 */
#include "features/library/domain/tune.h"

#include "core/foundation/errors.h"
#include "core/foundation/text.h"
#include "features/library/domain/abc_field_text.h"
#include "features/library/domain/normalized_abc_hash.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <vector>

namespace reelvane::library {
namespace {

const QString kSourceMissingReference = QStringLiteral("缺失引用");
const QString kSourceMissingCatalog = QStringLiteral("需要更新曲库");
const QString kSourceSetTransposition = QStringLiteral("组曲移调");
const QString kMissingTitlePrefix = QStringLiteral("缺失曲谱 · ");
const QString kMissingCatalogTitle = QStringLiteral("需要更新曲库的曲目");
const char* const kInvalidTransposition = "Invalid set-local transposition.";

// Converts an arbitrary-size non-negative integer written in `base` (10 or 16) to base 36.
// Limbs hold base-36 digits, least significant first; each input digit multiplies and adds.
QString toBase36(QStringView digits, int base) {
    std::vector<std::uint32_t> limbs;  // base 36^5 per limb keeps products within 64 bits
    constexpr std::uint64_t kLimb = 36ull * 36 * 36 * 36 * 36;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        // Setting bit 0x20 lowers the case, so "F" and "f" both give 15.
        std::uint64_t carry = u <= u'9' ? u - u'0' : (u | 0x20) - u'a' + 10;
        for (auto& limb : limbs) {
            const std::uint64_t value = static_cast<std::uint64_t>(limb) * base + carry;
            limb = static_cast<std::uint32_t>(value % kLimb);
            carry = value / kLimb;
        }
        // Leading zeros add no limb because the carry is 0, so a text of zeros leaves limbs empty
        // and is answered with "0" below.
        while (carry > 0) {
            limbs.push_back(static_cast<std::uint32_t>(carry % kLimb));
            carry /= kLimb;
        }
    }
    if (limbs.empty()) return QStringLiteral("0");
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString out;
    for (std::size_t i = 0; i < limbs.size(); ++i) {
        std::uint32_t limb = limbs[i];
        const bool top = i + 1 == limbs.size();
        // Lower limbs write all five digits, zeros included, while the top limb stops at its
        // highest non-zero digit. The value 36^5 has limbs 0 and 1 and gives "100000".
        for (int d = 0; d < 5 && (!top || limb > 0); ++d) {
            out.append(QLatin1Char(kDigits[limb % 36]));
            limb /= 36;
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Reads the stem as an integer of unlimited size (decimal, or hexadecimal after "0x") and
// writes it in base 36; none when the stem is not such an integer.
std::optional<QString> integerStemInBase36(const QString& stem) {
    static const QRegularExpression pattern =
        text::ecmaRegExp(u"^\\s*([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))\\s*$");
    const auto match = pattern.match(stem);
    if (!match.hasMatch()) return std::nullopt;
    const bool hex = match.capturedLength(2) > 0;
    const QString digits = toBase36(match.capturedView(hex ? 2 : 3), hex ? 16 : 10);
    // Zero loses its sign, so "-0" and "0" give the same text.
    const bool negative = match.capturedView(1) == u"-" && digits != u"0";
    return negative ? QStringLiteral("-") + digits : digits;
}

QString lastPathSegment(const QString& path) {
    QString unified = path;
    unified.replace(u'\\', u'/');
    return unified.mid(unified.lastIndexOf(u'/') + 1);
}

// Optional text member: absent or null gives the empty text, any other kind is a type error.
QString optionalText(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) {
        throw TypeError(std::string("Expected a text under \"") + key + "\".");
    }
    return QString::fromStdString(it->get<std::string>());
}

// Cuts towards zero, so 2.9 becomes 2 and -2.9 becomes -2. The clamp comes before the cast because
// casting a double outside the range of int is undefined; 1e12 becomes 2147483647.
int clampToInt(double value) {
    constexpr double kLow = std::numeric_limits<int>::min();
    constexpr double kHigh = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(std::trunc(value), kLow, kHigh));
}

int optionalTruncatedInt(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return 0;
    // is_number_integer also accepts unsigned values, so they are tested first; read as signed, a
    // value above the int64 range would turn negative.
    if (it->is_number_unsigned()) return clampToInt(static_cast<double>(it->get<std::uint64_t>()));
    if (it->is_number_integer()) return clampToInt(static_cast<double>(it->get<std::int64_t>()));
    if (it->is_number()) return clampToInt(it->get<double>());
    throw TypeError(std::string("Expected a number under \"") + key + "\".");
}

// A real number such as 3.0 does not count: only JSON integers are semitone counts.
std::optional<int> transposedSemitones(const nlohmann::json& object) {
    const auto it = object.find("semitones");
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // An unsigned value is compared at full width before it is narrowed, so a huge number cannot
    // wrap into the valid range.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value <= 127 ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
    }
    const auto value = it->get<std::int64_t>();
    if (value < -127 || value > 127) return std::nullopt;
    return static_cast<int>(value);
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// Four families are recognised by prefix, but the pasted path has to match as a whole. A path that
// fits nothing is other, not an error.
TunePathFamily TunePaths::familyOf(const QString& assetPath) {
    if (assetPath.startsWith(QLatin1String(catalogue))) return TunePathFamily::catalogue;
    if (assetPath.startsWith(QLatin1String(userAbc))) return TunePathFamily::userAbc;
    if (assetPath.startsWith(QLatin1String(setTransposed))) return TunePathFamily::setTransposed;
    if (assetPath.startsWith(QLatin1String(missingCatalog))) {
        return TunePathFamily::missingCatalog;
    }
    if (assetPath == QLatin1String(pasted)) return TunePathFamily::pasted;
    return TunePathFamily::other;
}

Tune::Tune(Fields fields) : f_(std::move(fields)) {}

// A reference number takes precedence over the index: "a.abc::x=5" with one, "a.abc::index=0"
// without.
QString Tune::id() const {
    const QString suffix = f_.referenceNumber.isEmpty()
                               ? QStringLiteral("index=") + QString::number(f_.abcIndex)
                               : QStringLiteral("x=") + f_.referenceNumber;
    return f_.assetPath + QStringLiteral("::") + suffix;
}

bool Tune::isFromCatalogue() const {
    switch (pathFamily()) {
    case TunePathFamily::catalogue:
    case TunePathFamily::missingCatalog:
        return true;
    // A transposed tune is judged by its source. A Tune::id starts with its asset path, so the
    // prefix tests work on the whole source id.
    case TunePathFamily::setTransposed:
        return f_.sourceVersionId.has_value() &&
               (TunePaths::familyOf(*f_.sourceVersionId) == TunePathFamily::catalogue ||
                TunePaths::familyOf(*f_.sourceVersionId) == TunePathFamily::missingCatalog);
    default:
        return false;
    }
}

// A stem that reads as an integer is rewritten in base 36: "100.abc" gives "RV-2S". Other stems
// are kept and only upper-cased. The ending ".abc" is removed in lower case only.
std::optional<QString> Tune::importedTuneId() const {
    if (!f_.assetPath.startsWith(QLatin1String(TunePaths::userAbc))) return std::nullopt;
    QString stem = f_.assetPath.mid(f_.assetPath.lastIndexOf(u'/') + 1);
    if (stem.endsWith(QLatin1String(".abc"))) stem.chop(4);
    const QString body = integerStemInBase36(stem).value_or(stem);
    return QStringLiteral("RV-") + body.toUpper();
}

std::optional<QString> Tune::comparableAbcHash() const {
    if (!f_.abcHash.isEmpty()) {
        // Taking the prefix out and putting it back gives stored hashes with and without it the
        // same form.
        QString bare = f_.abcHash;
        const qsizetype at = bare.indexOf(QLatin1String(kAbcHashPrefix));
        if (at >= 0) bare.remove(at, QLatin1String(kAbcHashPrefix).size());
        return QLatin1String(kAbcHashPrefix) + bare;
    }
    // missingReference leaves abc empty, so hashing it would make all such tunes compare equal.
    if (f_.isMissing) return std::nullopt;
    return normalizedAbcHash(f_.abc);
}

// Replaces just these four fields. New abc text does not renew a stored hash, and
// comparableAbcHash prefers the stored one, so a caller that changes the text has to set abcHash
// as well; an empty one makes comparableAbcHash compute it from the text.
Tune Tune::copyWith(const Changes& changes) const {
    Fields next = f_;
    if (changes.abc) next.abc = *changes.abc;
    if (changes.abcHash) next.abcHash = *changes.abcHash;
    if (changes.meter) next.meter = *changes.meter;
    if (changes.rhythm) next.rhythm = *changes.rhythm;
    return Tune(std::move(next));
}

Tune Tune::missingReference(int abcIndex, const QString& assetPath,
                            const QString& referenceNumber) {
    Fields f;
    f.assetPath = assetPath;
    f.title = kMissingTitlePrefix + lastPathSegment(assetPath);
    f.abcIndex = abcIndex;
    f.referenceNumber = referenceNumber;
    f.source = kSourceMissingReference;
    f.isMissing = true;
    return Tune(std::move(f));
}

// Undoes id(): "a.abc::x=5" gives reference number "5" and index 0, "a.abc::index=3" gives index
// 3. The cut is at the last "::", so the path may contain one itself. Without a separator the
// whole text is the path, and an unreadable index counts as 0.
Tune Tune::missingVersionId(const QString& id) {
    const qsizetype cut = id.lastIndexOf(QLatin1String("::"));
    const QString path = cut < 0 ? id : id.left(cut);
    const QString suffix = cut < 0 ? QString() : id.mid(cut + 2);
    int index = 0;
    if (suffix.startsWith(QLatin1String("index="))) {
        bool ok = false;
        const int parsed = suffix.mid(6).toInt(&ok);
        index = ok ? parsed : 0;
    }
    const QString reference =
        suffix.startsWith(QLatin1String("x=")) ? suffix.mid(2) : QString();
    return missingReference(index, path, reference);
}

Tune Tune::missingCatalogReference(const QString& abcHash, const QString& key,
                                   const QString& referenceNumber, const QString& rhythm,
                                   const QString& settingId, const QString& title,
                                   const std::optional<QString>& catalogTuneId) {
    Fields f;
    // The prefix makes isFromCatalogue true for this tune, and a non-empty hash keeps it
    // comparable although it has no text.
    f.assetPath = QLatin1String(TunePaths::missingCatalog) + settingId + QStringLiteral(".abc");
    f.title = title.isEmpty() ? kMissingCatalogTitle : title;
    f.rhythm = rhythm;
    f.key = key;
    f.referenceNumber = referenceNumber;
    f.source = kSourceMissingCatalog;
    f.isMissing = true;
    f.catalogTuneId = catalogTuneId;
    f.catalogSettingId = settingId;
    f.abcHash = abcHash;
    return Tune(std::move(f));
}

// The text readers raise TypeError for a member of the wrong kind before the joint check runs; an
// absent path, abc or source id reads as empty and fails that check with FormatException. A bad
// semitone count also fails there, whatever its kind.
Tune Tune::fromTransposedJson(const nlohmann::json& object) {
    if (!object.is_object()) throw FormatException(kInvalidTransposition);
    const QString path = optionalText(object, "path");
    const QString abc = optionalText(object, "abc");
    const QString sourceVersionId = optionalText(object, "source_version_id");
    const std::optional<int> semitones = transposedSemitones(object);
    if (!path.startsWith(QLatin1String(TunePaths::setTransposed)) || abc.isEmpty() ||
        abc.size() > kMaxTransposedAbcLength || sourceVersionId.isEmpty() || !semitones) {
        throw FormatException(kInvalidTransposition);
    }
    Fields f;
    f.assetPath = path;
    f.abc = abc;
    f.title = optionalText(object, "title");
    f.rhythm = optionalText(object, "rhythm");
    f.meter = optionalText(object, "meter");
    f.key = optionalText(object, "key");
    f.abcIndex = optionalTruncatedInt(object, "abc_index");
    f.referenceNumber = optionalText(object, "reference_number");
    // Derived from the path; toTransposedJson therefore does not write it.
    f.playbackPath = path + QStringLiteral(".playback");
    f.source = kSourceSetTransposition;
    f.abcHash = optionalText(object, "abc_hash");
    f.sourceVersionId = sourceVersionId;
    f.semitones = semitones;
    return Tune(std::move(f));
}

nlohmann::ordered_json Tune::toTransposedJson() const {
    nlohmann::ordered_json out;
    out["path"] = utf8(f_.assetPath);
    out["abc"] = utf8(f_.abc);
    out["title"] = utf8(f_.title);
    out["rhythm"] = utf8(f_.rhythm);
    out["meter"] = utf8(f_.meter);
    out["key"] = utf8(f_.key);
    out["abc_index"] = f_.abcIndex;
    out["reference_number"] = utf8(f_.referenceNumber);
    out["abc_hash"] = utf8(f_.abcHash);
    // Absent values are written as null, which fromTransposedJson rejects, so a tune needs both
    // this id and the semitones to be read back.
    out["source_version_id"] =
        f_.sourceVersionId ? nlohmann::ordered_json(utf8(*f_.sourceVersionId)) : nullptr;
    out["semitones"] = f_.semitones ? nlohmann::ordered_json(*f_.semitones) : nullptr;
    return out;
}

QString canonicalTuneRhythm(const QString& rhythm) {
    static const QRegularExpression whiteSpace = text::ecmaRegExp(u"\\s+");
    QString simplified = text::trim(rhythm);
    simplified.replace(whiteSpace, QStringLiteral(" "));
    simplified = simplified.toLower();
    if (simplified.isEmpty()) return {};
    // Trimmed and collapsed text has single blanks only, so no word is empty; a piece can be, as
    // in "a--b", hence the test before piece[0]. "slip  JIG" becomes "Slip Jig".
    QStringList words = simplified.split(u' ');
    for (QString& word : words) {
        QStringList pieces = word.split(u'-');
        for (QString& piece : pieces) {
            if (!piece.isEmpty()) piece[0] = piece[0].toUpper();
        }
        word = pieces.join(u'-');
    }
    return words.join(u' ');
}

// Gives different spellings of a key one form: "E minor", "Em" and "emin" all become "Emin", and a
// bare "D" becomes "Dmaj".
QString compactTuneKey(const QString& key) {
    static const QRegularExpression whiteSpace = text::ecmaRegExp(u"\\s");
    static const QRegularExpression pattern =
        text::ecmaRegExp(u"^([A-Ga-g])([#b]?)(.*)$", {.dotAll = true});
    // The key only: what a K: field writes after it (signs, clef, a comment) is not shown.
    QString compact = AbcFieldText::keyName(key);
    compact.remove(whiteSpace);
    const auto match = pattern.match(compact);
    // Values such as "HP" and "none" do not start with a letter from A to G and are returned as
    // they are, apart from removed blanks.
    if (!match.hasMatch()) return compact;
    const QString head = match.captured(1).toUpper() + match.captured(2);
    const QString mode = match.captured(3).toLower();
    if (mode.isEmpty() || mode == u"maj" || mode == u"major") return head + QLatin1String("maj");
    if (mode == u"m" || mode == u"min" || mode == u"minor") return head + QLatin1String("min");
    static const std::pair<QLatin1String, QLatin1String> kModes[] = {
        {QLatin1String("dorian"), QLatin1String("dor")},
        {QLatin1String("mixolydian"), QLatin1String("mix")},
        {QLatin1String("phrygian"), QLatin1String("phr")},
        {QLatin1String("lydian"), QLatin1String("lyd")},
        {QLatin1String("locrian"), QLatin1String("loc")},
        {QLatin1String("aeolian"), QLatin1String("aeo")}};
    for (const auto& [name, shortName] : kModes) {
        if (mode == name) return head + shortName;
    }
    // A mode that is short already, such as "dor", comes here and is only lower-cased.
    return head + mode;
}

}  // namespace reelvane::library
