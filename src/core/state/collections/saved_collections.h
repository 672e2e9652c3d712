// Saved sets and play lists, and the member data imported from the session site.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "features/set_builder/domain/saved_trad_list.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/set_builder/domain/set_entry.h"
#include "features/set_builder/domain/trad_set.h"

namespace reelvane::library {
class AbcTranspositionResult;
class TheSessionCatalogSet;
class Tune;
}  // namespace reelvane::library

namespace reelvane::state {

class StateContext;
class LibraryState;
class SettingsState;

/// The saved sets and lists in the database's name order, and the member fields. Every change
/// re-sorts both lists, enqueues the full write without waiting and notifies once; a set or
/// list a running practice uses is refused with a warning. The operations need the links the
/// façade attaches; a part without them only holds values. UI thread only.
class SavedCollections {
public:
    /// The most tunes of a set and sets of a play list.
    static constexpr int maxSetTunes = 9;
    static constexpr int maxListSets = set_builder::SavedTradList::maxSets;
    static constexpr QStringView lockedWarning = u"当前练习中的组曲或播单不能修改或删除。";
    static constexpr const char* emptySetError = "不能保存没有曲目的组曲。";
    static constexpr const char* emptyListError = "不能保存没有组曲的播单。";
    static constexpr const char* fullListError = "一个播单最多20个组曲";
    static constexpr QStringView transposedSource = u"组曲移调";

    struct Links {
        StateContext& context;
        LibraryState& library;
        const SettingsState& settings;
        /// True when a running practice uses the set or the list; empty: nothing is locked.
        std::function<bool(const std::optional<QString>& setId,
                            const std::optional<QString>& listId)>
            rejectCollectionChange;
    };

    void attach(Links links) { links_ = std::make_shared<const Links>(std::move(links)); }

    std::vector<set_builder::SavedTradSet> savedSets;
    std::vector<set_builder::SavedTradList> savedLists;
    /// The open tab of the collections page: "stars", "set" or "list". Not stored.
    QString collectionKind = QStringLiteral("set");
    std::optional<QString> memberId;
    std::optional<QString> memberName;
    /// Imported set id → local saved-set id, in insertion order.
    std::vector<std::pair<QString, QString>> memberImportedSets;

    /// A new entry of a set: the tune played `repeats` times, basis "G", tempo factor 1, no
    /// entry id and no pulse override.
    static set_builder::SetEntry newSetEntry(const library::Tune& tune, int repeats = 2);

    /// Stores `set` (without its profile link) under `identifier`, or under a new id; answers
    /// the id. Throws StateError for a set without entries; a locked identifier is answered
    /// unchanged.
    QString saveSetValue(const set_builder::TradSet& set,
                         const std::optional<QString>& identifier = std::nullopt);
    /// Stores a play list of the ids that name saved sets, in order. Throws StateError when
    /// none or more than 20 remain; a locked identifier is answered unchanged.
    QString saveList(const QString& name, const QStringList& setIds,
                     const std::optional<QString>& identifier = std::nullopt);
    /// Removes the set, its id from every list and the lists left empty.
    void deleteSavedSet(const QString& id);
    void deleteSavedList(const QString& id);
    /// Appends the set to the list (again, when already there); false when refused.
    bool addSetToSavedList(const QString& listId, const QString& setId);
    /// Appends an entry per tune while the set has fewer than 9; false when none was added.
    bool addTunesToSavedSet(const QString& setId, const std::vector<library::Tune>& tunes);
    /// Plays another version of the entry's title in its place, keeping its stable id.
    bool replaceSavedSetEntryVersion(const QString& setId, const QString& entryId,
                                     const library::Tune& tune);
    /// Saves the catalogue set once; false when the library lacks one of its versions.
    bool addCatalogSet(const library::TheSessionCatalogSet& set);
    /// The set-local copy of `tune` moved as `result` says; not added to the library. Throws
    /// what the compiler throws.
    library::Tune transposeSetTune(const library::Tune& tune,
                                   const library::AbcTranspositionResult& result);
    /// The key the tune (or the version it was transposed from) is written in.
    QString originalKeyForTransposition(const library::Tune& tune);
    /// A set of the one tune played once, for an export; not stored.
    set_builder::TradSet singleTuneForExport(const library::Tune& tune) const;
    /// Changes the open tab; any text but "stars", "set" and "list" is ignored.
    void setCollectionKind(const QString& kind);
    /// Puts the saved sets and lists into the database's name order; nothing else.
    void sortCollections();

private:
    const Links& links() const;
    /// Warns and notifies when a running practice uses the set or list.
    bool rejectChange(const std::optional<QString>& setId, const std::optional<QString>& listId);
    /// Sorts both lists, keeps the score assets in step when `sets` changed, enqueues the
    /// full write and notifies.
    void changed(bool sets);

    std::shared_ptr<const Links> links_;
};

}  // namespace reelvane::state
