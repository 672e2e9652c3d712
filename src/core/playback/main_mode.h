// The scene that owns playback, stored by name.
#pragma once

#include <QString>

#include <optional>

namespace reelvane::playback {

/// The main playback scene: the practice page or the player; the room ambience plays only in
/// the player.
enum class MainMode { practice, player };

/// The stored name: "practice" or "player".
QString name(MainMode mode);
/// The mode whose name equals `stored` exactly; none otherwise.
std::optional<MainMode> mainModeFromName(const QString& stored);

}  // namespace reelvane::playback
