// Reads ABC tempo fields and turns them into tempo records.
#include "core/audio/abc_tempo.h"

#include "core/audio/tempo_policy.h"
#include "core/foundation/errors.h"
#include "core/foundation/text.h"

#include <QList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>
#include <vector>

namespace reelvane::audio {

using text::isEcmaWhiteSpace;
using text::trim;
namespace {

// Turns the text of a tempo field into a reduced beat unit and a rate, then into a JSON record of
// source and playback rates. Parsing drops the field name, then quoted text, splits at the equals
// sign, and reads the left side as a sum of fractions and the right as one number; text that does
// not read ends in a status instead of an exception. The record step converts the rate to
// quarters, divides by the tune's pulse length and applies the session range. The scanning helpers
// pass views, so the text they scan must outlive their results.
struct Fraction {
    std::int64_t numerator;
    std::int64_t denominator;
};

// ASCII only, because readInt64 subtracts '0' from each character; digits of other scripts would
// give wrong values.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Returns the start index unchanged when no digit stands there; callers compare the two to detect
// an empty run.
qsizetype skipDigits(QStringView text, qsizetype i) {
    while (i < text.size() && isDigit(text[i])) ++i;
    return i;
}

qsizetype skipSpaces(QStringView text, qsizetype i) {
    while (i < text.size() && isEcmaWhiteSpace(text[i].unicode())) ++i;
    return i;
}

// A run of ASCII digits as a 64-bit integer; none when it does not fit.
std::optional<std::int64_t> readInt64(QStringView digits) {
    std::int64_t value = 0;
    for (const QChar c : digits) {
        // The builtins report overflow instead of running into undefined behaviour:
        // 9223372036854775807 still reads, one more gives none.
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, c.unicode() - u'0', &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// Drops a leading field name such as "Q:" or "Q :".
QStringView withoutFieldName(QStringView text) {
    // Case-sensitive, and without a colon after the Q the text comes back whole, so the Q later
    // counts as part of the unit side.
    if (!text.startsWith(u'Q')) return text;
    const qsizetype colon = skipSpaces(text, 1);
    if (colon < text.size() && text[colon] == u':') return text.sliced(colon + 1);
    return text;
}

// Removes every double-quoted string: a quote, characters without a quote, a quote. A lone
// quote without its partner stays.
QString withoutQuotedText(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'"') {
            const qsizetype close = text.indexOf(u'"', i + 1);
            if (close >= 0) {
                // Continues after the closing quote, so that quote cannot open another string; an
                // empty pair of quotes is removed as well.
                i = close + 1;
                continue;
            }
        }
        out.append(text[i]);
        ++i;
    }
    return out;
}

// The unit side: fractions "n/d" (blanks allowed around the slash) joined by "+" and blanks.
// Collects every fraction's digits; false when anything else remains.
struct UnitTerms {
    // Views of numerator and denominator digits into the scanned text, valid only as long as that
    // text.
    std::vector<std::pair<QStringView, QStringView>> fractions;
    bool onlyFractions = true;
};

UnitTerms scanUnitTerms(QStringView left) {
    UnitTerms terms;
    QString remainder;
    qsizetype i = 0;
    while (i < left.size()) {
        if (!isDigit(left[i])) {
            // Plus signs are dropped wherever they stand between terms, so "1/8+1/4" and "1/8 1/4"
            // give the same two fractions. Other characters are kept and decide onlyFractions at
            // the end.
            if (left[i] != u'+') remainder.append(left[i]);
            ++i;
            continue;
        }
        // Looks ahead without moving i, which advances past the slash only once a denominator
        // digit is found. For "3/" the 3 goes to the remainder here and the slash on the next
        // pass, so the unit is refused.
        const qsizetype numeratorEnd = skipDigits(left, i);
        const qsizetype slash = skipSpaces(left, numeratorEnd);
        if (slash < left.size() && left[slash] == u'/') {
            const qsizetype denominatorStart = skipSpaces(left, slash + 1);
            const qsizetype denominatorEnd = skipDigits(left, denominatorStart);
            if (denominatorEnd > denominatorStart) {
                terms.fractions.emplace_back(
                    left.sliced(i, numeratorEnd - i),
                    left.sliced(denominatorStart, denominatorEnd - denominatorStart));
                i = denominatorEnd;
                continue;
            }
        }
        // A digit run that starts no fraction cannot start one at a later digit either.
        remainder.append(left.sliced(i, numeratorEnd - i));
        i = numeratorEnd;
    }
    // Blanks between fractions also land in the remainder, hence the trim before the test.
    terms.onlyFractions = trim(remainder).isEmpty();
    return terms;
}

// A decimal number with optional sign, fraction and exponent ("120", "1.5e2", ".5").
std::optional<double> readNumber(QStringView text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    const qsizetype intEnd = skipDigits(text, i);
    qsizetype end = intEnd;
    qsizetype fractionDigits = 0;
    if (end < text.size() && text[end] == u'.') {
        const qsizetype fractionEnd = skipDigits(text, end + 1);
        fractionDigits = fractionEnd - end - 1;
        end = fractionEnd;
    }
    // Needs a digit on at least one side of the dot: "5." and ".5" get past this check, "." and
    // "+" do not.
    if (intEnd == i && fractionDigits == 0) return std::nullopt;
    if (end < text.size() && (text[end] == u'e' || text[end] == u'E')) {
        qsizetype exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == u'+' || text[exponent] == u'-')) {
            ++exponent;
        }
        const qsizetype exponentEnd = skipDigits(text, exponent);
        // An exponent mark without digits refuses the whole text, so "120e" does not read as 120.
        if (exponentEnd == exponent) return std::nullopt;
        end = exponentEnd;
    }
    // Trailing text is refused too: "120 bpm" gives none.
    if (end != text.size()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // An exponent beyond the double range reads as not ok or infinite; both are refused later.
    if (!ok) return std::numeric_limits<double>::infinity();
    return value;
}

// The running sum of the unit fractions, reduced at each step; none when a member is below 1
// or the arithmetic leaves the 64-bit range.
std::optional<Fraction> sumFractions(
    const std::vector<std::pair<QStringView, QStringView>>& fractions) {
    // Zero as 0/1 lets the first fraction go through the same formula as the others.
    Fraction sum{0, 1};
    for (const auto& [numeratorDigits, denominatorDigits] : fractions) {
        const std::optional<std::int64_t> n = readInt64(numeratorDigits);
        const std::optional<std::int64_t> d = readInt64(denominatorDigits);
        if (!n || !d || *n < 1 || *d < 1) return std::nullopt;
        std::int64_t left = 0;
        std::int64_t right = 0;
        std::int64_t numerator = 0;
        std::int64_t denominator = 0;
        // Adds n/d to the sum a/b as (b*n + d*a) / (b*d). For "1/8+1/4" the second step gives 8 +
        // 4 = 12 over 32, and the divisor 4 reduces it to 3/8.
        if (__builtin_mul_overflow(sum.denominator, *n, &left) ||
            __builtin_mul_overflow(*d, sum.numerator, &right) ||
            __builtin_add_overflow(left, right, &numerator) ||
            __builtin_mul_overflow(*d, sum.denominator, &denominator)) {
            return std::nullopt;
        }
        // Both numbers are at least 1 here, so the divisor is never 0. Reducing at each step keeps
        // later products small and delays overflow.
        const std::int64_t divisor = std::gcd(numerator, denominator);
        sum = {numerator / divisor, denominator / divisor};
    }
    return sum;
}

// The session pulse rate playback would use. A rate so absurd that the arithmetic overflowed
// or underflowed is clamped like any other rate outside the range rather than refused.
double effectivePulse(const std::optional<double>& sourcePulse) {
    if (!sourcePulse) return TempoPolicy::normalizeSession(std::nullopt);
    if (std::isfinite(*sourcePulse) && *sourcePulse > 0.0) {
        return TempoPolicy::normalizeSession(*sourcePulse);
    }
    // Infinity, from overflow, takes the upper limit; a rate that underflowed to 0 takes the lower
    // one.
    return *sourcePulse > 0.0 ? TempoPolicy::maxSessionBpm : TempoPolicy::minSessionBpm;
}

nlohmann::ordered_json clampReason(const std::optional<double>& sourcePulse,
                                   const QString& status) {
    // Without a source rate the status itself serves as the reason, so the record still tells why
    // no rate was read.
    if (!sourcePulse) return status.toStdString();
    // Strict comparisons: a rate exactly on a limit has no clamp reason.
    if (*sourcePulse < TempoPolicy::minSessionBpm) return "BELOW_MIN_PULSE_BPM";
    if (*sourcePulse > TempoPolicy::maxSessionBpm) return "ABOVE_MAX_PULSE_BPM";
    return nullptr;
}

}  // namespace

// Checks nothing itself; parse and withoutValue keep status, unit and value consistent and pass
// the unit already reduced.
AbcTempo::AbcTempo(QString raw, QStringView status, std::int64_t unitNumerator,
                   std::int64_t unitDenominator, std::optional<double> value)
    : raw_(std::move(raw)),
      status_(status.toString()),
      unitNumerator_(unitNumerator),
      unitDenominator_(unitDenominator),
      value_(value) {}

AbcTempo AbcTempo::withoutValue(QString raw, QStringView status) {
    return AbcTempo(std::move(raw), status, 0, 1, std::nullopt);
}

AbcTempo AbcTempo::parse(QStringView text) {
    // Copied before any clean-up, so the record can show the field exactly as given.
    QString raw = text.toString();
    const QString trimmed = trim(text);
    // Quoted text goes before the split, so an equals sign inside a quoted title does not count.
    // The result needs a name because the sides below are views into it.
    const QString field = trim(withoutQuotedText(withoutFieldName(trimmed)));
    const QList<QStringView> sides = QStringView(field).split(u'=');
    // "120" gives one side and "1/4=120=60" gives three; both count as ambiguous.
    if (sides.size() != 2) return withoutValue(std::move(raw), ambiguousOrTextQ);

    const UnitTerms terms = scanUnitTerms(sides[0]);
    const std::optional<double> rate = readNumber(trim(sides[1]));
    // The finite test catches the infinity readNumber returns for an exponent out of range.
    if (terms.fractions.empty() || !terms.onlyFractions || !rate || !std::isfinite(*rate) ||
        *rate <= 0.0) {
        return withoutValue(std::move(raw), invalidSourceFallback);
    }
    const std::optional<Fraction> unit = sumFractions(terms.fractions);
    if (!unit) return withoutValue(std::move(raw), invalidSourceFallback);
    return AbcTempo(std::move(raw), explicitQ, unit->numerator, unit->denominator, rate);
}

QString AbcTempo::unit() const {
    return QString::number(unitNumerator_) + u'/' + QString::number(unitDenominator_);
}

nlohmann::ordered_json AbcTempo::normalize(double pulseQuarters) const {
    if (!std::isfinite(pulseQuarters) || pulseQuarters <= 0.0) {
        throw ArgumentError("Tempo pulse length must be finite and positive.");
    }
    const double p = pulseQuarters;
    std::optional<double> sourceQuarter;
    std::optional<double> sourcePulse;
    if (value_) {
        const double q = *value_;
        // The unit is a fraction of a whole note, hence the factor 4. For "3/8=80" this is 80 * 4
        // * 3 / 8 = 120 quarters per minute, and a pulse of 1.5 quarters makes that 80 pulses.
        sourceQuarter = ((q * 4.0) * static_cast<double>(unitNumerator_)) /
                        static_cast<double>(unitDenominator_);
        sourcePulse = *sourceQuarter / p;
    }
    const double effective = effectivePulse(sourcePulse);
    const auto orNull = [](const std::optional<double>& number) {
        return number ? nlohmann::ordered_json(*number) : nlohmann::ordered_json(nullptr);
    };

    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["tempo_policy_version"] = TempoPolicy::jigReferencePolicy.toUtf8().toStdString();
    record["source_q_raw"] = raw_.toStdString();
    record["source_q_unit"] = value_ ? nlohmann::ordered_json(unit().toStdString()) : nullptr;
    record["source_q_value"] = orNull(value_);
    record["source_quarter_bpm"] = orNull(sourceQuarter);
    record["source_pulse_bpm"] = orNull(sourcePulse);
    record["pulse_quarters"] = p;
    record["effective_pulse_bpm"] = effective;
    // Derived from the limited pulse rate, so it can differ from source_quarter_bpm when the tempo
    // was clamped.
    record["effective_quarter_bpm"] = p * effective;
    // False without a source rate, although tempo_clamp_reason then holds the status; readers must
    // not infer clamping from the reason alone.
    record["tempo_clamped"] = sourcePulse.has_value() && effective != *sourcePulse;
    record["tempo_clamp_reason"] = clampReason(sourcePulse, status_);
    record["tempo_source"] = value_ ? "abc_q" : "default";
    record["status"] = status_.toStdString();
    return record;
}

std::ostream& operator<<(std::ostream& out, const AbcTempo& tempo) {
    // std::to_string writes six decimals, so a rate of 120 prints as 120.000000.
    return out << "AbcTempo(" << tempo.status().toStdString() << ", " << tempo.unit().toStdString()
               << ", " << (tempo.value() ? std::to_string(*tempo.value()) : "none") << ")";
}

}  // namespace reelvane::audio
