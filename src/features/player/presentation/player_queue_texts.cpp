#include "features/player/presentation/player_queue_texts.h"

#include <algorithm>
#include <cmath>

#include "core/audio/dance_tempo_profiles.h"
#include "features/library/domain/tune.h"
#include "features/player/domain/player_queue_adjustments.h"

namespace reelvane::player {

namespace {

const QString kSeparator = QStringLiteral(" · ");

/// The timeline's current repeat while the player is active and the block is current, else 1.
int shownRepeat(bool live, const QueueTextContext& context) {
    if (!live || !context.timeline) return 1;
    return context.timeline->repeat();
}

}  // namespace

bool isQueueTuneUnavailable(const library::Tune& tune) {
    return tune.isMissing() || tune.abc().trimmed().isEmpty();
}

std::vector<QString> queueRhythms(const set_builder::TradSet& set) {
    std::vector<QString> rhythms;
    for (const auto& entry : set.entries()) {
        const QString rhythm = library::canonicalTuneRhythm(entry.tune().rhythm());
        if (rhythm.isEmpty()) continue;
        if (std::find(rhythms.begin(), rhythms.end(), rhythm) == rhythms.end())
            rhythms.push_back(rhythm);
    }
    return rhythms;
}

QString queueSubtitle(const PlayerQueueBlock& block, int index, const QueueTextContext& context,
                      const l10n::AppLocalizations& loc) {
    const set_builder::TradSet& set = block.set();
    const auto& entries = set.entries();
    if (!block.isSet() && !entries.empty()) {
        const auto& entry = entries.front();
        const bool live = context.playerActive && context.blockIndex == index;
        return loc.text(library::canonicalTuneRhythm(entry.tune().rhythm())) + u' ' +
               library::compactTuneKey(entry.tune().key()) + u' ' +
               loc.performanceRepeatProgress(shownRepeat(live, context), entry.repeats()) + u' ' +
               audio::DanceTempoProfiles::format(set.pulseBpmForEntry(0)) + QStringLiteral("BPM");
    }
    // The kind of this one block in the singular: the plain "组曲" and "单曲" are the plural
    // tab labels in English.
    QString text = loc.itemKind(block.isSet());
    const std::vector<QString> rhythms = queueRhythms(set);
    const QString rhythm = rhythms.size() >= 2 ? loc.text(u"混合")
                           : rhythms.empty()   ? QString()
                                               : loc.text(rhythms.front());
    if (!rhythm.isEmpty()) text += kSeparator + rhythm;
    text += kSeparator + loc.tuneCount(static_cast<int>(entries.size()));
    text += kSeparator + audio::DanceTempoProfiles::format(PlayerQueueAdjustments::bpm(set)) +
            QStringLiteral(" BPM");
    if (block.sourceType() == PlayerSourceType::favorites)
        text += kSeparator + loc.text(u"来自我的曲子");
    if (block.sourceListName() && !block.sourceListName()->isEmpty())
        text += kSeparator + loc.text(u"来自播单") + u':' + *block.sourceListName();
    return text;
}

QString queueTuneMetadata(const PlayerQueueBlock& block, int entryIndex, bool showRhythm,
                          bool current, const QueueTextContext& context,
                          const l10n::AppLocalizations& loc) {
    const auto& entries = block.set().entries();
    if (entryIndex < 0 || entryIndex >= static_cast<int>(entries.size())) return {};
    const auto& entry = entries[static_cast<std::size_t>(entryIndex)];
    const library::Tune& tune = entry.tune();
    QString text;
    const QString rhythm = library::canonicalTuneRhythm(tune.rhythm());
    if (showRhythm && !rhythm.isEmpty()) text += loc.text(rhythm) + kSeparator;
    text += library::compactTuneKey(tune.key());
    text += kSeparator;
    if (current && context.playerActive) {
        const int repeats = context.timeline ? context.timeline->entryRepeats() : entry.repeats();
        text += loc.performanceRepeatProgress(shownRepeat(true, context), repeats);
    } else {
        text += loc.performanceRepeats(entry.repeats());
    }
    if (showRhythm || entry.tempoMultiplier() != 1.0) {
        text += kSeparator +
                audio::DanceTempoProfiles::format(block.set().pulseBpmForEntry(entryIndex)) +
                QStringLiteral(" BPM");
    }
    if (isQueueTuneUnavailable(tune)) text += kSeparator + loc.text(u"不可用");
    return text;
}

int currentTuneOrdinal(const std::vector<PlayerQueueBlock>& queue, int blockIndex, int tuneIndex) {
    if (queue.empty()) return 0;
    const int current = std::clamp(blockIndex, 0, static_cast<int>(queue.size()) - 1);
    int ordinal = 0;
    for (int i = 0; i < current; ++i)
        ordinal += static_cast<int>(queue[static_cast<std::size_t>(i)].set().entries().size());
    return ordinal + tuneIndex + 1;
}

QString queueSummary(const std::vector<PlayerQueueBlock>& queue, int blockIndex, int tuneIndex,
                     const l10n::AppLocalizations& loc) {
    if (queue.empty()) return {};
    int tunes = 0;
    int unavailable = 0;
    for (const PlayerQueueBlock& block : queue) {
        for (const auto& entry : block.set().entries()) {
            ++tunes;
            if (isQueueTuneUnavailable(entry.tune())) ++unavailable;
        }
    }
    QString text = loc.playerQueueProgress(blockIndex + 1, static_cast<int>(queue.size()),
                                           currentTuneOrdinal(queue, blockIndex, tuneIndex),
                                           tunes);
    if (unavailable > 0)
        text += kSeparator + QString::number(unavailable) + u' ' + loc.text(u"不可用");
    return text;
}

QString formatLimitBpm(double bpm) {
    const double rounded = std::round(bpm * 10.0) / 10.0;
    if (rounded == std::floor(rounded)) return QString::number(static_cast<long long>(rounded));
    return QString::number(rounded, 'f', 1);
}

}  // namespace reelvane::player
