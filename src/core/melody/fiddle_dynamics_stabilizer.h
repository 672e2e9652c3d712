// Keeps a fiddle line from jumping in loudness from note to note, with the per-dance table
// that also sets the fiddle's ornament density and companion chances.
#pragma once

#include "core/performance/dynamic_engine.h"

#include <QString>
#include <QStringView>

#include <iosfwd>
#include <optional>

namespace reelvane::melody {

enum class FiddleDanceDynamicsFamily {
    reel,
    jig,
    singleJig,
    slipJig,
    slide,
    polka,
    hornpipe,
    barnDance,
    march,
    waltz,
    mazurka,
    air,
    other
};

/// "FiddleDanceDynamicsFamily." followed by the member name.
QString fiddleDanceDynamicsFamilyText(FiddleDanceDynamicsFamily family);

std::ostream& operator<<(std::ostream& out, FiddleDanceDynamicsFamily family);

/// How a fiddle plays one dance family. Immutable.
struct FiddleDanceDynamicsProfile {
    FiddleDanceDynamicsFamily family;
    /// The largest step of the deviation between notes in a low range; the window's floor
    /// otherwise.
    int velocityWindow;
    /// Density factor on the fiddle's ornaments.
    double ornamentDensity;
    /// Factor on the companion chance of a phrase's last note.
    double phraseEndPolyphony;
    /// Whether a note may take the two-companion harmony.
    bool fullHarmony;

    bool operator==(const FiddleDanceDynamicsProfile&) const = default;
};

/// One fiddle note as the stabiliser sees it.
struct FiddleStabilizerNote {
    /// The note opens a triplet with its own expression.
    bool tripletStart = false;
    bool lastInPhrase = false;
    performance::DynamicRange dynamicRange = performance::DynamicRange::medium;
    int phrasePosition = 0;
    bool phraseStart = false;
    double beatWeight = 0.0;
    /// phrasePosition / (phraseNoteCount - 1), or 1 for a one-note phrase.
    double phraseProgress = 0.0;
    /// The note's dance text.
    QString rhythm;
    bool structuralAttack = false;
    /// The note's human-feel touch centred on 64, 1..127.
    int deviation = 64;
    /// The note's accent has magnitude above 1.
    bool strongAccent = false;
};

/// Holds each fiddle note's velocity deviation near the previous note's, after a pulse accent
/// and a phrase-arc step. Mutable: one per pass over a fiddle program's notes, fed in order.
class FiddleDynamicsStabilizer {
public:
    static FiddleDanceDynamicsFamily familyFor(QStringView rhythm);
    static const FiddleDanceDynamicsProfile& profileFor(QStringView rhythm);
    static const FiddleDanceDynamicsProfile& profileFor(FiddleDanceDynamicsFamily family);
    /// The dance's pulse accent of a note.
    static int pulseDelta(FiddleDanceDynamicsFamily family, int phrasePosition, double beatWeight);

    /// The stabilised deviation, 1..127 (64 = none); remembered for the next note.
    int stabilize(const FiddleStabilizerNote& note);

    std::optional<int> previous() const { return previous_; }

private:
    std::optional<int> previous_;
};

}  // namespace reelvane::melody
