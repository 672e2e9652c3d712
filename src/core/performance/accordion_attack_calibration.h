// How long a button accordion sample takes to sound after its note-on.
#pragma once

namespace reelvane::performance {

/// The measured attack lag of the built-in accordion samples: a row per pitch 36..96 with the
/// lags at notes of 35, 50, 70, 90, 110, 140, 180 and 240 ms.
class AccordionAttackCalibration {
public:
    AccordionAttackCalibration() = delete;

    /// Whole milliseconds by which the audible attack lags the note-on: the row of the pitch
    /// (clamped to 36..96) interpolated between the length anchors around `lengthMilliseconds`,
    /// capped at 0.9 times the length and rounded half away from zero; a note longer than 240 ms
    /// takes the 240 ms value as it is.
    static int advanceMilliseconds(int lengthMilliseconds, int pitch);
};

}  // namespace reelvane::performance
