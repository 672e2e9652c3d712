#include "core/state/imports/member_data_import.h"

#include <QObject>
#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/state/collections/favorites_state.h"
#include "core/state/collections/ordered_key_set.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/set_builder/domain/set_name.h"

namespace reelvane::state {

using library::Tune;
using set_builder::SavedTradSet;
using set_builder::SetEntry;
using thesession_import::TheSessionImportResult;
using thesession_import::TheSessionSetRef;
using thesession_import::TheSessionSettingRef;

std::optional<Tune> MemberDataImport::theSessionTune(const TheSessionSettingRef& ref) {
    const TuneCatalogIndex& index = l_.library.catalogIndex();
    if (const Tune* tune = index.bySourceReference(ref.tuneId() + u'/' + ref.settingId())) {
        return *tune;
    }
    const Tune* tune = index.bySettingId(ref.settingId());
    if (!tune) return std::nullopt;
    const std::optional<QString>& source = tune->sourceTuneId();
    if (source && !source->isEmpty() && *source != ref.tuneId()) return std::nullopt;
    return *tune;
}

QString MemberDataImport::uniqueImportedSetName(const QString& name,
                                                const std::vector<SavedTradSet>& sets) {
    // A site's name keeps to the longest name a set may have, its suffixed forms as well.
    QString wanted = set_builder::SetName::cut(name.trimmed());
    if (wanted.isEmpty()) wanted = unnamedSetName.toString();
    QSet<QString> used;
    for (const SavedTradSet& saved : sets) {
        used.insert(library::lowerCasedText(saved.set().name().trimmed()));
    }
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

QFuture<TheSessionImportResult> MemberDataImport::importTheSessionData(
    const thesession_import::TheSessionMember& member,
    const thesession_import::TheSessionRemoteData& data) {
    l_.library.catalogIndex();
    OrderedKeySet favorites = l_.favorites.favorites;
    std::vector<SavedTradSet> sets = l_.collections.savedSets;
    std::vector<std::pair<QString, QString>> imported = l_.collections.memberImportedSets;

    int alreadyFavorites = 0;
    int addedFavorites = 0;
    std::vector<TheSessionSettingRef> unmatchedBookmarks;
    for (const TheSessionSettingRef& bookmark : data.bookmarks()) {
        const std::optional<Tune> tune = theSessionTune(bookmark);
        if (!tune) {
            unmatchedBookmarks.push_back(bookmark);
            continue;
        }
        ++(favorites.push_back(tune->id()) ? addedFavorites : alreadyFavorites);
    }

    int alreadyImported = 0;
    int addedSets = 0;
    std::vector<TheSessionSetRef> unmatchedSets;
    for (const TheSessionSetRef& memberSet : data.sets()) {
        const auto mapped = std::find_if(imported.begin(), imported.end(), [&](const auto& entry) {
            return entry.first == memberSet.id();
        });
        if (mapped != imported.end()) {
            const QString& savedId = mapped->second;
            if (std::any_of(sets.begin(), sets.end(),
                            [&savedId](const SavedTradSet& saved) { return saved.id() == savedId; })) {
                ++alreadyImported;
                continue;
            }
            imported.erase(mapped);
        }
        const auto& settings = memberSet.settings();
        std::vector<Tune> tunes;
        if (!settings.empty() && std::ssize(settings) <= SavedCollections::maxSetTunes) {
            for (const TheSessionSettingRef& setting : settings) {
                std::optional<Tune> tune = theSessionTune(setting);
                if (!tune) break;
                tunes.push_back(std::move(*tune));
            }
        }
        if (tunes.empty() || tunes.size() != settings.size()) {
            unmatchedSets.push_back(memberSet);
            continue;
        }
        std::vector<SetEntry> entries;
        entries.reserve(tunes.size());
        for (const Tune& tune : tunes) entries.push_back(SavedCollections::newSetEntry(tune));
        // The first tune's default tempo under the current dance profile.
        const set_builder::TradSet set =
            l_.settings.newSessionDefaultsForRhythm(tunes.front().rhythm())
                .copyWith({.name = uniqueImportedSetName(memberSet.name(), sets),
                           .entries = std::move(entries),
                           .clearProfile = true});
        const QString id = l_.context.newId();
        sets.emplace_back(id, set);
        imported.emplace_back(memberSet.id(), id);
        ++addedSets;
    }

    l_.favorites.favorites = std::move(favorites);
    l_.collections.savedSets = std::move(sets);
    l_.collections.memberImportedSets = std::move(imported);
    l_.collections.memberId = member.id();
    l_.collections.memberName = member.name();
    l_.collections.sortCollections();
    l_.favorites.invalidateFavoriteTunes();
    l_.library.syncScoreAssetScope();

    auto result = std::make_shared<const TheSessionImportResult>(
        static_cast<int>(data.bookmarks().size()), alreadyFavorites, addedFavorites,
        std::move(unmatchedBookmarks), static_cast<int>(data.sets().size()), alreadyImported,
        addedSets, std::move(unmatchedSets));
    // The result stands whether or not the write succeeded; a failure is the save error.
    return l_.context.persist().then(&l_.owner, [this, result] {
        l_.context.notify();
        return *result;
    });
}

}  // namespace reelvane::state
