// Facts about the sample keys of the built-in guitar chord samples.
#pragma once

namespace reelvane::accompaniment {

/// Sample-key facts of the built-in chord samples: the trigger keys 40..51 (one per root) play
/// the plain strum, the same keys raised by an octave the normal down-strum.
class GuitarSampleVoicingMetadata {
public:
    GuitarSampleVoicingMetadata() = delete;

    /// True for a normal down-strum key, 52..63.
    static constexpr bool isNormalDownKey(int key) { return key >= 52 && key <= 63; }
};

}  // namespace reelvane::accompaniment
