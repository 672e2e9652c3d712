// The bodhrán's abstract sample keys: 36..38 open strokes, 39..41 closed (pressed) strokes,
// 42..44 colour strokes; the built-in SoundFont repeats these nine in eight banks up to 107.
#pragma once

namespace reelvane::accompaniment {

/// Static rules over bodhrán keys.
class BodhranSampleMap {
public:
    BodhranSampleMap() = delete;

    /// 36 + (key - 36) mod 9 for a key in 36..107; any other key unchanged.
    static int foldedKey(int key);

    /// Whether the folded key is a closed stroke (39, 40 or 41).
    static bool isClosedPitch(int key);

    /// The key for a SoundFont other than the built-in one: 47 for a closed stroke, 37 for a
    /// colour stroke (folded 42..44), 35 for everything else.
    static int legacyPitch(int key);
};

}  // namespace reelvane::accompaniment
