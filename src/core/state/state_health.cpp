#include "core/state/state_health.h"

#include <algorithm>

namespace reelvane::state {

namespace {

const QString& oneSkipped() {
    static const QString prefix = QStringLiteral("跳过一");
    return prefix;
}

/// A skipped-record warning raised `count` times: "跳过一条损坏的组曲:…" as
/// "跳过 6 条损坏的组曲:…".
QString countedWarning(const QString& text, int count) {
    if (count == 1) return text;
    return QStringLiteral("跳过 %1 ").arg(count) + text.mid(oneSkipped().size());
}

}  // namespace

void StateHealth::warn(const QString& text) {
    const auto held = std::find_if(raised_.begin(), raised_.end(),
                                   [&text](const Raised& raised) { return raised.text == text; });
    if (held == raised_.end()) {
        raised_.push_back({text, 1, reading_, 1});
        warnings_.append(text);
        return;
    }
    if (!text.startsWith(oneSkipped())) return;
    if (held->reading != reading_) {
        held->reading = reading_;
        held->countInReading = 0;
    }
    held->count = std::max(held->count, ++held->countInReading);
    warnings_[held - raised_.begin()] = countedWarning(text, held->count);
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
