// Enumerations of the application state, each stored by its value name.
#pragma once

#include <QString>

#include <optional>

#include "core/playback/main_mode.h"

namespace reelvane::state {

/// What the practice queue holds: one tune, one saved set, or a saved list of sets.
enum class PracticeKind { single, set, list };
/// Order of the library and of the favourite tunes.
enum class LibrarySort { alphabetical, rating };
/// Theme choice.
enum class AppAppearance { system, light, dark };
/// The scene that owns playback.
using playback::MainMode;

QString name(PracticeKind kind);
QString name(LibrarySort sort);
QString name(AppAppearance appearance);
using playback::name;

/// The sort whose name equals `stored` exactly; none otherwise.
std::optional<LibrarySort> librarySortFromName(const QString& stored);
/// The appearance whose name equals `stored` exactly; none otherwise.
std::optional<AppAppearance> appearanceFromName(const QString& stored);

}  // namespace reelvane::state
