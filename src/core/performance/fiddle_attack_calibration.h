// How long a fiddle sample takes to sound after its note-on.
#pragma once

namespace reelvane::performance {

/// The measured attack lag of the built-in fiddle samples, from one table for notes that
/// continue a connected bow stroke and one for fresh attacks. Each table has a row per pitch
/// 45..96 and, per velocity layer 0..3, the lags at notes of 60, 110 and 200 ms.
class FiddleAttackCalibration {
public:
    FiddleAttackCalibration() = delete;

    /// Milliseconds by which the audible attack lags the note-on: the row of the pitch (clamped
    /// to 45..96) in the connected or fresh table, the velocity layer by the general thresholds
    /// 41, 59, 66 or, for the fiddle's bank 25, 48, 53, 65 (a layer counts the thresholds
    /// strictly below the velocity), interpolated between the two length anchors around
    /// `lengthMilliseconds` and capped at 0.65 times the length. Not rounded.
    static double advanceMilliseconds(bool connected, int pitch, bool bank25, int velocity,
                                      double lengthMilliseconds);
};

}  // namespace reelvane::performance
