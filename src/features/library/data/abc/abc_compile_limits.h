// Bounds on what one ABC tune may ask the compiler to build.
#pragma once

#include <QtGlobal>

namespace reelvane::library {

/// ABC from outside (pasted text, share files, backups) can ask for absurd lengths
/// ("Z99999999", "M:23333331/8") that would build enormous bar grids, beat tables and
/// accompaniment parts. The caps lie far
/// beyond any real tune: across the four thousand tunes of the printed collections the longest
/// plays for 589 quarters in 210 bars, and the longest body expands to 4,416 characters.
struct AbcCompileLimits {
    /// Longest played length of a tune, in quarters.
    static constexpr double maxPlayedQuarters = 20000.0;
    /// Most bars in a tune's bar grid (tiny meters cut a long tune into very many bars).
    static constexpr double maxBars = 10000.0;
    /// Longest bar a meter may ask for, in quarters (64/4). Every loop and table that follows
    /// the bar (beat strengths, bar grids, accompaniment windows) is bounded by it; a meter
    /// beyond it is refused with the meter message of `AbcTextPreparation::meterError`.
    static constexpr double maxBarQuarters = 64.0;
    /// Longest body, in UTF-16 code units, before and after repeats are expanded.
    static constexpr qsizetype maxExpandedBodyLength = 50000;
    /// Longest ABC text of one tune that is stored, shared or backed up, in UTF-16 code units.
    /// New text beyond it is refused on import, and backups and share files refuse it too, so a
    /// tune that entered the library can always leave it again.
    static constexpr qsizetype maxStoredAbcLength = 262144;

    /// The format errors raised for a tune beyond a cap, each naming its cap: the played
    /// length (`maxPlayedQuarters`), the bars (`maxBars`), the body with its repeats written
    /// out (`maxExpandedBodyLength`) and the stored text (`maxStoredAbcLength`).
    static constexpr const char* tooLongMessage =
        "ABC 曲谱过长，无法播放:演奏时长最多 20000 个四分音符。";
    static constexpr const char* tooManyBarsMessage = "ABC 曲谱过长，无法播放:最多 10000 个小节。";
    static constexpr const char* expandedTooLongMessage =
        "ABC 曲谱过长，无法播放:展开反复后的乐谱最多 50000 个字符。";
    static constexpr const char* textTooLongMessage =
        "ABC 曲谱过长，无法播放:文本最多 262144 个字符。";
    /// The format error raised for a tune without a sounding note.
    static constexpr const char* noNotesMessage = "没有可用于播放的 ABC 音符。";
};

}  // namespace reelvane::library
