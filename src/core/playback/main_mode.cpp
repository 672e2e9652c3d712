/*
 * Converts the scene to its stored text and back; the reverse lookup compares against name(), so
 * both directions share one spelling.
 */
#include "core/playback/main_mode.h"

namespace reelvane::playback {

QString name(MainMode mode) {
    return mode == MainMode::player ? QStringLiteral("player") : QStringLiteral("practice");
}

std::optional<MainMode> mainModeFromName(const QString& stored) {
    for (MainMode mode : {MainMode::practice, MainMode::player}) {
        if (name(mode) == stored) return mode;
    }
    return std::nullopt;
}

}  // namespace reelvane::playback
