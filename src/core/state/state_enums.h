// Enumerations of the application state, each stored by its value name.
#pragma once

#include <QString>

#include <optional>

namespace reelvane::state {

/// What the practice queue holds: one tune, one saved set, or a saved list of sets.
enum class PracticeKind { single, set, list };
/// Order of the library and of the favourite tunes.
enum class LibrarySort { alphabetical, rating };
/// Theme choice.
enum class AppAppearance { system, light, dark };
/// The scene that owns playback.
enum class MainMode { practice, player };

QString name(PracticeKind kind);
QString name(LibrarySort sort);
QString name(AppAppearance appearance);
QString name(MainMode mode);

/// The appearance whose name equals `stored` exactly; none otherwise.
std::optional<AppAppearance> appearanceFromName(const QString& stored);

}  // namespace reelvane::state
