// Processed ABC: a clean ABC text regenerated from a tune's compiled playback map, with the
// chord symbols of its harmony plan, its parts, its inline key and meter changes and durations
// on a fixed grid.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace reelvane::exports {

/// The processed ABC text of one playback map: "X:1", "M:", "L:1/4" and "K:" lines, then the
/// events bar by bar with part labels, inline key and meter changes, chord symbols where the
/// chord changes and a blank at each beat, closed by "|]". `key` and `meter` stand in when the
/// first event carries none. Throws FormatException "The score contains no notes." for a map
/// without events.
QString processedAbcNotation(const nlohmann::ordered_json& map, const QString& key,
                             const QString& meter);

/// `processed` with the three export header lines inserted right after the line break before
/// its first "K:" line: "T:" and the title, "R:" and the rhythm (line breaks in either become
/// blanks) and "S:" with the product's name and web page. So the header reads X, M, L, T, R,
/// S, K. Text without a "K:" line gets them at its end.
QString withExportHeader(const QString& processed, const QString& title, const QString& rhythm,
                         const QString& source);

/// The ABC length suffix (under L:1/4) of a duration in quarters: the first denominator of a
/// fixed list that gives the duration within 0.00001 ("" for a quarter, "2", "3/2", "12/120"),
/// else a count of 960ths between 1 and 960000.
QString durationSuffix(double quarters);

/// The chord symbol of a harmony event ("rootPitchClass", "quality"): the root named with
/// flats when `key`'s signature has any, else with sharps, then the quality's suffix.
QString chordLabel(const nlohmann::ordered_json& harmonyEvent, const QString& key);

}  // namespace reelvane::exports
