/*
 * Turns a practice session into the text of its stored record and reads such records back, in the
 * current form and an older one. Encoding writes one item per queued set: a set with a source id
 * becomes that id plus the settings that differ from its saved set, any other set is written
 * whole. Decoding picks a form by schema number and reads each item inside its own guard, so a
 * broken one is dropped without stopping the rest. Library tunes, saved sets and warnings are
 * reached only through the callbacks passed in. The restored queue and source ids are parallel
 * lists and must stay equal in length.
 */
#include "core/state/practice/practice_workspace_record.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/foundation/errors.h"
#include "core/foundation/json.h"

namespace reelvane::state {
namespace {

using json::Json;
using set_builder::TradSet;

std::string compactText(const Json& value) { return json::dumpCompact(value); }

Json textOrNull(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// A top-level member of the record of the JSON type the writer gives it; another type reads
// as absent, so an odd member never stops the restore.
const Json* memberOfType(const Json& record, std::string_view key, Json::value_t type) {
    const Json* member = json::find(record, key);
    if (member == nullptr) return nullptr;
    // `number_float` stands for every numeric type here: a whole number such as 3 parses as an
    // integer type, and an exact match would read it as absent.
    const bool number = type == Json::value_t::number_float;
    if (number ? member->is_number() : member->type() == type) return member;
    return nullptr;
}

std::optional<double> finiteNumber(const Json& record, std::string_view key) {
    const Json* member = memberOfType(record, key, Json::value_t::number_float);
    if (member == nullptr) return std::nullopt;
    const double value = member->get<double>();
    // NaN and infinity read as absent, so callers may truncate and cast the result.
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<QString> textMember(const Json& record, std::string_view key) {
    const Json* member = memberOfType(record, key, Json::value_t::string);
    return member ? std::optional<QString>(json::asText(*member)) : std::nullopt;
}

// A number member truncated and kept within `low`..`high`; `fallback` when absent.
int clampedIndex(const Json& record, std::string_view key, int fallback, int low, int high) {
    const double value = finiteNumber(record, key).value_or(fallback);
    // The clamp comes before the cast because a double outside the range of int has no defined
    // conversion. `high` is raised to `low` when it lies below it, as `std::clamp` needs ordered
    // bounds. With 0..4, 2.9 gives 2, -3 gives 0 and 7 gives 4.
    return static_cast<int>(std::clamp(std::trunc(value), double(low), double(std::max(low, high))));
}

std::optional<PracticeKind> kindMember(const Json& record) {
    const std::optional<QString> stored = textMember(record, "kind");
    for (PracticeKind kind : {PracticeKind::single, PracticeKind::set, PracticeKind::list}) {
        if (stored && *stored == name(kind)) return kind;
    }
    // An unknown kind reads like an absent one; `adoptRestoredWorkspace` then infers the kind from
    // the queue.
    return std::nullopt;
}

// The members both forms share: name and kind.
RestoredWorkspace withNameAndKind(const Json& record) {
    RestoredWorkspace restored;
    restored.name = textMember(record, "name");
    restored.kind = kindMember(record);
    return restored;
}

// The callbacks of the context may be empty, so each is tested before it is called.
void toldUnreadable(const WorkspaceReadContext& context) {
    if (context.unreadable) context.unreadable();
}

// Runs one read and turns a failure of the two caught families into a warning; any other exception
// passes through. A success returns inside the try, so the last line is reached only after a
// failure and counts it as unreadable. What `read` appended before it threw stays, so a reader
// must append last.
template <class Read>
void readOrWarn(const WorkspaceReadContext& context, const char16_t* prefix, Read&& read) {
    try {
        read();
        return;
    } catch (const ReelVaneError& error) {
        if (context.warn) context.warn(QString::fromUtf16(prefix) + QString::fromUtf8(error.what()));
    } catch (const nlohmann::json::exception& error) {
        if (context.warn) context.warn(QString::fromUtf16(prefix) + QString::fromUtf8(error.what()));
    }
    toldUnreadable(context);
}

/// The list member `key` of `record`: absent, it gives none; of another JSON type, it is told
/// as unreadable and gives none.
const Json* listMember(const Json& record, std::string_view key,
                       const WorkspaceReadContext& context) {
    const Json* member = json::find(record, key);
    if (member == nullptr) return nullptr;
    if (member->is_array()) return member;
    // Told, unlike an odd scalar member, because the whole queue is lost with the list.
    toldUnreadable(context);
    return nullptr;
}

TradSet readPracticeSet(const Json& json, const WorkspaceReadContext& context) {
    return TradSet::fromJson(json, context.resolveTune, context.warn);
}

// A source id: absent or null is none; anything but text fails the item.
std::optional<QString> sourceIdOf(const Json& item) {
    const Json* id = json::find(item, "source_id");
    if (id == nullptr || id->is_null()) return std::nullopt;
    return json::asText(*id, "\"source_id\"");
}

// `position` is the place in the record's "items", not in the queue. The two drift apart as soon
// as an item is skipped.
struct RestoredItem {
    TradSet set;
    std::optional<QString> sourceId;
    int position;
};

// One element of "items"; none when it is skipped without a failure.
std::optional<RestoredItem> readItem(const Json& item, int position,
                                     const WorkspaceReadContext& context) {
    json::asObject(item, "a practice item");
    std::optional<QString> sourceId = sourceIdOf(item);
    std::optional<TradSet> set;
    if (sourceId) {
        const TradSet* saved = context.savedSet ? context.savedSet(*sourceId) : nullptr;
        if (saved == nullptr && context.away) {
            // Not deleted: its store could not be read this time. The item is kept as it is.
            context.away(position, item);
            return std::nullopt;
        }
        // A deleted saved set is warned about but does not throw, so it is not counted as
        // unreadable.
        if (saved == nullptr) {
            if (context.warn) context.warn(QString::fromUtf16(deletedWorkspaceSet));
            return std::nullopt;
        }
        // A copy, so the settings applied below leave the saved set itself unchanged.
        set = *saved;
    } else {
        const Json* inlineSet = json::find(item, "inline_set");
        if (inlineSet == nullptr || !inlineSet->is_object()) {
            throw FormatException("A practice item holds neither a saved set nor a set.");
        }
        set = readPracticeSet(*inlineSet, context);
    }
    // Applied to both kinds of item, though `workspaceItem` writes settings only beside a source
    // id. Settings that are not an object are ignored and the set stays as it is.
    const Json* settings = json::find(item, "settings");
    if (settings != nullptr && settings->is_object()) {
        set = applyWorkspaceSettings(*set, *settings, context);
    }
    return RestoredItem{std::move(*set), std::move(sourceId), position};
}

// The current item: the one at the wanted position, else the one of `currentId`, else the
// first after the wanted position, else the last.
std::size_t chooseCurrent(const std::vector<RestoredItem>& items, int wanted,
                          const std::optional<QString>& currentId) {
    // Positions ascend, so the first one past `wanted` is the nearest that follows. With positions
    // 0, 2, 3 and 1 wanted, the result is index 1 (position 2), unless `currentId` belongs to the
    // item at position 3, which gives index 2.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].position == wanted) return i;
    }
    for (std::size_t i = 0; currentId && i < items.size(); ++i) {
        if (items[i].sourceId == currentId) return i;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].position > wanted) return i;
    }
    // `items` must not be empty, or this subtraction wraps round; the caller returns before that.
    return items.size() - 1;
}

}  // namespace

// The lookup holds pointers into `saved`, so that vector must outlive it and stay unchanged while
// it is in use. Copies of the function share one index. Where two sets have the same id, the later
// one is found.
SavedSetLookup savedSetLookup(const std::vector<set_builder::SavedTradSet>& saved) {
    auto index = std::make_shared<QHash<QString, const TradSet*>>();
    index->reserve(qsizetype(saved.size()));
    for (const set_builder::SavedTradSet& set : saved) index->insert(set.id(), &set.set());
    return [index](const QString& id) { return index->value(id, nullptr); };
}

Json workspaceSettings(const TradSet& set, const TradSet* saved) {
    Json settings = set.playbackSettingsJson();
    // A set without a profile writes null instead of leaving the member out, because
    // `applyWorkspaceSettings` keeps the saved set's value for a member it does not find.
    settings["profile_id"] = textOrNull(set.profileId());
    if (saved != nullptr) {
        Json entries = std::move(set.toJson()["entries"]);
        // Entries go in only when they differ from the saved set's, so an item with unchanged
        // entries follows later edits of its saved set.
        if (compactText(entries) != compactText(saved->toJson()["entries"])) {
            settings["entries"] = std::move(entries);
        }
    }
    return settings;
}

Json workspaceItem(const TradSet& set, const std::optional<QString>& sourceId,
                   const TradSet* saved) {
    Json item = Json::object();
    Json::object_t& members = item.get_ref<Json::object_t&>();
    if (!sourceId) {
        json::appendMember(members, "inline_set", set.toJson());
        return item;
    }
    json::appendMember(members, "source_id", sourceId->toStdString());
    Json settings = workspaceSettings(set, saved);
    // The right-hand side is built without a saved set and so gets no entries from the comparison
    // above; changed entries alone are enough to make the texts differ. An untouched set is stored
    // as its source id only. With no saved set to compare with, the settings are written in full.
    if (saved == nullptr || compactText(settings) != compactText(workspaceSettings(*saved))) {
        json::appendMember(members, "settings", std::move(settings));
    }
    return item;
}

std::string encodeWorkspace(const WorkspaceSession& session, const SavedSetLookup& savedSet) {
    // The id list may be shorter than the queue; a set beyond its end counts as having no source.
    const auto sourceIdAt = [&session](std::size_t i) {
        return i < session.sourceIds.size() ? session.sourceIds[i] : std::nullopt;
    };
    Json items = Json::array();
    for (std::size_t i = 0; i < session.queue.size(); ++i) {
        const std::optional<QString> id = sourceIdAt(i);
        const TradSet* saved = id && savedSet ? savedSet(*id) : nullptr;
        items.push_back(workspaceItem(session.queue[i], id, saved));
    }
    // A negative index is caught before the cast, which would turn it into a huge position.
    const std::optional<QString> currentId =
        session.index >= 0 ? sourceIdAt(std::size_t(session.index)) : std::nullopt;
    Json record = Json::object();
    Json::object_t& members = record.get_ref<Json::object_t&>();
    json::appendMember(members, "schema", workspaceSchema);
    json::appendMember(members, "name", session.name.toStdString());
    json::appendMember(members, "kind", name(session.kind).toStdString());
    json::appendMember(members, "source_list_id", textOrNull(session.sourceListId));
    json::appendMember(members, "index", session.index);
    // Repeats the id found at "index", so that `chooseCurrent` has a second way to the current
    // set.
    json::appendMember(members, "current_set_id", textOrNull(currentId));
    json::appendMember(members, "position_quarter", session.positionQuarter);
    json::appendMember(members, "resume_progress",
                       session.resumeProgress ? Json(*session.resumeProgress) : Json(nullptr));
    json::appendMember(members, "items", std::move(items));
    return compactText(record);
}

bool isLegacyWorkspace(const Json& record) {
    // A record that is no object, or has no usable schema number, counts as the older form.
    // Schemas above the current one go to the current decoder.
    const std::optional<double> schema =
        record.is_object() ? finiteNumber(record, "schema") : std::nullopt;
    return !schema || std::trunc(*schema) < workspaceSchema;
}

std::optional<RestoredWorkspace> decodeWorkspace(const Json& record,
                                                 const WorkspaceReadContext& context) {
    return isLegacyWorkspace(record) ? decodeLegacyWorkspace(record, context)
                                     : decodeCurrentWorkspace(record, context);
}

std::optional<RestoredWorkspace> decodeLegacyWorkspace(const Json& record,
                                                       const WorkspaceReadContext& context) {
    if (!record.is_object()) return std::nullopt;
    const Json* sets = listMember(record, "sets", context);
    if (sets == nullptr) return std::nullopt;
    RestoredWorkspace restored = withNameAndKind(record);
    restored.legacy = true;
    for (const Json& element : *sets) {
        readOrWarn(context, brokenLegacyWorkspaceSet, [&] {
            // An element is either a wrapper with the set under "set" and an optional source id,
            // or the bare set itself, which gets no source id.
            const Json* wrapped = element.is_object() ? json::find(element, "set") : nullptr;
            std::optional<QString> sourceId = wrapped ? sourceIdOf(element) : std::nullopt;
            // The older form carries the whole set; one whose saved set is gone stays in the
            // queue as a set of its own, since the current form keeps a saved set's items only
            // while that set exists.
            if (sourceId && (!context.savedSet || context.savedSet(*sourceId) == nullptr)) {
                sourceId.reset();
            }
            TradSet set = readPracticeSet(wrapped ? json::asObject(*wrapped, "\"set\"") : element,
                                  context);
            // Both appends come after every read that can fail, so a broken element adds to
            // neither list and the two stay in step.
            restored.queue.push_back(std::move(set));
            restored.sourceIds.push_back(std::move(sourceId));
        });
    }
    if (restored.queue.empty()) return std::nullopt;
    // Bounded by the sets that were read: a stored 5 over a queue of three gives 2.
    restored.index = clampedIndex(record, "index", 0, 0, int(restored.queue.size()) - 1);
    return restored;
}

std::optional<RestoredWorkspace> decodeCurrentWorkspace(const Json& record,
                                                        const WorkspaceReadContext& context) {
    if (!record.is_object()) return std::nullopt;
    const Json* items = listMember(record, "items", context);
    if (items == nullptr) return std::nullopt;
    std::vector<RestoredItem> restoredItems;
    for (std::size_t i = 0; i < items->size(); ++i) {
        readOrWarn(context, brokenWorkspaceItem, [&] {
            std::optional<RestoredItem> item = readItem((*items)[i], int(i), context);
            if (item) restoredItems.push_back(std::move(*item));
        });
    }
    // Items handed to `context.away` do not count here. If all were handed over, nothing is
    // restored, yet `restorePracticeWorkspace` still holds them.
    if (restoredItems.empty()) return std::nullopt;
    // Bounded by the record's items, not the restored ones, since it is a place in the record.
    // With five items of which 1 and 2 were skipped, a stored 3 matches position 3 and becomes
    // queue index 1.
    const int wanted = clampedIndex(record, "index", 0, 0, int(items->size()) - 1);
    RestoredWorkspace restored = withNameAndKind(record);
    // Must run before the loop below, which moves the source ids out of the items.
    restored.index = int(chooseCurrent(restoredItems, wanted, textMember(record, "current_set_id")));
    for (RestoredItem& item : restoredItems) {
        restored.queue.push_back(std::move(item.set));
        restored.sourceIds.push_back(std::move(item.sourceId));
        // `withKeptItems` uses these places to merge the kept items back in order.
        restored.positions.push_back(item.position);
    }
    restored.sourceListId = textMember(record, "source_list_id");
    restored.positionQuarter = finiteNumber(record, "position_quarter").value_or(0.0);
    restored.resumeProgress = finiteNumber(record, "resume_progress");
    return restored;
}

TradSet applyWorkspaceSettings(const TradSet& set, const Json& settings,
                               const WorkspaceReadContext& context) {
    json::asObject(settings, "\"settings\"");
    // The settings are laid over the set's own JSON and the result is read as a new set, so they
    // pass through the same reader as a whole set. Only the listed keys are taken over.
    Json merged = set.toJson();
    for (const char* key : workspaceSettingKeys) {
        if (const Json* value = json::find(settings, key)) merged[key] = *value;
    }
    const auto has = [&settings](const char* key) { return json::find(settings, key) != nullptr; };
    // A tempo given without its base would otherwise stand beside the base of the underlying set.
    // Settings with "bpm" 96 over a set whose base is 120 drop the 120.
    if ((has("bpm") || has("session_pulse_bpm")) && !has("base_quarter_bpm")) {
        merged.erase("base_quarter_bpm");
        if (!has("legacy_base_quarter_bpm")) merged.erase("legacy_base_quarter_bpm");
    }
    if (has("bpm")) {
        const Json* model = json::find(settings, "tempo_model_version");
        // A "bpm" without model version 2 is read as version 1, and the session pulse is dropped
        // even if the settings carried one.
        if (model == nullptr || *model != Json(2)) {
            merged["tempo_model_version"] = 1;
            merged.erase("session_pulse_bpm");
        }
    }
    return readPracticeSet(merged, context);
}

PracticeKind inferPracticeKind(const std::vector<TradSet>& queue,
                               const std::vector<std::optional<QString>>& sourceIds,
                               const QString& sessionName, const TradSet& current) {
    // One set with one entry, no source id and the tune's title as session name is a single. The
    // size tests come first because they guard the `front()` calls.
    if (queue.size() == 1 && queue.front().entries().size() == 1 &&
        (sourceIds.empty() || !sourceIds.front()) &&
        sessionName == queue.front().entries().front().tune().title()) {
        return PracticeKind::single;
    }
    if (queue.size() >= 2) return PracticeKind::list;
    // One set is left here: a session named after it is a set, while a set "A" in a session "B" is
    // a list of one.
    if (sessionName == current.name()) return PracticeKind::set;
    return PracticeKind::list;
}

}  // namespace reelvane::state
