// The set's closing chord: the final melody note and the pitch classes that may sound with it,
// and the closing notes a melody instrument plays from it.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <set>
#include <utility>
#include <vector>

namespace reelvane::accompaniment {

/// The shape of the set's closing melody, as the ending plan classifies it.
enum class EndingMelodyContour { ascending, descending, stable };

/// "EndingMelodyContour." followed by the member name.
QString endingMelodyContourText(EndingMelodyContour contour);
std::ostream& operator<<(std::ostream& out, EndingMelodyContour contour);

/// An immutable closing chord. `pitchClasses` always holds the class of `sourceMidi` and the
/// root.
class EndingSonority {
public:
    /// The classes of `sourceMidi` and `rootPitchClass` are added to `pitchClasses`; the root
    /// is taken modulo 12.
    EndingSonority(int sourceMidi, int rootPitchClass, std::set<int> pitchClasses);

    int sourceMidi() const { return sourceMidi_; }
    int rootPitchClass() const { return rootPitchClass_; }
    const std::set<int>& pitchClasses() const { return pitchClasses_; }

    /// The sonority of the last entry: `source` its playback map, `runtimeBlock` the runtime
    /// block with the bar grid and parts "78" and "0". A short passing note at the very end
    /// yields to the note before it, and a last bar that only repeats the opening pickup does
    /// not count. Always returns one; a key text that does not read counts as no key.
    /// TypeError for a value of the wrong kind.
    static EndingSonority fromSource(const nlohmann::ordered_json& source,
                                     const nlohmann::ordered_json& runtimeBlock);

    /// The closing notes of a program, ascending: `sourceMidi` alone for the lead and the
    /// fiddle; otherwise the root nearest to `reference` (lowered to `sourceMidi` when above
    /// it) in 48..79, and for the accordion the fifth above it when it is a chord class.
    static std::vector<int> voice(const EndingSonority& sonority, bool isLead, int program,
                                  double reference);

    bool operator==(const EndingSonority&) const = default;

private:
    int sourceMidi_;
    int rootPitchClass_;
    std::set<int> pitchClasses_;
};

std::ostream& operator<<(std::ostream& out, const EndingSonority& sonority);

}  // namespace reelvane::accompaniment
