// One played repeat of one set entry within a score document.
#pragma once

#include "features/library/data/abc/abc_part_structure.h"

#include <QString>

#include <optional>
#include <vector>

namespace reelvane::score {

/// A section: the events, chords and parts of one repeat, with the tune's descriptive fields.
struct ScoreSection {
    /// The entry's map lists the automatic repair "meter_signature".
    bool meterRepaired = false;
    /// The tune's parts in document quarters; none starts before the section.
    std::vector<library::AbcPartSpan> partSpans;
    QString title;
    /// Catalogue tune id, or the public id of an imported score.
    std::optional<QString> sourceTuneId;
    /// The tune is a catalogue setting (or a copy of one): without an id it is still no import.
    bool fromCatalogue = false;
    QString rhythm;
    /// Meter shown for the section.
    QString meter;
    QString key;
    int entryIndex = 0;
    int entryCount = 0;
    /// 1-based.
    int repeatIndex = 1;
    int repeatCount = 1;
    double startQuarter = 0.0;
    double durationQuarter = 0.0;
    int firstEventIndex = 0;
    /// Index after the section's last event.
    int endEventIndex = 0;
    /// Key the numbered notation of the section counts from.
    QString numberedBasis;
    /// Quarters cut from the start of the repeat because its pickup was not kept.
    double leadingSkipQuarters = 0.0;
    /// The tune is a set-local transposition.
    bool transposed = false;

    double endQuarter() const { return startQuarter + durationQuarter; }

    /// A copy with the length and/or the source tune id replaced; an absent argument keeps
    /// the field (an inner none clears the id).
    ScoreSection copyWith(
        std::optional<double> newDurationQuarter,
        std::optional<std::optional<QString>> newSourceTuneId = std::nullopt) const {
        ScoreSection copy = *this;
        if (newDurationQuarter) copy.durationQuarter = *newDurationQuarter;
        if (newSourceTuneId) copy.sourceTuneId = *newSourceTuneId;
        return copy;
    }

    bool operator==(const ScoreSection&) const = default;
};

}  // namespace reelvane::score
