/*
 * Builds the current factory ensembles and derives the earlier ones from them, for the migrations
 * to compare against. One set of fields and one mix, each with a session and a rich form, feed the
 * two current profiles; build 202 is the current profile with one volume changed, and build 201 is
 * build 202 with two more changed. Every profile is created on first use and then shared by
 * reference. Because of this derivation, an edit to the current factory values also alters what
 * counts as an older release.
 */
#include "core/state/settings/factory_accompaniment.h"

namespace reelvane::state {
namespace {

using harmony::HarmonyProfile;
using set_builder::AccompanimentRichness;
using set_builder::BodhranSound;
using set_builder::FiddleLegatoStyle;
using set_builder::InstrumentMix;
using set_builder::InstrumentMixMap;
using set_builder::MelodyRole;
using set_builder::OrnamentIntensity;
using set_builder::PercussionVariation;
using set_builder::TradSet;
namespace programs = set_builder::programs;

InstrumentMix factoryMixEntry(int volume, const char* pan, InstrumentMix::Fields fields = {}) {
    // Volume and pan from the arguments overwrite whatever the passed fields hold for them.
    fields.volume = volume;
    fields.pan = QString::fromLatin1(pan);
    return InstrumentMix(std::move(fields));
}

/// The factory mixes: entries in the order whistle, flute, pipes, fiddle, accordion, piano,
/// guitar, bodhrán.
InstrumentMixMap factoryMix(bool rich) {
    const OrnamentIntensity melody = rich ? OrnamentIntensity::rich : OrnamentIntensity::session;
    // In the session form, piano, guitar and bodhrán carry no ornament intensity of their own,
    // whereas the melody instruments do in both forms.
    const std::optional<OrnamentIntensity> accompaniment =
        rich ? std::optional(OrnamentIntensity::rich) : std::nullopt;
    const InstrumentMix wind = factoryMixEntry(100, "auto", {.ornamentIntensity = melody});
    // Keys are program numbers written as text; the bodhrán uses "-1", outside the MIDI program
    // range. Volumes and pans are the same in both forms, which differ only in ornaments, fiddle
    // legato and percussion variation. Changing a volume here shifts the older references too:
    // with the fiddle at 85 instead of 90, stored build 201 ensembles would no longer match
    // theirs.
    return InstrumentMixMap{
        {QStringLiteral("78"), wind},
        {QStringLiteral("73"), wind},
        {QStringLiteral("109"), wind},
        {QStringLiteral("110"),
         factoryMixEntry(90, "left25",
                         {.ornamentIntensity = melody,
                          .fiddleLegatoStyle =
                              rich ? FiddleLegatoStyle::expressive : FiddleLegatoStyle::session,
                          .melodyRole = MelodyRole::guide})},
        {QStringLiteral("21"), factoryMixEntry(85, "right25",
                                               {.ornamentIntensity = melody,
                                                .melodyRole = MelodyRole::support})},
        {QStringLiteral("0"), factoryMixEntry(80, "center", {.ornamentIntensity = accompaniment})},
        {QStringLiteral("24"), factoryMixEntry(90, "left50", {.ornamentIntensity = accompaniment})},
        {QStringLiteral("-1"),
         factoryMixEntry(90, "right50",
                         {.ornamentIntensity = accompaniment,
                          .percussionVariation =
                              rich ? PercussionVariation::rich : PercussionVariation::session,
                          .bodhranSound = BodhranSound::hotrod})},
    };
}

TradSet::Fields factoryFields(bool rich) {
    TradSet::Fields f;
    f.storedName = QString(TradSet::defaultName.toString());
    f.legacyQuarterBpm = std::nullopt;
    f.tempoMode = QStringLiteral("fixed_pulse");
    f.tempoPolicyVersion = QStringLiteral("jig_reference_bpm_v5_80_140");
    f.danceProfileVersion = QStringLiteral("reelvane_dance_bpm_v5_reel_3_4_20261012");
    f.leadInstrumentProgram = programs::noLead;
    // The piano has no place in the ensemble, although the mix keeps an entry for it at volume 80.
    f.accompanimentPrograms = {programs::guitar, programs::fiddle, programs::buttonAccordion,
                               programs::bodhran};
    f.guitarStyle = QStringLiteral("strum");
    f.soundfontName = QStringLiteral("reelvane.sf2");
    f.performanceStyle = QStringLiteral("natural");
    f.ornamentLevel = rich ? QStringLiteral("full") : QStringLiteral("light");
    f.accompanimentRichness = rich ? AccompanimentRichness::rich : AccompanimentRichness::session;
    f.pianoDynamics = set_builder::PianoDynamics::soft;
    f.melodySupportMode = QStringLiteral("guide");
    // Stays "session" for the rich form too, unlike the older rich ensembles, whose density the
    // migrations expect to be "full".
    f.ensembleDensity = QStringLiteral("session");
    f.instrumentMix = factoryMix(rich);
    return f;
}

}  // namespace

const TradSet& FactoryAccompaniment::defaultProfile() {
    static const TradSet profile(factoryFields(false));
    return profile;
}

const TradSet& FactoryAccompaniment::richProfile() {
    static const TradSet profile(factoryFields(true));
    return profile;
}

TradSet FactoryAccompaniment::withVolumes(const TradSet& set,
                                          std::initializer_list<std::pair<int, int>> volumes) {
    TradSet::Fields f = set.fields();
    for (const auto& [program, volume] : volumes) {
        // Each entry is read from the original set and written to the copy, so if a program is
        // listed twice, the last volume stands. A volume may be set for an instrument that is not
        // in the ensemble, and this does not add it.
        f.instrumentMix = f.instrumentMix.with(program, set.mixFor(program).copyWith({.volume = volume}));
    }
    return TradSet(std::move(f));
}

TradSet FactoryAccompaniment::build202Mix(const TradSet& set) {
    // Undoes the later drop of the guitar from 95 to 90; the other volumes are taken to be those
    // of the current profile.
    return withVolumes(set, {{programs::guitar, 95}});
}

TradSet FactoryAccompaniment::build201Mix(const TradSet& set) {
    // Expects a build 202 set: the guitar's 95 comes from there, giving piano 80, guitar 95,
    // fiddle 90, accordion 90 and bodhrán 95.
    return withVolumes(set, {{programs::buttonAccordion, 90}, {programs::bodhran, 95}});
}

const TradSet& FactoryAccompaniment::build202Default() {
    static const TradSet profile = build202Mix(defaultProfile());
    return profile;
}

const TradSet& FactoryAccompaniment::build202Rich() {
    static const TradSet profile = build202Mix(richProfile());
    return profile;
}

const TradSet& FactoryAccompaniment::build201Default() {
    static const TradSet profile = build201Mix(build202Default());
    return profile;
}

const TradSet& FactoryAccompaniment::build201Rich() {
    static const TradSet profile = build201Mix(build202Rich());
    return profile;
}

const InstrumentMixMap& FactoryAccompaniment::accompanimentV3Mix() {
    // Must stay within what isAccompanimentV3() accepts, since the ensemble step that follows
    // recognises sets by these volumes and pans.
    static const InstrumentMixMap mix{
        {QStringLiteral("110"), factoryMixEntry(60, "right")},
        {QStringLiteral("0"), factoryMixEntry(60, "right")},
        {QStringLiteral("-1"), factoryMixEntry(85, "auto")},
    };
    return mix;
}

const TradSet& FactoryAccompaniment::ensembleV2Reference() {
    static const TradSet reference = [] {
        // Fields not overwritten below follow the current default profile, so a new value there
        // also changes which stored sets toEnsembleV2() recognises.
        TradSet::Fields f = defaultProfile().fields();
        f.accompanimentPrograms = {programs::piano, programs::bodhran};
        f.pianoDynamics = set_builder::PianoDynamics::normal;
        const InstrumentMix wind =
            factoryMixEntry(100, "auto", {.ornamentIntensity = OrnamentIntensity::session});
        const InstrumentMix support = factoryMixEntry(
            60, "auto",
            {.ornamentIntensity = OrnamentIntensity::light, .melodyRole = MelodyRole::support});
        // There is no guitar entry, while winds, fiddle and accordion have entries although only
        // piano and bodhrán play.
        f.instrumentMix = InstrumentMixMap{
            {QStringLiteral("78"), wind},
            {QStringLiteral("73"), wind},
            {QStringLiteral("109"), wind},
            {QStringLiteral("110"), support},
            {QStringLiteral("21"), support},
            {QStringLiteral("0"), factoryMixEntry(62, "auto")},
            {QStringLiteral("-1"),
             factoryMixEntry(70, "auto", {.percussionVariation = PercussionVariation::session})},
        };
        return TradSet(std::move(f));
    }();
    return reference;
}

HarmonyProfile FactoryAccompaniment::harmonyForRichness(AccompanimentRichness richness) {
    switch (richness) {
        case AccompanimentRichness::rich:
            return HarmonyProfile::rich;
        case AccompanimentRichness::conservative:
            return HarmonyProfile::conservative;
        case AccompanimentRichness::session:
            // Leaves the switch for the normal profile below. Without a default label, compilers
            // can warn when a new richness is not handled.
            break;
    }
    return HarmonyProfile::normal;
}

AccompanimentRichness FactoryAccompaniment::richnessForHarmony(HarmonyProfile profile) {
    switch (profile) {
        case HarmonyProfile::conservative:
            return AccompanimentRichness::conservative;
        case HarmonyProfile::rich:
            return AccompanimentRichness::rich;
        case HarmonyProfile::normal:
        case HarmonyProfile::legacy:
            // Two profiles share one richness, so the way back is not exact: legacy becomes
            // session, and harmonyForRichness() turns that into normal.
            break;
    }
    return AccompanimentRichness::session;
}

bool FactoryAccompaniment::usesFactoryRichAccompaniment(const TradSet& defaults) {
    // Whatever withoutGuitarBOptions() removes cannot spoil the match. A linked profile is not
    // ruled out here, as it is in the migrations.
    return defaults.withoutGuitarBOptions().hasSameAccompanimentSettings(richProfile());
}

}  // namespace reelvane::state
