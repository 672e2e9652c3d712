// A performed note, still in set quarters: final velocity, technique, phrasing, legato glide,
// sample advance and, at the end, its output program and MIDI channel.
#pragma once

#include <QString>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::arrangement {

/// An immutable performed note, built with every field given.
class RenderedNote {
public:
    struct Fields {
        /// Performed onset, set quarter.
        double start = 0.0;
        /// How far the sample's attack lags its note-on, in milliseconds.
        double audioAdvanceMilliseconds = 0.0;
        /// Performed length in quarters.
        double duration = 0.0;
        std::vector<int> pitches = {};
        int velocity = 0;
        /// The serial of the runtime note it came from; ornament notes and companions carry
        /// their parent's.
        std::int64_t serial = 0;
        /// "start", "continue" or "stop" of a tied chain.
        std::optional<QString> tie = {};
        /// Part of an automatically added ornament, or a companion.
        bool autoOrnament = false;
        /// A harmony companion added under a melody note.
        bool companion = false;
        /// The tune's dance name; empty on companions and some ornament notes.
        QString rhythm = {};
        /// The technique played on the note, such as "slide".
        std::optional<QString> technique = {};
        bool phraseStart = false;
        bool phraseEnd = false;
        /// Slurred from the previous note.
        bool legato = false;
        /// Offset in cents from which a legato note glides into its pitch; 0 when none.
        double legatoGlideCents = 0.0;
        /// Time scale of that glide; 0 when none.
        int legatoGlideMilliseconds = 0;
        bool decorated = false;
        /// The fiddle triplet or bow group the note belongs to.
        std::optional<int> bowGroup = {};
        /// The program whose channel plays the note; none for the part's own program.
        std::optional<int> outputProgram = {};
        /// None until channels are assigned.
        std::optional<int> outputChannel = {};

        bool operator==(const Fields&) const = default;
    };

    /// The fields `copyWith` can replace; an absent change keeps the field.
    struct Changes {
        std::optional<double> start = {};
        std::optional<double> audioAdvanceMilliseconds = {};
        std::optional<double> duration = {};
        std::optional<std::vector<int>> pitches = {};
        std::optional<QString> technique = {};
        std::optional<int> outputProgram = {};
    };

    explicit RenderedNote(Fields fields) : fields_(std::move(fields)) {}

    /// The tie is always taken from the argument, so a caller that keeps it passes the old one.
    RenderedNote copyWith(const Changes& changes, std::optional<QString> tie) const;
    RenderedNote copyWithVelocity(int velocity) const;
    RenderedNote copyWithOutputProgram(std::optional<int> program) const;
    RenderedNote copyWithOutputChannel(std::optional<int> channel) const;

    const Fields& fields() const { return fields_; }

    double start() const { return fields_.start; }
    double audioAdvanceMilliseconds() const { return fields_.audioAdvanceMilliseconds; }
    double duration() const { return fields_.duration; }
    const std::vector<int>& pitches() const { return fields_.pitches; }
    int velocity() const { return fields_.velocity; }
    std::int64_t serial() const { return fields_.serial; }
    const std::optional<QString>& tie() const { return fields_.tie; }
    bool autoOrnament() const { return fields_.autoOrnament; }
    bool companion() const { return fields_.companion; }
    const QString& rhythm() const { return fields_.rhythm; }
    const std::optional<QString>& technique() const { return fields_.technique; }
    bool phraseStart() const { return fields_.phraseStart; }
    bool phraseEnd() const { return fields_.phraseEnd; }
    bool legato() const { return fields_.legato; }
    double legatoGlideCents() const { return fields_.legatoGlideCents; }
    int legatoGlideMilliseconds() const { return fields_.legatoGlideMilliseconds; }
    bool decorated() const { return fields_.decorated; }
    std::optional<int> bowGroup() const { return fields_.bowGroup; }
    std::optional<int> outputProgram() const { return fields_.outputProgram; }
    std::optional<int> outputChannel() const { return fields_.outputChannel; }

    bool operator==(const RenderedNote&) const = default;

private:
    Fields fields_;
};

std::ostream& operator<<(std::ostream& out, const RenderedNote& note);

}  // namespace reelvane::arrangement
