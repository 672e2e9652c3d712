// The user's choice of default dance tempos, stored by its name.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace reelvane::audio {

/// How a family's default pulse rate is derived: `standard` is the family's product base,
/// `slower` the base minus 10, `faster` the base plus 10, and `custom` the user's own value
/// from the dance BPM defaults.
enum class DanceTempoPreset { slower, standard, faster, custom };

/// The stored name of a preset ("slower", "standard", "faster", "custom").
QString danceTempoPresetName(DanceTempoPreset preset);

/// The preset of a stored name; none for any other text.
std::optional<DanceTempoPreset> danceTempoPresetFromName(QStringView name);

}  // namespace reelvane::audio
