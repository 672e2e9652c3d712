// Names of the dance tempo presets.
#include "core/audio/dance_tempo_preset.h"

#include <array>

namespace reelvane::audio {
namespace {

// Converts presets to and from their stored names through one table indexed by enum value, so its
// entries must keep the order in which the enum declares its members.
constexpr std::array<const char16_t*, 4> kNames{u"slower", u"standard", u"faster", u"custom"};

}  // namespace

QString danceTempoPresetName(DanceTempoPreset preset) {
    return QString::fromUtf16(kNames[static_cast<std::size_t>(preset)]);
}

std::optional<DanceTempoPreset> danceTempoPresetFromName(QStringView name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        // Exact, case-sensitive match.
        if (name == QStringView(kNames[i])) return static_cast<DanceTempoPreset>(i);
    }
    return std::nullopt;
}

}  // namespace reelvane::audio
