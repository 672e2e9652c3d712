// The bars the piano walks through in one pass: from the style block's bar grid, else laid from
// the bar origin, each with its meter, dance family and piano pulse.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace reelvane::accompaniment {

struct PianoPartInputs;

/// One bar on the tune's timeline.
struct PianoBar {
    double origin = 0.0;
    double start = 0.0;
    double end = 0.0;
    double length = 0.0;
    int number = 0;
    int numerator = 4;
    int denominator = 4;
    QString family = {};
    double pulse = 0.0;
    /// The grid entry the bar was read from, or nullptr for a laid bar.
    const nlohmann::ordered_json* entry = nullptr;
};

/// How bars are laid without a grid. `part`: from the bar origin stepped back to at most
/// 0.001, numbered from round((origin − bar origin) / length), each spanning the whole tune.
/// `avoidance`: from the bar origin, numbered from 0, each spanning its own length.
enum class PianoBarLayout { part, avoidance };

/// FormatException unless the bar length is a positive finite number and the bar origin and
/// the end are finite: laying bars would not end otherwise.
void checkPianoTimeline(const PianoPartInputs& inputs);

/// The bars of the pass, in grid order. `family` is the tune's dance family. TypeError for a
/// grid entry without its numbers.
std::vector<PianoBar> pianoBars(const PianoPartInputs& inputs, const QString& family,
                                PianoBarLayout layout);

/// The pulse positions of a bar (the origin, then every pulse up to the bar's length; the
/// written group starts for a bar of written groups), ascending.
std::vector<double> barPositions(const PianoBar& bar);

/// Whether a time falls on the bar's pulse grid: within 0.001 of a written group start when
/// the grid entry has "meter_groups", else within 0.001 pulse of a whole number of pulses.
bool onPianoPulseGrid(const PianoBar& bar, double time);

}  // namespace reelvane::accompaniment
