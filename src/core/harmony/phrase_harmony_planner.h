// The chord route of the whole-tune policies: a beam search over the chord slots of one tonal
// region under phrase rules, and the melody-timed pass that holds half-bar anticipations the
// melody does not carry.
#pragma once

#include "core/harmony/harmony_engine_detail.h"

#include <bitset>
#include <vector>

namespace reelvane::harmony::detail {

/// A set of pitch classes 0 to 11.
using PitchClassSet = std::bitset<12>;

/// Searches whole routes through a region with a beam of at most 32 partial routes, enforcing
/// what a musician would say about a phrase: repeats take the same chords, chords change on
/// barlines or well-supported strong beats, a pickup keeps the opening chord, long-held roots
/// that ignore a better harmony cost more the longer they last, colour chords are rationed per
/// eight bars (also across the loop back to the start) and must be carried by the melody, and
/// in reels a mid-bar anticipation of the next bar's root must be audible.
class PhraseHarmonyPlanner {
public:
    PhraseHarmonyPlanner() = delete;

    /// One candidate index and reason per slot, margins 0. `repeatGroups` lists every slot
    /// exactly once, each group ascending with its representative first. Throws StateError
    /// "No route" (no slots or no candidates), "No supported candidate" (a slot admits none),
    /// "No route through repeat constraints" (every continuation refused) or "No route through
    /// loop colour budget".
    static BoundarySmoothing optimize(const std::vector<Candidate>& candidates, bool pairRestart,
                                      bool pickup, HarmonyProfile profile, bool reel,
                                      const std::vector<std::vector<int>>& repeatGroups,
                                      double modeConfidence, const FitMatrix& fits,
                                      const std::vector<Slot>& chordSlots);

    /// Holds the bar's first chord until the next downbeat where a half-bar anticipation of the
    /// next bar's root is not carried by the melody, for whole repeat groups only. Changes
    /// `result` in place; `bars` is the tune's bar grid.
    static void timeAnticipations(const std::vector<Slot>& chordSlots,
                                  const std::vector<Candidate>& candidates,
                                  const std::vector<std::vector<int>>& repeatGroups,
                                  const std::vector<GridBar>& bars, BoundarySmoothing& result);

    /// The slot's structural pitch classes: of notes on strong positions, notes lasting a third
    /// of a bar or more, and the closing note of a phrase.
    static PitchClassSet structure(const Slot& slot);

    /// True for anything but "major", "minor" and "power".
    static bool colour(const Candidate& candidate);

    /// A mid-bar slot that closes a phrase with at most one short or tied-over note.
    static bool thinCadence(const Slot& slot);

    /// Whether the melody of a mid-bar slot makes the anticipating chord's root audible against
    /// the older chord: a long strong root, or two new chord tones.
    static bool establishesRoot(const Slot& slot, const Candidate& older,
                                const Candidate& anticipating);

    /// Whether the melody of a half-bar slot moves towards the anticipating chord.
    static bool melodyAnticipates(const Slot& slot, const Slot& next, const Candidate& held,
                                  const Candidate& anticipating);

    /// The check of a finished route's colour spans against the budget per 8 bars when the
    /// region is played again from its start. `positions` holds the slot boundaries in bars
    /// (one more than the slots, from 0).
    static bool loopColourFits(const std::vector<int>& choices,
                               const std::vector<Candidate>& candidates,
                               const std::vector<double>& positions, int budget);

    /// The colour chord budget per 8 bars of a profile: 0 conservative, 1 normal, 2 otherwise.
    static int colourBudget(HarmonyProfile profile);
};

}  // namespace reelvane::harmony::detail
