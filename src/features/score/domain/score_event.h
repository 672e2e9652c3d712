// One note, chord of notes or rest of a score document.
#pragma once

#include "features/score/domain/score_pitch.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace reelvane::score {

/// A grace note written before an event. It takes no time: it is drawn small before the
/// event it leads into.
struct ScoreGraceNote {
    ScorePitch pitch;
    /// Written length in quarters (an eighth written "{g}" under L:1/8 is 0.5).
    double durationQuarter = 0.0;

    bool operator==(const ScoreGraceNote&) const = default;
};

/// A tuplet other than a plain triplet that an event is written in ("(5", "(9"…): the
/// compiled tune's number for it, and p notes in the time of q, for r notes.
struct ScoreTuplet {
    std::int64_t id = 0;
    int p = 3;
    double q = 2;
    int r = 3;

    bool operator==(const ScoreTuplet&) const = default;
};

/// An event placed on the document's axis of quarters.
struct ScoreEvent {
    double startQuarter = 0.0;
    /// Written duration in quarters.
    double durationQuarter = 0.0;
    /// Sounding pitches in map order, then a chord's other written notes; empty for a rest.
    std::vector<ScorePitch> pitches;
    /// The event's ABC text as written in the tune.
    QString abcText;
    /// The tuplet mark written before it ("(3"), on a tuplet's first event only.
    QString abcTupletMark;
    /// The tune writes a tie after it ("d3-"): on the last piece of a note the score draws in
    /// several tied values, never on the pieces the drawing ties on its own.
    bool abcTied = false;
    /// The grace notes written before the event, in order; empty for most events.
    std::vector<ScoreGraceNote> graceNotes;
    /// Their group as written ("{ga}"), empty without grace notes.
    QString graceAbcText;
    /// Their numbered pitches joined by "/", as `numberedText`; empty without grace notes.
    QString graceNumberedText;
    /// A group that ends the tune, with no note after it: drawn after this, the last event,
    /// before the closing bar line. Same forms as the group before.
    std::vector<ScoreGraceNote> graceNotesAfter;
    QString graceAbcTextAfter;
    QString graceNumberedTextAfter;
    /// "0" for a rest, else the numbered pitch of every sounding pitch joined by "/".
    QString numberedText;
    /// A chord's other written notes, numbered, lowest first: stacked above `numberedText`.
    std::vector<QString> chordNumberedTexts;
    double measureStartQuarter = 0.0;
    /// Written length of the measure; shorter than a bar for a pickup or a short final bar.
    double measureDurationQuarter = 0.0;
    int sectionIndex = 0;
    bool isRest = false;
    /// The tune ties the event's pitches over into the next event's.
    bool tieToNext = false;
    /// The event comes from ABC that automatic repair changed.
    bool abcRepaired = false;
    std::optional<int> beamGroup;
    /// The compiled tune's number for the written triplet ("(3") the event belongs to: the
    /// events of one triplet share it. Empty outside a triplet and on a chord.
    std::optional<std::int64_t> triplet;
    /// The other tuplet the event is written in, chords included; empty outside one.
    std::optional<ScoreTuplet> tuplet;
    /// Set only in tunes whose events carry more than one meter.
    std::optional<QString> meter;
    /// The event's meter differs from the previous event's (tunes that change meter only).
    bool meterChanged = false;
    /// The key in effect, set only in tunes whose events carry more than one key.
    std::optional<QString> key;
    /// The key changes at this event, inside its section (tunes that change key only).
    bool keyChanged = false;
    /// The numbered notation counts from this basis from this event on: set where a tune
    /// numbered by its own key changes key.
    std::optional<QString> numberedBasisChange;

    bool operator==(const ScoreEvent&) const = default;
};

}  // namespace reelvane::score
