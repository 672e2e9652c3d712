// The geometry of a score document for one view size: sections stacked downwards, cut into
// rows (systems) of measure slots, each event given a box inside its slot. Coordinates are
// logical pixels of the scrollable content, y growing downwards.
#pragma once

#include <QRectF>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::score {

class ScoreDocument;

/// How the score is written: "staff", "numbered" or "abc".
enum class ScoreNotationMode { staff, numbered, abc };

struct ScoreEvent;

/// The room an event's grace notes take in its box, on the left before the note itself: small
/// heads on a staff, small numbers or the group's ABC text in the text views. 0 without any.
double scoreGraceRoom(ScoreNotationMode mode, const ScoreEvent& event);

/// An event standing for the group after `event` (the one that ends a tune), as its grace
/// notes before, so that it is measured and drawn as any other group.
ScoreEvent scoreGraceGroupAfter(const ScoreEvent& event);

/// The room the group after an event takes in its box, on the right after the note; 0 without.
double scoreGraceRoomAfter(ScoreNotationMode mode, const ScoreEvent& event);

/// The ABC text of an event as the ABC mode shows it: without quoted chord annotations
/// unless chords are shown, always without quarter-length annotations such as "(1.5q)".
QString abcDisplayText(const QString& abcText, bool showChords);

/// What the ABC mode writes for an event: its tuplet mark, its text (`abcDisplayText`) and
/// its tie, as the tune writes them ("(3d", "G6-").
QString scoreAbcText(const ScoreEvent& event, bool showChords);

/// The least scale at which the ABC mode draws an event's text; the layout gives every
/// event the room to read at it.
inline constexpr double kAbcReadableScale = 0.85;

struct MeasureLayout {
    /// Meter text carried by the measure's first event.
    std::optional<QString> meter;
    /// The first event changes the meter; the meter is drawn at the measure start.
    bool showMeter = false;
    /// The measure slot; its top and bottom are the system's.
    QRectF box;
    int first = 0;
    /// Index after the last event.
    int last = 0;
    /// 1-based within the section from its first full bar; 0 for a pickup before it.
    int number = 0;
    double start = 0.0;
    double duration = 0.0;

    bool operator==(const MeasureLayout&) const = default;
};

struct SystemLayout {
    double top = 0.0;
    double height = 0.0;
    int sectionIndex = 0;
    std::vector<MeasureLayout> measures;

    bool operator==(const SystemLayout&) const = default;
};

struct PartLabelLayout {
    QString label;
    double y = 0.0;

    bool operator==(const PartLabelLayout&) const = default;
};

struct ScoreEvent;
struct ScoreSection;

/// The measures of a section in order, as every view and PDF numbers them: the events sharing a
/// measure start make one. A pickup (a short measure before another that leads into the
/// section, or into one of its parts where that part's pickup has a measure of its own) gets 0;
/// every other measure counts on from 1 through the section, a short closing bar included.
/// `number` is what a bar number printed over each reads.
struct NumberedMeasure {
    int first = 0;
    /// Index after the last event.
    int last = 0;
    double start = 0.0;
    double duration = 0.0;
    int number = 0;

    bool operator==(const NumberedMeasure&) const = default;
};
std::vector<NumberedMeasure> numberedMeasures(const std::vector<ScoreEvent>& events,
                                              const ScoreSection& section);

/// The keys before and after a change of key at event `index` (a tune that changes key), when
/// it changes the staff's signature; none otherwise.
std::optional<std::pair<QString, QString>> staffKeyChangeAt(const std::vector<ScoreEvent>& events,
                                                            int index);

/// The room a staff row keeps after its last bar line for the warning signature of the key the
/// next row opens in (`nextFirst`, the next row's first event, in the same section); 0 when the
/// next row keeps the key.
double staffCourtesyWidth(const std::vector<ScoreEvent>& events, int nextFirst, int sectionIndex);

class ScoreLayout {
public:
    /// Total content height, at least 260.
    double height = 260.0;
    /// One per document event, in event order; an empty rectangle at the origin for an event
    /// no section lays out.
    std::vector<QRectF> eventBoxes;
    /// Header y by section index, for the sections that get a header.
    std::map<int, double> sectionHeaderY;
    std::vector<PartLabelLayout> partLabels;
    /// All rows, top to bottom.
    std::vector<SystemLayout> systems;

    /// Lays the document out. An absent `measuresPerSystem` picks 8, 10, 12 or 14 by width;
    /// a given one below 1 throws ArgumentError. A section's rows hold that many bars, halved
    /// while its bars would be narrower than their notes need to read; a pickup stands before
    /// the first row's bars in a slot of its own length and does not count among them.
    static ScoreLayout build(const ScoreDocument& document, ScoreNotationMode mode,
                             std::optional<int> measuresPerSystem, bool showSectionHeaders,
                             double width, double height);

    /// The automatic measures per system for a width: width / 160 within 8..14, made even.
    static int automaticMeasuresPerSystem(double width);

    bool operator==(const ScoreLayout&) const = default;
};

}  // namespace reelvane::score
