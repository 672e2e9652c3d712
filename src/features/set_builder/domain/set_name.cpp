/*
 * Works out the name a set shows and keeps names within their length. `resolve` joins the titles
 * into the automatic name, tries the random-set form of earlier releases first, and otherwise
 * chooses between the stored name, the automatic one and the fixed fallback. Lengths are counted
 * in UTF-16 code units.
 */
#include "features/set_builder/domain/set_name.h"

#include "core/foundation/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace reelvane::set_builder {

namespace {

// The untitled-set name in each interface language.
constexpr std::array<QStringView, 5> kPlaceholderNames{
    u"未命名组曲", u"未命名組曲", u"Untitled Set", u"名称未設定のセット", u"이름 없는 세트"};

// The dance kinds a random set of an earlier release could be named after, in lower case.
constexpr std::array<QStringView, 14> kRandomSetKinds{
    u"jig",       u"reel",  u"slip jig", u"slip-jig", u"slide",      u"polka",     u"hornpipe",
    u"barndance", u"waltz", u"mazurka",  u"march",    u"strathspey", u"three-two", u"other"};

// "<word for random><dance kind>-<serial>", as earlier releases named random sets; the word
// carries its trailing blank where the language writes one.
const QRegularExpression& legacyRandomName() {
    // Static, so the pattern is built once. Group 1 is the word for random, group 2 the dance kind
    // and group 3 the serial, which cannot start with 0.
    static const QRegularExpression pattern =
        text::ecmaRegExp(u"^(随机的|隨機的|Random |ランダム|랜덤 )([a-z][a-z -]*)-([1-9][0-9]*)$",
                         {.caseInsensitive = true});
    return pattern;
}

QString automaticName(const std::vector<QString>& titles) {
    QString joined;
    for (const QString& title : titles) {
        const QString trimmed = text::trim(title);
        if (trimmed.isEmpty()) continue;
        if (!joined.isEmpty()) joined += QStringLiteral(", ");
        joined += trimmed;
    }
    return joined;
}

}  // namespace

QString SetName::cut(const QString& name, qsizetype length) {
    if (name.size() <= length) return name;
    // `withSuffix` passes zero or less when the suffix alone fills the limit; the index below
    // would then be negative.
    if (length <= 0) return {};
    // A high surrogate in the last kept place would lose its partner, so it is dropped too: a cut
    // to 256 then keeps 255 units.
    if (name.at(length - 1).isHighSurrogate()) --length;
    return name.left(length);
}

QString SetName::withSuffix(const QString& name, const QString& suffix) {
    return cut(name, maxLength - suffix.size()) + suffix;
}

QString SetName::resolve(const QString& storedName, const std::vector<QString>& titles) {
    const QString automatic = automaticName(titles);
    const QString trimmed = text::trim(storedName);
    if (!automatic.isEmpty()) {
        const QRegularExpressionMatch match = legacyRandomName().match(trimmed);
        if (match.hasMatch()) {
            const QString kind = match.captured(2);
            const QString lowerKind = kind.toLower();
            // The pattern accepts other words as a kind, so this list decides. Over the titles A
            // and B, "Random jig-3" becomes "Random jig-A, B", while "Random walk-3" stays as
            // stored.
            if (std::find(kRandomSetKinds.begin(), kRandomSetKinds.end(), lowerKind) !=
                kRandomSetKinds.end()) {
                QString word = match.captured(1);
                word.replace(QStringLiteral("随机的"), QStringLiteral("随机"));
                word.replace(QStringLiteral("隨機的"), QStringLiteral("隨機"));
                // The kind keeps the letter case it was stored with; the lower-case form served
                // only the comparison.
                return word + kind + u'-' + automatic;
            }
        }
    }
    if (!isAutomatic(storedName)) return storedName;
    if (!automatic.isEmpty()) return automatic;
    if (trimmed.isEmpty()) return fallbackName.toString();
    return storedName;
}

bool SetName::isPlaceholder(QStringView name) {
    const QString trimmed = text::trim(name);
    return std::find(kPlaceholderNames.begin(), kPlaceholderNames.end(), trimmed) !=
           kPlaceholderNames.end();
}

bool SetName::isAutomatic(QStringView name) {
    return text::trim(name).isEmpty() || isPlaceholder(name);
}

}  // namespace reelvane::set_builder
