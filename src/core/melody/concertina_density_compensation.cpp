// The concertina density compensation.
#include "core/melody/concertina_density_compensation.h"

#include <algorithm>

namespace reelvane::melody {

int ConcertinaDensityCompensation::velocityDelta(int voices, int density,
                                                 arrangement::MelodyEnsembleRole role) {
    using arrangement::MelodyEnsembleRole;
    // Three voices at density 5 in the supporting role add 4, 2 and 2 to make 8, which the cap of
    // 7 turns into -7; in the lead role the sum is 6 and the result -4.
    int loss = voices <= 1 ? 0 : (voices == 2 ? 2 : (voices == 3 ? 4 : 5));
    loss += density >= 5 ? 2 : (density >= 3 ? 1 : 0);
    if (role == MelodyEnsembleRole::subordinateSupport && voices >= 2) loss += 2;
    const int cap = role == MelodyEnsembleRole::lead ? 4 : 7;
    return -std::clamp(loss, 0, cap);
}

}  // namespace reelvane::melody
