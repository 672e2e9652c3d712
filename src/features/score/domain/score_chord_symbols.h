// Chord symbols of a playback map: read from its whole-tune chord plan, else recognised from
// the piano part's chords, and spelt with sharps or flats after the tune's key.
#pragma once

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace reelvane::score {

/// A chord symbol in the tune's own quarters.
struct ChordSpan {
    double start = 0.0;
    double end = 0.0;
    QString label;

    bool operator==(const ChordSpan&) const = default;
};

/// Pitch classes (0..11, C = 0) in the order they were first added.
class PitchClassSet {
public:
    PitchClassSet() = default;
    PitchClassSet(std::initializer_list<int> classes) {
        for (const int pc : classes) add(pc);
    }

    /// Adds the class of any integer (a MIDI pitch, say); a class already present is kept
    /// where it was.
    void add(int pitch);
    bool contains(int pitchClass) const;
    std::size_t size() const { return classes_.size(); }
    const std::vector<int>& inOrder() const { return classes_; }

private:
    std::vector<int> classes_;
};

/// A recognised chord: its root's pitch class and suffix ("", "m", "7", "maj7", "m7", "°").
struct RecognizedChord {
    int root = 0;
    QString suffix;

    bool operator==(const RecognizedChord&) const = default;
};

class ScoreChordSymbols {
public:
    ScoreChordSymbols() = delete;

    /// The chord spans of a playback map for the tune's key and length: one per event of the
    /// runtime's harmony plan when it has one (even an empty one), else the piano part's
    /// chords, equal consecutive labels joined, each lasting until the next one and the last
    /// until `duration`. None when the map has no runtime. Each is spelt in the key in force
    /// where it starts: the key of the map's events there, `key` before any names one.
    static std::vector<ChordSpan> sourceChords(const nlohmann::ordered_json& map, QStringView key,
                                               double duration);

    /// The label of a chord (MIDI pitches in voicing order, not empty) over an optional bass.
    static QString chordLabel(const std::vector<int>& pitches, std::optional<int> bass,
                              QStringView key);

    /// The first pitch class, in the set's order, that roots a diminished, major (7, maj7) or
    /// minor (m7) triad of the set; none for fewer than three classes or no match.
    static std::optional<RecognizedChord> recognizeChord(const PitchClassSet& classes);

    /// The name of a pitch class spelt for the key: flats for a flat tonic ("Bb", "E-"), for
    /// F, Dm, Gm, Cm and Fm and for any key whose signature has flats ("Gdor"), else sharps.
    static QString pitchClassName(int pitchClass, QStringView key);

    /// The suffix of a harmony plan's chord quality ("" for major and unknown qualities).
    static QString qualitySuffix(QStringView quality);
};

}  // namespace reelvane::score
