#include "core/state/state_health.h"

namespace reelvane::state {

void StateHealth::warn(const QString& text) {
    if (!warnings_.contains(text)) warnings_.append(text);
}

StatusLine chooseStatusLine(const std::optional<QString>& playbackError,
                            const std::optional<QString>& playbackNotice,
                            const StateHealth& health) {
    const bool saveFailed = health.saveError.has_value();
    auto line = [&](std::optional<QString> text) {
        return StatusLine{std::move(text), saveFailed};
    };
    if (playbackError && !playbackError->isEmpty()) return line(playbackError);
    if (playbackNotice && !playbackNotice->isEmpty()) return line(playbackNotice);
    if (saveFailed) return line(QString::fromUtf16(saveFailedText));
    if (!health.warnings().isEmpty()) return line(health.warnings().last());
    return line(std::nullopt);
}

}  // namespace reelvane::state
