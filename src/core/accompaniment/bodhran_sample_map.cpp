// Folding and legacy mapping of bodhrán keys.
#include "core/accompaniment/bodhran_sample_map.h"

namespace reelvane::accompaniment {

int BodhranSampleMap::foldedKey(int key) {
    // Key 50 folds to 36 + 14 % 9 = 41, a closed stroke, so legacyPitch turns it into 47; key 107,
    // the top of the range, folds to 44.
    if (key < 36 || key > 107) return key;
    return 36 + (key - 36) % 9;
}

bool BodhranSampleMap::isClosedPitch(int key) {
    const int folded = foldedKey(key);
    return folded >= 39 && folded <= 41;
}

int BodhranSampleMap::legacyPitch(int key) {
    if (isClosedPitch(key)) return 47;
    const int folded = foldedKey(key);
    if (folded >= 42 && folded <= 44) return 37;
    return 35;
}

}  // namespace reelvane::accompaniment
