// How early a whistle or flute note speaks, by pitch.
#pragma once

namespace reelvane::melody {

/// The attack leads of the flute (program 73) and the whistle (every other program), in
/// milliseconds, keyed by MIDI pitch.
class WindAttackProfile {
public:
    /// The lead of the table entry nearest to the pitch; on a tie the lower pitch wins.
    static int nearestMilliseconds(int program, int pitch);
};

}  // namespace reelvane::melody
