// Chooses which fiddle and accordion companion groups may sound, so that only one instrument
// at a time plays extra notes with its melody.
#pragma once

#include <QString>

#include <set>
#include <vector>

namespace reelvane::accompaniment {

/// The companions of one melody note as a span of performance quarters with a priority.
struct MelodyPolyphonyGesture {
    /// The program, ":" and the melody note's serial, in decimal ("110:12034").
    QString key;
    /// The melody note's rendered start.
    double start = 0.0;
    /// The latest end among its companions.
    double end = 0.0;
    /// The runtime note's start (score quarters), or the rendered start without one.
    double anchor = 0.0;
    /// Role weight plus the phrase coin's bonus.
    int priority = 0;

    bool operator==(const MelodyPolyphonyGesture&) const = default;
};

class MelodyPolyphonyCoordinator {
public:
    MelodyPolyphonyCoordinator() = delete;

    /// Gestures closer than this (end of one to start of the next) overlap, quarters.
    static constexpr double margin = 0.125;

    /// The keys of the gestures kept: taken by 1/8-quarter bucket of the anchor, then higher
    /// priority, then key in text order, each kept when it overlaps no gesture kept before it.
    /// A gesture that does not end after it starts is never kept.
    static std::set<QString> select(const std::vector<MelodyPolyphonyGesture>& gestures);
};

}  // namespace reelvane::accompaniment
