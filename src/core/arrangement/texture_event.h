// One span of a set's texture: who plays which role, how densely, who supports the lead, and
// where the score accents fall.
#pragma once

#include <QString>

#include <iosfwd>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::arrangement {

/// The part an instrument plays in a span, in this order.
enum class InstrumentRole { primary, secondary, support, fill, melodyGuide, rest };

/// The part a melody instrument plays beside the lead, in this order.
enum class MelodyEnsembleRole { lead, subordinateSupport, supportForeground, supportBackground };

/// Which melody instruments support the lead for a phrase group; indices 0, 1, 2.
enum class MelodySupportState { fiddle, concertina, both };

/// "InstrumentRole." followed by the member name; likewise for the other two.
QString instrumentRoleText(InstrumentRole role);
QString melodyEnsembleRoleText(MelodyEnsembleRole role);
QString melodySupportStateText(MelodySupportState state);

std::ostream& operator<<(std::ostream& out, InstrumentRole role);
std::ostream& operator<<(std::ostream& out, MelodyEnsembleRole role);
std::ostream& operator<<(std::ostream& out, MelodySupportState state);

/// The score-accent grid of a full bar: its length and the spacing of its accents, quarters.
struct AccentGrid {
    double barQuarters = 0.0;
    double spacing = 0.0;

    bool operator==(const AccentGrid&) const = default;
};

/// An immutable span of one structure bar of a played repeat, in set quarters. Programs are
/// General MIDI program numbers (110 fiddle, 21 accordion or concertina, 24 guitar, 0 piano,
/// -1 bodhrán).
class TextureEvent {
public:
    struct Fields {
        double start = 0.0;
        /// Exclusive.
        double end = 0.0;
        /// Bar origin of the span's structure bar, the reference point of the accent grid.
        double origin = 0.0;
        /// Energy of the span within its phrase arc, 0.925 to 1.035 (1 in the plain style).
        double intensity = 1.0;
        std::map<int, InstrumentRole> roles = {};
        /// Planned density, 0 to 1, of each accompaniment program.
        std::map<int, double> densities = {};
        /// 0-based.
        int entryIndex = 0;
        /// 1-based.
        int repeat = 1;
        /// The structure bar within the played repeat, 0-based, counting a skipped pickup's
        /// bars; the span index of seeded decisions.
        int barIndex = 0;
        /// Part changes seen before this bar within the repeat.
        int section = 0;
        /// Phrase number within the repeat, 0-based.
        int phrase = 0;
        bool phraseEnd = false;
        /// The program that may play a phrase-end fill here.
        std::optional<int> fillProgram = {};
        /// Melody instruments that support the lead here, distinct, in their given order.
        std::vector<int> melodySupportPrograms = {};
        std::map<int, MelodyEnsembleRole> melodyEnsembleRoles = {};
        /// None when the bar is more than 0.01 quarter shorter than a full bar of its meter.
        std::optional<AccentGrid> accentGrid = {};

        bool operator==(const Fields&) const = default;
    };

    explicit TextureEvent(Fields fields) : fields_(std::move(fields)) {}

    const Fields& fields() const { return fields_; }

    double start() const { return fields_.start; }
    double end() const { return fields_.end; }
    double origin() const { return fields_.origin; }
    double intensity() const { return fields_.intensity; }
    const std::map<int, InstrumentRole>& roles() const { return fields_.roles; }
    const std::map<int, double>& densities() const { return fields_.densities; }
    int entryIndex() const { return fields_.entryIndex; }
    int repeat() const { return fields_.repeat; }
    int barIndex() const { return fields_.barIndex; }
    int section() const { return fields_.section; }
    int phrase() const { return fields_.phrase; }
    bool phraseEnd() const { return fields_.phraseEnd; }
    std::optional<int> fillProgram() const { return fields_.fillProgram; }
    const std::vector<int>& melodySupportPrograms() const { return fields_.melodySupportPrograms; }
    const std::map<int, MelodyEnsembleRole>& melodyEnsembleRoles() const {
        return fields_.melodyEnsembleRoles;
    }
    const std::optional<AccentGrid>& accentGrid() const { return fields_.accentGrid; }

    /// The program's role; rest when it has none here.
    InstrumentRole roleFor(int program) const;
    /// The program's planned density; 0 when it has none here.
    double densityFor(int program) const;
    bool melodySupportActive(int program) const;
    std::optional<MelodyEnsembleRole> melodyEnsembleRoleFor(int program) const;
    /// Whether a score accent of the span's grid falls at the set quarter; never without a grid.
    bool isScoreAccentAt(double quarter) const;

    bool operator==(const TextureEvent&) const = default;

private:
    Fields fields_;
};

std::ostream& operator<<(std::ostream& out, const TextureEvent& event);

}  // namespace reelvane::arrangement
