// The user's tone balance: the equaliser each instrument's channel gets, from the built-in
// session table or the user's own band gains.
#pragma once

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::performance {

/// Which equaliser applies: none, the session table, or the session table with the user's
/// gains. Members in this order.
enum class ToneBalanceMode { flat, session, custom };

/// The stored name ("flat", "session", "custom").
QString toneBalanceModeName(ToneBalanceMode mode);
/// "ToneBalanceMode." followed by the name.
QString toneBalanceModeText(ToneBalanceMode mode);
std::ostream& operator<<(std::ostream& out, ToneBalanceMode mode);

/// One peaking band of an equaliser.
struct ToneBand {
    double frequencyHz = 0.0;
    double gainDb = 0.0;
    double q = 1.0;

    bool operator==(const ToneBand&) const = default;
};

/// The equaliser bands of one instrument (General MIDI program), low to high.
class InstrumentToneProfile {
public:
    InstrumentToneProfile(int program, std::vector<ToneBand> bands)
        : program_(program), bands_(std::move(bands)) {}

    int program() const { return program_; }
    const std::vector<ToneBand>& bands() const { return bands_; }

    /// The session equaliser of a program: whistle 78, fiddle 110, accordion 21, piano 0 and
    /// guitar 24 have one; every other program has none.
    static const InstrumentToneProfile* sessionProfile(int program);

    bool operator==(const InstrumentToneProfile&) const = default;

private:
    int program_;
    std::vector<ToneBand> bands_;
};

/// The tone-balance choice: a mode and the user's band gains per program, in the order they
/// were first set, each within -6..6 dB. The default is session mode without custom gains.
class ToneBalanceSettings {
public:
    using CustomGains = std::vector<std::pair<int, std::vector<double>>>;

    /// The range of a user's band gain, in decibels.
    static constexpr double maxGainDb = 6.0;

    ToneBalanceSettings() = default;
    ToneBalanceSettings(ToneBalanceMode mode, CustomGains customGains);

    ToneBalanceMode mode() const { return mode_; }
    const CustomGains& customGains() const { return customGains_; }
    /// The program's custom gains, or nullptr.
    const std::vector<double>* customGainsFor(int program) const;

    /// The equaliser of a program: none in flat mode or for a program without a session
    /// profile; in custom mode the session bands with the user's gains when they hold one gain
    /// per band, else the session profile.
    std::optional<InstrumentToneProfile> profileFor(int program) const;

    /// A copy in custom mode with one band's gain set (clamped to -6..6 dB), starting from
    /// the program's custom gains when they fit its profile, else from its session gains. The
    /// settings unchanged for a program without a session profile or a band it does not have.
    ToneBalanceSettings withGain(int program, int band, double gainDb) const;

    /// A copy with another mode and the same custom gains.
    ToneBalanceSettings copyWith(ToneBalanceMode mode) const;

    /// {"mode": name, "custom_gains": {"<program>": [gains...]}}, keeping only programs with a
    /// session profile.
    nlohmann::ordered_json toJson() const;
    /// Reads the form of `toJson` leniently and never fails: an unknown mode reads as session,
    /// entries with an unreadable program, a program without a session profile or a value
    /// that is not a list are skipped, and list elements that are not numbers are dropped.
    static ToneBalanceSettings fromJson(const nlohmann::ordered_json& json);

    bool operator==(const ToneBalanceSettings&) const = default;

private:
    ToneBalanceMode mode_ = ToneBalanceMode::session;
    CustomGains customGains_;
};

std::ostream& operator<<(std::ostream& out, const ToneBalanceSettings& settings);

}  // namespace reelvane::performance
