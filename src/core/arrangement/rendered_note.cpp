// Copies and the printed form of performed notes.
#include "core/arrangement/rendered_note.h"

#include <ostream>

namespace reelvane::arrangement {

// Starts from a full copy of the fields and overwrites those whose change is present. An absent
// technique or program keeps the old value, so neither can be cleared here.
RenderedNote RenderedNote::copyWith(const Changes& changes, std::optional<QString> tie) const {
    Fields fields = fields_;
    if (changes.start) fields.start = *changes.start;
    if (changes.audioAdvanceMilliseconds) {
        fields.audioAdvanceMilliseconds = *changes.audioAdvanceMilliseconds;
    }
    if (changes.duration) fields.duration = *changes.duration;
    if (changes.pitches) fields.pitches = *changes.pitches;
    if (changes.technique) fields.technique = changes.technique;
    if (changes.outputProgram) fields.outputProgram = changes.outputProgram;
    // Assigned without a test, unlike the fields above: passing no tie removes the one the note
    // had.
    fields.tie = std::move(tie);
    return RenderedNote(std::move(fields));
}

RenderedNote RenderedNote::copyWithVelocity(int velocity) const {
    Fields fields = fields_;
    fields.velocity = velocity;
    return RenderedNote(std::move(fields));
}

// Stores the argument as it is, so an empty optional clears the program, which `copyWith` cannot
// do.
RenderedNote RenderedNote::copyWithOutputProgram(std::optional<int> program) const {
    Fields fields = fields_;
    fields.outputProgram = program;
    return RenderedNote(std::move(fields));
}

// As with the program, an empty optional takes the note back to having no channel.
RenderedNote RenderedNote::copyWithOutputChannel(std::optional<int> channel) const {
    Fields fields = fields_;
    fields.outputChannel = channel;
    return RenderedNote(std::move(fields));
}

std::ostream& operator<<(std::ostream& out, const RenderedNote& note) {
    out << "RenderedNote(#" << note.serial() << " at " << note.start() << " for " << note.duration()
        << ", pitches [";
    for (std::size_t i = 0; i < note.pitches().size(); ++i) {
        out << (i == 0 ? "" : ", ") << note.pitches()[i];
    }
    out << "], velocity " << note.velocity();
    // Tie, program and channel are printed only when present, so a note without them ends after
    // its velocity.
    if (note.tie()) out << ", tie " << note.tie()->toStdString();
    if (note.outputProgram()) out << ", program " << *note.outputProgram();
    if (note.outputChannel()) out << ", channel " << *note.outputChannel();
    return out << ")";
}

}  // namespace reelvane::arrangement
