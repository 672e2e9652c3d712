// Which short notes of a measure share a beam, which way their stems point, and the lines of
// a group's stems and beams. Groups come from the tune's notation data when every event of the
// measure carries a beam-group value, else from the beat of the meter.
#pragma once

#include <QLineF>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace reelvane::score {

struct MeasureLayout;
struct ScoreEvent;

/// Event indices of one measure joined by a beam, in order; at least two.
using BeamGroup = std::vector<int>;

/// Not a rest, and written as an eighth or shorter (triplet eighths too).
bool isBeamable(const ScoreEvent& event);

/// The beat a beam spans in quarters: 1.5 in x/8 meters whose numerator is divisible by 3,
/// else 1.
double beamBeatLength(QStringView meter);

/// The beam groups of the measure's events (`first` to before `last`), in the order of their
/// first events; `meter` is the measure's meter, or its section's when it has none.
std::vector<BeamGroup> beamGroups(const std::vector<ScoreEvent>& events,
                                  const MeasureLayout& measure, QStringView meter);

/// Stems point up when the mean diatonic number of every pitch in the group is at most that
/// of the middle line (B4), or the group has no pitches.
bool beamGroupStemsUp(const std::vector<ScoreEvent>& events, const BeamGroup& group);

/// The runs of consecutive stems whose beam count reaches `level`, as inclusive
/// (first, last) positions.
std::vector<std::pair<int, int>> secondaryBeamSegments(const std::vector<int>& counts, int level);

/// A stem under a beam: where it stands, starts and would end, and the beams its value needs.
struct BeamStem {
    double x = 0.0;
    double start = 0.0;
    double tip = 0.0;
    bool up = true;
    int beamCount = 1;
};

/// The lines of one beamed group: the stems (in the order given) up to the beam line, the
/// primary beam from the first stem to the last, and the secondary beams and stubs.
struct BeamGeometry {
    std::vector<QLineF> stems;
    QLineF primary;
    std::vector<QLineF> secondary;
};

/// None for fewer than two stems or when the first and last stem stand at the same x.
/// The beam runs straight, rising or falling from the first tip toward the last by at most a
/// staff space (and a quarter of its length), and lies so that no stem ends short of its own
/// tip; a secondary beam of level k lies
/// 5 × (k - 1) toward the heads; a lone stem of a level gets a stub of at most 8 toward its
/// next stem (the previous one for the last).
std::optional<BeamGeometry> beamGeometry(const std::vector<BeamStem>& stems);

}  // namespace reelvane::score
