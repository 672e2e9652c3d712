// The set being edited while the player picks tunes in the library, and the unfinished work
// of the set and play-list editors.
#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/state/collections/active_set_editing_session.h"
#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::library {
class Tune;
}

namespace reelvane::state {

class StateContext;
class LibraryState;
class SettingsState;
class SavedCollections;

/// The active editing session, kept across a restart in "editor.set.active.v1", and the
/// editor drafts "editor.set.draft.v1" and "editor.list.draft.v1". Every write goes on the
/// write chain with the values of the moment it was enqueued and ignores the store's answer;
/// without a preference store the writes do nothing and the restores give none. Malformed
/// stored records never raise. The operations need the links the façade attaches. UI thread
/// only.
class SetEditingState {
public:
    struct Links {
        StateContext& context;
        LibraryState& library;
        const SettingsState& settings;
        const SavedCollections& collections;
    };

    /// What a list draft gives back: the set ids still saved, in order, and the name.
    struct ListDraft {
        QStringList ids;
        QString name;
    };

    SetEditingState() = default;
    SetEditingState(const SetEditingState&) = delete;
    SetEditingState& operator=(const SetEditingState&) = delete;

    void attach(Links links) { links_ = std::make_shared<const Links>(std::move(links)); }

    std::optional<ActiveSetEditingSession> activeSetEditingSession;

    // --- The session ---------------------------------------------------------------------
    /// Starts the session; a draft with tunes filters the library by its first tune's rhythm.
    /// Notifies once; completes once the session is written.
    QFuture<void> beginSetEditingInLibrary(const set_builder::TradSet& draft,
                                           const std::optional<QString>& identifier,
                                           const set_builder::TradSet& initial);
    /// Appends an entry per tune while the draft has fewer than nine; gives how many were
    /// added once the session is written. 0 (nothing changed, nothing written) without a
    /// session, without tunes or with a full draft.
    QFuture<int> addTunesToActiveSetEditor(const std::vector<library::Tune>& tunes);
    /// `set` holding `entries`. A set that had none and still keeps the new-session tempo
    /// takes the tempo of the first new tune's rhythm; any other set keeps its tempo.
    set_builder::TradSet withNewSetEntries(const set_builder::TradSet& set,
                                           std::vector<set_builder::SetEntry> entries) const;
    /// Ends the session; notifies; completes once the stored session is removed.
    QFuture<void> clearActiveSetEditingSession();
    /// Start-up: installs the stored session; a record that does not decode is removed.
    void restoreActiveSetEditingSession();

    // --- Drafts --------------------------------------------------------------------------
    /// Stores the set editor's draft under its owner (`setDraftOwner`), computed now.
    QFuture<void> saveSetEditorDraft(const set_builder::TradSet& base,
                                     const set_builder::TradSet& draft,
                                     const std::optional<QString>& identifier);
    /// The stored draft when it belongs to the editor that opened `opened` under
    /// `identifier` and was made from the same set; none otherwise.
    std::optional<set_builder::TradSet> restoreSetEditorDraft(
        const set_builder::TradSet& opened, const std::optional<QString>& identifier);
    QFuture<void> clearSetEditorDraft();
    /// Stores the list editor's draft; `base` is the list it opened (none for a new list).
    QFuture<void> saveListEditorDraft(const std::optional<set_builder::SavedTradList>& base,
                                      const QString& name, const QStringList& ids);
    /// The stored list draft when it was made from `list`, without the ids no longer saved.
    std::optional<ListDraft> restoreListEditorDraft(
        const std::optional<set_builder::SavedTradList>& list);
    QFuture<void> clearListEditorDraft();

    /// The saved set a set draft belongs to: `identifier` when given; else the only saved
    /// set with the same content as `base`; none when no set or several sets have it.
    std::optional<QString> setDraftOwner(const set_builder::TradSet& base,
                                         const std::optional<QString>& identifier) const;
    /// True when both sets store the same JSON text.
    static bool sameSet(const set_builder::TradSet& a, const set_builder::TradSet& b);

private:
    const Links& links() const;
    /// Enqueues the write of the session as it is now.
    QFuture<void> persistActiveSetEditingSession();
    /// The saved sets whose stored text is `text`, at most two counted.
    int savedSetsStoring(const std::string& text, std::optional<QString>* onlyId) const;
    set_builder::TradSet::TuneResolver tuneResolver() const;

    std::shared_ptr<const Links> links_;
};

}  // namespace reelvane::state
