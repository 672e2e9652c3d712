// Dance names and meters turned into the facts playback needs: dance family, tempo pulse,
// count-in, accents and written beam groups.
#pragma once

#include "core/audio/meter.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace reelvane::audio {

/// Static rules over a tune's dance name (its ABC rhythm text) and meter. They hold no state
/// and never fail: odd input falls back to plain defaults.
///
/// Dance family keys: "air", "slip_jig", "single_jig", "three_two", "strathspey", "slide",
/// "march", "hornpipe", "barn_dance", "polka", "mazurka", "waltz", "jig", "reel",
/// "compound_duple", "compound_triple", "compound_quadruple", "triple", "simple_duple",
/// "cut_time", "unknown", and at bar level "written_groups".
class MusicalContext {
public:
    MusicalContext() = delete;

    /// Lower case; runs of "-", "_" and white space become one blank; trimmed.
    static QString normalizeDance(QStringView dance);

    /// The dance family of a tune: the dance name decides first, the meter where it is silent.
    static QString resolveDanceFamily(QStringView dance, int numerator, int denominator);

    /// The dance family of one bar of a playback map. A bar with written meter groups (the
    /// tune changes meter) is named by its own meter unless the tune's family fits that meter.
    static QString barDanceFamily(QStringView dance, int numerator, int denominator,
                                  const nlohmann::ordered_json& bar);

    /// The meter of a bar map's "meter" text ("C", "C|" or n/d); a member that does not read
    /// takes the given default. No range check: 0/4 comes back unchanged.
    static Meter meterFromBar(const nlohmann::ordered_json& bar, int defaultNumerator,
                              int defaultDenominator);

    /// Start offsets in quarters of written groups (in denominator notes); the first is 0 and
    /// the bar end is not included. An unusable denominator (0 or less) gives the single
    /// offset 0: the bar is one undivided group.
    static std::vector<double> groupOffsets(const std::vector<int>& groups, int denominator);

    /// The written beam groups of a bar from the start offsets (in quarters) of its note
    /// groups; [numerator] when the bar cannot be divided into groups of 2 and 3.
    static std::vector<int> writtenMeterGroups(int numerator, int denominator,
                                               const std::vector<double>& offsets,
                                               double barQuarters);

    /// Length of the tempo pulse in quarters (2 for a reel in 4/4, 1.5 in 6/8, ...).
    static double tempoPulseQuarters(QStringView dance, int numerator, int denominator);

    /// Count-in clicks per bar, 1..16; 4 for an unusable meter.
    static int countInPulsesPerBar(QStringView dance, int numerator, int denominator);

    /// Distance in quarters between the accents a score marks in a bar. An unusable meter
    /// (numerator or denominator 0 or less) is read as 4/4.
    static double scoreAccentSpacing(QStringView dance, int numerator, int denominator);

    /// The accent number of an offset in the bar, or none when no accent falls there.
    static std::optional<int> scoreAccentIndex(double offset, double barQuarters, double spacing);
};

namespace detail {

/// The two numbers of a meter text that has the form digits, "/", digits (blanks allowed
/// around the slash, nothing else). A number too large for an int is absent.
struct MeterDigits {
    std::optional<int> numerator;
    std::optional<int> denominator;
};

/// Matches the whole of an already trimmed text; none when it does not have the form.
std::optional<MeterDigits> matchMeterDigits(QStringView text);

}  // namespace detail

}  // namespace reelvane::audio
