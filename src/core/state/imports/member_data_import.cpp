#include "core/state/imports/member_data_import.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/concurrency/background.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/ordered_key_set.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/library/tune_catalog_index.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/set_builder/domain/set_name.h"

namespace reelvane::state {

using library::Tune;
using set_builder::SavedTradSet;
using set_builder::SetEntry;
using thesession_import::TheSessionImportResult;
using thesession_import::TheSessionRemoteData;
using thesession_import::TheSessionSetRef;
using thesession_import::TheSessionSettingRef;

namespace {

/// The library tune of a site setting in `index`. Reads only the maps the index builds up
/// front, so a worker may call it while the UI thread uses the same index.
const Tune* tuneOfSetting(const TuneCatalogIndex& index, const TheSessionSettingRef& ref) {
    if (const Tune* tune = index.bySourceReference(ref.tuneId() + u'/' + ref.settingId())) {
        return tune;
    }
    const Tune* tune = index.bySettingId(ref.settingId());
    if (!tune) return nullptr;
    const std::optional<QString>& source = tune->sourceTuneId();
    if (source && !source->isEmpty() && *source != ref.tuneId()) return nullptr;
    return tune;
}

/// The lower-cased trimmed names of `sets`, as the unique names compare them.
QSet<QString> usedSetNames(const std::vector<std::pair<QString, QString>>& sets) {
    QSet<QString> used;
    used.reserve(static_cast<qsizetype>(sets.size()));
    for (const auto& [id, name] : sets) used.insert(library::lowerCasedText(name.trimmed()));
    return used;
}

/// See `MemberDataImport::uniqueImportedSetName`, over the names `used` holds.
QString uniqueName(const QString& name, const QSet<QString>& used) {
    // A site's name keeps to the longest name a set may have, its suffixed forms as well.
    QString wanted = set_builder::SetName::cut(name.trimmed());
    if (wanted.isEmpty()) wanted = MemberDataImport::unnamedSetName.toString();
    const auto isFree = [&used](const QString& candidate) {
        return !used.contains(library::lowerCasedText(candidate));
    };
    if (isFree(wanted)) return wanted;
    const QString imported = set_builder::SetName::withSuffix(wanted, QStringLiteral(" Imported"));
    if (isFree(imported)) return imported;
    for (int n = 2;; ++n) {
        const QString numbered =
            set_builder::SetName::withSuffix(wanted, QStringLiteral(" Imported ") + QString::number(n));
        if (isFree(numbered)) return numbered;
    }
}

/// How many times a matching runs again when the saved sets changed under it, before the last
/// one runs on the UI thread, where nothing can change under it.
constexpr int kMatchAttempts = 3;

}  // namespace

struct MemberDataImport::Matching {
    /// A member set saved by this import.
    struct NewSet {
        QString memberSetId;
        QString name;
        QString rhythm;
        std::vector<SetEntry> entries;
    };
    /// What the matching saw; the changes land only while the state still matches it.
    SetsSeen seen;
    /// The ids of the matched bookmarks' tunes, in the site's order.
    std::vector<QString> bookmarkTunes;
    std::vector<TheSessionSettingRef> unmatchedBookmarks;
    int alreadyImported = 0;
    std::vector<NewSet> newSets;
    /// The member set map without the entries of sets deleted since, the new sets not yet in.
    std::vector<std::pair<QString, QString>> imported;
    std::vector<TheSessionSetRef> unmatchedSets;
};

namespace {

/// Matches `data` to the library in `index`, against the saved sets and member set map `seen`.
/// Changes nothing; any thread.
std::shared_ptr<MemberDataImport::Matching> match(
    const TuneCatalogIndex& index, const TheSessionRemoteData& data,
    MemberDataImport::SetsSeen seen) {
    auto matching = std::make_shared<MemberDataImport::Matching>();
    matching->bookmarkTunes.reserve(data.bookmarks().size());
    for (const TheSessionSettingRef& bookmark : data.bookmarks()) {
        if (const Tune* tune = tuneOfSetting(index, bookmark)) {
            matching->bookmarkTunes.push_back(tune->id());
        } else {
            matching->unmatchedBookmarks.push_back(bookmark);
        }
    }

    QSet<QString> savedIds;
    savedIds.reserve(static_cast<qsizetype>(seen.sets.size()));
    for (const auto& saved : seen.sets) savedIds.insert(saved.first);
    QSet<QString> usedNames = usedSetNames(seen.sets);
    std::vector<std::pair<QString, QString>> imported = seen.imported;
    // Where each member set id stands in `imported`; an erased entry leaves the map.
    QHash<QString, std::size_t> importedAt;
    for (std::size_t i = 0; i < imported.size(); ++i) {
        if (!importedAt.contains(imported[i].first)) importedAt.insert(imported[i].first, i);
    }
    std::vector<bool> erased(imported.size(), false);
    // Member sets saved by this matching: a repeat of one in the site's list is imported already.
    QSet<QString> importedNow;

    for (const TheSessionSetRef& memberSet : data.sets()) {
        if (const auto mapped = importedAt.constFind(memberSet.id()); mapped != importedAt.cend()) {
            const std::size_t at = mapped.value();
            if (savedIds.contains(imported[at].second)) {
                ++matching->alreadyImported;
                continue;
            }
            // Its saved set is gone: a later entry for the same member set, if any, takes over.
            erased[at] = true;
            importedAt.erase(mapped);
            for (std::size_t later = at + 1; later < imported.size(); ++later) {
                if (!erased[later] && imported[later].first == memberSet.id()) {
                    importedAt.insert(memberSet.id(), later);
                    break;
                }
            }
        } else if (importedNow.contains(memberSet.id())) {
            ++matching->alreadyImported;
            continue;
        }
        const auto& settings = memberSet.settings();
        std::vector<const Tune*> tunes;
        if (!settings.empty() && std::ssize(settings) <= SavedCollections::maxSetTunes) {
            for (const TheSessionSettingRef& setting : settings) {
                const Tune* tune = tuneOfSetting(index, setting);
                if (!tune) break;
                tunes.push_back(tune);
            }
        }
        if (tunes.empty() || tunes.size() != settings.size()) {
            matching->unmatchedSets.push_back(memberSet);
            continue;
        }
        MemberDataImport::Matching::NewSet saved{.memberSetId = memberSet.id(),
                                                 .name = uniqueName(memberSet.name(), usedNames),
                                                 .rhythm = tunes.front()->rhythm(),
                                                 .entries = {}};
        usedNames.insert(library::lowerCasedText(saved.name.trimmed()));
        importedNow.insert(memberSet.id());
        saved.entries.reserve(tunes.size());
        for (const Tune* tune : tunes) saved.entries.push_back(SavedCollections::newSetEntry(*tune));
        matching->newSets.push_back(std::move(saved));
    }
    for (std::size_t i = 0; i < imported.size(); ++i) {
        if (!erased[i]) matching->imported.push_back(std::move(imported[i]));
    }
    matching->seen = std::move(seen);
    return matching;
}

}  // namespace

std::optional<Tune> MemberDataImport::theSessionTune(const TheSessionSettingRef& ref) {
    if (const Tune* tune = tuneOfSetting(l_.library.catalogIndex(), ref)) return *tune;
    return std::nullopt;
}

QString MemberDataImport::uniqueImportedSetName(const QString& name,
                                                const std::vector<SavedTradSet>& sets) {
    std::vector<std::pair<QString, QString>> named;
    named.reserve(sets.size());
    for (const SavedTradSet& saved : sets) named.emplace_back(saved.id(), saved.set().name());
    return uniqueName(name, usedSetNames(named));
}

MemberDataImport::SetsSeen MemberDataImport::setsSeen() const {
    SetsSeen seen;
    seen.sets.reserve(l_.collections.savedSets.size());
    for (const SavedTradSet& saved : l_.collections.savedSets) {
        seen.sets.emplace_back(saved.id(), saved.set().name());
    }
    seen.imported = l_.collections.memberImportedSets;
    return seen;
}

QFuture<TheSessionImportResult> MemberDataImport::importTheSessionData(
    const thesession_import::TheSessionMember& member,
    const thesession_import::TheSessionRemoteData& data) {
    return matchAndApply(member, data, 1);
}

QFuture<TheSessionImportResult> MemberDataImport::matchAndApply(
    thesession_import::TheSessionMember member, thesession_import::TheSessionRemoteData data,
    int attempt) {
    // The index keeps the tunes it hands out alive while the worker reads them, even if the
    // library changes meanwhile.
    std::shared_ptr<const TuneCatalogIndex> index = l_.library.sharedCatalogIndex();
    if (attempt >= kMatchAttempts) return apply(member, data, *match(*index, data, setsSeen()));
    using Found = std::shared_ptr<Matching>;
    QFuture<Found> matched = concurrency::runInBackground(
        l_.executor,
        [](const std::shared_ptr<const TuneCatalogIndex>& on, const TheSessionRemoteData& lists,
           const SetsSeen& seen) { return match(*on, lists, seen); },
        index, data, setsSeen());
    return matched
        .then(&l_.owner,
              [this, member, data, attempt](const Found& matching) {
                  if (matching->seen != setsSeen()) return matchAndApply(member, data, attempt + 1);
                  return apply(member, data, *matching);
              })
        .unwrap();
}

QFuture<TheSessionImportResult> MemberDataImport::apply(
    const thesession_import::TheSessionMember& member,
    const thesession_import::TheSessionRemoteData& data, Matching& matching) {
    int alreadyFavorites = 0;
    int addedFavorites = 0;
    for (const QString& id : matching.bookmarkTunes) {
        ++(l_.favorites.favorites.push_back(id) ? addedFavorites : alreadyFavorites);
    }

    std::vector<SavedTradSet>& sets = l_.collections.savedSets;
    std::vector<std::pair<QString, QString>> imported = std::move(matching.imported);
    // The first tune's default tempo under the current dance profile; few rhythms, many sets.
    QHash<QString, set_builder::TradSet> defaults;
    sets.reserve(sets.size() + matching.newSets.size());
    for (Matching::NewSet& memberSet : matching.newSets) {
        auto found = defaults.constFind(memberSet.rhythm);
        if (found == defaults.cend()) {
            found = defaults.insert(memberSet.rhythm,
                                    l_.settings.newSessionDefaultsForRhythm(memberSet.rhythm));
        }
        const QString id = l_.context.newId();
        sets.emplace_back(id, found.value().copyWith({.name = memberSet.name,
                                                      .entries = std::move(memberSet.entries),
                                                      .clearProfile = true}));
        imported.emplace_back(memberSet.memberSetId, id);
    }

    l_.collections.memberImportedSets = std::move(imported);
    l_.collections.memberId = member.id();
    l_.collections.memberName = member.name();
    l_.collections.sortCollections();
    l_.favorites.invalidateFavoriteTunes();
    l_.library.syncScoreAssetScope();

    auto result = std::make_shared<const TheSessionImportResult>(
        static_cast<int>(data.bookmarks().size()), alreadyFavorites, addedFavorites,
        std::move(matching.unmatchedBookmarks), static_cast<int>(data.sets().size()),
        matching.alreadyImported, static_cast<int>(matching.newSets.size()),
        std::move(matching.unmatchedSets));
    // The result stands whether or not the write succeeded; a failure is the save error.
    return l_.context.persist().then(&l_.owner, [this, result] {
        l_.context.notify();
        return *result;
    });
}

}  // namespace reelvane::state
