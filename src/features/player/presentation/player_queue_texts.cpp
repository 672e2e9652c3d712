/*
 * Builds the display strings of the player queue from its blocks, the playback position and a
 * locale. The block subtitle and the tune row share one helper for the repeats part and one
 * separator, so both word the playback progress alike. Rhythms pass through `canonicalTuneRhythm`
 * before they are compared or shown, and a single availability test decides both the row's mark
 * and the summary's count. Positions come in counted from 0 and are turned into counts from 1 for
 * display.
 */
#include "features/player/presentation/player_queue_texts.h"

#include <algorithm>
#include <cmath>

#include "core/audio/dance_tempo_profiles.h"
#include "features/library/domain/tune.h"
#include "features/player/domain/player_queue_adjustments.h"

namespace reelvane::player {

namespace {

const QString kSeparator = QStringLiteral(" · ");

/// The repeats part of a row: "演奏r/n遍" while the row's item is heard, "第 r/n 遍" while it is
/// paused, else the entry's number of repeats. `live` is whether the row is the current item.
QString repeatsText(bool live, int entryRepeats, const QueueTextContext& context,
                    const l10n::AppLocalizations& loc) {
    // A live row whose take is still loading is neither heard nor paused and falls through to the
    // plain count. Without a timeline the progress stands at repeat 1 of the entry's own number,
    // so an entry of 3 repeats shows 1 of 3.
    if (live && (context.heard() || context.paused())) {
        const int repeat = context.timeline ? context.timeline->repeat() : 1;
        const int repeats = context.timeline ? context.timeline->entryRepeats() : entryRepeats;
        return context.heard() ? loc.performanceRepeatProgress(repeat, repeats)
                               : loc.repeatProgress(repeat, repeats);
    }
    return loc.performanceRepeats(entryRepeats);
}

}  // namespace

bool isQueueTuneUnavailable(const library::Tune& tune) {
    // Trimming makes a text of nothing but spaces or line breaks count as blank.
    return tune.isMissing() || tune.abc().trimmed().isEmpty();
}

std::vector<QString> queueRhythms(const set_builder::TradSet& set) {
    std::vector<QString> rhythms;
    for (const auto& entry : set.entries()) {
        const QString rhythm = library::canonicalTuneRhythm(entry.tune().rhythm());
        if (rhythm.isEmpty()) continue;
        // The linear search keeps the order of first appearance: reel, jig, reel gives reel, jig.
        if (std::find(rhythms.begin(), rhythms.end(), rhythm) == rhythms.end())
            rhythms.push_back(rhythm);
    }
    return rhythms;
}

QString queueSubtitle(const PlayerQueueBlock& block, int index, const QueueTextContext& context,
                      const l10n::AppLocalizations& loc) {
    const set_builder::TradSet& set = block.set();
    const auto& entries = set.entries();
    // This form reads the first entry, so a single block without entries takes the general form
    // below instead.
    if (!block.isSet() && !entries.empty()) {
        const auto& entry = entries.front();
        const QString rhythm = library::canonicalTuneRhythm(entry.tune().rhythm());
        QString text = rhythm.isEmpty() ? QString() : loc.text(rhythm) + kSeparator;
        text += library::compactTuneKey(entry.tune().key()) + kSeparator +
                repeatsText(context.blockIndex == index, entry.repeats(), context, loc) +
                kSeparator + audio::DanceTempoProfiles::format(set.pulseBpmForEntry(0)) +
                QStringLiteral(" BPM");
        return text;
    }
    // The kind of this one block in the singular: the plain "组曲" and "单曲" are the plural
    // tab labels in English.
    QString text = loc.itemKind(block.isSet());
    const std::vector<QString> rhythms = queueRhythms(set);
    // Two distinct rhythms are enough for the mixed label, while a set of reel and reel keeps the
    // one name. With no rhythm the part is dropped together with its separator.
    const QString rhythm = rhythms.size() >= 2 ? loc.text(u"混合")
                           : rhythms.empty()   ? QString()
                                               : loc.text(rhythms.front());
    if (!rhythm.isEmpty()) text += kSeparator + rhythm;
    text += kSeparator + loc.tuneCount(static_cast<int>(entries.size()));
    text += kSeparator + audio::DanceTempoProfiles::format(PlayerQueueAdjustments::bpm(set)) +
            QStringLiteral(" BPM");
    if (block.sourceType() == PlayerSourceType::favorites)
        text += kSeparator + loc.text(u"来自我的曲子");
    if (block.sourceListName() && !block.sourceListName()->isEmpty()) {
        // "来自播单:周五" and "プレイリストから:金曜", but "from play list: Friday": after a
        // word of spaced script the name stands apart.
        const QString from = loc.text(u"来自播单");
        // An empty text has no last character to read, so a null QChar stands in; it belongs to
        // none of the three scripts and leads to the colon with a space.
        const QChar last = from.isEmpty() ? QChar() : from.back();
        const bool ideographic = last.script() == QChar::Script_Han ||
                                 last.script() == QChar::Script_Hiragana ||
                                 last.script() == QChar::Script_Katakana;
        text += kSeparator + from + (ideographic ? QStringLiteral(":") : QStringLiteral(": ")) +
                *block.sourceListName();
    }
    return text;
}

QString queueTuneMetadata(const PlayerQueueBlock& block, int entryIndex, bool showRhythm,
                          bool current, const QueueTextContext& context,
                          const l10n::AppLocalizations& loc) {
    const auto& entries = block.set().entries();
    // An index outside the set, such as 3 in a set of 3 entries, gives an empty line.
    if (entryIndex < 0 || entryIndex >= static_cast<int>(entries.size())) return {};
    const auto& entry = entries[static_cast<std::size_t>(entryIndex)];
    const library::Tune& tune = entry.tune();
    QString text;
    const QString rhythm = library::canonicalTuneRhythm(tune.rhythm());
    if (showRhythm && !rhythm.isEmpty()) text += loc.text(rhythm) + kSeparator;
    text += library::compactTuneKey(tune.key());
    text += kSeparator + repeatsText(current, entry.repeats(), context, loc);
    // 1.0 is exactly representable, so a multiplier of exactly 1 compares equal without a
    // tolerance.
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
    // The clamp needs a non-empty queue, which the return above ensures. With blocks of 3, 1 and 4
    // entries, block 2 and tune 1 give 3 + 1 + 1 + 1 = 6; block index 7 would be read as block 2.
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
            // Counted per entry, so a tune standing in two blocks counts twice.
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
    // The wholeness test looks at the rounded value, so 119.96 becomes 120.0 and prints as "120"
    // rather than "120.0".
    const double rounded = std::round(bpm * 10.0) / 10.0;
    if (rounded == std::floor(rounded)) return QString::number(static_cast<long long>(rounded));
    return QString::number(rounded, 'f', 1);
}

}  // namespace reelvane::player
