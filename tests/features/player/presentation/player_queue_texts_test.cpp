// The queue's texts: the summary line, block subtitles and tune rows' metadata lines, in
// Simplified Chinese and English.
#include "features/player/presentation/player_queue_texts.h"

#include <gtest/gtest.h>

#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "features/player/presentation/player_queue_fixture.h"
#include "reelvane_test_paths.h"

namespace reelvane::player::testing {
namespace {

l10n::AppLocalizations zh() { return l10n::AppLocalizations(QLocale(QStringLiteral("zh_CN"))); }
l10n::AppLocalizations en() { return l10n::AppLocalizations(QLocale(QStringLiteral("en"))); }
l10n::AppLocalizations ja() { return l10n::AppLocalizations(QLocale(QStringLiteral("ja"))); }

/// Five blocks of 6, 5, 4, 4 and 4 tunes (23); the last tune of block 4 optionally blank.
std::vector<PlayerQueueBlock> fiveBlocks(bool blankLast) {
    std::vector<PlayerQueueBlock> blocks;
    const int sizes[] = {6, 5, 4, 4, 4};
    for (int b = 0; b < 5; ++b) {
        std::vector<library::Tune> tunes;
        for (int t = 0; t < sizes[b]; ++t) tunes.push_back(queueTune(QStringLiteral("T%1-%2").arg(b).arg(t)));
        // The blank tune replaces one instead of being added, so the total stays 23 and the two
        // queues differ in availability alone.
        if (blankLast && b == 4) tunes.back() = state::testing::blankTune(QStringLiteral("Blank"));
        blocks.push_back(setBlock(QStringLiteral("b%1").arg(b), tunes));
    }
    return blocks;
}

TEST(PlayerQueueTexts, SummaryCountsItemsTunesAndUnavailableTunes) {
    // An empty queue has no summary at all, not a "0/0"; its ordinal is 0, which cannot be
    // mistaken for a tune because counting starts at 1.
    EXPECT_EQ(queueSummary({}, 0, 0, zh()), QString());
    EXPECT_EQ(currentTuneOrdinal({}, 0, 0), 0);
    const auto blocks = fiveBlocks(false);
    // The arguments count from zero and the text from one. Block 1 is the second of 5; the 6 tunes
    // of block 0 come before its tune 0, so the ordinal is 6 + 0 + 1 = 7 out of 23.
    EXPECT_EQ(queueSummary(blocks, 1, 0, zh()), QStringLiteral("2/5项 · 7/23首曲子"));
    EXPECT_EQ(queueSummary(blocks, 1, 0, en()), QStringLiteral("2/5 items · 7/23 tunes"));
    // An unavailable tune still counts among the 23; the third part is added when there is one to
    // report.
    EXPECT_EQ(queueSummary(fiveBlocks(true), 1, 0, zh()),
              QStringLiteral("2/5项 · 7/23首曲子 · 1 不可用"));
}

struct SubtitleCase {
    const char* name;
    // A factory rather than a block, so the tunes are built inside the running test and not while
    // the parameter list is put together.
    std::function<PlayerQueueBlock()> block;
    QueueTextContext context;
    QString expected;
};

class QueueSubtitleTest : public ::testing::TestWithParam<SubtitleCase> {};

TEST_P(QueueSubtitleTest, ReadsAsWritten) {
    const SubtitleCase& c = GetParam();
    // The block is passed as index 0 in each case, so a context with blockIndex 0 makes it the
    // current block and one with blockIndex 3 makes another block current.
    EXPECT_EQ(queueSubtitle(c.block(), 0, c.context, zh()), c.expected);
}

// Fills in the pass being heard and the number of passes, the two figures the texts show; the rest
// of the timeline keeps its defaults.
PlayerTimelineSnapshot timelineAt(int repeat, int repeats) {
    return PlayerTimelineSnapshot({.repeat = repeat, .entryRepeats = repeats});
}

// The first five cases hold the same one-tune block and vary the context: the planned count 演奏2遍
// stands unless the block is current and either playing (演奏2/2遍) or paused (第 2/2 遍). The closing
// lambda turns `name` into the suffix of the test's name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Blocks, QueueSubtitleTest,
    ::testing::Values(
        SubtitleCase{"single_not_playing",
                     [] { return singleBlock(QStringLiteral("a"), queueTune(QStringLiteral("A"))); },
                     {}, QStringLiteral("Reel · Dmaj · 演奏2遍 · 100 BPM")},
        SubtitleCase{"single_playing_second_pass",
                     [] { return singleBlock(QStringLiteral("a"), queueTune(QStringLiteral("A"))); },
                     {.playerActive = true, .blockIndex = 0, .timeline = timelineAt(2, 2),
                      .status = playback::PlaybackStatus::playing},
                     QStringLiteral("Reel · Dmaj · 演奏2/2遍 · 100 BPM")},
        // The take of the current block is still being prepared: nothing is heard yet.
        SubtitleCase{"single_current_loading",
                     [] { return singleBlock(QStringLiteral("a"), queueTune(QStringLiteral("A"))); },
                     {.playerActive = true, .blockIndex = 0, .timeline = timelineAt(1, 2),
                      .status = playback::PlaybackStatus::loading},
                     QStringLiteral("Reel · Dmaj · 演奏2遍 · 100 BPM")},
        SubtitleCase{"single_current_paused",
                     [] { return singleBlock(QStringLiteral("a"), queueTune(QStringLiteral("A"))); },
                     {.playerActive = true, .blockIndex = 0, .timeline = timelineAt(2, 2),
                      .status = playback::PlaybackStatus::paused},
                     QStringLiteral("Reel · Dmaj · 第 2/2 遍 · 100 BPM")},
        SubtitleCase{"single_other_block_playing",
                     [] { return singleBlock(QStringLiteral("a"), queueTune(QStringLiteral("A"))); },
                     {.playerActive = true, .blockIndex = 3, .timeline = timelineAt(2, 2),
                      .status = playback::PlaybackStatus::playing},
                     QStringLiteral("Reel · Dmaj · 演奏2遍 · 100 BPM")},
        SubtitleCase{"set_of_reels",
                     [] {
                         // With one rhythm throughout, the set names it once; key and repeats,
                         // which differ from tune to tune, give way to the tune count.
                         return setBlock(QStringLiteral("s"), {queueTune(QStringLiteral("A")),
                                                               queueTune(QStringLiteral("B")),
                                                               queueTune(QStringLiteral("C"))});
                     },
                     {}, QStringLiteral("组曲 · Reel · 3 首曲子 · 100 BPM")},
        SubtitleCase{"mixed_list_block",
                     [] {
                         // A reel and a jig share no rhythm, so the word for mixed takes its
                         // place. The setlist source adds its name as the last part.
                         return setBlock(QStringLiteral("s"),
                                         {queueTune(QStringLiteral("A")),
                                          queueTune(QStringLiteral("B"), QStringLiteral("jig"))},
                                         PlayerSourceType::setlist, QStringLiteral("Friday"));
                     },
                     {}, QStringLiteral("组曲 · 混合 · 2 首曲子 · 100 BPM · 来自播单:Friday")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerQueueTexts, EnglishSubtitlesNameTheBlockKindInTheSingular) {
    const auto set = setBlock(QStringLiteral("s"), {queueTune(QStringLiteral("A")),
                                                    queueTune(QStringLiteral("B"), QStringLiteral("jig"))});
    // The words of the subtitle come from the text tables, as in the program.
    const auto previousTables = l10n::TextTables::current();
    platform::FileAssetBundle checkout(QStringLiteral(REELVANE_CHECKOUT_DIR));
    l10n::TextTables::install(l10n::TextTables::load(checkout));
    // The prefix alone is compared, leaving out tune count and tempo. These must stay EXPECT
    // checks: a failed ASSERT would leave the test before the earlier tables are put back.
    EXPECT_TRUE(queueSubtitle(set, 0, {}, en()).startsWith(QStringLiteral("Set · mixed · ")))
        << queueSubtitle(set, 0, {}, en()).toStdString();
    EXPECT_TRUE(queueSubtitle(set, 0, {}, ja()).startsWith(QStringLiteral("セット · 混在 · ")))
        << queueSubtitle(set, 0, {}, ja()).toStdString();
    // Installed tables are shared by the whole process, so later tests would otherwise read the
    // ones loaded here.
    l10n::TextTables::install(previousTables);
    EXPECT_EQ(l10n::AppLocalizations(QLocale(QStringLiteral("zh_TW"))).itemKind(false), "單曲");
    EXPECT_EQ(en().itemKind(false), "Tune");
}

TEST(PlayerQueueTexts, TuneRowsShowRhythmAndTempoOnlyWhereTheyTellSomething) {
    const auto reels = setBlock(QStringLiteral("r"), {queueTune(QStringLiteral("A")),
                                                      queueTune(QStringLiteral("B"))});
    const QueueTextContext idle;
    // The first flag is set for the mixed block, whose rows name their rhythm; the second for the
    // row of the current entry. In a set of one rhythm and one tempo the subtitle already gives
    // both, so the row leaves them out.
    EXPECT_EQ(queueTuneMetadata(reels, 0, false, false, idle, zh()), QStringLiteral("Dmaj · 演奏2遍"));
    // A multiplier other than 1 shows the tune's own tempo.
    set_builder::TradSet faster = PlayerQueueAdjustments::planBpm(reels.set(), 1, 96.0).set();
    // A separate block is made and `reels` keeps its tempo, which the checks further down rely on.
    // Entry 1 at 96 beside a set tempo of 100 is what brings the tempo into its row.
    const PlayerQueueBlock retimed = reels.withSet(faster);
    EXPECT_EQ(queueTuneMetadata(retimed, 1, false, false, idle, zh()),
              QStringLiteral("Dmaj · 演奏2遍 · 96 BPM"));

    const auto mixed = setBlock(QStringLiteral("m"),
                                {queueTune(QStringLiteral("A")),
                                 queueTune(QStringLiteral("B"), QStringLiteral("jig"))});
    EXPECT_EQ(queueRhythms(mixed.set()).size(), 2u);
    EXPECT_EQ(queueTuneMetadata(mixed, 0, true, false, idle, zh()),
              QStringLiteral("Reel · Dmaj · 演奏2遍 · 100 BPM"));
    // No block index is set here: the row learns from its second flag that it is the current one.
    const QueueTextContext playing{.playerActive = true, .timeline = timelineAt(1, 2),
                                   .status = playback::PlaybackStatus::playing};
    EXPECT_EQ(queueTuneMetadata(reels, 0, false, true, playing, zh()),
              QStringLiteral("Dmaj · 演奏1/2遍"));
    // Only the entry being heard says it is playing: not while its take loads, nor another.
    QueueTextContext loading = playing;
    loading.status = playback::PlaybackStatus::loading;
    EXPECT_EQ(queueTuneMetadata(reels, 0, false, true, loading, zh()), QStringLiteral("Dmaj · 演奏2遍"));
    EXPECT_EQ(queueTuneMetadata(reels, 1, false, false, playing, zh()), QStringLiteral("Dmaj · 演奏2遍"));
    EXPECT_EQ(queueTuneMetadata(reels, 0, false, true, playing, en()),
              QStringLiteral("Dmaj · Playing 1/2"));
    EXPECT_EQ(queueTuneMetadata(reels, 0, false, true, loading, en()),
              QStringLiteral("Dmaj · Play 2 times"));

    const auto broken = setBlock(QStringLiteral("x"), {queueTune(QStringLiteral("A")),
                                                       state::testing::blankTune(QStringLiteral("B"))});
    EXPECT_TRUE(queueTuneMetadata(broken, 1, false, false, idle, zh()).endsWith(QStringLiteral(" · 不可用")));
}

TEST(PlayerQueueTexts, LimitNumbersKeepOneDecimalUnlessWhole) {
    // 131.25 lies exactly halfway and goes up to 131.3, where rounding to even would give 131.2.
    // Wholeness is judged after rounding: 119.96 becomes 120.0 and then loses its decimal.
    EXPECT_EQ(formatLimitBpm(131.25), QStringLiteral("131.3"));
    EXPECT_EQ(formatLimitBpm(120.0), QStringLiteral("120"));
    EXPECT_EQ(formatLimitBpm(119.96), QStringLiteral("120"));
}

}  // namespace
}  // namespace reelvane::player::testing
