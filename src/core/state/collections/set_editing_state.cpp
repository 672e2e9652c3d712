#include "core/state/collections/set_editing_state.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <variant>

#include "core/audio/tempo_policy.h"
#include "core/config/preference_keys.h"
#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "core/state/stored_records.h"
#include "features/library/domain/tune.h"

namespace reelvane::state {

namespace keys = config::keys;

using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::SetEntry;
using set_builder::TradSet;

namespace {

QString editorRecordText(const json::Json& value) {
    return QString::fromStdString(json::dumpCompact(value));
}

/// The stored text a draft is matched by: the set's stored form without the legacy tempo
/// snapshot, which a set under the legacy tempo rule gains only once it was read back from
/// storage (a set built in code has none). None for a set whose tempo cannot be written.
std::optional<std::string> storedSetText(const TradSet& set) {
    try {
        json::Json stored = set.toJson();
        stored.erase("legacy_tempo_snapshot");
        return json::dumpCompact(stored);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

json::Json optionalText(const std::optional<QString>& text) {
    return text ? json::Json(text->toStdString()) : json::Json(nullptr);
}

/// The set draft record: its owner, the set it started from and the draft.
QString setDraftText(const std::optional<QString>& owner, const TradSet& base,
                     const TradSet& draft) {
    json::Json record = json::Json::object();
    record["identifier"] = optionalText(owner);
    record["base"] = base.toJson();
    record["draft"] = draft.toJson();
    return editorRecordText(record);
}

/// The stored text under `key` parsed as a JSON object. Throws for an absent key (none),
/// a value of another kind, malformed text or another JSON kind.
std::optional<json::Json> readEditorRecord(const config::PreferenceStore& store, const char* key) {
    const std::optional<config::PreferenceValue> stored = store.get(QString::fromLatin1(key));
    if (!stored) return std::nullopt;
    const QString* text = std::get_if<QString>(&*stored);
    if (text == nullptr) throw TypeError(std::string(key) + " is not a text");
    json::Json decoded = json::parse(*text);
    json::asObject(decoded, key);
    return decoded;
}

/// A draft under `key` that cannot be read: kept aside before a later draft replaces it, and
/// told.
void keepUnreadDraft(StateContext& context, const char* key) {
    const config::PreferenceStore* store = context.preferences();
    if (store == nullptr) return;
    UnreadRecords unread(key, storedText(*store, key));
    unread.add();
    unread.report(context);
}

/// Enqueues `write` against the store as it is when the write runs; nothing without one.
QFuture<void> enqueueEditorWrite(StateContext& context,
                                 std::function<void(config::PreferenceStore&)> write) {
    StateContext* shared = &context;
    return context.enqueue([shared, write = std::move(write)] {
        // The store's answer is not awaited beyond the call: a refused write leaves the
        // previous record as it was.
        if (config::PreferenceStore* store = shared->preferences()) write(*store);
        return QtFuture::makeReadyFuture();
    });
}

}  // namespace

const SetEditingState::Links& SetEditingState::links() const {
    if (!links_) throw std::logic_error("SetEditingState used before the façade attached it");
    return *links_;
}

TradSet::TuneResolver SetEditingState::tuneResolver() const {
    LibraryState* library = &links().library;
    return [library](const QString& path, int versionIndex, const QString& reference) {
        return library->resolveTune(path, versionIndex, reference);
    };
}

// --- The session -----------------------------------------------------------------------------

QFuture<void> SetEditingState::beginSetEditingInLibrary(const TradSet& draft,
                                                        const std::optional<QString>& identifier,
                                                        const TradSet& initial) {
    const Links& l = links();
    activeSetEditingSession.emplace(initial, draft, identifier);
    if (draft.entries().empty()) {
        l.context.notify();
    } else {
        // The filter's own notification is the one this change ends with.
        l.library.list().setLibraryFilters(draft.entries().front().tune().rhythm());
    }
    return persistActiveSetEditingSession();
}

QFuture<int> SetEditingState::addTunesToActiveSetEditor(const std::vector<library::Tune>& tunes) {
    if (!activeSetEditingSession || tunes.empty()) return QtFuture::makeReadyFuture(0);
    const TradSet& draft = activeSetEditingSession->draft();
    std::vector<SetEntry> entries = draft.entries();
    const auto room = static_cast<std::size_t>(
        std::max(0, SavedCollections::maxSetTunes - static_cast<int>(entries.size())));
    const std::size_t taken = std::min(room, tunes.size());
    if (taken == 0) return QtFuture::makeReadyFuture(0);
    for (std::size_t i = 0; i < taken; ++i) entries.push_back(SavedCollections::newSetEntry(tunes[i]));
    activeSetEditingSession = activeSetEditingSession->copyWith(withNewSetEntries(draft, std::move(entries)));
    links().context.notify();
    const int added = static_cast<int>(taken);
    return persistActiveSetEditingSession().then([added] { return added; });
}

TradSet SetEditingState::withNewSetEntries(const TradSet& set, std::vector<SetEntry> entries) const {
    bool takesRhythmTempo = set.entries().empty() && !entries.empty() &&
                            audio::TempoPolicy::isJigReferencePolicy(set.tempoPolicyVersion()) &&
                            set.usesCurrentDanceTempo();
    if (takesRhythmTempo) {
        try {
            // Only a tempo nobody chose yet: exactly the new-session one.
            takesRhythmTempo = set.tempoScale() == links().settings.newSessionDefaults().tempoScale();
        } catch (const std::exception&) {
            takesRhythmTempo = false;
        }
    }
    if (!takesRhythmTempo) return set.copyWith({.entries = std::move(entries)});
    const double scale =
        links().settings.newSessionDefaultsForRhythm(entries.front().tune().rhythm()).tempoScale();
    return set.copyWith({.tempoScale = scale, .entries = std::move(entries)});
}

QFuture<void> SetEditingState::clearActiveSetEditingSession() {
    activeSetEditingSession.reset();
    links().context.notify();
    return persistActiveSetEditingSession();
}

QFuture<void> SetEditingState::persistActiveSetEditingSession() {
    return enqueueEditorWrite(links().context, [session = activeSetEditingSession](
                                                   config::PreferenceStore& store) {
        if (!session) {
            // The set draft stays: the editor may still offer it.
            store.remove(QString::fromLatin1(keys::activeSetEditing));
            return;
        }
        // One commit, so a session is never stored without the draft it edits.
        store.commit({{QString::fromLatin1(keys::activeSetEditing), editorRecordText(session->toJson())},
                      {QString::fromLatin1(keys::setDraft),
                       setDraftText(session->identifier(), session->initial(), session->draft())}});
    });
}

void SetEditingState::restoreActiveSetEditingSession() {
    config::PreferenceStore* store = links().context.preferences();
    if (store == nullptr) return;
    try {
        const std::optional<json::Json> stored = readEditorRecord(*store, keys::activeSetEditing);
        if (!stored) return;
        activeSetEditingSession = ActiveSetEditingSession::fromJson(*stored, tuneResolver());
    } catch (const std::exception&) {
        // A record that cannot be read is kept aside and forgotten, so no editor reopens with
        // it (while it cannot be kept, the store refuses its removal).
        keepUnreadDraft(links().context, keys::activeSetEditing);
        activeSetEditingSession.reset();
        store->remove(QString::fromLatin1(keys::activeSetEditing));
    }
}

// --- Set drafts ------------------------------------------------------------------------------

int SetEditingState::savedSetsStoring(const std::string& text, std::optional<QString>* onlyId) const {
    int count = 0;
    for (const SavedTradSet& saved : links().collections.savedSets) {
        if (storedSetText(saved.set()) != text) continue;
        if (++count == 1) *onlyId = saved.id();
        if (count > 1) break;
    }
    if (count != 1) onlyId->reset();
    return count;
}

std::optional<QString> SetEditingState::setDraftOwner(const TradSet& base,
                                                      const std::optional<QString>& identifier) const {
    if (identifier) return identifier;
    // A set is a value: the saved set it came from is the one with the same content.
    const std::optional<std::string> text = storedSetText(base);
    if (!text) return std::nullopt;
    std::optional<QString> owner;
    savedSetsStoring(*text, &owner);
    return owner;
}

// The legacy tempo snapshot is left out of the comparison (see `storedSetText`).
bool SetEditingState::sameSet(const TradSet& a, const TradSet& b) {
    const std::optional<std::string> first = storedSetText(a);
    return first && first == storedSetText(b);
}

QFuture<void> SetEditingState::saveSetEditorDraft(const TradSet& base, const TradSet& draft,
                                                  const std::optional<QString>& identifier) {
    const std::optional<QString> owner = setDraftOwner(base, identifier);
    return enqueueEditorWrite(links().context, [owner, base, draft](config::PreferenceStore& store) {
        store.set(QString::fromLatin1(keys::setDraft), setDraftText(owner, base, draft));
    });
}

std::optional<TradSet> SetEditingState::restoreSetEditorDraft(const TradSet& opened,
                                                              const std::optional<QString>& identifier) {
    config::PreferenceStore* store = links().context.preferences();
    if (store == nullptr) return std::nullopt;
    try {
        const std::optional<json::Json> stored = readEditorRecord(*store, keys::setDraft);
        if (!stored) return std::nullopt;
        const TradSet::TuneResolver resolver = tuneResolver();
        const TradSet base = TradSet::fromJson(json::asObject(json::at(*stored, "base"), "base"), resolver);
        if (!sameSet(base, opened)) return std::nullopt;
        if (const json::Json* storedOwner = json::find(*stored, "identifier")) {
            std::optional<QString> owner;
            if (!storedOwner->is_null()) owner = json::asText(*storedOwner, "identifier");
            if (owner != setDraftOwner(opened, identifier)) return std::nullopt;
        } else {
            // Drafts written without an owner match by content, unless several saved sets
            // share it.
            const std::optional<std::string> text = storedSetText(opened);
            std::optional<QString> unused;
            if (!text || savedSetsStoring(*text, &unused) > 1) return std::nullopt;
        }
        return TradSet::fromJson(json::asObject(json::at(*stored, "draft"), "draft"), resolver);
    } catch (const std::exception&) {
        keepUnreadDraft(links().context, keys::setDraft);
        return std::nullopt;
    }
}

QFuture<void> SetEditingState::clearSetEditorDraft() {
    return enqueueEditorWrite(links().context, [](config::PreferenceStore& store) {
        store.remove(QString::fromLatin1(keys::setDraft));
    });
}

// --- List drafts -----------------------------------------------------------------------------

QFuture<void> SetEditingState::saveListEditorDraft(const std::optional<SavedTradList>& base,
                                                   const QString& name, const QStringList& ids) {
    return enqueueEditorWrite(links().context, [base, name, ids](config::PreferenceStore& store) {
        json::Json record = json::Json::object();
        record["base"] = base ? base->toJson() : json::Json(nullptr);
        record["name"] = name.toStdString();
        json::Json stored = json::Json::array();
        for (const QString& id : ids) stored.push_back(id.toStdString());
        record["ids"] = std::move(stored);
        store.set(QString::fromLatin1(keys::listDraft), editorRecordText(record));
    });
}

std::optional<SetEditingState::ListDraft> SetEditingState::restoreListEditorDraft(
    const std::optional<SavedTradList>& list) {
    config::PreferenceStore* store = links().context.preferences();
    if (store == nullptr) return std::nullopt;
    try {
        const std::optional<json::Json> stored = readEditorRecord(*store, keys::listDraft);
        if (!stored) return std::nullopt;
        const json::Json* base = json::find(*stored, "base");
        const std::string storedBase = json::dumpCompact(base ? *base : json::Json(nullptr));
        const std::string openedBase = json::dumpCompact(list ? list->toJson() : json::Json(nullptr));
        if (storedBase != openedBase) return std::nullopt;
        ListDraft draft;
        draft.name = json::optText(*stored, "name").value_or(QString());
        const json::Json* ids = json::find(*stored, "ids");
        if (ids == nullptr || ids->is_null()) return draft;
        const std::vector<SavedTradSet>& sets = links().collections.savedSets;
        for (const json::Json& item : json::asArray(*ids, "ids")) {
            const QString id = json::asText(item, "set id");
            // A set deleted since the draft was written is left out.
            if (std::any_of(sets.begin(), sets.end(),
                            [&id](const SavedTradSet& saved) { return saved.id() == id; })) {
                draft.ids.append(id);
            }
        }
        return draft;
    } catch (const std::exception&) {
        keepUnreadDraft(links().context, keys::listDraft);
        return std::nullopt;
    }
}

QFuture<void> SetEditingState::clearListEditorDraft() {
    return enqueueEditorWrite(links().context, [](config::PreferenceStore& store) {
        store.remove(QString::fromLatin1(keys::listDraft));
    });
}

}  // namespace reelvane::state
