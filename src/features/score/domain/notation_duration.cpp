#include "features/score/domain/notation_duration.h"

#include "features/score/domain/score_event.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace reelvane::score {

NotationDurationBase notationDurationBase(double duration) {
    static constexpr std::array candidates{4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625};
    // Within 0.03, and within 6 % of the value: a short tuplet note (a sixteenth triplet,
    // 1/6 of a quarter) lies closer than 0.03 to a dotted thirty-second (3/16), but is no
    // dotted note.
    const auto near = [duration](double value) {
        return std::abs(duration - value) < std::min(0.03, 0.06 * value);
    };
    for (double value : candidates) {
        if (near(1.5 * value)) return {value, true};
        if (near(value)) return {value, false};
    }
    return {duration, false};
}

int numberUnderlineCount(double duration) {
    const double base = notationDurationBase(duration).base;
    if (base > 0.5) return 0;
    if (base > 0.25) return 1;
    if (base > 0.125) return 2;
    return 3;
}

double meterBeatLength(QStringView meter) {
    static const QRegularExpression fraction(QStringLiteral("(\\d+)\\s*/\\s*(\\d+)"));
    const QRegularExpressionMatch match = fraction.match(meter.toString());
    if (!match.hasMatch()) return 1.0;
    bool numeratorOk = false;
    bool denominatorOk = false;
    const long long numerator = match.capturedView(1).toLongLong(&numeratorOk);
    const long long denominator = match.capturedView(2).toLongLong(&denominatorOk);
    if (!numeratorOk || !denominatorOk || denominator <= 0) return 1.0;
    const double beat = 4.0 / static_cast<double>(denominator);
    if (numerator < 4 || numerator % 3 != 0) return beat;
    return 3.0 * beat;
}

std::vector<std::vector<int>> numberedUnderlineGroups(const std::vector<ScoreEvent>& events,
                                                      int first, int end, int level,
                                                      QStringView meter,
                                                      double measureStartQuarter) {
    const double beat = meterBeatLength(meter);
    std::vector<std::vector<int>> groups;
    std::vector<int> running;
    std::optional<double> endTime;
    std::optional<long long> lastBeat;
    const int stop = std::min<int>(end, static_cast<int>(events.size()));
    for (int i = std::max(first, 0); i < stop; ++i) {
        const ScoreEvent& event = events[static_cast<std::size_t>(i)];
        const bool needsLine = !event.isRest && level < numberUnderlineCount(event.durationQuarter);
        const auto eventBeat = static_cast<long long>(
            std::floor((event.startQuarter - measureStartQuarter + 0.001) / beat));
        const bool contiguous = !endTime || std::abs(event.startQuarter - *endTime) < 0.02;
        if (!needsLine || lastBeat != eventBeat || !contiguous) {
            if (!running.empty()) groups.push_back(std::move(running));
            running.clear();
        }
        if (needsLine) {
            running.push_back(i);
            endTime = event.startQuarter + event.durationQuarter;
            lastBeat = eventBeat;
        } else {
            endTime.reset();
            lastBeat.reset();
        }
    }
    if (!running.empty()) groups.push_back(std::move(running));
    return groups;
}

namespace {

/// A written value on the binary grid (down to a 64th): not part of a tuplet.
bool onBinaryGrid(double quarters) {
    return std::abs(quarters * 16.0 - std::round(quarters * 16.0)) < 0.01;
}

}  // namespace

std::vector<std::vector<int>> tripletRuns(const std::vector<ScoreEvent>& events, int first, int end) {
    std::vector<std::vector<int>> runs;
    int j = first;
    while (j < end) {
        const ScoreEvent& event = events[static_cast<std::size_t>(j)];
        // A triplet the tune writes ("(3"): its three notes, of any values (a sixteenth and an
        // eighth, a dotted one), also where they alone make a pickup or bar odd. Each is a
        // written value in the time of two thirds of it. (A chord carries no mark: a triplet
        // with one is read off the grid below, as one split at a bar line is.)
        if (event.triplet) {
            std::vector<int> run;
            bool triplet = true;
            while (j < end && events[static_cast<std::size_t>(j)].triplet == event.triplet) {
                triplet = triplet && onBinaryGrid(events[static_cast<std::size_t>(j)].durationQuarter * 1.5);
                run.push_back(j++);
            }
            if (triplet && run.size() == 3) {
                runs.push_back(std::move(run));
                continue;
            }
            j = run.front();
        }
        if (onBinaryGrid(events[static_cast<std::size_t>(j)].durationQuarter)) {
            ++j;
            continue;
        }
        std::vector<int> run;
        double total = 0.0;
        bool triplet = true;
        while (j < end) {
            const double duration = events[static_cast<std::size_t>(j)].durationQuarter;
            triplet = triplet && onBinaryGrid(duration * 1.5);
            run.push_back(j++);
            total += duration;
            if (onBinaryGrid(total)) break;
        }
        if (triplet && onBinaryGrid(total) && run.size() >= 2) runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<TupletRun> tupletRuns(const std::vector<ScoreEvent>& events, int first, int end) {
    std::vector<TupletRun> runs;
    // The other tuplets the tune writes: p under the mark, each note at its written value (q/p
    // of it in time), where all r of its notes lie in the bar and every written value is plain.
    for (int j = first; j < end;) {
        const std::optional<ScoreTuplet>& mark = events[static_cast<std::size_t>(j)].tuplet;
        if (!mark) {
            ++j;
            continue;
        }
        const double ratio = mark->q / mark->p;
        std::vector<int> run;
        bool plain = true;
        while (j < end && events[static_cast<std::size_t>(j)].tuplet == mark) {
            plain = plain && onBinaryGrid(events[static_cast<std::size_t>(j)].durationQuarter / ratio);
            run.push_back(j++);
        }
        if (plain && static_cast<int>(run.size()) == mark->r && run.size() >= 2)
            runs.push_back({std::move(run), mark->p, ratio});
    }
    const auto inRun = [&runs](int index) {
        return std::any_of(runs.begin(), runs.end(), [index](const TupletRun& run) {
            return std::find(run.events.begin(), run.events.end(), index) != run.events.end();
        });
    };
    const std::size_t marked = runs.size();
    for (std::vector<int>& run : tripletRuns(events, first, end)) {
        const bool overlaps = std::any_of(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(marked),
                                          [&run](const TupletRun& tuplet) {
                                              return run.front() <= tuplet.events.back() &&
                                                     tuplet.events.front() <= run.back();
                                          });
        if (!overlaps) runs.push_back({std::move(run), 3, 2.0 / 3.0});
    }
    const auto plain = [](double value) {
        // Within the grid's tolerance: the lengths are read to a millionth of a quarter.
        const double sixtyFourths = value * 16.0;
        if (sixtyFourths < 1.0 - 0.01 || std::abs(sixtyFourths - std::round(sixtyFourths)) > 0.01)
            return false;
        const auto whole = static_cast<long long>(std::llround(sixtyFourths));
        return whole > 0 && whole <= 256 && (whole & (whole - 1)) == 0;
    };
    int j = first;
    while (j < end) {
        const double duration = events[static_cast<std::size_t>(j)].durationQuarter;
        if (onBinaryGrid(duration) || inRun(j)) {
            ++j;
            continue;
        }
        // Equal notes off the grid until their length comes back onto it.
        std::vector<int> run;
        double total = 0.0;
        while (j < end && std::abs(events[static_cast<std::size_t>(j)].durationQuarter - duration) < 1e-5) {
            run.push_back(j++);
            total += duration;
            if (onBinaryGrid(total)) break;
        }
        const int count = static_cast<int>(run.size());
        if (!onBinaryGrid(total) || (count != 5 && count != 6 && count != 7 && count != 9)) continue;
        for (const int time : {2, 3, 4, 8}) {
            if (time >= count) break;
            if (!plain(duration * count / time)) continue;
            runs.push_back({std::move(run), count, static_cast<double>(time) / count});
            break;
        }
    }
    std::sort(runs.begin(), runs.end(),
              [](const TupletRun& a, const TupletRun& b) { return a.events.front() < b.events.front(); });
    return runs;
}

double drawnValue(const std::vector<ScoreEvent>& events, const std::vector<TupletRun>& runs,
                  int index) {
    const double duration = events[static_cast<std::size_t>(index)].durationQuarter;
    for (const TupletRun& run : runs) {
        if (std::find(run.events.begin(), run.events.end(), index) != run.events.end())
            return duration / run.ratio;
    }
    return duration;
}

}  // namespace reelvane::score
