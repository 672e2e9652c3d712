// The stored practice session ("practice.workspace.v1"): pure functions between the session's
// values and its compact JSON record, in both directions.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/state/state_enums.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::state {

/// The practice session as the record stores it.
struct WorkspaceSession {
    QString name = {};
    PracticeKind kind = PracticeKind::set;
    std::optional<QString> sourceListId = std::nullopt;
    int index = 0;
    std::vector<set_builder::TradSet> queue = {};
    /// Same length as the queue or shorter; a missing position has no source id.
    std::vector<std::optional<QString>> sourceIds = {};
    double positionQuarter = 0.0;
    std::optional<double> resumeProgress = std::nullopt;
};

/// The saved set of an id, or null when none exists.
using SavedSetLookup = std::function<const set_builder::TradSet*(const QString& id)>;

/// Finds saved sets by id among `saved`, which must outlive the lookup.
SavedSetLookup savedSetLookup(const std::vector<set_builder::SavedTradSet>& saved);

/// A session read back from a record, before it is adopted. The queue holds only the items
/// that restored; `index` points into it.
struct RestoredWorkspace {
    std::vector<set_builder::TradSet> queue;
    std::vector<std::optional<QString>> sourceIds;
    int index = 0;
    std::optional<QString> sourceListId;
    /// "name" when it is text.
    std::optional<QString> name;
    /// "kind" when it names a kind.
    std::optional<PracticeKind> kind;
    double positionQuarter = 0.0;
    std::optional<double> resumeProgress;
    /// Read from the older form, which is written again in the current one.
    bool legacy = false;
    /// The place in the record's "items" of each set of the queue (the current form only).
    std::vector<int> positions = {};
};

/// What the restore needs besides the record: the tune resolver, the saved sets and where
/// warnings go (each text may come more than once; the sink keeps it once).
struct WorkspaceReadContext {
    set_builder::TradSet::TuneResolver resolveTune;
    SavedSetLookup savedSet;
    set_builder::TradSet::WarningSink warn;
    /// Told of each item that fails its check or has no form the reader knows, and of a list
    /// of items of another JSON type: what the restore could not use.
    std::function<void()> unreadable = {};
    /// Set while the saved sets' own store is away: an item whose saved set is not found is
    /// handed here with its place in "items", to be kept, instead of being skipped as a set
    /// that was deleted.
    std::function<void(int position, const nlohmann::ordered_json& item)> away = {};
};

/// The schema the writer stamps on its records.
inline constexpr int workspaceSchema = 2;
/// Warnings of the restore; the error text follows the two "skipped" ones.
inline constexpr char16_t brokenLegacyWorkspaceSet[] = u"跳过一条损坏的练习副本:";
inline constexpr char16_t brokenWorkspaceItem[] = u"跳过一条损坏的练习引用:";
inline constexpr char16_t deletedWorkspaceSet[] = u"练习队列中的组曲已被删除，已跳过。";

/// The keys of stored settings that the restore lays over a saved set, in their order.
inline constexpr const char* workspaceSettingKeys[] = {
    "tempo_scale",          "first_bpm",           "dance_profile_version",
    "legacy_base_quarter_bpm", "legacy_tempo_snapshot", "bpm",
    "master_pulse_bpm",     "tempo_policy_version", "tempo_mode",
    "base_quarter_bpm",     "tempo_model_version", "session_pulse_bpm",
    "lead_instrument_program", "accompaniment_programs", "guitar_style",
    "soundfont_name",       "ornament_level",      "melody_support_mode",
    "instrument_mix",       "profile_id",          "entries"};

/// The playback settings of a queue set with its accompaniment profile id ("profile_id", null
/// without one); with `saved`, also the set's "entries" when they differ from the saved set's.
nlohmann::ordered_json workspaceSettings(const set_builder::TradSet& set,
                                         const set_builder::TradSet* saved = nullptr);

/// One item of the record: {"inline_set": the set} for a set without a source id; otherwise
/// {"source_id": id}, followed by "settings" unless the saved set `saved` exists and its
/// settings encode to the same text as this set's.
nlohmann::ordered_json workspaceItem(const set_builder::TradSet& set,
                                     const std::optional<QString>& sourceId,
                                     const set_builder::TradSet* saved);

/// The compact record text of a session (current schema); `savedSet` finds the saved set of
/// each source id. Throws where `TradSet::toJson` does.
std::string encodeWorkspace(const WorkspaceSession& session, const SavedSetLookup& savedSet);

/// True when the record is of the older form: "schema" below 2, absent or not a number.
bool isLegacyWorkspace(const nlohmann::ordered_json& record);

/// Reads a decoded record of either schema: "schema" below 2, absent or not a number reads
/// the older form. A top-level member of another JSON type than the writer's counts as
/// absent. None when no set restores (or `record` is not an object); broken items are skipped
/// with a warning.
std::optional<RestoredWorkspace> decodeWorkspace(const nlohmann::ordered_json& record,
                                                 const WorkspaceReadContext& context);
/// The older form: {"sets": [...], "index", "name", "kind"}. A set whose source id names no
/// saved set is kept without the id, as a set of its own.
std::optional<RestoredWorkspace> decodeLegacyWorkspace(const nlohmann::ordered_json& record,
                                                       const WorkspaceReadContext& context);
/// The current form.
std::optional<RestoredWorkspace> decodeCurrentWorkspace(const nlohmann::ordered_json& record,
                                                        const WorkspaceReadContext& context);

/// Lays the stored `settings` over `set`: each of `workspaceSettingKeys` present replaces the
/// set's value. A stored "bpm" or "session_pulse_bpm" without "base_quarter_bpm" drops the
/// set's quarter rates ("legacy_base_quarter_bpm" only when the settings bring none); a stored
/// "bpm" with a "tempo_model_version" other than 2 reads as tempo model 1 without a session
/// pulse. Throws where `TradSet::fromJson` does.
set_builder::TradSet applyWorkspaceSettings(const set_builder::TradSet& set,
                                            const nlohmann::ordered_json& settings,
                                            const WorkspaceReadContext& context);

/// The kind of a record that names none: one set of one tune without a source id, named
/// after that tune, is single; two or more sets are a list; one set named as the set shows
/// itself is a set; anything else a list.
PracticeKind inferPracticeKind(const std::vector<set_builder::TradSet>& queue,
                               const std::vector<std::optional<QString>>& sourceIds,
                               const QString& sessionName, const set_builder::TradSet& current);

}  // namespace reelvane::state
