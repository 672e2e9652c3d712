/*
 * Derives a repeatable velocity step and timing lean for a note from a seed, the player's program
 * and the phrase. `expression` combines the profile of the feel, the program's timing scale and
 * hashed noise from `triangular`, then limits the velocity step by the metrical weight of the
 * note. There is no generator state, so notes can be evaluated in any order with the same result.
 */
#include "core/performance/ensemble_timing_humanizer.h"

#include "core/foundation/rounding.h"

#include <algorithm>
#include <array>
#include <ostream>

namespace reelvane::performance {

namespace {

constexpr std::array<EnsembleHumanFeel, 3> kFeels{
    EnsembleHumanFeel::tight, EnsembleHumanFeel::session, EnsembleHumanFeel::loose};

constexpr std::uint64_t kMask31 = 0x7FFFFFFF;
constexpr std::uint64_t kKeyMultiplier = 73244475;
constexpr std::uint64_t kTagMultiplier = 668265261;

// One mixing round, then the top 16 bits of the 31 as a unit value.
double unitOneRound(std::uint64_t h) {
    // Folding the high bits down before multiplying lets them affect the whole product. The final
    // mask leaves 0 to 65535, so both 0.0 and 1.0 can be reached.
    h = ((h ^ (h >> 16)) * kKeyMultiplier) & kMask31;
    return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

}  // namespace

const HumanFeelProfile HumanFeelProfile::tight{0.05, 0.005, 0.12};
const HumanFeelProfile HumanFeelProfile::session{0.08, 0.01, 0.2};
const HumanFeelProfile HumanFeelProfile::loose{0.128, 0.02, 0.3333333333333334};
const HumanFeelProfile HumanFeelProfile::belowTight{0.02, 0.002, 0.05};

QString ensembleHumanFeelName(EnsembleHumanFeel feel) {
    switch (feel) {
        case EnsembleHumanFeel::tight:
            return QStringLiteral("tight");
        case EnsembleHumanFeel::session:
            return QStringLiteral("session");
        case EnsembleHumanFeel::loose:
            return QStringLiteral("loose");
    }
    return QStringLiteral("session");
}

std::optional<EnsembleHumanFeel> ensembleHumanFeelFromName(QStringView name) {
    for (const EnsembleHumanFeel feel : kFeels) {
        if (name == ensembleHumanFeelName(feel)) return feel;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, EnsembleHumanFeel feel) {
    return out << ensembleHumanFeelName(feel).toStdString();
}

std::ostream& operator<<(std::ostream& out, const HumanFeelExpression& expression) {
    return out << "HumanFeelExpression(" << expression.velocityDelta << ", "
               << expression.playerOffsetMilliseconds << ")";
}

const HumanFeelProfile& EnsembleTimingHumanizer::profileFor(EnsembleHumanFeel feel, int program) {
    // Each feel hands the bodhrán the profile one step down, so session gives it tight;
    // `belowTight` exists because tight has no lower feel to borrow from.
    const bool bodhran = program == -1;
    switch (feel) {
        case EnsembleHumanFeel::tight:
            return bodhran ? HumanFeelProfile::belowTight : HumanFeelProfile::tight;
        case EnsembleHumanFeel::session:
            return bodhran ? HumanFeelProfile::tight : HumanFeelProfile::session;
        case EnsembleHumanFeel::loose:
            return bodhran ? HumanFeelProfile::session : HumanFeelProfile::loose;
    }
    return HumanFeelProfile::session;
}

double EnsembleTimingHumanizer::timingScale(int program, QStringView role) {
    // The program is tested first, so a piano or guitar in a drone role keeps 0.55 or 0.78.
    if (program == -1 || program == 0) return 0.55;
    if (program == 24 || program == 25 || program == 26) return 0.78;
    if (program == 109 || role == u"drone") return 0.45;
    return 1.0;
}

double EnsembleTimingHumanizer::triangular(std::int64_t seed, std::int64_t key, std::int64_t tag) {
    // Unsigned arithmetic makes negative keys such as -1 wrap predictably. Only the low 31 bits of
    // seed, key and tag influence the result.
    const auto s = static_cast<std::uint64_t>(seed);
    const std::uint64_t k = static_cast<std::uint64_t>(key) * kKeyMultiplier;
    const auto t = static_cast<std::uint64_t>(tag);
    const double a = unitOneRound((s ^ k ^ (t * kTagMultiplier)) & kMask31);
    const double b =
        unitOneRound(((s ^ 0x6D2B79F5) ^ k ^ ((t ^ 0x27D4EB2D) * kTagMultiplier)) & kMask31);
    return a - b;
}

HumanFeelExpression EnsembleTimingHumanizer::expression(EnsembleHumanFeel feel, int phraseNumber,
                                                        int program, QStringView role,
                                                        std::int64_t seed, double beatStrength,
                                                        double phrasePosition,
                                                        double beatMilliseconds,
                                                        bool structuralAttack, bool strongAccent) {
    const HumanFeelProfile& profile = profileFor(feel, program);
    const double scale = timingScale(program, role);
    // The tag is fixed, so a player leans the same way throughout. At loose with a 500 ms beat the
    // lean stays within 0.02 x 500 = 10 ms before scaling.
    const double lean = triangular(seed, program, 257) * profile.playerLeanRatio * beatMilliseconds;

    const double x = std::clamp(phrasePosition, 0.0, 1.0);
    const double shape = x * x * (3.0 - 2.0 * x);

    const int steps = feelIndex(feel);
    // A separate seed keeps phrase 257 from repeating the draw used for the lean, whose tag is
    // also 257.
    const std::int64_t velocitySeed = seed ^ 0x555;
    const double va = triangular(velocitySeed, program, phraseNumber);
    // The next phrase starts from this same value, so velocity glides across the boundary instead
    // of jumping. Widening before the addition avoids int overflow.
    const double vb =
        triangular(velocitySeed, program, static_cast<std::int64_t>(phraseNumber) + 1);
    // At loose, va 0.8 and vb -0.2 halfway through the phrase give 0.3 x 2 = 0.6, rounded to 1.
    // Tight has 0 steps and so never changes velocity.
    int delta = program == -1
                    ? 0
                    : static_cast<int>(roundHalfAwayFromZero((va + (vb - va) * shape) * steps));
    // Strong notes are never softened, and weak ones rise by at most 1; strengths from 0.3 up to
    // 0.72 keep the drawn step.
    if (strongAccent || structuralAttack || beatStrength >= 0.72) {
        delta = std::clamp(delta, 0, steps);
    } else if (beatStrength < 0.3) {
        delta = std::clamp(delta, -steps, 1);
    }
    return HumanFeelExpression{delta, program == -1 ? 0.0 : lean * scale};
}

}  // namespace reelvane::performance
