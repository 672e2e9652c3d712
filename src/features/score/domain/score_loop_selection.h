// The practice loop a player picks on the score: a document's loop measures, the chosen first
// and last measure, the actions a measure offers, and the loop range in document quarters.
#pragma once

#include "core/audio/practice_loop.h"
#include "features/score/domain/score_document.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace reelvane::score {

/// One measure a loop can start or end at, in document quarters.
struct ScoreLoopMeasure {
    double startQuarter = 0.0;
    /// Its start plus its written length, never beyond the next measure's start or, for the
    /// last one, the document's end.
    double endQuarter = 0.0;
    /// The bar length its meter prescribes; 0 for an unreadable meter.
    double nominalQuarters = 0.0;
    /// It begins its section and is shorter than its bar.
    bool isPickup = false;

    bool operator==(const ScoreLoopMeasure&) const = default;
};

/// What a long press on a measure can do to the selection, in display order.
enum class ScoreLoopAction { start, resetStart, end, resetEnd, cancelStart, cancel };

/// The chosen first and last measure (indices into the document's loop measures). A value;
/// every selection reached through `apply` sets `end` only with `start`, and then
/// start < end.
class ScoreLoopSelection {
public:
    /// Neither measure chosen.
    static const ScoreLoopSelection empty;

    constexpr ScoreLoopSelection() = default;
    constexpr ScoreLoopSelection(std::optional<int> start, std::optional<int> end)
        : start_(start), end_(end) {}

    std::optional<int> start() const { return start_; }
    std::optional<int> end() const { return end_; }

    /// The document's loop measures, computed once and kept with the document.
    static ScoreLoopMeasures measuresFor(const ScoreDocument& document);

    /// The actions offered at measure `index`, in display order.
    std::vector<ScoreLoopAction> actionsAt(int index) const;
    /// Whether `action` may be applied at measure `index`.
    bool permits(ScoreLoopAction action, int index) const;
    /// The selection after `action` at measure `index`; this one when it is not permitted.
    ScoreLoopSelection apply(ScoreLoopAction action, int index) const;
    /// The loop range of the selection over the document's loop measures; none while the
    /// selection is incomplete or its indices do not fit the measures.
    std::optional<audio::PracticeLoopRange> rangeFor(
        const std::vector<ScoreLoopMeasure>& measures) const;

    /// The progress of the measure start nearest to `progress` (a tie goes to the later
    /// measure); `progressOfQuarter` maps a document quarter to a progress. Without measures
    /// the progress itself; 0 for a progress of 0 or less.
    static double nearestMeasureProgress(const ScoreDocument& document,
                                         const std::function<double(double)>& progressOfQuarter,
                                         double progress);

    bool operator==(const ScoreLoopSelection&) const = default;

private:
    std::optional<int> start_;
    std::optional<int> end_;
};

inline constexpr ScoreLoopSelection ScoreLoopSelection::empty{};

namespace detail {
/// Quarters of a bar of `meter`: 4 for "C" and "C|", numerator × 4 / denominator for "n/d",
/// 0 for anything else (a zero denominator or numbers too long for an int included).
double loopBarQuarters(const QString& meter);
/// The measures of a document's events, without the document's slot.
std::vector<ScoreLoopMeasure> buildLoopMeasures(const ScoreDocument& document);
}  // namespace detail

}  // namespace reelvane::score
