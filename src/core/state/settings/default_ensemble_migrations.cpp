/*
 * Brings a stored default ensemble up to the present factory one through a fixed chain of steps.
 * run() works on a single copy of the set, and each step sees what the earlier ones left in it. A
 * step either compares the set with a known mix or with a reference from FactoryAccompaniment, or
 * rewrites it outright, and a rewrite builds a new TradSet from edited fields. The order of the
 * table matters, because the result of one step can be exactly what a later one recognises. Two
 * steps without a marker close the chain.
 */
#include "core/state/settings/default_ensemble_migrations.h"

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "core/config/preference_keys.h"
#include "core/state/settings/factory_accompaniment.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

using set_builder::AccompanimentRichness;
using set_builder::InstrumentMix;
using set_builder::MelodyRole;
using set_builder::OrnamentIntensity;
using set_builder::PercussionVariation;
using set_builder::TradSet;
namespace programs = set_builder::programs;

constexpr int kPiano = programs::piano;
constexpr int kGuitar = programs::guitar;
constexpr int kFiddle = programs::fiddle;
constexpr int kAccordion = programs::buttonAccordion;
constexpr int kBodhran = programs::bodhran;
constexpr int kWhistle = programs::tinWhistle;
constexpr int kFlute = programs::flute;
constexpr int kPipes = programs::uilleannPipes;

/// What the common frame of the factory-mix recognisers expects for the set's richness.
struct FactoryExpectation {
    // factoryFrame() does not test this value; it hands it on, and the recognisers compare it with
    // the ornaments of fiddle and accordion.
    OrnamentIntensity ornament;
    PercussionVariation percussion;
    QString density;
};

std::set<int> programSet(const TradSet& set) {
    // As a set, the programs compare equal whatever their order or repeats. The two iterators come
    // from separate calls, so the accessor has to return the same container both times.
    return {set.accompanimentPrograms().begin(), set.accompanimentPrograms().end()};
}

bool hasVolumes(const TradSet& set, std::initializer_list<std::pair<int, int>> volumes) {
    for (const auto& [program, volume] : volumes) {
        // Programs that are not listed are not looked at, and an empty list holds for every set.
        if (set.mixFor(program).volume() != volume) return false;
    }
    return true;
}

/// The frame every factory-mix recogniser starts from; none when the set is outside it.
std::optional<FactoryExpectation> factoryFrame(const TradSet& set) {
    FactoryExpectation expected;
    switch (set.accompanimentRichness()) {
        case AccompanimentRichness::rich:
            expected = {OrnamentIntensity::rich, PercussionVariation::rich, QStringLiteral("full")};
            break;
        case AccompanimentRichness::session:
            expected = {OrnamentIntensity::session, PercussionVariation::session,
                        QStringLiteral("session")};
            break;
        case AccompanimentRichness::conservative:
            // A conservative set never fits the frame, so all four factory-mix recognisers answer
            // false for it.
            return std::nullopt;
    }
    // The frame describes older ensembles: piano among the programs, normal dynamics, "session"
    // performance style. The sets built by factoryFields() leave the piano out and use soft
    // dynamics and "natural", so they do not fit and the four factory-mix steps pass them by.
    const bool holds = !set.profileId() && set.leadInstrumentProgram() == programs::noLead &&
                       programSet(set) == std::set<int>{kPiano, kGuitar, kFiddle, kAccordion,
                                                        kBodhran} &&
                       set.guitarStyle() == QLatin1String("strum") &&
                       set.performanceStyle() == QLatin1String("session") &&
                       set.pianoDynamics() == set_builder::PianoDynamics::normal &&
                       set.ensembleDensity() == expected.density &&
                       set.percussionVariation() == expected.percussion;
    if (!holds) return std::nullopt;
    return expected;
}

/// The pans of the older factory mixes: piano and bodhrán in the centre, the rest automatic.
bool hasFactoryPans(const TradSet& set) {
    return set.mixFor(kPiano).pan() == QLatin1String("center") &&
           set.mixFor(kGuitar).pan() == QLatin1String("auto") &&
           set.mixFor(kFiddle).pan() == QLatin1String("auto") &&
           set.mixFor(kAccordion).pan() == QLatin1String("auto") &&
           set.mixFor(kBodhran).pan() == QLatin1String("center");
}

bool supportOrnamentedAs(const TradSet& set, OrnamentIntensity ornament) {
    return set.ornamentFor(kFiddle) == ornament && set.ornamentFor(kAccordion) == ornament;
}

bool supportGuides(const TradSet& set, OrnamentIntensity ornament) {
    return supportOrnamentedAs(set, ornament) && set.melodyRoleFor(kFiddle) == MelodyRole::guide &&
           set.melodyRoleFor(kAccordion) == MelodyRole::guide;
}

bool guides(const TradSet& set) { return set.melodySupportMode() == QLatin1String("guide"); }

/// No linked profile and the same accompaniment settings as `candidate`.
bool plainlyMatches(const TradSet& set, const TradSet& candidate) {
    return !set.profileId() && set.hasSameAccompanimentSettings(candidate);
}

TradSet withMix(const TradSet& set, int program, InstrumentMix::Changes changes) {
    TradSet::Fields f = set.fields();
    // The entry is read through mixFor() and goes back under the same program, so the other
    // programs keep their entries and the list of accompaniment programs is untouched.
    f.instrumentMix = f.instrumentMix.with(program, set.mixFor(program).copyWith(changes));
    return TradSet(std::move(f));
}

TradSet withProgramsAndMix(const TradSet& set, const TradSet& source) {
    TradSet::Fields f = set.fields();
    f.accompanimentPrograms = source.accompanimentPrograms();
    f.instrumentMix = source.instrumentMix();
    return TradSet(std::move(f));
}

const std::array<const TradSet*, 2>& build201References() {
    // Keeping bare pointers works because both profiles are function-local statics that live until
    // the program ends. The default reference comes first, so it is tried before the rich one.
    static const std::array<const TradSet*, 2> references{
        &FactoryAccompaniment::build201Default(), &FactoryAccompaniment::build201Rich()};
    return references;
}

/// Values in order with a repeat of the value before dropped.
std::vector<int> withoutRepeats(std::initializer_list<int> values) {
    std::vector<int> out;
    for (int value : values) {
        // Only neighbours are compared: 100, 100 gives one value, while 80, 100, 80 would keep all
        // three.
        if (out.empty() || out.back() != value) out.push_back(value);
    }
    return out;
}

// --- The steps; each answers whether it rewrote the set ---------------------------------------

bool leadWhistleToEnsemble(TradSet& d) {
    // The guitar has to be the sole accompaniment program; a second one, or a lead other than the
    // whistle, leaves the set as it is.
    if (d.leadInstrumentProgram() != kWhistle || d.accompanimentPrograms() != std::vector{kGuitar}) {
        return false;
    }
    TradSet::Fields f = d.fields();
    f.leadInstrumentProgram = programs::noLead;
    f.accompanimentPrograms = {kGuitar, kFiddle, kPiano, kBodhran};
    f.profileId.reset();
    d = TradSet(std::move(f));
    return true;
}

// Has no recogniser: whatever ensemble arrives loses its lead, programs, mix and profile link.
// Only the marker keeps this from happening again to an ensemble chosen later.
void toAccompanimentV3(TradSet& d) {
    TradSet::Fields f = d.fields();
    f.leadInstrumentProgram = programs::noLead;
    f.accompanimentPrograms = {kFiddle, kPiano, kBodhran};
    // Replaces the whole map, so entries for instruments outside the three named ones are gone
    // afterwards.
    f.instrumentMix = FactoryAccompaniment::accompanimentV3Mix();
    f.profileId.reset();
    d = TradSet(std::move(f));
}

bool isAccompanimentV3(const TradSet& d) {
    // Both spellings of the right-hand position count, although accompanimentV3Mix() itself writes
    // "right".
    const auto right = [&](int program) {
        const QString pan = d.mixFor(program).pan();
        return pan == QLatin1String("right") || pan == QLatin1String("right45");
    };
    const QString bodhranPan = d.mixFor(kBodhran).pan();
    // Fits what toAccompanimentV3() has just written: fiddle and piano at 60 on the right, bodhrán
    // at 85 with "auto", no lead and no profile. When both markers are unset, the set therefore
    // moves straight on to the factory ensemble in the next step.
    return d.leadInstrumentProgram() == programs::noLead &&
           programSet(d) == std::set<int>{kFiddle, kPiano, kBodhran} &&
           hasVolumes(d, {{kFiddle, 60}, {kPiano, 60}, {kBodhran, 85}}) && right(kFiddle) &&
           right(kPiano) &&
           (bodhranPan == QLatin1String("center") || bodhranPan == QLatin1String("auto")) &&
           !d.profileId();
}

bool toEnsembleV1(TradSet& d, bool noStoredDefaults) {
    // Without stored defaults there is no user choice to protect, so the test is skipped.
    if (!noStoredDefaults && !isAccompanimentV3(d)) return false;
    TradSet::Fields f = d.fields();
    // Overlays the factory entries one by one, so entries under other keys survive. toEnsembleV2()
    // differs here and replaces the map as a whole.
    for (const auto& [key, mix] : FactoryAccompaniment::defaultProfile().instrumentMix()) {
        f.instrumentMix = f.instrumentMix.with(key, mix);
    }
    f.accompanimentPrograms = FactoryAccompaniment::defaultProfile().accompanimentPrograms();
    f.leadInstrumentProgram = programs::noLead;
    d = TradSet(std::move(f));
    return true;
}

bool toEnsembleV2(TradSet& d, bool noStoredDefaults) {
    if (!noStoredDefaults && !plainlyMatches(d, FactoryAccompaniment::ensembleV2Reference())) {
        return false;
    }
    const TradSet& factory = FactoryAccompaniment::defaultProfile();
    TradSet::Fields f = d.fields();
    f.leadInstrumentProgram = programs::noLead;
    f.accompanimentPrograms = factory.accompanimentPrograms();
    // From here to the melody support mode and density, the values repeat those of
    // factoryFields(false). Change them together, or a set upgraded here will no longer equal
    // defaultProfile() in these fields. Name, tempo fields and soundfont are not touched.
    f.guitarStyle = QStringLiteral("strum");
    f.performanceStyle = QStringLiteral("natural");
    f.ornamentLevel = QStringLiteral("light");
    f.accompanimentRichness = AccompanimentRichness::session;
    f.pianoDynamics = set_builder::PianoDynamics::soft;
    f.melodySupportMode = QStringLiteral("guide");
    f.ensembleDensity = QStringLiteral("session");
    f.instrumentMix = factory.instrumentMix();
    f.profileId.reset();
    d = TradSet(std::move(f));
    return true;
}

// Ties a recogniser to its rewrite, so that a set is reported as changed exactly when the
// recogniser accepted it.
bool rewriteWhen(TradSet& d, bool (*test)(const TradSet&), TradSet (*rewrite)(const TradSet&)) {
    if (!test(d)) return false;
    d = rewrite(d);
    return true;
}

bool fixPositions(TradSet& d) {
    const TradSet& reference = FactoryAccompaniment::build201Default();
    // Rebuilds the ensemble as it was before fixed positions: build 201 with guitar, fiddle and
    // accordion on "auto" and the bodhrán in the centre. The piano needs no edit, since its
    // factory pan is already "center".
    TradSet candidate = reference;
    for (int program : {kGuitar, kFiddle, kAccordion}) {
        candidate = withMix(candidate, program, {.pan = QStringLiteral("auto")});
    }
    candidate = withMix(candidate, kBodhran, {.pan = QStringLiteral("center")});
    if (!plainlyMatches(d, candidate)) return false;
    TradSet::Fields f = d.fields();
    // Moves the guitar to left50, the fiddle to left25, the accordion to right25 and the bodhrán
    // to right50. Only the session reference is tried here, not the rich one.
    f.instrumentMix = reference.instrumentMix();
    d = TradSet(std::move(f));
    return true;
}

/// The first build-201 reference that, changed by `toCandidate`, matches D, gets `fix` on D.
bool fixFirstMatchingReference(TradSet& d, const std::function<TradSet(const TradSet&)>& toCandidate,
                               int program, InstrumentMix::Changes fix) {
    for (const TradSet* reference : build201References()) {
        if (plainlyMatches(d, toCandidate(*reference))) {
            // The fix is applied to the user's set and not to the reference, so fields outside the
            // mix, such as the name, stay. It should be the value the reference itself holds, so
            // that later steps can recognise the result as build 201.
            d = withMix(d, program, fix);
            return true;
        }
    }
    return false;
}

bool drumTo95(TradSet& d) {
    if (d.profileId()) return false;
    for (const TradSet* reference : build201References()) {
        // The references have piano 80 and guitar 95, so four pairs are tried: 80/95, 80/100,
        // 100/95 and 100/100, each with the bodhrán at 100. Dropping repeats saves a second
        // comparison if a reference volume is ever 100 itself.
        for (int piano : withoutRepeats({reference->mixFor(kPiano).volume(), 100})) {
            for (int guitar : withoutRepeats({reference->mixFor(kGuitar).volume(), 100})) {
                const TradSet candidate = FactoryAccompaniment::withVolumes(
                    *reference, {{kBodhran, 100}, {kGuitar, guitar}, {kPiano, piano}});
                if (d.hasSameAccompanimentSettings(candidate)) {
                    d = FactoryAccompaniment::withVolumes(d, {{kBodhran, 95}});
                    return true;
                }
            }
        }
    }
    return false;
}

bool piano80Guitar95(TradSet& d) {
    if (d.profileId()) return false;
    for (const TradSet* reference : build201References()) {
        // Runs after drumTo95() because its candidates expect the bodhrán at 95. A set with piano,
        // guitar and bodhrán at 100 first gets bodhrán 95, then piano 80 and guitar 95 here, which
        // is build 201, and releaseUpgrade() takes it from there.
        for (int piano : {90, 100}) {
            for (int guitar : {95, 100}) {
                const TradSet candidate =
                    FactoryAccompaniment::withVolumes(*reference, {{kPiano, piano}, {kGuitar, guitar}});
                if (d.hasSameAccompanimentSettings(candidate)) {
                    d = FactoryAccompaniment::withVolumes(d, {{kPiano, 80}, {kGuitar, 95}});
                    return true;
                }
            }
        }
    }
    return false;
}

/// Every restore: an ensemble of the two previous releases becomes the current factory one.
bool releaseUpgrade(TradSet& d) {
    if (d.profileId()) return false;
    // Each row holds the build 201 set, the build 202 set and the current profile of one richness,
    // so a rich ensemble is never turned into a session one.
    const std::array<std::array<const TradSet*, 3>, 2> pairs{{
        {&FactoryAccompaniment::build201Default(), &FactoryAccompaniment::build202Default(),
         &FactoryAccompaniment::defaultProfile()},
        {&FactoryAccompaniment::build201Rich(), &FactoryAccompaniment::build202Rich(),
         &FactoryAccompaniment::richProfile()},
    }};
    for (const auto& [older, newer, current] : pairs) {
        if (d.hasSameAccompanimentSettings(*older) || d.hasSameAccompanimentSettings(*newer)) {
            // From build 201 this lowers guitar 95 to 90, accordion 90 to 85 and bodhrán 95 to 90;
            // from build 202 only the guitar moves.
            d = withProgramsAndMix(d, *current);
            return true;
        }
    }
    return false;
}

bool melodySupportGuides(TradSet& d) {
    // Applies to linked profiles and user-made ensembles too. The early return keeps a set that
    // already guides from being reported as changed on every start.
    if (guides(d)) return false;
    TradSet::Fields f = d.fields();
    f.melodySupportMode = QStringLiteral("guide");
    d = TradSet(std::move(f));
    return true;
}

}  // namespace

// First link of a chain of volumes. With the winds at 60, the piano goes 60, 50, 70, 100, the
// bodhrán 80, 70, 90, 100 and the accordion 60, 50, 70, 100, 80 as the four mix steps run. The
// wind volumes are not tested here, but the second step does test them.
bool DefaultEnsembleMigrations::usesPreviousFactoryMix(const TradSet& set) {
    const std::optional<FactoryExpectation> expected = factoryFrame(set);
    return expected && guides(set) &&
           hasVolumes(set, {{kPiano, 60}, {kGuitar, 60}, {kFiddle, 60}, {kAccordion, 60},
                            {kBodhran, 80}}) &&
           hasFactoryPans(set) && supportGuides(set, expected->ornament);
}

bool DefaultEnsembleMigrations::usesFactoryMixBeforeTwentyPointRaise(const TradSet& set) {
    const std::optional<FactoryExpectation> expected = factoryFrame(set);
    return expected && guides(set) &&
           hasVolumes(set, {{kWhistle, 60}, {kFlute, 60}, {kPipes, 60}, {kPiano, 50},
                            {kGuitar, 80}, {kFiddle, 50}, {kAccordion, 50}, {kBodhran, 70}}) &&
           hasFactoryPans(set) && supportGuides(set, expected->ornament);
}

bool DefaultEnsembleMigrations::usesFactoryMixBeforeAllHundred(const TradSet& set) {
    const std::optional<FactoryExpectation> expected = factoryFrame(set);
    // Accepts "support" as well and leaves the mode alone; melodySupportGuides() turns it into
    // "guide" at the end of the run.
    const bool mode = guides(set) || set.melodySupportMode() == QLatin1String("support");
    const auto volumes = [&](std::array<int, 8> v) {
        return hasVolumes(set, {{kWhistle, v[0]}, {kFlute, v[1]}, {kPipes, v[2]}, {kFiddle, v[3]},
                                {kAccordion, v[4]}, {kPiano, v[5]}, {kGuitar, v[6]},
                                {kBodhran, v[7]}});
    };
    return expected && mode &&
           (volumes({80, 80, 80, 70, 70, 70, 70, 90}) ||
            volumes({60, 60, 60, 100, 80, 100, 100, 100})) &&
           hasFactoryPans(set) && supportGuides(set, expected->ornament);
}

// Looser than the other three: pans, melody roles and support mode are not tested.
bool DefaultEnsembleMigrations::usesFactoryMixBeforeConcertina80(const TradSet& set) {
    const std::optional<FactoryExpectation> expected = factoryFrame(set);
    return expected &&
           hasVolumes(set, {{kWhistle, 100}, {kFlute, 100}, {kPipes, 100}, {kFiddle, 100},
                            {kAccordion, 100}, {kPiano, 100}, {kGuitar, 100}, {kBodhran, 100}}) &&
           supportOrnamentedAs(set, expected->ornament);
}

TradSet DefaultEnsembleMigrations::withCurrentFactoryMix(const TradSet& set) {
    return FactoryAccompaniment::withVolumes(
        set, {{kPiano, 50}, {kGuitar, 80}, {kFiddle, 50}, {kAccordion, 50}, {kBodhran, 70}});
}

// Not a uniform raise: relative to withCurrentFactoryMix() the piano gains twenty points, while
// the guitar drops from 80 to 70.
TradSet DefaultEnsembleMigrations::withCurrentFactoryMixV2(const TradSet& set) {
    return FactoryAccompaniment::withVolumes(set, {{kWhistle, 80},
                                                   {kFlute, 80},
                                                   {kPipes, 80},
                                                   {kFiddle, 70},
                                                   {kAccordion, 70},
                                                   {kPiano, 70},
                                                   {kGuitar, 70},
                                                   {kBodhran, 90}});
}

TradSet DefaultEnsembleMigrations::withAllFactoryVolumes(const TradSet& set) {
    return FactoryAccompaniment::withVolumes(set, {{kWhistle, 100},
                                                   {kFlute, 100},
                                                   {kPipes, 100},
                                                   {kFiddle, 100},
                                                   {kAccordion, 100},
                                                   {kPiano, 100},
                                                   {kGuitar, 100},
                                                   {kBodhran, 100}});
}

TradSet DefaultEnsembleMigrations::withFactoryConcertina80(const TradSet& set) {
    return FactoryAccompaniment::withVolumes(set, {{kAccordion, 80}});
}

DefaultEnsembleMigrations::Outcome DefaultEnsembleMigrations::run(const TradSet& defaults,
                                                                  bool storedDefaultsMissing,
                                                                  const MarkerTest& markerSet) {
    Outcome out{.defaults = defaults, .changed = false, .markersRun = {}};
    // The steps below capture this reference, so they all edit the set inside the outcome.
    TradSet& d = out.defaults;
    using D = DefaultEnsembleMigrations;
    // Each step answers whether D counts as changed.
    const std::vector<std::pair<const char*, std::function<bool()>>> steps{
        {keys::defaultsAccompanimentV2,
         [&] {
             leadWhistleToEnsemble(d);
             // Answers true even when nothing matched, which makes the caller write the defaults
             // again.
             return true;
         }},
        {keys::defaultsAccompanimentV3,
         [&] {
             toAccompanimentV3(d);
             return true;
         }},
        {keys::defaultsEnsembleV1, [&] { return toEnsembleV1(d, storedDefaultsMissing); }},
        {keys::defaultsEnsembleV2, [&] { return toEnsembleV2(d, storedDefaultsMissing); }},
        {keys::defaultsFactoryMixV1,
         [&] { return rewriteWhen(d, &D::usesPreviousFactoryMix, &D::withCurrentFactoryMix); }},
        {keys::defaultsFactoryLeadMixV1, [] { return false; }},
        {keys::defaultsFactoryMixV2,
         [&] {
             return rewriteWhen(d, &D::usesFactoryMixBeforeTwentyPointRaise,
                                &D::withCurrentFactoryMixV2);
         }},
        {keys::defaultsFactoryMixV3,
         [&] {
             return rewriteWhen(d, &D::usesFactoryMixBeforeAllHundred, &D::withAllFactoryVolumes);
         }},
        {keys::defaultsFactoryMixV4,
         [&] {
             return rewriteWhen(d, &D::usesFactoryMixBeforeConcertina80,
                                &D::withFactoryConcertina80);
         }},
        {keys::defaultsFixedPositionsV1, [&] { return fixPositions(d); }},
        {keys::defaultsAccordionSupportV1,
         [&] {
             return fixFirstMatchingReference(
                 d,
                 [](const TradSet& r) {
                     return withMix(r, kAccordion, {.melodyRole = MelodyRole::guide});
                 },
                 kAccordion, {.melodyRole = MelodyRole::support});
         }},
        {keys::defaultsHotrodV1,
         [&] {
             return fixFirstMatchingReference(
                 d,
                 [](const TradSet& r) {
                     return withMix(r, kBodhran,
                                    {.bodhranSound = set_builder::BodhranSound::tipper});
                 },
                 kBodhran, {.bodhranSound = set_builder::BodhranSound::hotrod});
         }},
        {keys::defaultsDrumVolume95V1, [&] { return drumTo95(d); }},
        {keys::defaultsPiano80Guitar95V1, [&] { return piano80Guitar95(d); }},
    };
    for (const auto& [marker, step] : steps) {
        if (markerSet(marker)) continue;
        // The step has to stand on the left of ||. The other way round, the first change would
        // short-circuit the rest: later steps would be skipped while their markers were still
        // recorded.
        out.changed = step() || out.changed;
        // Recorded whatever the step answered, so a set that did not match is not tested again.
        // The lead mix entry, which does nothing, gets its marker this way too.
        out.markersRun.append(QString::fromLatin1(marker));
    }
    // Comes after the marked steps so that a set they have just brought to build 201 reaches the
    // current mix in the same run.
    out.changed = releaseUpgrade(d) || out.changed;
    out.changed = melodySupportGuides(d) || out.changed;
    return out;
}

}  // namespace reelvane::state
