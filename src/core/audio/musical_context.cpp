// Rules that name dance families and derive pulses, count-ins, accents and beam groups.
#include "core/audio/musical_context.h"

#include "core/foundation/rounding.h"
#include "core/foundation/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace reelvane::audio {

using text::isEcmaWhiteSpace;
using text::trim;
namespace {

// Derives rhythm facts from a dance name, a meter and, in places, a bar's JSON. Dance names are
// first normalised, then matched against fixed words to choose a family, with the meter deciding
// when no word fits. The tempo pulse comes from the same normalised name and in turn sets the
// number of count-in pulses. Lengths and offsets are in quarter notes, so a meter n/d lasts 4 * n
// / d. Unusable meters lead to fallback values rather than errors.
bool isMeter(int numerator, int denominator, int n, int d) {
    return numerator == n && denominator == d;
}

QString withoutBlanks(const QString& text) {
    // Removing the plain space is enough after normalizeDance, which has already turned every run
    // of separators into one.
    QString compact = text;
    compact.remove(u' ');
    return compact;
}

// Keeps only the letters a-z ("barn dance" -> "barndance").
QString asciiLettersOnly(const QString& text) {
    // Upper-case letters would be dropped too, so the text must be lower-cased first. Digits
    // vanish, which lets "reel 2" match "reel".
    QString letters;
    letters.reserve(text.size());
    for (const QChar c : text) {
        if (c >= u'a' && c <= u'z') letters.append(c);
    }
    return letters;
}

// Reads a run of ASCII digits; none when the value does not fit an int.
std::optional<int> readDigits(QStringView digits) {
    long long value = 0;
    for (const QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
        // Testing after each digit stops the loop long before the long long could overflow,
        // however many digits there are.
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(value);
}

qsizetype skipDigits(QStringView text, qsizetype i) {
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
    return i;
}

qsizetype skipSpaces(QStringView text, qsizetype i) {
    while (i < text.size() && isEcmaWhiteSpace(text[i].unicode())) ++i;
    return i;
}

QString meterTextOf(const nlohmann::ordered_json& bar) {
    if (!bar.is_object()) return {};
    const auto it = bar.find("meter");
    if (it == bar.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    // A value of another kind is read through its JSON text; the number 4 becomes "4", which has
    // no slash and so leads to the default meter.
    return QString::fromStdString(it->dump());
}

bool hasMeterGroups(const nlohmann::ordered_json& bar) {
    if (!bar.is_object()) return false;
    const auto it = bar.find("meter_groups");
    // Only presence counts here: an empty list under the key still marks the bar as having written
    // groups.
    return it != bar.end() && !it->is_null();
}

bool isOneOf(const QString& value, std::initializer_list<const char16_t*> options) {
    return std::any_of(options.begin(), options.end(),
                       [&value](const char16_t* option) { return value == option; });
}

}  // namespace

namespace detail {

// An empty result means the text is not of the form digits, slash, digits. A number too large for
// int still matches, but its half of the result is empty, so the caller can replace that half
// alone.
std::optional<MeterDigits> matchMeterDigits(QStringView text) {
    const qsizetype numeratorEnd = skipDigits(text, 0);
    if (numeratorEnd == 0) return std::nullopt;
    qsizetype i = skipSpaces(text, numeratorEnd);
    if (i >= text.size() || text[i] != u'/') return std::nullopt;
    const qsizetype denominatorStart = skipSpaces(text, i + 1);
    const qsizetype denominatorEnd = skipDigits(text, denominatorStart);
    if (denominatorEnd == denominatorStart || denominatorEnd != text.size()) return std::nullopt;
    return MeterDigits{
        readDigits(text.first(numeratorEnd)),
        readDigits(text.sliced(denominatorStart, denominatorEnd - denominatorStart))};
}

}  // namespace detail

QString MusicalContext::normalizeDance(QStringView dance) {
    const QString lower = dance.toString().toLower();
    QString out;
    out.reserve(lower.size());
    bool inGap = false;
    for (const QChar c : lower) {
        if (c == u'-' || c == u'_' || isEcmaWhiteSpace(c.unicode())) {
            inGap = true;
            continue;
        }
        // The space is written only when another character follows, so separators at either end
        // leave nothing: "_Barn--Dance " becomes "barn dance".
        if (inGap && !out.isEmpty()) out.append(u' ');
        inGap = false;
        out.append(c);
    }
    return trim(out);
}

// The first match wins, so specific names must be tested before the words they contain: "slip jig"
// before "jig", and "three-two hornpipe" before "hornpipe". The meter is consulted only for reels
// and for names that match nothing.
QString MusicalContext::resolveDanceFamily(QStringView dance, int numerator, int denominator) {
    const QString text = normalizeDance(dance);
    const QString compact = withoutBlanks(text);
    const int n = numerator;
    const int d = denominator;
    if (text.contains(u"slow air") || text == u"air") return QStringLiteral("air");
    if (compact.contains(u"slipjig") || compact.contains(u"hopjig")) {
        return QStringLiteral("slip_jig");
    }
    if (compact.contains(u"singlejig")) return QStringLiteral("single_jig");
    if (compact == u"threetwo" || compact == u"threetwohornpipe") {
        return QStringLiteral("three_two");
    }
    if (compact == u"strathspey" || compact == u"strathspeys") return QStringLiteral("strathspey");
    if (text.contains(u"slide")) return QStringLiteral("slide");
    if (text.contains(u"march")) return QStringLiteral("march");
    if (text.contains(u"hornpipe")) return QStringLiteral("hornpipe");
    if (compact.contains(u"barndance")) return QStringLiteral("barn_dance");
    if (text.contains(u"polka")) return QStringLiteral("polka");
    if (text.contains(u"mazurka")) return QStringLiteral("mazurka");
    if (text.contains(u"waltz")) return QStringLiteral("waltz");
    if (text.contains(u"jig")) return QStringLiteral("jig");
    if (text.contains(u"reel")) {
        // A reel written in a compound meter is named by its meter.
        if (isMeter(n, d, 6, 8)) return QStringLiteral("compound_duple");
        if (isMeter(n, d, 9, 8)) return QStringLiteral("compound_triple");
        if (isMeter(n, d, 12, 8)) return QStringLiteral("compound_quadruple");
        return QStringLiteral("reel");
    }
    if (isMeter(n, d, 9, 8)) return QStringLiteral("compound_triple");
    if (isMeter(n, d, 12, 8)) return QStringLiteral("compound_quadruple");
    if (isMeter(n, d, 6, 8)) return QStringLiteral("compound_duple");
    if (isMeter(n, d, 3, 4)) return QStringLiteral("triple");
    if (isMeter(n, d, 2, 4)) return QStringLiteral("simple_duple");
    if (isMeter(n, d, 2, 2)) return QStringLiteral("cut_time");
    return QStringLiteral("unknown");
}

QString MusicalContext::barDanceFamily(QStringView dance, int numerator, int denominator,
                                       const nlohmann::ordered_json& bar) {
    QString family = resolveDanceFamily(dance, numerator, denominator);
    // Without written groups the dance name decides. With them the meter takes over, and only
    // families listed for that meter survive: a "jig" in 6/8 becomes "compound_duple", while a
    // "single_jig" stays.
    if (!hasMeterGroups(bar)) return family;
    const int n = numerator;
    const int d = denominator;
    if (isMeter(n, d, 6, 8)) {
        return family == u"single_jig" ? family : QStringLiteral("compound_duple");
    }
    if (isMeter(n, d, 9, 8)) return QStringLiteral("compound_triple");
    if (isMeter(n, d, 12, 8)) return QStringLiteral("compound_quadruple");
    if (isMeter(n, d, 3, 4)) {
        return isOneOf(family, {u"mazurka", u"waltz"}) ? family : QStringLiteral("triple");
    }
    if (isMeter(n, d, 2, 4)) {
        return family == u"polka" ? family : QStringLiteral("simple_duple");
    }
    if (isMeter(n, d, 4, 4) || isMeter(n, d, 2, 2)) {
        return isOneOf(family, {u"reel", u"hornpipe", u"march", u"strathspey", u"barn_dance"})
                   ? family
                   : QStringLiteral("written_groups");
    }
    return QStringLiteral("written_groups");
}

Meter MusicalContext::meterFromBar(const nlohmann::ordered_json& bar, int defaultNumerator,
                                   int defaultDenominator) {
    // Trimming matters because the digit matcher accepts no blanks at either end, only around the
    // slash.
    const QString text = trim(meterTextOf(bar));
    if (text == u"C") return {4, 4};
    if (text == u"C|") return {2, 2};
    const std::optional<detail::MeterDigits> digits = detail::matchMeterDigits(text);
    if (!digits) return {defaultNumerator, defaultDenominator};
    return {digits->numerator.value_or(defaultNumerator),
            digits->denominator.value_or(defaultDenominator)};
}

std::vector<double> MusicalContext::groupOffsets(const std::vector<int>& groups, int denominator) {
    if (groups.empty()) return {};
    if (denominator <= 0) return {0.0};
    std::vector<double> offsets;
    offsets.reserve(groups.size());
    long long units = 0;
    for (const int group : groups) {
        // Each group's start is stored before its size is added, so {3, 2, 2} over 8 gives 0, 1.5
        // and 2.5, and the last size affects no offset.
        offsets.push_back(4.0 * static_cast<double>(units) / denominator);
        units += group;
    }
    return offsets;
}

std::vector<int> MusicalContext::writtenMeterGroups(int numerator, int denominator,
                                                    const std::vector<double>& offsets,
                                                    double barQuarters) {
    const int n = numerator;
    const int d = denominator;
    if (d == 8 && (n == 3 || n == 6 || n == 9 || n == 12)) return std::vector<int>(n / 3, 3);
    // The lower bound of 0 keeps a negative numerator from becoming a huge vector size.
    if ((d == 4 && n <= 4) || (d == 2 && n <= 3)) return std::vector<int>(std::max(n, 0), 1);
    // A denominator of 0 or less has no note value to group by.
    if (d <= 0) return {n};
    // Comparisons are written so that NaN input refuses the division too.
    if (!(std::abs(barQuarters * d / 4.0 - n) <= 0.001)) return {n};
    std::vector<int> groups;
    groups.reserve(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // The last group runs to the end of the bar. In 7/8 with offsets 0, 1.5 and 2.5 and a bar
        // of 3.5 quarters, the sizes come out as 3, 2 and 2 eighths.
        const double next = i + 1 < offsets.size() ? offsets[i + 1] : barQuarters;
        const double size = (next - offsets[i]) * d / 4.0;
        const double nearest = roundHalfAwayFromZero(size);
        // One group that is not a whole 2 or 3 units discards the split, and the bar becomes a
        // single group of n.
        if (!(std::abs(size - nearest) <= 0.001) || (nearest != 2.0 && nearest != 3.0)) {
            return {n};
        }
        groups.push_back(static_cast<int>(nearest));
    }
    return groups;
}

double MusicalContext::tempoPulseQuarters(QStringView dance, int numerator, int denominator) {
    const int n = numerator;
    const int d = denominator;
    if (n <= 0 || d <= 0) return 1.0;
    const QString letters = asciiLettersOnly(normalizeDance(dance));
    // The name matters only in 4/4, where a reel pulses in half notes and a march in quarters; 2/2
    // gives 2.0 by the next test anyway.
    if ((isMeter(n, d, 4, 4) || isMeter(n, d, 2, 2)) &&
        isOneOf(letters, {u"reel", u"hornpipe", u"barndance"})) {
        return 2.0;
    }
    if (d == 2 && (n == 2 || n == 3)) return 2.0;
    if (d == 8 && (n == 6 || n == 9 || n == 12)) return 1.5;
    return 1.0;
}

int MusicalContext::countInPulsesPerBar(QStringView dance, int numerator, int denominator) {
    if (numerator <= 0 || denominator <= 0) return 4;
    const double barQuarters = 4.0 * numerator / denominator;
    // A 4/4 reel gives 4 / 2 = 2 pulses and 6/8 gives 3 / 1.5 = 2; 7/8 gives 3.5, which rounds to
    // 4.
    const double pulses =
        roundHalfAwayFromZero(barQuarters / tempoPulseQuarters(dance, numerator, denominator));
    // Clamping before the cast keeps the value within int and gives very short bars, such as 1/16,
    // one pulse.
    return static_cast<int>(std::clamp(pulses, 1.0, 16.0));
}

double MusicalContext::scoreAccentSpacing(QStringView dance, int numerator, int denominator) {
    int n = numerator;
    int d = denominator;
    if (n <= 0 || d <= 0) {
        n = 4;
        d = 4;
    }
    const double barQuarters = 4.0 * n / d;
    // This precedes the compound test, so a reel in 12/8 is accented every 3 quarters, not every
    // 1.5.
    if (withoutBlanks(normalizeDance(dance)) == u"reel") return barQuarters / 2.0;
    if (d == 8 && n > 5 && n % 3 == 0) return 1.5;
    if (n == 4) return barQuarters / 2.0;
    if (d == 2 && (n == 2 || n == 3)) return 2.0;
    return barQuarters;
}

std::optional<int> MusicalContext::scoreAccentIndex(double offset, double barQuarters,
                                                    double spacing) {
    // Finds the nearest accent first and checks the distance afterwards. With spacing 2 in a bar
    // of 4, offset 2.005 gives accent 1, while offset 1 also rounds to accent 1 but lies too far
    // away.
    const double k = roundHalfAwayFromZero(offset / spacing);
    // A zero or broken spacing gives no finite accent number.
    if (!std::isfinite(k) || k < 0 || k > INT_MAX) return std::nullopt;
    const double accentAt = k * spacing;
    // An accent on the bar's end belongs to no index here, so offset 4 in a bar of 4 gives none.
    // The negated comparisons also refuse a NaN bar length.
    if (!(accentAt < barQuarters) || !(std::abs(offset - accentAt) <= 0.01)) return std::nullopt;
    return static_cast<int>(k);
}

}  // namespace reelvane::audio
