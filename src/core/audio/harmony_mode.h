// The seven diatonic modes: scale steps, key-signature offset and the ABC mode word reader.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <iosfwd>

namespace reelvane::audio {

/// One of the seven diatonic modes. Behaves like an enumeration (`HarmonyMode::dorian`, usable
/// in `switch`), and carries the facts of each mode. The value's index is its declaration order.
class HarmonyMode {
public:
    enum Value : std::uint8_t { major, dorian, mixolydian, aeolian, phrygian, lydian, locrian };

    static constexpr int count = 7;

    constexpr HarmonyMode(Value value) : value_(value) {}  // NOLINT: implicit by design

    constexpr operator Value() const { return value_; }
    constexpr int index() const { return value_; }

    /// All modes in index order.
    static constexpr std::array<HarmonyMode, count> values() {
        return {major, dorian, mixolydian, aeolian, phrygian, lydian, locrian};
    }

    /// Semitones above the tonic of the seven scale degrees, ascending, the first 0.
    const std::array<int, 7>& scaleSteps() const;

    /// Fifths between this mode's key signature and the major one of the same tonic
    /// (negative = flatwards).
    int circleOfFifthsOffset() const;

    /// True when the third degree lies 3 semitones above the tonic.
    bool minor() const { return scaleSteps()[2] == 3; }

    /// The value name, as written in code ("major", "dorian", ...).
    QString name() const;

    /// Reads the mode word that follows the tonic of an ABC key ("m", "Dor", "mixolydian" ...).
    /// Only the first word counts; anything unrecognised is major. Never fails.
    static HarmonyMode fromAbcSuffix(QStringView text);

private:
    Value value_;
};

std::ostream& operator<<(std::ostream& out, HarmonyMode mode);

}  // namespace reelvane::audio
