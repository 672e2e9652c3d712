// The import of a session-site member's bookmarks and sets into the favourites and saved sets.
#pragma once

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "features/library/domain/tune.h"
#include "features/set_builder/domain/saved_trad_set.h"
#include "features/thesession_import/domain/thesession_member_data.h"

class QObject;

namespace reelvane::concurrency {
class Executor;
}

namespace reelvane::state {

class StateContext;
class LibraryState;
class SettingsState;
class FavoritesState;
class SavedCollections;

/// Matches a member's bookmarked settings and sets to library tunes, adds the matched
/// bookmarks to the favourites and saves each wholly matched member set once. Owns no fields:
/// it changes the favourites and the saved collections, which also keep the member id, name
/// and the map of imported member sets. Site names are only ever data. UI thread only; the
/// matching itself runs on the executor.
class MemberDataImport {
public:
    struct Links {
        /// Runs the continuation of the write.
        QObject& owner;
        StateContext& context;
        LibraryState& library;
        const SettingsState& settings;
        FavoritesState& favorites;
        SavedCollections& collections;
        /// Where the member's lists are matched to the library.
        concurrency::Executor& executor;
    };

    /// The name of a member set without one.
    static constexpr QStringView unnamedSetName = u"The Session Set";

    explicit MemberDataImport(Links links) : l_(links) {}

    /// Imports the member's data, writes the full state and notifies. The lists are matched to
    /// the library on the executor against the saved sets as they were when it began; the
    /// changes land on the UI thread in one step, and a matching that the saved sets or the
    /// member set map changed under runs again. The result is given whether or not the write
    /// succeeded (a failed write shows as the state's save error).
    QFuture<thesession_import::TheSessionImportResult> importTheSessionData(
        const thesession_import::TheSessionMember& member,
        const thesession_import::TheSessionRemoteData& data);

    /// The library tune of a site setting: the tune indexed under "<tune id>/<setting id>",
    /// else the tune with that catalogue setting id unless it names another site tune id.
    std::optional<library::Tune> theSessionTune(const thesession_import::TheSessionSettingRef& ref);

    /// The trimmed name ("The Session Set" when empty), else it with " Imported", else with
    /// " Imported n" for n = 2, 3, …: the first that no shown set name equals, ignoring case.
    static QString uniqueImportedSetName(const QString& name,
                                         const std::vector<set_builder::SavedTradSet>& sets);

    /// What a matching found, before it lands; defined with the import.
    struct Matching;
    /// The saved sets' ids and names and the member set map, as a matching saw them.
    struct SetsSeen {
        std::vector<std::pair<QString, QString>> sets;
        std::vector<std::pair<QString, QString>> imported;
        bool operator==(const SetsSeen&) const = default;
    };

private:
    SetsSeen setsSeen() const;
    /// Matches on the executor, then lands the changes, or matches again when the saved sets
    /// changed meanwhile; `attempt` counts the matchings so far.
    QFuture<thesession_import::TheSessionImportResult> matchAndApply(
        thesession_import::TheSessionMember member, thesession_import::TheSessionRemoteData data,
        int attempt);
    QFuture<thesession_import::TheSessionImportResult> apply(
        const thesession_import::TheSessionMember& member,
        const thesession_import::TheSessionRemoteData& data, Matching& matching);

    Links l_;
};

}  // namespace reelvane::state
