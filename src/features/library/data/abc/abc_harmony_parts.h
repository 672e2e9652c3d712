// A compiled melody to the two accompaniment parts the compiler stores itself: a root-and-
// fifth bass line (program 24) and one bass note and triad per analysed chord (program 0).
#pragma once

#include "core/audio/harmony_key.h"
#include "core/audio/meter.h"
#include "features/library/data/abc/abc_grid_bar.h"
#include "features/library/data/abc/abc_score_event.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace reelvane::library {

/// The two generated part lists, as runtime-note records.
struct AbcAccompanimentParts {
    nlohmann::ordered_json guitar = nlohmann::ordered_json::array();  ///< stored under "24"
    nlohmann::ordered_json piano = nlohmann::ordered_json::array();   ///< stored under "0"
};

/// Generates the accompaniment parts from the melody alone, through the chord analyser.
class AbcHarmonyParts {
public:
    AbcHarmonyParts() = delete;

    /// `meter` is the tune's header meter, `bars` the bar grid in time order, `total` the
    /// tune's length and `barLength` the header meter's bar length, all in quarters. Throws
    /// FormatException "Invalid ABC key: <key>" when the key has no tonic.
    static AbcAccompanimentParts harmonyParts(const QString& key, const QString& rhythm,
                                              const std::vector<AbcScoreEvent>& events,
                                              audio::Meter meter,
                                              const std::vector<AbcGridBar>& bars, double total,
                                              double barLength);

    /// One generated runtime-note record: onset and length rounded to 6 decimals, accent 0,
    /// the velocity as both `v` and `ov`, empty `c2` and `c3`.
    static nlohmann::ordered_json plainPart(const std::vector<int>& pitches, int velocity,
                                            double start, double length, double strength,
                                            const char* kind = "n");

    /// The pitch of a pitch class at or above `low`, lowered by octaves to at most `high`,
    /// clamped to 0..127.
    static int pitchClassInRange(int pitchClass, int low, int high);

    /// The pitch `steps` scale steps away (signed): each step moves semitone by semitone until
    /// the pitch class lies in the key's scale, stopping at 0 and 127. Throws like
    /// `HarmonyKey::fromAbc` for a key without a tonic.
    static int diatonicNeighbor(int pitch, const QString& key, int steps);
    static int diatonicNeighbor(int pitch, const audio::HarmonyKey& key, int steps);
    /// The same walk within a scale given as a bit mask of pitch classes (bit 0 for C), as
    /// `scaleMask` gives it: callers stepping many pitches in one key build the mask once.
    static int diatonicNeighbor(int pitch, int scaleMask, int steps);
    /// The key's scale as a bit mask of pitch classes, bit 0 for C.
    static int scaleMask(const audio::HarmonyKey& key);
};

}  // namespace reelvane::library
