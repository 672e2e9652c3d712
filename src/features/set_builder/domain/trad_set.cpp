/*
 * Answers how a set of tunes is played: what each instrument does, which harmony is asked for, how
 * entries are identified and how fast each tune goes. Style questions look at the instrument's own
 * mix first and then at the set-wide settings. Tempo questions branch on the tempo policy version
 * and derive the rate from a scale over a dance base, a stored quarter rate or a stored pulse
 * rate. Edits change a copy of the fields and build a new set from it; `copyWith` also works out
 * the stored tempo values again from the set as it was.
 */
#include "features/set_builder/domain/trad_set.h"

#include "core/audio/dance_tempo_profiles.h"
#include "core/audio/musical_context.h"
#include "core/audio/tempo_policy.h"
#include "core/foundation/containers.h"
#include "core/foundation/errors.h"
#include "core/foundation/rounding.h"
#include "features/set_builder/domain/set_name.h"

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

namespace reelvane::set_builder {

using audio::DanceTempoProfiles;
using audio::TempoPolicy;
using library::Tune;

namespace {

// The jig's base rate in the current dance profile and the set-wide rate of the other
// profiles: the reference an empty set's tempo is measured against.
constexpr double kCurrentJigBaseBpm = 110.0;
constexpr double kLegacyReferenceBpm = 120.0;
// The quarter rate of a set under the legacy quarter policy that stores none.
constexpr double kDefaultLegacyQuarterBpm = 150.0;
// Bounds of the shown rate as a share of the first tune's base (legacy dance profile).
constexpr double kMaxScale = 7.0 / 6.0;
// For a base of 120 the two shares give a range of 80 to 140.
constexpr double kMinScale = 2.0 / 3.0;

// A level other than the three named here, an unknown text included, means light.
OrnamentIntensity ornamentForLevel(QStringView level) {
    if (level == u"abc") return OrnamentIntensity::sourceOnly;
    if (level == u"full") return OrnamentIntensity::rich;
    if (level == u"session") return OrnamentIntensity::session;
    return OrnamentIntensity::light;
}

// Session richness has no case result of its own: it leaves the switch and gets the normal
// profile.
harmony::HarmonyProfile harmonyProfileFor(AccompanimentRichness richness) {
    switch (richness) {
        case AccompanimentRichness::conservative:
            return harmony::HarmonyProfile::conservative;
        case AccompanimentRichness::rich:
            return harmony::HarmonyProfile::rich;
        case AccompanimentRichness::session:
            break;
    }
    return harmony::HarmonyProfile::normal;
}

int toInt(double value) { return static_cast<int>(value); }

}  // namespace

bool TradSet::isAllowedLeadProgram(int program) { return contains(allowedLeadPrograms, program); }

bool TradSet::isAllowedAccompanimentProgram(int program) {
    return contains(allowedAccompanimentPrograms, program);
}

// ---- Instruments and style ----

InstrumentMix TradSet::mixFor(int program) const {
    // A stored mix replaces the built-in one as a whole; single fields are not merged.
    if (const InstrumentMix* own = ownMix(program)) return *own;
    return InstrumentMix::defaultMixFor(program);
}

OrnamentIntensity TradSet::ornamentFor(int program) const {
    const InstrumentMix* own = ownMix(program);
    const OrnamentIntensity intensity = own && own->ornamentIntensity()
                                            ? *own->ornamentIntensity()
                                            : ornamentForLevel(f_.ornamentLevel);
    // The whistle and the button accordion always ornament a little.
    const bool alwaysOrnamented =
        program == programs::tinWhistle || program == programs::buttonAccordion;
    // This also raises a source-only intensity that comes from the instrument's own mix, not just
    // one from the set-wide level.
    if (alwaysOrnamented && intensity == OrnamentIntensity::sourceOnly) {
        return OrnamentIntensity::light;
    }
    return intensity;
}

FiddleLegatoStyle TradSet::fiddleLegatoFor(int program) const {
    // Programs other than the fiddle are off even when their mix stores a legato style.
    if (program != programs::fiddle) return FiddleLegatoStyle::off;
    const InstrumentMix* own = ownMix(program);
    return own && own->fiddleLegatoStyle() ? *own->fiddleLegatoStyle() : FiddleLegatoStyle::session;
}

// A role in the instrument's own mix wins. Without one, the "guide" support mode makes a guide of
// each program except the piano, which stays a support.
MelodyRole TradSet::melodyRoleFor(int program) const {
    const InstrumentMix* own = ownMix(program);
    if (own && own->melodyRole()) return *own->melodyRole();
    if (program != programs::piano && f_.melodySupportMode == u"guide") return MelodyRole::guide;
    return MelodyRole::support;
}

// The bodhrán's own variation wins; without one the set-wide ornament level decides, and a level
// other than "abc" and "full" gives session.
PercussionVariation TradSet::percussionVariation() const {
    const InstrumentMix* own = ownMix(programs::bodhran);
    if (own && own->percussionVariation()) return *own->percussionVariation();
    if (f_.ornamentLevel == u"abc") return PercussionVariation::stable;
    if (f_.ornamentLevel == u"full") return PercussionVariation::rich;
    return PercussionVariation::session;
}

AccompanimentRichness TradSet::effectiveAccompanimentRichness() const {
    // Session doubles as the undecided value: only then may the ornament level shift the richness.
    // A conservative or rich choice stands whatever the level.
    if (f_.accompanimentRichness != AccompanimentRichness::session) {
        return f_.accompanimentRichness;
    }
    if (f_.ornamentLevel == u"abc") return AccompanimentRichness::conservative;
    if (f_.ornamentLevel == u"full") return AccompanimentRichness::rich;
    return AccompanimentRichness::session;
}

// An override in the guitar's mix comes first, the built-in mix serving when the set stores none,
// and the set-wide richness fills in when the mix leaves the field unset.
AccompanimentRichness TradSet::effectiveGuitarBRichness() const {
    return mixFor(programs::guitar)
        .guitarChordBRichness()
        .value_or(effectiveAccompanimentRichness());
}

AccompanimentRichness TradSet::effectiveGuitarCRichness() const {
    return mixFor(programs::guitar)
        .guitarChordCRichness()
        .value_or(effectiveAccompanimentRichness());
}

AccompanimentRichness TradSet::effectiveChordModeRichness() const {
    return f_.guitarChordMode == GuitarChordMode::wholeTuneC ? effectiveGuitarCRichness()
                                                             : effectiveGuitarBRichness();
}

// Lists the sounding melody programs without duplicates, the lead first and then the accompaniment
// in stored order. `offer` applies the lead check to both sources, so a program that may only
// accompany is left out, as is one whose volume is 0.
std::vector<int> TradSet::enabledMusicalPrograms() const {
    std::vector<int> enabled;
    const auto offer = [&](int program) {
        if (!isAllowedLeadProgram(program) || mixFor(program).volume() <= 0) return;
        if (std::find(enabled.begin(), enabled.end(), program) != enabled.end()) return;
        enabled.push_back(program);
    };
    if (f_.leadInstrumentProgram != programs::noLead) offer(f_.leadInstrumentProgram);
    for (const int program : f_.accompanimentPrograms) {
        if (isAllowedAccompanimentProgram(program)) offer(program);
    }
    return enabled;
}

QString TradSet::stableEntryId(int index) const {
    // Called only for its range check, which throws before the vector is indexed.
    entryAt(index);
    // The ids of all entries are worked out even for one, because a collision with another entry
    // can change the result.
    return stableEntryIds()[static_cast<std::size_t>(index)];
}

std::vector<QString> TradSet::stableEntryIds() const { return stableIdsOf(f_.entries); }

// Gives each entry an id that is unique in the list: its stored one, or else the tune id, "#" and
// the number of earlier entries with the same tune. Two entries of tune "t" without stored ids get
// "t#0" and "t#1". If the second one stores "t#0", it keeps that, and the first moves on to "t#1".
std::vector<QString> TradSet::stableIdsOf(const std::vector<SetEntry>& entries) {
    const std::size_t count = entries.size();
    std::vector<QString> ids(count);
    std::vector<QString> tuneIds(count);
    std::vector<int> suffixes(count);
    QHash<QString, int> uses;
    QSet<QString> held;  // the stored ids
    for (std::size_t i = 0; i < count; ++i) {
        tuneIds[i] = entries[i].tune().id();
        // A new hash key starts at 0, so the first use of a tune gets suffix 0. Entries with a
        // stored id are counted as well.
        suffixes[i] = uses[tuneIds[i]]++;
        if (entries[i].entryId()) held.insert(*entries[i].entryId());
    }
    if (held.isEmpty()) {
        // Positional ids alone never collide: the text after the last "#" is the count.
        for (std::size_t i = 0; i < count; ++i) {
            ids[i] = tuneIds[i] + u'#' + QString::number(suffixes[i]);
        }
        return ids;
    }

    // Taken: every stored id and every positional id that no stored id collides with, so a
    // replacement never lands on an id that stands as the rule gives it.
    QSet<QString> taken = held;
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].entryId()) continue;
        ids[i] = tuneIds[i] + u'#' + QString::number(suffixes[i]);
        if (!held.contains(ids[i])) taken.insert(ids[i]);
    }
    QSet<QString> claimed;  // stored ids met so far
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<QString>& stored = entries[i].entryId();
        if (stored) {
            // The first entry holding a stored id keeps it. A later duplicate falls through and
            // gets a positional id instead.
            if (!claimed.contains(*stored)) {
                claimed.insert(*stored);
                ids[i] = *stored;
                continue;
            }
        } else if (!held.contains(ids[i])) {
            continue;
        }
        // The search starts at the entry's own count and moves upward, so the replacement stays as
        // near as possible to the positional id.
        int suffix = suffixes[i];
        QString free = tuneIds[i] + u'#' + QString::number(suffix);
        while (taken.contains(free)) free = tuneIds[i] + u'#' + QString::number(++suffix);
        // Recorded at once, so a later replacement cannot land on the same id.
        taken.insert(free);
        ids[i] = free;
    }
    return ids;
}

harmony::HarmonyRequest TradSet::harmonyRequest(harmony::HarmonyProfile profile) const {
    // Outside the whole-tune mode the caller's profile is used as it is, and the chord timing
    // switch has no effect.
    if (f_.guitarChordMode != GuitarChordMode::wholeTuneC) {
        return harmony::HarmonyRequest(profile, harmony::HarmonyPolicy::legacy151);
    }
    const harmony::HarmonyPolicy policy = f_.melodyBasedChordTiming
                                              ? harmony::HarmonyPolicy::melodyTimed
                                              : harmony::HarmonyPolicy::phraseRouteV1;
    // Here the guitar's own richness picks the leading profile, and the caller's profile is passed
    // along as the last argument.
    return harmony::HarmonyRequest(harmonyProfileFor(effectiveGuitarCRichness()), policy, profile);
}

const SetEntry& TradSet::entryAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= f_.entries.size()) {
        throw RangeError("Set entry index " + std::to_string(index) + " is outside the " +
                         std::to_string(f_.entries.size()) + " entries.");
    }
    return f_.entries[static_cast<std::size_t>(index)];
}

// ---- Names ----

QString TradSet::name() const {
    // Worked out on each call from the present titles, so there is no cached name to refresh after
    // an edit.
    std::vector<QString> titles;
    titles.reserve(f_.entries.size());
    for (const SetEntry& entry : f_.entries) titles.push_back(entry.tune().title());
    return SetName::resolve(f_.storedName, titles);
}

bool TradSet::hasAutomaticName() const { return SetName::isAutomatic(f_.storedName); }

// ---- Copies ----

TradSet TradSet::copyWith(const Changes& c) const {
    // The two version fields must be in the copy before the tempo part, because its branches test
    // the new versions while its rates still come from this set.
    Fields next = f_;
    if (c.name) next.storedName = *c.name;
    if (c.tempoMode) next.tempoMode = *c.tempoMode;
    if (c.tempoPolicyVersion) next.tempoPolicyVersion = *c.tempoPolicyVersion;
    if (c.danceProfileVersion) next.danceProfileVersion = *c.danceProfileVersion;

    // Every tempo getter below reads this set, even when the entries are replaced as well.
    const std::optional<double> pulse = c.masterPulseBpm ? c.masterPulseBpm : c.sessionPulseBpm;
    std::optional<double> quarter = c.baseQuarterBpm;
    // `bpm` is also a quarter rate and counts only when no `baseQuarterBpm` is given.
    if (!quarter && c.bpm) quarter = static_cast<double>(*c.bpm);
    const bool currentProfile = next.danceProfileVersion == DanceTempoProfiles::currentProfile;
    // The scale at which the first tune shows `rate`, in the new profile.
    const auto scaleForFirstRate = [&](double rate) {
        return currentProfile
                   ? TempoPolicy::normalizeDanceDisplay(rate, displayRangeBase()) / firstBaseBpm()
                   : TempoPolicy::normalizeScale(rate / firstBaseBpm());
    };
    // Only the jig reference policies store a scale. An explicit scale wins over a pulse rate, and
    // a pulse rate over a quarter rate.
    if (!TempoPolicy::isJigReferencePolicy(next.tempoPolicyVersion)) {
        next.storedTempoScale = std::nullopt;
    } else if (c.tempoScale) {
        next.storedTempoScale = *c.tempoScale;
    } else if (pulse) {
        next.storedTempoScale = scaleForFirstRate(*pulse);
    } else if (quarter) {
        // The quarter rate is first made a pulse rate: 165 quarters a minute at 1.5 quarters per
        // pulse are 110 pulses.
        next.storedTempoScale = scaleForFirstRate(*quarter / tempoPulseQuarters());
    } else {
        // Worked out rather than copied, so a set that arrives from another policy gets a scale
        // derived from its stored pulse rate.
        next.storedTempoScale = tempoScale();
    }

    // Only the legacy quarter policy keeps a quarter rate. Without a new one the stored rate
    // stays, and if there is none the present rate is written down, which carries the speed over
    // from another policy.
    if (next.tempoPolicyVersion != TempoPolicy::legacyQuarterPolicy) {
        next.legacyQuarterBpm = std::nullopt;
    } else if (quarter) {
        next.legacyQuarterBpm = *quarter;
    } else if (!f_.legacyQuarterBpm) {
        next.legacyQuarterBpm = baseQuarterBpm();
    }

    // Written under every policy. Under the jig reference policies it is secondary, since
    // `tempoScale` prefers the stored scale that was set above.
    if (pulse) {
        next.storedSessionPulseBpm = *pulse;
    } else if (quarter) {
        next.storedSessionPulseBpm = *quarter / tempoPulseQuarters();
    } else {
        next.storedSessionPulseBpm = sessionPulseBpm();
    }

    // Comes after the tempo part and hands entries that were already in this set their present
    // ids.
    if (c.entries) next.entries = retainEntryIds(*c.entries);
    if (c.leadInstrumentProgram) next.leadInstrumentProgram = *c.leadInstrumentProgram;
    if (c.accompanimentPrograms) next.accompanimentPrograms = *c.accompanimentPrograms;
    if (c.guitarStyle) next.guitarStyle = *c.guitarStyle;
    if (c.soundfontName) next.soundfontName = *c.soundfontName;
    if (c.performanceStyle) next.performanceStyle = *c.performanceStyle;
    if (c.ornamentLevel) next.ornamentLevel = *c.ornamentLevel;
    if (c.accompanimentRichness) next.accompanimentRichness = *c.accompanimentRichness;
    if (c.guitarChordMode) next.guitarChordMode = *c.guitarChordMode;
    if (c.melodyBasedChordTiming) next.melodyBasedChordTiming = *c.melodyBasedChordTiming;
    if (c.phraseGuitarStrumming) next.phraseGuitarStrumming = *c.phraseGuitarStrumming;
    if (c.correlatedHumanTiming) next.correlatedHumanTiming = *c.correlatedHumanTiming;
    // An absent value keeps the old program, so this cannot unset it; the profile id further down
    // has a clear flag for that.
    if (c.auditionProgram) next.auditionProgram = c.auditionProgram;
    if (c.fiddleComparison) next.fiddleComparison = *c.fiddleComparison;
    if (c.fiddleMonoBows) next.fiddleMonoBows = *c.fiddleMonoBows;
    if (c.fiddleBowSourcesSwapped) next.fiddleBowSourcesSwapped = *c.fiddleBowSourcesSwapped;
    if (c.fiddleBowExpression) next.fiddleBowExpression = *c.fiddleBowExpression;
    if (c.pianoDynamics) next.pianoDynamics = *c.pianoDynamics;
    if (c.melodySupportMode) next.melodySupportMode = *c.melodySupportMode;
    if (c.ensembleDensity) next.ensembleDensity = *c.ensembleDensity;
    if (c.hornpipeSwing) next.hornpipeSwing = *c.hornpipeSwing;
    if (c.fiddleTechniqueStyle) next.fiddleTechniqueStyle = *c.fiddleTechniqueStyle;
    if (c.ensembleHumanFeel) next.ensembleHumanFeel = *c.ensembleHumanFeel;
    if (c.dynamicRange) next.dynamicRange = *c.dynamicRange;
    if (c.instrumentMix) next.instrumentMix = *c.instrumentMix;
    // The clear flag wins over a profile id given along with it.
    if (c.clearProfile) {
        next.profileId = std::nullopt;
    } else if (c.profileId) {
        next.profileId = c.profileId;
    }
    return TradSet(std::move(next));
}

// Writes the present id into entries carried over from this set, so that it no longer depends on
// position. With two entries of tune "t" known as "t#0" and "t#1", swapping them leaves "t#1" in
// front instead of numbering the pair anew.
std::vector<SetEntry> TradSet::retainEntryIds(const std::vector<SetEntry>& entries) const {
    const std::vector<QString> oldIds = stableEntryIds();
    // An id is handed to at most one entry: the ids the new entries bring come first.
    QSet<QString> held;
    for (const SetEntry& entry : entries) {
        if (entry.entryId()) held.insert(*entry.entryId());
    }
    std::vector<SetEntry> retained;
    retained.reserve(entries.size());
    for (const SetEntry& entry : entries) {
        if (entry.entryId()) {
            retained.push_back(entry);
            continue;
        }
        // Found by identity, not by content: an equal entry made apart, or one changed through its
        // own `copyWith`, counts as new and gets no id here.
        const auto old = std::find_if(f_.entries.begin(), f_.entries.end(),
                                      [&](const SetEntry& e) { return e.isSameEntry(entry); });
        if (old == f_.entries.end()) {
            retained.push_back(entry);
            continue;
        }
        const QString& id = oldIds[static_cast<std::size_t>(old - f_.entries.begin())];
        // The id is already in use, either brought in by another entry or given to an earlier copy
        // of this same entry. The later one stays without a stored id and gets its id from
        // `stableIdsOf`.
        if (held.contains(id)) {
            retained.push_back(entry);
            continue;
        }
        held.insert(id);
        // The result carries the id but is a new entry, so handles to the old one no longer match
        // it under `isSameEntry`.
        retained.push_back(entry.copyWith({.entryId = id}));
    }
    return retained;
}

TradSet TradSet::withoutGuitarBOptions() const {
    Fields next = f_;
    next.guitarChordMode = GuitarChordMode::currentA;
    // Only a mix the set already stores is rewritten; a guitar without one does not gain an entry
    // in the map.
    if (const InstrumentMix* guitar = ownMix(programs::guitar)) {
        next.instrumentMix = f_.instrumentMix.with(
            programs::guitar, guitar->copyWith({.clearGuitarChordBRichness = true,
                                                .clearGuitarChordCRichness = true}));
    }
    return TradSet(std::move(next));
}

TradSet TradSet::withGuitarCRichness(AccompanimentRichness richness) const {
    Fields next = f_;
    // Starts from `mixFor`, so a guitar without a mix of its own gets the built-in one stored in
    // the set along with the new richness.
    next.instrumentMix = f_.instrumentMix.with(
        programs::guitar, mixFor(programs::guitar).copyWith({.guitarChordCRichness = richness}));
    return TradSet(std::move(next));
}

TradSet TradSet::withChordModeRichness(AccompanimentRichness richness) const {
    return withGuitarCRichness(richness);
}

// Takes instruments, mixes, ornament level, richness, piano dynamics, swing and profile id from
// the other set, while name, entries and tempo stay. Guitar style, melody support and fiddle
// technique get fixed values, whatever either set holds.
TradSet TradSet::withGlobalAccompaniment(const TradSet& other) const {
    Fields next = f_;
    next.leadInstrumentProgram = other.f_.leadInstrumentProgram;
    next.accompanimentPrograms = other.f_.accompanimentPrograms;
    next.ornamentLevel = other.f_.ornamentLevel;
    next.accompanimentRichness = other.f_.accompanimentRichness;
    next.pianoDynamics = other.f_.pianoDynamics;
    next.hornpipeSwing = other.f_.hornpipeSwing;
    next.instrumentMix = other.f_.instrumentMix;
    next.profileId = other.f_.profileId;
    next.guitarStyle = QStringLiteral("strum");
    next.melodySupportMode = QStringLiteral("guide");
    next.fiddleTechniqueStyle = FiddleTechniqueStyle::naturalBow;
    return TradSet(std::move(next));
}

// ---- Tempo ----

bool TradSet::usesV5Tempo() const {
    return TempoPolicy::isJigReferencePolicy(f_.tempoPolicyVersion);
}

bool TradSet::usesCurrentDanceTempo() const {
    return usesV5Tempo() && f_.danceProfileVersion == DanceTempoProfiles::currentProfile;
}

bool TradSet::usesLegacyQuarterTempo() const {
    return f_.tempoPolicyVersion == TempoPolicy::legacyQuarterPolicy;
}

// A stored scale comes first and a stored pulse rate second. The current dance profile measures
// that pulse against the first tune's base and uses 1.0 when neither is stored; otherwise it is
// measured against 120.
double TradSet::tempoScale() const {
    if (usesCurrentDanceTempo()) {
        double scale = 1.0;
        if (f_.storedTempoScale) {
            scale = *f_.storedTempoScale;
        } else if (f_.storedSessionPulseBpm) {
            scale = TempoPolicy::validateDisplay(*f_.storedSessionPulseBpm) / firstBaseBpm();
        }
        return TempoPolicy::validateScale(scale);
    }
    const double scale =
        f_.storedTempoScale
            ? *f_.storedTempoScale
            : TempoPolicy::normalizeSession(f_.storedSessionPulseBpm) / kLegacyReferenceBpm;
    return TempoPolicy::normalizeScale(scale);
}

double TradSet::firstBaseBpm() const {
    if (!f_.entries.empty()) return baseBpmFor(f_.entries.front().tune());
    // An empty set has no tune to ask, so the reference of its profile stands in: 110 or 120.
    return usesCurrentDanceTempo() ? kCurrentJigBaseBpm : kLegacyReferenceBpm;
}

double TradSet::baseBpmFor(const Tune& tune) const {
    // The lookup receives the rhythms of all entries besides the tune's own, so that list is built
    // again on each call.
    return DanceTempoProfiles::baseFor(tune.rhythm(), entryRhythms(), f_.danceProfileVersion);
}

// At a scale of 0.9 this gives 99 in the current dance profile and 108 otherwise.
double TradSet::jigReferenceBpm() const {
    return tempoScale() * (usesCurrentDanceTempo() ? kCurrentJigBaseBpm : kLegacyReferenceBpm);
}

double TradSet::displayBpmFor(const Tune& tune) const {
    // The scale is shared while the base belongs to the tune: a base of 110 at a scale of 0.9
    // shows 99.
    if (usesV5Tempo()) return baseBpmFor(tune) * tempoScale();
    if (usesLegacyQuarterTempo()) {
        // All tunes share one quarter rate here, divided by the length of the tune's pulse: 150
        // quarters at 1.5 per pulse show 100.
        return f_.legacyQuarterBpm.value_or(kDefaultLegacyQuarterBpm) /
               TempoPolicy::pulseFor(tune.rhythm(), tune.meter());
    }
    // This policy has one pulse rate for the whole set, whatever the tune.
    return TempoPolicy::normalizeSession(f_.storedSessionPulseBpm);
}

// The rate of the set is the one its first tune shows, so reordering the entries can change it.
double TradSet::sessionPulseBpm() const {
    if (!f_.entries.empty()) return displayBpmFor(f_.entries.front().tune());
    if (usesV5Tempo()) return jigReferenceBpm();
    // An empty set shows its stored rate as it stands, unclamped.
    return f_.storedSessionPulseBpm.value_or(TempoPolicy::defaultSessionBpm);
}

int TradSet::displayBpm() const { return static_cast<int>(roundToInt(sessionPulseBpm())); }

QString TradSet::displayBpmLabel() const { return DanceTempoProfiles::format(sessionPulseBpm()); }

QString TradSet::bpmLabelFor(const Tune& tune) const {
    return DanceTempoProfiles::format(displayBpmFor(tune));
}

// The number of quarter notes in one pulse of the first tune. Without an entry or a readable meter
// it is 1.0, which makes pulse and quarter rates equal.
double TradSet::tempoPulseQuarters() const {
    const std::optional<audio::Meter> meter = firstTuneMeter();
    if (!meter) return 1.0;
    return audio::MusicalContext::tempoPulseQuarters(f_.entries.front().tune().rhythm(),
                                                     meter->numerator, meter->denominator);
}

double TradSet::baseQuarterBpm() const {
    if (usesLegacyQuarterTempo()) return f_.legacyQuarterBpm.value_or(kDefaultLegacyQuarterBpm);
    // The reverse of the division in `copyWith`: 110 pulses at 1.5 quarters each give 165.
    return sessionPulseBpm() * tempoPulseQuarters();
}

int TradSet::bpm() const { return static_cast<int>(roundToInt(baseQuarterBpm())); }

double TradSet::pulseBpmForEntry(int index) const {
    const SetEntry& entry = entryAt(index);
    // These policies ignore the entry's pulse override; only its multiplier counts.
    if (usesV5Tempo() || usesLegacyQuarterTempo()) {
        return displayBpmFor(entry.tune()) * entry.tempoMultiplier();
    }
    const double pulse = entry.pulseBpmOverride() ? *entry.pulseBpmOverride() : sessionPulseBpm();
    // The multiplier comes after the normalizing, and the product is not normalized again.
    return TempoPolicy::normalizeSession(pulse) * entry.tempoMultiplier();
}

double TradSet::quarterBpmForEntry(int index) const {
    const Tune& tune = entryAt(index).tune();
    // Uses the entry's own rhythm and meter, since `tempoPulseQuarters` describes the first tune
    // only.
    return pulseBpmForEntry(index) * TempoPolicy::pulseFor(tune.rhythm(), tune.meter());
}

int TradSet::countInPulsesPerBar() const {
    const std::optional<audio::Meter> meter = firstTuneMeter();
    // Four counts stand in when the set is empty or the first meter cannot be read.
    if (!meter) return 4;
    return audio::MusicalContext::countInPulsesPerBar(f_.entries.front().tune().rhythm(),
                                                      meter->numerator, meter->denominator);
}

// Limits are rounded down here and up in `minimumDisplayBpm`, so the whole numbers stay inside the
// real range. With 1.5 quarters per pulse the legacy quarter policy allows 14 to 266; in the
// current dance profile a range base of 110 allows 70 to 130.
int TradSet::maximumDisplayBpm() const {
    if (usesLegacyQuarterTempo()) return toInt(std::floor(400.0 / tempoPulseQuarters()));
    if (!usesV5Tempo()) return toInt(TempoPolicy::maxSessionBpm);
    if (usesCurrentDanceTempo()) return toInt(std::floor(displayRangeBase() + 20.0));
    return toInt(std::floor(firstBaseBpm() * kMaxScale));
}

int TradSet::minimumDisplayBpm() const {
    if (usesLegacyQuarterTempo()) return toInt(std::ceil(20.0 / tempoPulseQuarters()));
    if (!usesV5Tempo()) return toInt(TempoPolicy::minSessionBpm);
    if (usesCurrentDanceTempo()) return toInt(std::ceil(displayRangeBase() - 40.0));
    return toInt(std::ceil(firstBaseBpm() * kMinScale));
}

bool TradSet::isMixedTempo() const {
    // Needed before `front()` and `begin() + 1`, which are not valid on an empty list. With a
    // single entry nothing is left to compare and the result is false.
    if (f_.entries.empty()) return false;
    const auto tempoOf = [](const Tune& tune) {
        // A difference in dance family, meter or pulse length is enough. Meters are compared as
        // written, so "C" and "4/4" count as different.
        return std::make_tuple(DanceTempoProfiles::family(tune.rhythm()), tune.meter(),
                               TempoPolicy::pulseFor(tune.rhythm(), tune.meter()));
    };
    const auto first = tempoOf(f_.entries.front().tune());
    return std::any_of(f_.entries.begin() + 1, f_.entries.end(),
                       [&](const SetEntry& entry) { return tempoOf(entry.tune()) != first; });
}

// Turns the rate wanted for the first tune into the value its policy stores: a quarter rate, a
// pulse rate or a scale. Under the legacy quarter policy, 100 at 1.5 quarters per pulse is passed
// on as 150.
TradSet TradSet::withFirstDisplayBpm(double rate) const {
    if (usesLegacyQuarterTempo()) return copyWith({.baseQuarterBpm = rate * tempoPulseQuarters()});
    if (!usesV5Tempo()) return copyWith({.masterPulseBpm = TempoPolicy::normalizeSession(rate)});
    if (usesCurrentDanceTempo()) {
        // The rate is normalized around the range base but divided by the first tune's base,
        // because that is the factor `displayBpmFor` multiplies with.
        return copyWith(
            {.tempoScale =
                 TempoPolicy::normalizeDanceDisplay(rate, displayRangeBase()) / firstBaseBpm()});
    }
    return copyWith({.tempoScale = TempoPolicy::normalizeScale(rate / firstBaseBpm())});
}

TradSet TradSet::forPractice() const {
    if (usesCurrentDanceTempo()) {
        // The first tune shows a whole number; the rate is not clamped.
        const double rate = roundHalfAwayFromZero(sessionPulseBpm());
        // Sets the scale directly, since `withFirstDisplayBpm` would normalize the rate on the
        // way.
        return copyWith({.tempoScale = rate / firstBaseBpm()});
    }
    if (usesV5Tempo()) {
        // Rounding comes before clamping; both limits are whole numbers, so the result stays
        // whole.
        const double rate = std::clamp(roundHalfAwayFromZero(sessionPulseBpm()),
                                       static_cast<double>(minimumDisplayBpm()),
                                       static_cast<double>(maximumDisplayBpm()));
        return withFirstDisplayBpm(rate);
    }
    // The other policies practise at the stored rate, without rounding.
    return *this;
}

std::optional<audio::Meter> TradSet::firstTuneMeter() const {
    if (f_.entries.empty()) return std::nullopt;
    const QStringView text = QStringView(f_.entries.front().tune().meter()).trimmed();
    // The common and cut time signs of ABC notation hold no digits, so they are handled before the
    // digit matcher.
    if (text == u"C") return audio::Meter{4, 4};
    if (text == u"C|") return audio::Meter{2, 2};
    // Unlike the tempo policy's meter reader, no range check: 0/4 is a meter here, which the
    // dance rules then treat as unusable.
    const std::optional<audio::detail::MeterDigits> digits = audio::detail::matchMeterDigits(text);
    // A text that does not match, or lacks a usable number on either side, counts as no meter, and
    // the callers then use their own defaults.
    if (!digits || !digits->numerator || !digits->denominator) return std::nullopt;
    return audio::Meter{*digits->numerator, *digits->denominator};
}

// The base that the display limits are measured from. It is looked up by dance family in the
// product table, with an empty set counting as a jig, and only a family absent from the table
// falls back to `firstBaseBpm`. The two bases can therefore differ.
double TradSet::displayRangeBase() const {
    const auto& bases = DanceTempoProfiles::productBases();
    if (f_.entries.empty()) return bases.value(u"jig").value_or(kCurrentJigBaseBpm);
    const QString family = DanceTempoProfiles::family(f_.entries.front().tune().rhythm());
    if (const std::optional<double> base = bases.value(family)) return *base;
    return firstBaseBpm();
}

// One rhythm per entry in playing order, repeats included.
std::vector<QString> TradSet::entryRhythms() const {
    std::vector<QString> rhythms;
    rhythms.reserve(f_.entries.size());
    for (const SetEntry& entry : f_.entries) rhythms.push_back(entry.tune().rhythm());
    return rhythms;
}

}  // namespace reelvane::set_builder
