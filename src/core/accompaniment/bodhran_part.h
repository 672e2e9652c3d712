// The bodhrán's notes for one played repeat of a set entry: bar by bar, the family's pattern,
// coloured and accented by the arrangement's technique schedule, keyed and emitted as strokes.
#pragma once

#include "core/arrangement/runtime_note.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace reelvane::arrangement {
class TexturePlan;
}

namespace reelvane::accompaniment {

class BodhranTechniqueSchedule;

/// Everything one repeat's bodhrán part is made from, in the order the pipeline hands it over.
/// Positions are tune quarters unless a field says otherwise.
struct BodhranPartInputs {
    /// The source's "bar_grid" (a list of bar maps), or nullptr when it has none.
    const nlohmann::ordered_json* barGrid = nullptr;
    /// The set plays the built-in SoundFont: the colour keys 42 to 44 may be written.
    bool builtInFont = false;
    /// Serial of the first note; each further note takes the next.
    std::int64_t firstSerial = 0;
    /// The source's event list (members that are not maps are ignored).
    const nlohmann::ordered_json& events;
    int meterDenominator = 4;
    int meterNumerator = 4;
    double barLength = 4.0;
    double barOrigin = 0.0;
    /// The source's length.
    double duration = 0.0;
    /// Where this repeat starts to sound (later than 0 when the previous tune's transition took
    /// over the pickup).
    double startQuarter = 0.0;
    /// Set quarter minus tune quarter for this repeat.
    double offset = 0.0;
    /// 1 for the entry's first repeat.
    int repeatNumber = 1;
    /// The tune's dance name.
    QString rhythm;
    /// The take's seed.
    std::int64_t seed = 0;
    /// The arrangement's one schedule; it carries the technique and reel memory across calls.
    BodhranTechniqueSchedule& schedule;
    /// This repeat's texture plan.
    const arrangement::TexturePlan& texturePlan;
    /// The set entry's index plus 1.
    int entryNumber = 1;
    set_builder::PercussionVariation variation = set_builder::PercussionVariation::session;
};

/// The bodhrán's strokes of one repeat as runtime notes (kind "u", one key each), in bar order
/// and within a bar by offset. Bars numbered below 0 and mid-tune pickup bars stay silent; bars
/// that end before `startQuarter` are written with a neutral technique and without moving the
/// schedule, and the caller drops their notes. The set's closing stroke is not written here.
/// A value of the wrong kind in the grid or events raises TypeError; without a grid, a bar
/// length that is not a positive finite number (or a duration that is not finite) raises
/// FormatException, since such a map cannot be walked bar by bar.
std::vector<arrangement::RuntimeNote> makeBodhran(const BodhranPartInputs& inputs);

}  // namespace reelvane::accompaniment
