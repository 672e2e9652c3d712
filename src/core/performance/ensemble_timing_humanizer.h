// The ensemble's human feel: how tightly the players of a set keep together, and the small,
// reproducible lean and phrase velocity each player adds to the notes of a humanised part.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <iosfwd>
#include <optional>

namespace reelvane::performance {

/// Tightness of the ensemble's timing and phrase dynamics, a per-set setting. The members
/// are in index order (tight 0, session 1, loose 2); the index scales the velocity steps.
enum class EnsembleHumanFeel { tight, session, loose };

/// The stored member name ("tight", "session", "loose").
QString ensembleHumanFeelName(EnsembleHumanFeel feel);

/// The member with the stored name, or none for any other text.
std::optional<EnsembleHumanFeel> ensembleHumanFeelFromName(QStringView name);

std::ostream& operator<<(std::ostream& out, EnsembleHumanFeel feel);

/// The feel's index: tight 0, session 1, loose 2.
inline int feelIndex(EnsembleHumanFeel feel) { return static_cast<int>(feel); }

/// How far the timing of one feel may wander. The renderer bounds a note's onset offset by
/// max(noteJitterRatio, 0.08) of the note spacing, leans a player by playerLeanRatio of a beat,
/// and lets a part's offset move by at most offsetSlewRatio ms per ms of music.
struct HumanFeelProfile {
    double noteJitterRatio = 0.0;
    double playerLeanRatio = 0.0;
    double offsetSlewRatio = 0.0;

    static const HumanFeelProfile tight;
    static const HumanFeelProfile session;
    static const HumanFeelProfile loose;
    /// One step tighter than tight: only the bodhrán under the feel tight.
    static const HumanFeelProfile belowTight;

    bool operator==(const HumanFeelProfile&) const = default;
};

/// The humanised deviation of one note: velocity steps to add and the player's lean.
struct HumanFeelExpression {
    int velocityDelta = 0;
    double playerOffsetMilliseconds = 0.0;

    /// What a note that is not humanised gets.
    static HumanFeelExpression neutral() { return {}; }

    bool operator==(const HumanFeelExpression&) const = default;
};

std::ostream& operator<<(std::ostream& out, const HumanFeelExpression& expression);

/// Static, pure per-note humaniser: the same arguments always give the same expression.
class EnsembleTimingHumanizer {
public:
    EnsembleTimingHumanizer() = delete;

    /// The feel's profile; the bodhrán (-1) plays one step tighter.
    static const HumanFeelProfile& profileFor(EnsembleHumanFeel feel, int program);

    /// How far a program leans compared with a lead melody instrument: bodhrán and piano 0.55,
    /// guitar voices 0.78, pipes or a drone role 0.45, everything else 1.0.
    static double timingScale(int program, QStringView role);

    /// Triangular noise in [-1, 1]: the difference of two 16-bit unit values hashed from the
    /// seed, the key (a program) and a tag.
    static double triangular(std::int64_t seed, std::int64_t key, std::int64_t tag);

    /// The note's velocity step and its player's lean. `phraseNumber` is the phrase of the
    /// note's texture span (0 outside every span), `phrasePosition` index / (count - 1) in
    /// its phrase group, `beatMilliseconds` the length of the tempo pulse at the note and
    /// `strongAccent` whether |accent| > 1.
    static HumanFeelExpression expression(EnsembleHumanFeel feel, int phraseNumber, int program,
                                          QStringView role, std::int64_t seed, double beatStrength,
                                          double phrasePosition, double beatMilliseconds,
                                          bool structuralAttack, bool strongAccent);
};

}  // namespace reelvane::performance
