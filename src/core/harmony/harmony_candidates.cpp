// Tonal region and profile -> the chord vocabulary of the region; slot and candidate -> how well
// the chord fits the slot's melody.
#include "core/harmony/harmony_engine_detail.h"

#include <ostream>

namespace reelvane::harmony::detail {

std::optional<int> firstSoundingPitch(const Slot& slot) {
    for (const Note& note : slot.notes) {
        if (note.pitch && note.end() > slot.start + 0.001 && note.start < slot.end - 0.001) {
            return note.pitch;
        }
    }
    return std::nullopt;
}

void PrintTo(const Note& note, std::ostream* out) {
    *out << "Note{" << note.start << "+" << note.duration << " pitch ";
    if (note.pitch) {
        *out << *note.pitch;
    } else {
        *out << "rest";
    }
    *out << " bar " << note.bar << " weight " << note.weight << " metric " << note.metric << " "
         << note.phraseId.toStdString() << "}";
}

void PrintTo(const Candidate& candidate, std::ostream* out) {
    *out << "Candidate{root " << candidate.root << " degree " << candidate.degree << " "
         << candidate.quality.toStdString() << "}";
}

}  // namespace reelvane::harmony::detail
