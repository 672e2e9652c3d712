/*
 * Turns ambience levels into stored names and linear gains, and works out how much ambience
 * remains while a take runs past its music.
 */
#include "core/playback/player_ambience.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace reelvane::playback {

QString name(PlayerAmbience level) {
    // Indexed by the enumerator's value, so the order here must match the enum's declaration.
    static const std::array<const char*, 3> names{"off", "small", "large"};
    return QString::fromLatin1(names[static_cast<std::size_t>(level)]);
}

std::optional<PlayerAmbience> playerAmbienceFromName(const QString& stored) {
    for (PlayerAmbience level :
         {PlayerAmbience::off, PlayerAmbience::small, PlayerAmbience::large}) {
        if (name(level) == stored) return level;
    }
    return std::nullopt;
}

double ambienceGain(PlayerAmbience level) {
    switch (level) {
        case PlayerAmbience::off:
            return 0.0;
        case PlayerAmbience::small:
            return std::pow(10.0, -0.35);
        case PlayerAmbience::large:
            return std::pow(10.0, -0.2);
    }
    return 0.0;
}

double ambienceEndingGain(double musicEndMs, double takeEndMs, double positionMs) {
    // Also keeps the divisor below above zero. With music ending at 8000 and the take at 10000,
    // position 9000 gives 0.5.
    if (musicEndMs < 1.0 || musicEndMs >= takeEndMs) return 1.0;
    return std::clamp(1.0 - (positionMs - musicEndMs) / (takeEndMs - musicEndMs), 0.0, 1.0);
}

}  // namespace reelvane::playback
