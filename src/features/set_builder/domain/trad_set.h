// The set record: a medley of tunes with every setting that decides how the ensemble plays
// it, the getters derived from those settings, and the tempo of each entry.
#pragma once

#include "core/audio/meter.h"
#include "core/harmony/harmony_models.h"
#include "core/performance/dynamic_engine.h"
#include "core/performance/ensemble_timing_humanizer.h"
#include "features/set_builder/domain/instrument_mix.h"
#include "features/set_builder/domain/instrument_mix_map.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set_enums.h"

#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::set_builder {

/// A set: tunes played one after another without a break, with the lead and accompanying
/// instruments, their mixes, the style settings and the tempo. Immutable plain data: every
/// edit makes a new set through `copyWith` or a `with…` copy, and the old one stays valid.
///
/// The record does not limit the number of entries (the editors keep nine or fewer). The
/// tempo is stored in one of three ways, named by `tempoPolicyVersion`:
/// - "legacy_quarter_v3": one quarter-note rate for the whole set (`legacyQuarterBpm`);
/// - "jig_reference_bpm_v5_80_140" (also read under its older id "jig_reference_bpm_v5"):
///   a scale over each tune's base rate in the table named by `danceProfileVersion`;
/// - any other id, normally "primary_pulse_v4_80_160": one pulse rate shown for every tune.
/// The tempo getters turn the stored fields into the pulse rate of each tune and entry.
class TradSet {
public:
    /// The programs a set may use as lead, in this order.
    static constexpr std::array<int, 8> allowedLeadPrograms{0, 24, 110, 21, -1, 78, 73, 109};
    /// The programs a set may use as accompaniment, in this order.
    static constexpr std::array<int, 5> allowedAccompanimentPrograms{0, 24, 110, 21, -1};

    static bool isAllowedLeadProgram(int program);
    static bool isAllowedAccompanimentProgram(int program);

    /// The "version" of the set object that `toJson` writes.
    static constexpr int jsonVersion = 17;
    /// The stored name of a set without one, and the name a set reads without a "name".
    static constexpr QStringView defaultName = u"未命名组曲";

    /// Finds the loaded tune of a stored entry from its path, ABC index and reference number;
    /// none when it is not loaded. Must not throw.
    using TuneResolver = std::function<std::optional<library::Tune>(
        const QString& path, int abcIndex, const QString& referenceNumber)>;
    /// Receives each warning text of a read, in the order met.
    using WarningSink = std::function<void(const QString& warning)>;

    /// All fields in their canonical order. Each defaults to the value a stored set reads when
    /// its key is missing; the tempo fields default to those of a set stored before tempo
    /// models existed (one quarter rate of 150 under "legacy_quarter_v3").
    struct Fields {
        QString storedName = QStringLiteral("未命名组曲");
        std::optional<double> legacyQuarterBpm = 150.0;
        std::optional<double> storedSessionPulseBpm = std::nullopt;
        /// Every set carries "fixed_pulse"; nothing depends on it.
        QString tempoMode = QStringLiteral("fixed_pulse");
        std::optional<double> storedTempoScale = std::nullopt;
        QString tempoPolicyVersion = QStringLiteral("legacy_quarter_v3");
        QString danceProfileVersion = QStringLiteral("reelvane_dance_bpm_v5_reel_3_4_20261012");
        /// Sanitised copy of the stored object an older set was read from; none for new sets.
        /// Shared between copies and never changed.
        std::shared_ptr<const nlohmann::ordered_json> legacyTempoSnapshot = nullptr;
        std::vector<SetEntry> entries = {};
        int leadInstrumentProgram = programs::tinWhistle;  ///< or `programs::noLead`
        std::vector<int> accompanimentPrograms = {programs::guitar};
        QString guitarStyle = QStringLiteral("strum");
        QString soundfontName = QStringLiteral("GeneralUser.sf2");
        /// "natural", "plain" or "session" (the performance treats other texts as "session").
        QString performanceStyle = QStringLiteral("natural");
        /// Set-wide ornamentation: "abc" (only what the score writes), "light", "session",
        /// "full".
        QString ornamentLevel = QStringLiteral("light");
        AccompanimentRichness accompanimentRichness = AccompanimentRichness::session;
        // Session settings, set before each take from the global settings; never stored.
        GuitarChordMode guitarChordMode = GuitarChordMode::currentA;
        bool melodyBasedChordTiming = false;
        bool phraseGuitarStrumming = false;
        bool correlatedHumanTiming = false;
        /// The program heard alone in a solo audition preview.
        std::optional<int> auditionProgram = std::nullopt;
        FiddleComparison fiddleComparison = FiddleComparison::rr2LongBlend;
        bool fiddleMonoBows = false;
        bool fiddleBowSourcesSwapped = false;
        bool fiddleBowExpression = false;
        // Stored style settings.
        PianoDynamics pianoDynamics = PianoDynamics::normal;
        /// "guide" or "support": default role of the melody instruments other than the piano.
        QString melodySupportMode = QStringLiteral("support");
        QString ensembleDensity = QStringLiteral("session");  ///< "sparse", "session", "full"
        HornpipeSwing hornpipeSwing = HornpipeSwing::twoThirds;
        FiddleTechniqueStyle fiddleTechniqueStyle = FiddleTechniqueStyle::naturalBow;
        performance::EnsembleHumanFeel ensembleHumanFeel = performance::EnsembleHumanFeel::session;
        performance::DynamicRange dynamicRange = performance::DynamicRange::medium;
        /// The set's own mixes; a program without one uses its built-in default.
        InstrumentMixMap instrumentMix = {};
        /// The accompaniment profile this set's accompaniment came from.
        std::optional<QString> profileId = std::nullopt;
    };

    /// Arguments of `copyWith`; an absent member is "not given". Tempo arguments do not set
    /// the stored tempo fields directly: the copy recomputes them (see `copyWith`).
    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<QString> tempoMode = std::nullopt;
        std::optional<QString> tempoPolicyVersion = std::nullopt;
        std::optional<QString> danceProfileVersion = std::nullopt;
        std::optional<double> tempoScale = std::nullopt;
        std::optional<double> masterPulseBpm = std::nullopt;
        std::optional<double> sessionPulseBpm = std::nullopt;
        std::optional<double> baseQuarterBpm = std::nullopt;
        std::optional<int> bpm = std::nullopt;
        std::optional<std::vector<SetEntry>> entries = std::nullopt;
        std::optional<int> leadInstrumentProgram = std::nullopt;
        std::optional<std::vector<int>> accompanimentPrograms = std::nullopt;
        std::optional<QString> guitarStyle = std::nullopt;
        std::optional<QString> soundfontName = std::nullopt;
        std::optional<QString> performanceStyle = std::nullopt;
        std::optional<QString> ornamentLevel = std::nullopt;
        std::optional<AccompanimentRichness> accompanimentRichness = std::nullopt;
        std::optional<GuitarChordMode> guitarChordMode = std::nullopt;
        std::optional<bool> melodyBasedChordTiming = std::nullopt;
        std::optional<bool> phraseGuitarStrumming = std::nullopt;
        std::optional<bool> correlatedHumanTiming = std::nullopt;
        std::optional<int> auditionProgram = std::nullopt;
        std::optional<FiddleComparison> fiddleComparison = std::nullopt;
        std::optional<bool> fiddleMonoBows = std::nullopt;
        std::optional<bool> fiddleBowSourcesSwapped = std::nullopt;
        std::optional<bool> fiddleBowExpression = std::nullopt;
        std::optional<PianoDynamics> pianoDynamics = std::nullopt;
        std::optional<QString> melodySupportMode = std::nullopt;
        std::optional<QString> ensembleDensity = std::nullopt;
        std::optional<HornpipeSwing> hornpipeSwing = std::nullopt;
        std::optional<FiddleTechniqueStyle> fiddleTechniqueStyle = std::nullopt;
        std::optional<performance::EnsembleHumanFeel> ensembleHumanFeel = std::nullopt;
        std::optional<performance::DynamicRange> dynamicRange = std::nullopt;
        std::optional<InstrumentMixMap> instrumentMix = std::nullopt;
        std::optional<QString> profileId = std::nullopt;
        /// Clears the profile id; wins over a `profileId` given in the same call.
        bool clearProfile = false;
    };

    TradSet() : TradSet(Fields{}) {}
    explicit TradSet(Fields fields) : f_(std::move(fields)) {}

    // Stored fields, in canonical order.
    const QString& storedName() const { return f_.storedName; }
    std::optional<double> legacyQuarterBpm() const { return f_.legacyQuarterBpm; }
    std::optional<double> storedSessionPulseBpm() const { return f_.storedSessionPulseBpm; }
    const QString& tempoMode() const { return f_.tempoMode; }
    std::optional<double> storedTempoScale() const { return f_.storedTempoScale; }
    const QString& tempoPolicyVersion() const { return f_.tempoPolicyVersion; }
    const QString& danceProfileVersion() const { return f_.danceProfileVersion; }
    const std::shared_ptr<const nlohmann::ordered_json>& legacyTempoSnapshot() const {
        return f_.legacyTempoSnapshot;
    }
    const std::vector<SetEntry>& entries() const { return f_.entries; }
    int leadInstrumentProgram() const { return f_.leadInstrumentProgram; }
    const std::vector<int>& accompanimentPrograms() const { return f_.accompanimentPrograms; }
    const QString& guitarStyle() const { return f_.guitarStyle; }
    const QString& soundfontName() const { return f_.soundfontName; }
    const QString& performanceStyle() const { return f_.performanceStyle; }
    const QString& ornamentLevel() const { return f_.ornamentLevel; }
    AccompanimentRichness accompanimentRichness() const { return f_.accompanimentRichness; }
    GuitarChordMode guitarChordMode() const { return f_.guitarChordMode; }
    bool melodyBasedChordTiming() const { return f_.melodyBasedChordTiming; }
    bool phraseGuitarStrumming() const { return f_.phraseGuitarStrumming; }
    bool correlatedHumanTiming() const { return f_.correlatedHumanTiming; }
    std::optional<int> auditionProgram() const { return f_.auditionProgram; }
    FiddleComparison fiddleComparison() const { return f_.fiddleComparison; }
    bool fiddleMonoBows() const { return f_.fiddleMonoBows; }
    bool fiddleBowSourcesSwapped() const { return f_.fiddleBowSourcesSwapped; }
    bool fiddleBowExpression() const { return f_.fiddleBowExpression; }
    PianoDynamics pianoDynamics() const { return f_.pianoDynamics; }
    const QString& melodySupportMode() const { return f_.melodySupportMode; }
    const QString& ensembleDensity() const { return f_.ensembleDensity; }
    HornpipeSwing hornpipeSwing() const { return f_.hornpipeSwing; }
    FiddleTechniqueStyle fiddleTechniqueStyle() const { return f_.fiddleTechniqueStyle; }
    performance::EnsembleHumanFeel ensembleHumanFeel() const { return f_.ensembleHumanFeel; }
    performance::DynamicRange dynamicRange() const { return f_.dynamicRange; }
    const InstrumentMixMap& instrumentMix() const { return f_.instrumentMix; }
    const std::optional<QString>& profileId() const { return f_.profileId; }
    const Fields& fields() const { return f_; }

    // Instruments and style. "The set's own mix" of a program is its entry in `instrumentMix`,
    // without the built-in defaults.

    /// The set's own mix of the program; else its built-in default; else the fallback mix.
    InstrumentMix mixFor(int program) const;

    /// The own mix's ornament intensity, else the one of `ornamentLevel`; whistle and button
    /// accordion never go below light.
    OrnamentIntensity ornamentFor(int program) const;

    /// Off for every program but the fiddle; the fiddle's own legato style, else session.
    FiddleLegatoStyle fiddleLegatoFor(int program) const;

    /// The own mix's role; else guide for a program other than the piano in "guide" mode;
    /// else support.
    MelodyRole melodyRoleFor(int program) const;

    /// The bodhrán's own variation, else from `ornamentLevel` ("abc" stable, "full" rich,
    /// otherwise session).
    PercussionVariation percussionVariation() const;

    /// `accompanimentRichness`, where session follows `ornamentLevel` ("abc" conservative,
    /// "full" rich).
    AccompanimentRichness effectiveAccompanimentRichness() const;
    /// The guitar's chord-B override, else `effectiveAccompanimentRichness`.
    AccompanimentRichness effectiveGuitarBRichness() const;
    /// The guitar's chord-C override, else `effectiveAccompanimentRichness`.
    AccompanimentRichness effectiveGuitarCRichness() const;
    /// The richness of the active chord mode (C for whole-tune, else B).
    AccompanimentRichness effectiveChordModeRichness() const;

    /// The programs that sound, lead first then the accompaniment in order: allowed, with a
    /// volume above 0, each once. Every per-program pass of the arrangement follows this order.
    std::vector<int> enabledMusicalPrograms() const;

    /// The entry's stored id; else "<Tune::id>#k" with k the number of earlier entries of the
    /// same tune. Ids are unique within the set: an entry whose positional id is another
    /// entry's stored id, or whose stored id an earlier entry already holds, takes the first
    /// id "<Tune::id>#m" (m counting up from k) that no other entry holds or is given; every
    /// other id is exactly the rule's. Throws RangeError for an index outside the entries.
    QString stableEntryId(int index) const;
    /// `stableEntryId` of every entry, in order.
    std::vector<QString> stableEntryIds() const;

    /// The harmony request of this set's guitar chord mode. Whole-tune mode asks for the
    /// profile of its C richness, timed from the melody when `melodyBasedChordTiming` is on,
    /// with `profile` as fallback; chord-by-chord mode asks for `profile` on the legacy route.
    harmony::HarmonyRequest harmonyRequest(harmony::HarmonyProfile profile) const;

    // Names.

    /// The name shown for the set: `SetName::resolve` of the stored name over the entries'
    /// tune titles.
    QString name() const;
    /// True when the stored name is empty or a placeholder, so the shown name follows the
    /// tunes.
    bool hasAutomaticName() const;

    // Stored form. Sets are stored as one JSON object (version 17) in the user database,
    // share files, backups and queue blocks; `fromJson` also reads every older form (tempo
    // models 1 to 5).

    /// The set object, keys in their fixed order. The tempo keys follow the policy; the
    /// session settings (chord mode, timing flags, fiddle options, feel, dynamic range,
    /// audition program) are not written. Programs and mix keys outside the allowed lists are
    /// left out, a lead outside them is written as -2. Every entry carries its stable id.
    /// Reals are written with a fractional part (120.0). Throws FormatException where a tempo
    /// getter does (a stored scale that is not finite and positive).
    nlohmann::ordered_json toJson() const;

    /// Reads a stored set. Each entry is read on its own: a broken one is dropped with the
    /// warning "跳过一条损坏的组曲项目:<error>", and a tune that `tuneResolver` cannot find
    /// is kept as a missing-reference placeholder with the warning
    /// "找不到曲谱:<path>；引用已保留。". Repeats read as 1..99, a lead outside the allowed
    /// programs as -2, accompaniment programs are filtered and deduplicated, unknown setting
    /// names take their defaults and the session settings take fixed values. Later entries
    /// whose stored id repeats an earlier one's take a fresh free id. An empty resolver finds
    /// no tune; an empty sink drops the warnings.
    ///
    /// Throws FormatException "Unsupported tempo model." for a "tempo_model_version" outside
    /// 1..5, "Invalid primary pulse BPM." for a tempo value that is not a number, and the
    /// tempo rules' messages for values they reject; TypeError for a value of the wrong kind
    /// at "entries", "tempo_model_version", "name", "lead_instrument_program",
    /// "accompaniment_programs" (or an item), "soundfont_name", "profile_id",
    /// "performance_style", "ornament_level" or "instrument_mix" (an allowed member that is
    /// not an object or whose "volume" is not a number).
    static TradSet fromJson(const nlohmann::ordered_json& json, const TuneResolver& tuneResolver,
                            const WarningSink& onWarning = {});

    /// The playback settings without name, entries, profile or legacy keys: the pulse rate
    /// ("master_pulse_bpm", always), the tempo model and policy as stored, the policy's own
    /// tempo keys, "tempo_mode", the style settings and the mixes, as `toJson` writes them.
    nlohmann::ordered_json playbackSettingsJson() const;
    /// The accompaniment part of the settings: lead, accompaniment programs, guitar style,
    /// ornament level, richness, piano dynamics, fiddle technique and the mixes.
    nlohmann::ordered_json accompanimentSettingsJson() const;
    /// True when both sets' `accompanimentSettingsJson` encode to the same text; the order
    /// in which mixes were added therefore counts.
    bool hasSameAccompanimentSettings(const TradSet& other) const;

    // Copies.

    /// A copy with the given fields replaced. Tempo: the stored scale exists only under the
    /// jig-reference policy and the quarter rate only under "legacy_quarter_v3"; both and the
    /// stored session pulse are recomputed from `tempoScale`, the pulse (`masterPulseBpm`,
    /// else `sessionPulseBpm`) or the quarter rate (`baseQuarterBpm`, else `bpm`), with this
    /// set's getters. New entries without an id that are the same entries as in this set take
    /// the id they had here, so ids survive reordering and removal. Throws FormatException
    /// (from the tempo rules) for a pulse or quarter rate that is not finite and positive
    /// under the jig-reference policy.
    TradSet copyWith(const Changes& changes) const;

    /// Chord-by-chord mode, and the set's own guitar mix (if any) without richness overrides.
    TradSet withoutGuitarBOptions() const;
    /// The guitar mix (`mixFor(24)`) with its whole-tune richness set; adds a guitar mix when
    /// the set has none.
    TradSet withGuitarCRichness(AccompanimentRichness richness) const;
    /// The same as `withGuitarCRichness`, whatever the chord mode.
    TradSet withChordModeRichness(AccompanimentRichness richness) const;
    /// The accompaniment of `other` (instruments, mixes, ornaments, richness, piano dynamics,
    /// swing, profile) with guitar "strum", melody mode "guide" and natural bowing; entries,
    /// tempo and everything else stay.
    TradSet withGlobalAccompaniment(const TradSet& other) const;

    // Tempo. Rates are pulses per minute of each tune's dance pulse.

    /// True under the jig-reference policy.
    bool usesV5Tempo() const;
    /// True under the jig-reference policy with the current dance profile.
    bool usesCurrentDanceTempo() const;

    /// The scale of the jig-reference policy. Under the current dance profile it is checked,
    /// not clamped (FormatException for a stored scale or rate that is not finite and
    /// positive); otherwise clamped to 2/3..7/6.
    double tempoScale() const;
    /// Base rate of the first tune; 110 (current dance profile) or 120 without entries.
    double firstBaseBpm() const;
    /// Base rate of a tune of this set under the set's dance profile.
    double baseBpmFor(const library::Tune& tune) const;
    /// The rate a jig would show.
    double jigReferenceBpm() const;
    /// The pulse rate shown for a tune of this set.
    double displayBpmFor(const library::Tune& tune) const;
    /// The pulse rate shown for the set (its first tune).
    double sessionPulseBpm() const;
    /// `sessionPulseBpm` rounded.
    int displayBpm() const;
    /// `sessionPulseBpm` formatted for display ("112.5", "120").
    QString displayBpmLabel() const;
    /// `displayBpmFor(tune)` formatted for display.
    QString bpmLabelFor(const library::Tune& tune) const;
    /// Quarter notes per pulse of the first tune; 1 without entries or a readable meter.
    double tempoPulseQuarters() const;
    /// Quarter-note rate of the set.
    double baseQuarterBpm() const;
    /// `baseQuarterBpm` rounded.
    int bpm() const;
    /// The pulse rate at which an entry plays, its tempo multiplier included. Throws
    /// RangeError for an index outside the entries.
    double pulseBpmForEntry(int index) const;
    /// The quarter-note rate at which an entry plays. Throws RangeError as above.
    double quarterBpmForEntry(int index) const;
    /// Count-in clicks per bar of the first tune; 4 without entries or a readable meter.
    int countInPulsesPerBar() const;
    /// The permitted range of the shown rate.
    int minimumDisplayBpm() const;
    int maximumDisplayBpm() const;
    /// True when the entries differ in tempo family, meter text or pulse length.
    bool isMixedTempo() const;

    /// A copy in which the first tune shows `rate` (clamped to the policy's range). Throws
    /// FormatException for a rate that is not finite and positive, except under
    /// "legacy_quarter_v3", which passes it on unchecked.
    TradSet withFirstDisplayBpm(double rate) const;
    /// A copy whose first tune shows a whole rate under the jig-reference policy; the set
    /// itself under the other policies.
    TradSet forPractice() const;

private:
    const SetEntry& entryAt(int index) const;
    const InstrumentMix* ownMix(int program) const { return f_.instrumentMix.find(program); }
    bool usesLegacyQuarterTempo() const;
    /// The first tune's meter ("C", "C|" or digits/digits, without a range check).
    std::optional<audio::Meter> firstTuneMeter() const;
    /// The base of the permitted range: the product base of the first tune's family.
    double displayRangeBase() const;
    std::vector<QString> entryRhythms() const;
    /// `copyWith`'s new entry list: an entry without an id that is the same entry as one of
    /// this set takes that entry's stable id, unless another new entry already holds that id
    /// (the same entry listed twice, or an entry brought in with that id); it then stays
    /// without one and is numbered by position.
    std::vector<SetEntry> retainEntryIds(const std::vector<SetEntry>& entries) const;
    /// The stable ids of a list of entries (see `stableEntryId`).
    static std::vector<QString> stableIdsOf(const std::vector<SetEntry>& entries);

    /// A sanitised copy of an older stored set object: programs and mixes outside the
    /// allowed lists are dropped or replaced, mixes are rewritten in their normal form, and a
    /// nested snapshot is sanitised in turn; every other key stays as it was.
    static nlohmann::ordered_json supportedLegacySnapshot(const nlohmann::ordered_json& json);
    /// The tempo model number `toJson` writes for the policy: 5, 3 or 4.
    int writtenTempoModel() const;
    /// Appends the style settings and instruments that `toJson` writes from
    /// "lead_instrument_program" to "fiddle_technique_style".
    void appendStyleSettings(nlohmann::ordered_json& out) const;
    /// The "instrument_mix" object: allowed programs only, in map order.
    nlohmann::ordered_json instrumentMixJson() const;
    nlohmann::ordered_json entriesJson() const;

    Fields f_;
};

}  // namespace reelvane::set_builder
