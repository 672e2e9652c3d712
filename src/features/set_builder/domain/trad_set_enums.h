// The setting enumerations of a set and of its per-instrument mixes, with their stored names.
#pragma once

#include <QString>
#include <QStringView>

#include <iosfwd>
#include <optional>

namespace reelvane::set_builder {

// Every enumeration is stored by its member name exactly as declared here ("sourceOnly",
// "twoThirds"). Each has a `…Name` function for that text and a `…FromName` function that
// gives the member for a stored name, or none for any other text (readers pick the default).

/// Ornamentation of one instrument. The index order matches the set's ornament levels "abc",
/// "light", "session", "full".
enum class OrnamentIntensity { sourceOnly, light, session, rich };

/// Richness of the accompaniment's chords and patterns.
enum class AccompanimentRichness { conservative, session, rich };

/// How the guitar chords are planned: chord by chord (A) or over the whole tune (C). Never
/// stored or indexed; the declaration order is fixed as written and carries no meaning.
enum class GuitarChordMode { currentA, wholeTuneC };

/// Loudness of the piano. `strong` is retired: reading a stored set turns it into `normal`.
enum class PianoDynamics { soft, normal, strong };

/// Per-instrument loudness; soft scales the instrument's velocities down.
enum class InstrumentDynamics { normal, soft };

/// Variation of the bodhrán's patterns.
enum class PercussionVariation { stable, session, rich };

/// Sample set of the bodhrán.
enum class BodhranSound { tipper, hotrod };

/// Whether a melody instrument leads (guide) or supports the melody.
enum class MelodyRole { guide, support };

/// Swing of hornpipes.
enum class HornpipeSwing { straight, twoThirds, threeQuarters };

/// Fiddle technique; sets always carry naturalBow.
enum class FiddleTechniqueStyle { naturalBow };

/// Slurring of the fiddle.
enum class FiddleLegatoStyle { off, light, session, expressive };

/// Fiddle sample variant. Never stored; the declaration order is fixed as written (the order
/// the variants are usually listed in) and carries no meaning.
enum class FiddleComparison {
    original,
    rr2A,
    rr2B,
    rr2FullAttack,
    rr2LongBlend,
    rr2Smooth,
    rr2Soft,
    rr2Softest
};

QString ornamentIntensityName(OrnamentIntensity value);
std::optional<OrnamentIntensity> ornamentIntensityFromName(QStringView name);

QString accompanimentRichnessName(AccompanimentRichness value);
std::optional<AccompanimentRichness> accompanimentRichnessFromName(QStringView name);

QString guitarChordModeName(GuitarChordMode value);
std::optional<GuitarChordMode> guitarChordModeFromName(QStringView name);

QString pianoDynamicsName(PianoDynamics value);
std::optional<PianoDynamics> pianoDynamicsFromName(QStringView name);

QString instrumentDynamicsName(InstrumentDynamics value);
std::optional<InstrumentDynamics> instrumentDynamicsFromName(QStringView name);

QString percussionVariationName(PercussionVariation value);
std::optional<PercussionVariation> percussionVariationFromName(QStringView name);

QString bodhranSoundName(BodhranSound value);
std::optional<BodhranSound> bodhranSoundFromName(QStringView name);

QString melodyRoleName(MelodyRole value);
std::optional<MelodyRole> melodyRoleFromName(QStringView name);

QString hornpipeSwingName(HornpipeSwing value);
std::optional<HornpipeSwing> hornpipeSwingFromName(QStringView name);

QString fiddleTechniqueStyleName(FiddleTechniqueStyle value);
std::optional<FiddleTechniqueStyle> fiddleTechniqueStyleFromName(QStringView name);

QString fiddleLegatoStyleName(FiddleLegatoStyle value);
std::optional<FiddleLegatoStyle> fiddleLegatoStyleFromName(QStringView name);

QString fiddleComparisonName(FiddleComparison value);
std::optional<FiddleComparison> fiddleComparisonFromName(QStringView name);

/// True for the whole-tune mode, which plays the guitar in its low register.
bool usesLowGuitar(GuitarChordMode mode);

/// True for the variants that join bow strokes (every rr2 variant but rr2A).
bool usesConnectedBow(FiddleComparison comparison);

std::ostream& operator<<(std::ostream& out, OrnamentIntensity value);
std::ostream& operator<<(std::ostream& out, AccompanimentRichness value);
std::ostream& operator<<(std::ostream& out, GuitarChordMode value);
std::ostream& operator<<(std::ostream& out, PianoDynamics value);
std::ostream& operator<<(std::ostream& out, InstrumentDynamics value);
std::ostream& operator<<(std::ostream& out, PercussionVariation value);
std::ostream& operator<<(std::ostream& out, BodhranSound value);
std::ostream& operator<<(std::ostream& out, MelodyRole value);
std::ostream& operator<<(std::ostream& out, HornpipeSwing value);
std::ostream& operator<<(std::ostream& out, FiddleTechniqueStyle value);
std::ostream& operator<<(std::ostream& out, FiddleLegatoStyle value);
std::ostream& operator<<(std::ostream& out, FiddleComparison value);

}  // namespace reelvane::set_builder
