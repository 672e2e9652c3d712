#include "reverb_preset.h"

namespace reelvane::host {

ReverbPreset ReverbPresetForRoomSize(double roomSize) {
    // The wet gains level the three rooms to the same loudness at the same send.
    static constexpr ReverbPreset kSmall{0.0, 1.0, 1.0953053439014808, 0.19629302038041357};
    static constexpr ReverbPreset kMiddle{0.65, 0.9, 0.8770820959278921, 0.28237877803644984};
    static constexpr ReverbPreset kLarge{0.7, 0.9, 0.9402148386032301, 0.28061637717181903};
    if (roomSize < 0.2125) return kSmall;
    if (roomSize < 0.4375) return kMiddle;
    return kLarge;  // also NaN, which fails both comparisons
}

}  // namespace reelvane::host
