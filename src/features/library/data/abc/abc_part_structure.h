// Events of a playback map to the parts of the tune (A, B, ...), as spans of the played
// timeline.
#pragma once

#include "features/library/data/abc/abc_score_event.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace reelvane::library {

/// One stretch of the played timeline that belongs to one part of the tune.
class AbcPartSpan {
public:
    AbcPartSpan(double start, double end, int index, QString label)
        : start_(start), end_(end), index_(index), label_(std::move(label)) {}

    /// Onset of the span's first event, in quarters.
    double start() const { return start_; }
    /// End of the span's last run, in quarters.
    double end() const { return end_; }
    /// The part, from 0 in order of first appearance; a part played again keeps its index.
    int index() const { return index_; }
    /// "A", "B", ... for tunes of at most four parts, else "1", "2", ...
    const QString& label() const { return label_; }

    /// {"start", "end", "index", "label"}.
    nlohmann::ordered_json toJson() const;

    bool operator==(const AbcPartSpan&) const = default;

private:
    double start_;
    double end_;
    int index_;
    QString label_;
};

/// Recovers the part structure of a tune from its events.
class AbcPartStructure {
public:
    AbcPartStructure() = delete;

    /// Spans in time order. Events are keyed by their written part label, else by their
    /// written section, else by where the play jumped back in the measure numbers; runs
    /// shorter than a bar join a neighbour. Members that are not maps are ignored; no map
    /// gives no span. `meter` stands for events that carry none.
    static std::vector<AbcPartSpan> fromEvents(const nlohmann::ordered_json& events,
                                               const QString& meter = QStringLiteral("4/4"));
    /// The same for the compiler's events before they become records: keyed by written part
    /// label, else by written section, which every such event has.
    static std::vector<AbcPartSpan> fromEvents(const std::vector<AbcScoreEvent>& events);
};

}  // namespace reelvane::library
