// Hand-made chord slots, notes and candidates for the route tests: only the fields the route
// stages read, with the bar geometry worked out from a start, an end and the bar's place.
#pragma once

#include "core/harmony/harmony_engine_detail.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace reelvane::harmony::testing {

/// A major, minor or other chord with its pitch classes in candidate order (root first).
inline detail::Candidate chord(const char* quality, std::initializer_list<int> pitchClasses,
                               int degree = 0) {
    detail::Candidate candidate;
    candidate.root = *pitchClasses.begin();
    candidate.degree = degree;
    candidate.quality = QString::fromLatin1(quality);
    candidate.pitchClasses = pitchClasses;
    return candidate;
}

/// A pitched note (metric weight given, analysis weight 1 per quarter).
inline detail::Note note(double start, double duration, int pitch, double metric = 0.3) {
    detail::Note n;
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    n.metric = metric;
    n.weight = duration;
    return n;
}

/// A slot from `start` to `end` in bar `bar`, whose bars are `barLength` long and start at
/// bar × barLength; `barStart` and `barOffset` follow from that.
inline detail::Slot slot(double start, double end, int bar, double barLength = 4.0) {
    detail::Slot s;
    s.start = start;
    s.end = end;
    s.bar = bar;
    s.barLength = barLength;
    s.barOffset = start - bar * barLength;
    s.barStart = std::abs(s.barOffset) < 0.001;
    s.boundaryWeight = s.barStart ? 1.0 : 0.8;
    return s;
}

/// Full bars of `length` quarters from 0.
inline std::vector<detail::GridBar> fullBars(int count, double length = 4.0) {
    std::vector<detail::GridBar> bars;
    for (int i = 0; i < count; ++i) {
        bars.push_back(
            detail::GridBar{i * length, (i + 1) * length, i * length, length, std::nullopt});
    }
    return bars;
}

/// One group per slot.
inline std::vector<std::vector<int>> singleGroups(int count) {
    std::vector<std::vector<int>> groups;
    for (int i = 0; i < count; ++i) groups.push_back({i});
    return groups;
}

}  // namespace reelvane::harmony::testing
