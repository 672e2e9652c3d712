// The outcome of moving one tune's ABC to another tonic.
#include "features/library/data/abc/abc_transposition_result.h"

#include <ostream>
#include <utility>

namespace reelvane::library {

AbcTranspositionResult::AbcTranspositionResult(QString abc, QString keyLabel, int semitones,
                                               int lowestPitch, int highestPitch)
    : abc_(std::move(abc)),
      keyLabel_(std::move(keyLabel)),
      semitones_(semitones),
      lowestPitch_(lowestPitch),
      highestPitch_(highestPitch) {}

// Prints the key label, the shift and the pitch range, leaving the ABC text out: a move to G by -2
// with a melody of 62 to 79 prints "AbcTranspositionResult(G, -2, 62..79)". Results that differ
// only in text therefore print alike, though operator== tells them apart.
std::ostream& operator<<(std::ostream& out, const AbcTranspositionResult& result) {
    return out << "AbcTranspositionResult(" << result.keyLabel().toStdString() << ", "
               << result.semitones() << ", " << result.lowestPitch() << ".."
               << result.highestPitch() << ")";
}

}  // namespace reelvane::library
