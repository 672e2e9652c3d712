// The ABC tempo field (Q:) read into what the source asks for and what playback will use.
#pragma once

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>

namespace reelvane::audio {

/// An immutable reading of an ABC tempo field. It documents the source; the playback tempo of
/// a set comes from the set's tempo policy.
class AbcTempo {
public:
    /// A unit fraction and a rate were read.
    static constexpr QStringView explicitQ = u"EXPLICIT_Q";
    /// No single "=": a bare number, a text alone, an empty field or two "=".
    static constexpr QStringView ambiguousOrTextQ = u"AMBIGUOUS_OR_TEXT_Q";
    /// One "=" but the unit or the rate does not read.
    static constexpr QStringView invalidSourceFallback = u"INVALID_SOURCE_FALLBACK";

    /// Reads a field value such as "Q:1/4=120", "\"Allegro\" 3/8=80" or "1/8+1/4=60".
    /// Never fails: every problem shows in the status.
    static AbcTempo parse(QStringView text);

    /// The text given to `parse`, unchanged.
    const QString& raw() const { return raw_; }
    const QString& status() const { return status_; }
    /// The beat unit as a reduced fraction of a whole note; 0/1 unless the status is explicit.
    std::int64_t unitNumerator() const { return unitNumerator_; }
    std::int64_t unitDenominator() const { return unitDenominator_; }
    /// Beats of the unit per minute; present exactly when the status is explicit.
    std::optional<double> value() const { return value_; }

    /// "n/d" of the unit ("1/4", "3/8").
    QString unit() const;

    /// The tempo record of the field for a tune whose tempo pulse lasts `pulseQuarters`:
    /// the source rates, the effective pulse rate clamped by the session range, and why it was
    /// clamped. Throws ArgumentError when `pulseQuarters` is not finite and positive.
    nlohmann::ordered_json normalize(double pulseQuarters) const;

    bool operator==(const AbcTempo&) const = default;

private:
    AbcTempo(QString raw, QStringView status, std::int64_t unitNumerator,
             std::int64_t unitDenominator, std::optional<double> value);

    static AbcTempo withoutValue(QString raw, QStringView status);

    QString raw_;
    QString status_;
    std::int64_t unitNumerator_ = 0;
    std::int64_t unitDenominator_ = 1;
    std::optional<double> value_;
};

std::ostream& operator<<(std::ostream& out, const AbcTempo& tempo);

}  // namespace reelvane::audio
