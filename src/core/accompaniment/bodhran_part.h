// The bodhrán's notes for one played repeat of a set entry: bar by bar, the family's pattern,
// coloured and accented by the arrangement's technique schedule, keyed and emitted as strokes.
#pragma once

#include "core/accompaniment/bodhran_bar_patterns.h"
#include "core/accompaniment/bodhran_technique_plan.h"
#include "core/arrangement/runtime_note.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace reelvane::arrangement {
class TexturePlan;
}

namespace reelvane::accompaniment {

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

namespace detail {

/// An offset in quarters taken to the nearest 0.0001 (halves away from zero), as a whole number
/// of ten-thousandths, so that offsets compare exactly.
inline std::int64_t quantisedOffset(double offset) { return std::llround(offset * 10000.0); }

/// One drummed bar as its strokes are decorated and emitted.
struct BodhranDrumBar {
    QString family;
    double origin = 0.0;
    double start = 0.0;
    double end = 0.0;
    double length = 4.0;
    int numerator = 4;
    int denominator = 4;
    BodhranBarTechnique technique;
    bool phraseEnd = false;
    /// The technique's first phrase variant in a bar that may vary.
    bool jigVariantOne = false;
    /// The bar lies in a later part of the tune or in a later repeat.
    bool ornamentAllowed = false;
    bool polkaCadence = false;
    bool builtInFont = false;
    set_builder::PercussionVariation variation = set_builder::PercussionVariation::session;
    /// Without a grid the bar's start and end do not limit the strokes, the source does.
    bool withGrid = true;
    double repeatOffset = 0.0;
    double sourceDuration = 0.0;
    /// Serial of the repeat's first note; notes already in the list count before this bar's.
    std::int64_t firstSerial = 0;
};

/// The colours, ornaments and accents that the technique and the phrase position add to the
/// bar's pattern, in their fixed order: the jig's edge stroke, the rich reel colours, the rich
/// ornament (with its echo in slip jigs and slides) and the phrase-end accent. Returns the
/// quantised offsets of the bar's ornament strokes.
std::set<std::int64_t> decorateBodhranBar(const BodhranDrumBar& bar, BodhranBarPattern& pattern);

/// Appends the bar's strokes by offset and then delay: one per quantised offset unless a later
/// one is delayed, only those inside the bar; keyed by the hit or the technique.
/// `ornamented` holds the quantised offsets of the bar's ornament strokes.
void emitBodhranStrokes(const BodhranDrumBar& bar, std::vector<DrumHit> hits,
                        const std::set<std::int64_t>& ornamented,
                        std::vector<arrangement::RuntimeNote>& notes);

}  // namespace detail

}  // namespace reelvane::accompaniment
