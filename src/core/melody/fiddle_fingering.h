// Whether two or three pitches can be stopped together on a fiddle tuned G3, D4, A4, E5.
#pragma once

#include <vector>

namespace reelvane::melody {

/// Stateless.
class FiddleFingering {
public:
    /// The open strings, lowest first.
    static constexpr int openStrings[4]{55, 62, 69, 76};

    /// True for two or three distinct pitches that lie on consecutive strings in one hand
    /// position, with at most two of them stopped and the fingers in a shape a hand can make.
    static bool isPlayable(const std::vector<int>& pitches);

private:
    /// One pitch as played: finger 0 for the open string, 1..4 otherwise; the semitones above
    /// the open string; the string, 0..3 from G.
    struct Stop {
        int finger;
        int offset;
        int string;
    };

    /// Places every remaining pitch on the strings from `string` up, one each, in hand
    /// position `hand`, beside the stopped notes already placed.
    static bool assign(const std::vector<int>& remaining, int string, int hand,
                       const std::vector<Stop>& fingered);
    /// Whether two stopped notes can be held at once.
    static bool compatible(const Stop& existing, const Stop& added);
};

}  // namespace reelvane::melody
