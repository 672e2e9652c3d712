// Benchmark helper: the shape of a reel set the melody benchmarks play — three 32-bar reels,
// each played three times in 4/4 at 112 half notes a minute, in phrases of eight bars.
#pragma once

#include "core/arrangement/texture_plan.h"
#include "core/audio/tempo_map.h"
#include "core/audio/tempo_span.h"

#include <vector>

namespace reelvane::bench {

inline constexpr int kReelTunes = 3;
inline constexpr int kReelPlays = 3;
inline constexpr int kReelBars = 32;
inline constexpr int kReelBarsPerPhrase = 8;
inline constexpr int kReelEighthsPerBar = 8;
inline constexpr double kReelBarQuarters = 4.0;

inline int reelPlayedBars() { return kReelTunes * kReelPlays * kReelBars; }

// About 134 ms an eighth note.
inline audio::TempoMap reelTempo() {
    std::vector<audio::TempoSpan> spans;
    for (int bar = 0; bar < reelPlayedBars(); ++bar) {
        spans.emplace_back(bar * kReelBarQuarters, (bar + 1) * kReelBarQuarters, 112.0, 2.0,
                           kReelBarQuarters);
    }
    return audio::TempoMap(std::move(spans), 7);
}

// The texture span of one played bar: its tune, play, bar in the play and phrase.
inline arrangement::TextureEvent reelBarSpan(int bar) {
    const int inPlay = bar % kReelBars;
    return arrangement::TextureEvent({.start = bar * kReelBarQuarters,
                                      .end = (bar + 1) * kReelBarQuarters,
                                      .origin = bar * kReelBarQuarters,
                                      .entryIndex = bar / (kReelBars * kReelPlays),
                                      .repeat = bar / kReelBars % kReelPlays + 1,
                                      .barIndex = inPlay,
                                      .phrase = inPlay / kReelBarsPerPhrase,
                                      .phraseEnd = inPlay % kReelBarsPerPhrase == 7});
}

}  // namespace reelvane::bench
