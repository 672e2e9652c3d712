/*
 * Holds the tune list and answers lookups over it through an index that is built on demand and
 * shared by almost every method here. Changing `tunes` leaves that index in place, so a change
 * takes effect for lookups once the caches are invalidated; `adoptTunesByTitle` does both steps
 * itself, the other setters leave the second to their caller. Stored ids go through a ladder of
 * ever looser matches, from exact identity down to a scan of paths. Aliases, catalogue sets,
 * ratings and score-asset paths are worked out from the same index together with the favourites
 * and saved sets reached through `links_`. Results handed out by value are copies and outlive the
 * index, while returned references do not.
 */
#include "core/state/library/library_state.h"

#include <QRegularExpression>

#include <algorithm>

#include "core/foundation/errors.h"
#include "core/foundation/text.h"
#include "core/platform/asset_bundle.h"
#include "core/state/collaborators/score_assets_port.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "features/library/data/catalogue/thesession_sets.h"
#include "features/library/domain/tune_search.h"
#include "features/library/services/packed_catalog_data_sets.h"

namespace reelvane::state {
namespace {

using library::Tune;
using library::TuneGroup;

// The upper end of the clamp in `ratingFor`. The visible list clamps with a constant of its own,
// and the two must agree or rows would be ordered by other ratings than the ones reported here.
constexpr int kMaxUserRating = 5;
// Signed, so that it compares with `std::ssize` without a sign conversion.
constexpr qsizetype kMaxCatalogSetEntries = 9;

// Copies the tune out, because the pointer leads into the index's list, which may be gone after
// the next invalidation. Null becomes an empty optional.
std::optional<Tune> copyOf(const Tune* tune) {
    return tune ? std::optional<Tune>(*tune) : std::nullopt;
}

bool isCatalogueSource(const QString& path) {
    return path.startsWith(QLatin1String(library::TunePaths::catalogue));
}

/// The same text, title, rhythm, meter and key: the tune is the catalogue's own, unchanged.
bool sameNotation(const Tune& a, const Tune& b) {
    // Id, path and stars are left out on purpose of the comparison: a tune that differs in those
    // alone still has the same score.
    return a.abc() == b.abc() && a.title() == b.title() && a.rhythm() == b.rhythm() &&
           a.meter() == b.meter() && a.key() == b.key();
}

/// The bundle's assets; the source keeps the bundle alive. Without a bundle every load fails.
library::AssetBytesSource bundleSource(std::shared_ptr<platform::AssetBundle> bundle) {
    // The lambda owns a share of the bundle, so a load can still start after the caller has let go
    // of its own pointer.
    return [bundle = std::move(bundle)](const QString& key) -> QFuture<QByteArray> {
        if (!bundle) {
            // The failure travels inside the future, so callers handle a missing bundle the same
            // way as a failed load instead of catching at the call.
            return QtFuture::makeExceptionalFuture<QByteArray>(std::make_exception_ptr(
                StateError("No asset bundle to load " + key.toStdString() + " from")));
        }
        return bundle->load(key);
    };
}

/// The positions of `list` in the order of their lower-cased titles, equal titles keeping their
/// order, each with its lower-cased title.
std::vector<std::pair<QString, std::size_t>> titleOrder(const std::vector<Tune>& list) {
    // Each title is lower-cased once here and not in the comparator, which would repeat the work
    // for every comparison of the sort.
    std::vector<std::pair<QString, std::size_t>> order;
    order.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        order.emplace_back(library::lowerCasedText(list[i].title()), i);
    }
    // The comparison looks at the title alone and leaves ties to the stable sort. Titles "B", "a",
    // "b" give the positions 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return order;
}

}  // namespace

// The initialisers read `links_`, so it has to stay declared before `dataSets_` in the class. The
// search state and the visible list receive a reference to an object still under construction.
LibraryState::LibraryState(Links links)
    : links_(std::move(links)),
      dataSets_(std::make_unique<library::PackedCatalogDataSets>(bundleSource(links_.assets),
                                                                 links_.executor)),
      search_(*this),
      list_(*this) {}

// Defined here because destroying `dataSets_` needs the complete type, which the header only
// declares.
LibraryState::~LibraryState() = default;

void LibraryState::setTunes(std::vector<Tune> list) {
    // A fresh object is made even for equal contents, since other code tells lists apart by
    // pointer. The caller still has to invalidate the caches.
    tunes = std::make_shared<const std::vector<Tune>>(std::move(list));
}

std::vector<Tune> LibraryState::sortedByTitle(std::vector<Tune> list) {
    const std::vector<std::pair<QString, std::size_t>> order = titleOrder(list);
    std::vector<Tune> sorted;
    sorted.reserve(list.size());
    // Each position occurs once in `order`, so no tune is moved from twice. The titles compared
    // were separate copies and are not affected by the moves.
    for (const auto& [title, at] : order) sorted.push_back(std::move(list[at]));
    return sorted;
}

void LibraryState::setTunesByTitle(std::vector<Tune> list) {
    setTunes(sortedByTitle(std::move(list)));
    // Held weakly, so the marker does not keep a replaced library in memory. A later plain
    // `setTunes` makes the two pointers differ, which tells `addTunesByTitle` that the order is no
    // longer known.
    sortedByTitle_ = tunes;
}

void LibraryState::adoptTunesByTitle(TuneList list, std::shared_ptr<const TuneCatalogIndex> index) {
    tunes = std::move(list);
    sortedByTitle_ = tunes;
    // This clears `index_`, so it must come before the handed-in index is put in place.
    invalidateTuneCatalogCaches();
    // The index is taken only when it was built over this very list object, because its positions
    // and pointers refer to that object. Otherwise it is dropped and the next lookup builds one.
    if (index && index->tunes() == tunes) index_ = std::move(index);
}

void LibraryState::addTunesByTitle(std::vector<Tune> added) {
    const std::shared_ptr<const std::vector<Tune>> sorted = sortedByTitle_.lock();
    // The order is unknown when the sorted list has expired, was never set, or is not the current
    // one. Then everything is sorted again.
    if (sorted == nullptr || sorted != tunes) {
        // The current list is const and may be held by others, so its tunes are copied and not
        // moved.
        std::vector<Tune> list = *tunes;
        list.insert(list.end(), std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
        setTunesByTitle(std::move(list));
        return;
    }
    // Lower-casing every title of a large library took most of the time: the library's own
    // are only lower-cased where a search compares them. Each added tune goes after the
    // library's tunes of an equal title and after the added ones before it, as a stable sort
    // of the library followed by the added tunes would place it.
    const std::vector<std::pair<QString, std::size_t>> order = titleOrder(added);
    const std::vector<Tune>& current = *tunes;
    std::vector<Tune> merged;
    merged.reserve(current.size() + added.size());
    // Marks the first library tune not yet copied into `merged`.
    auto from = current.begin();
    for (const auto& [title, at] : order) {
        // The added titles come in ascending order, so each search can start where the last one
        // ended. Library a, c, e with added c, b is walked as b, then c: b lands before the
        // library's c, the added c after it, giving a, b, c, added c, e.
        const auto place = std::upper_bound(from, current.end(), title,
                                            [](const QString& key, const Tune& tune) {
                                                return key < library::lowerCasedText(tune.title());
                                            });
        merged.insert(merged.end(), from, place);
        merged.push_back(std::move(added[at]));
        from = place;
    }
    // Copies what lies behind the last added tune; with nothing added this is the whole library.
    merged.insert(merged.end(), from, current.end());
    setTunes(std::move(merged));
    sortedByTitle_ = tunes;
}

bool LibraryState::isUserTune(const Tune& tune) {
    return tune.assetPath().startsWith(QLatin1String(library::TunePaths::userAbc));
}

// --- The index ---------------------------------------------------------------------------

const TuneCatalogIndex& LibraryState::catalogIndex() {
    // The index shares ownership of the list it is built from, so the facts and the tunes it
    // reports stay in step even after `tunes` is replaced.
    if (!index_) index_ = std::make_shared<const TuneCatalogIndex>(tunes);
    return *index_;
}

std::shared_ptr<const TuneCatalogIndex> LibraryState::sharedCatalogIndex() {
    // Called for its effect of filling `index_`, which may be empty until now.
    catalogIndex();
    return index_;
}

void LibraryState::invalidateTuneCatalogCaches() {
    index_.reset();
    foldedTitleIndex_.reset();
    search_.invalidateCatalogue();
    // Runs last, so that a lookup made from the callback builds a new index from the current
    // `tunes` instead of meeting the old one.
    if (links_.catalogueChanged) links_.catalogueChanged();
}

// --- Lookups -----------------------------------------------------------------------------

std::optional<Tune> LibraryState::tuneForId(const QString& id) {
    return copyOf(catalogIndex().byId(id));
}

std::optional<Tune> LibraryState::tuneForAssetPath(const QString& path) {
    return copyOf(catalogIndex().byPath(path));
}

std::optional<Tune> LibraryState::resolveTune(const QString& path, int versionIndex,
                                              const QString& reference) {
    // A non-empty reference wins over the index. Path "a.abc" with index 2 gives "a.abc::index=2",
    // and with reference "7" it gives "a.abc::x=7" whatever the index is.
    const QString identity = reference.isEmpty()
                                 ? path + QStringLiteral("::index=") + QString::number(versionIndex)
                                 : path + QStringLiteral("::x=") + reference;
    if (path.startsWith(QLatin1String(library::TunePaths::missingCatalog))) {
        return resolveTuneVersion(identity);
    }
    return tuneForId(identity);
}

std::optional<Tune> LibraryState::resolveTuneVersion(const QString& versionId) {
    return resolveTuneVersionIn(catalogIndex(), versionId);
}

std::optional<Tune> LibraryState::resolveTuneVersionIn(const TuneCatalogIndex& index,
                                                       const QString& versionId) {
    // No test for placeholders here: an id that names one exactly returns it, so callers that need
    // a playable tune must check `isMissing` themselves.
    if (const Tune* tune = index.byId(versionId)) return *tune;
    if (const Tune* tune = index.byLegacyKey(versionId)) return *tune;

    // Built once, on the first call. From "missing-catalog/123.abc::x=1" it captures the setting
    // id "123".
    static const QRegularExpression missingCatalog =
        text::ecmaRegExp(u"^missing-catalog/([^/]+)\\.abc::");
    const QRegularExpressionMatch missing = missingCatalog.match(versionId);
    if (missing.hasMatch()) {
        const Tune* tune = index.bySettingId(missing.captured(1));
        // A setting that is still a placeholder does not count as found here, and the id goes on
        // to the path steps.
        if (tune && !tune->isMissing()) return *tune;
    }

    // Splits at the last separator, so a "::" inside the path stays with the path. The test covers
    // both a missing separator (-1) and an empty path (0).
    const qsizetype split = versionId.lastIndexOf(QStringLiteral("::"));
    if (split <= 0) return std::nullopt;
    QString storedPath = versionId.left(split);
    // Ids may have been stored with backslashes, while the comparisons below use forward slashes:
    // "D:\old\a.abc" becomes "D:/old/a.abc".
    storedPath.replace(u'\\', u'/');
    const QString suffix = versionId.mid(split + 2);
    const QString relative = TuneCatalogIndex::legacyRelativePath(storedPath);
    // Null means that the stored path has no legacy relative form; the scan below still gets its
    // chance.
    if (!relative.isNull()) {
        if (const Tune* tune = index.byRelativeKey(relative + QStringLiteral("::") + suffix)) {
            return *tune;
        }
    }
    // Ids stored with absolute or differently rooted paths: the first tune whose path ends the
    // stored one and whose reference or version index matches.
    for (const Tune& tune : *index.tunes()) {
        // The tune's path is brought to its legacy relative form where it has one, so both sides
        // of the comparison are cut at the same root.
        const QString legacy = TuneCatalogIndex::legacyRelativePath(tune.assetPath());
        const QString& path = legacy.isNull() ? tune.assetPath() : legacy;
        if (!storedPath.endsWith(path)) continue;
        // Path and suffix must both fit, since several tunes can share a path. With suffix
        // "index=2", a tune whose path matches but whose index is 1 is passed over.
        if (suffix == QStringLiteral("x=") + tune.referenceNumber() ||
            suffix == QStringLiteral("index=") + QString::number(tune.abcIndex())) {
            return tune;
        }
    }
    return std::nullopt;
}

const std::vector<Tune>& LibraryState::versionsFor(const Tune& tune) {
    return catalogIndex().versionsByTitle(normalizedTuneTitle(tune.title()));
}

const std::vector<Tune>& LibraryState::versionsForSourceTuneId(const QString& id) {
    return catalogIndex().versionsBySourceTuneId(id);
}

VersionPosition LibraryState::versionPositionFor(const Tune& tune) {
    return catalogIndex().versionPosition(tune.sourceVersionId().value_or(tune.id()));
}

TuneGroup LibraryState::tuneInfoGroupFor(const Tune& tune) {
    // The tune stands for itself unless its source version can be resolved.
    Tune version = tune;
    if (tune.sourceVersionId()) {
        version = resolveTuneVersion(*tune.sourceVersionId()).value_or(tune);
    }
    // Title and grouping key come from the given tune, even when the version inside is the source
    // one and is titled differently.
    return TuneGroup(tune.title(), normalizedTuneTitle(tune.title()), {version});
}

std::optional<Tune> LibraryState::libraryVersionForQueueTune(const Tune& tune) {
    const TuneCatalogIndex& index = catalogIndex();
    const QString key = tune.sourceVersionId().value_or(tune.id());
    // Narrower than `resolveTuneVersion`: there is no path matching, and the first step that finds
    // something decides. If that is a placeholder the answer is none.
    const Tune* found = index.byId(key);
    if (!found) found = index.byLegacyKey(key);
    if (!found && tune.catalogSettingId()) found = index.bySettingId(*tune.catalogSettingId());
    if (!found || found->isMissing()) return std::nullopt;
    return *found;
}

std::optional<QString> LibraryState::previewSourceTuneId(const Tune& tune) {
    // An empty id counts as absent and lets the later choices decide.
    if (tune.sourceTuneId() && !tune.sourceTuneId()->isEmpty()) return tune.sourceTuneId();
    if (!tune.sourceVersionId()) return tune.importedTuneId();
    const std::optional<Tune> source = resolveTuneVersion(*tune.sourceVersionId());
    // A tune whose source version is gone gets no id at all, not its own imported one.
    if (!source) return std::nullopt;
    if (source->sourceTuneId()) return source->sourceTuneId();
    return source->importedTuneId();
}

const std::vector<Tune>& LibraryState::importedTunes() { return catalogIndex().importedTunes(); }

// --- Aliases -----------------------------------------------------------------------------

const std::vector<QString>& LibraryState::aliasesForTune(const Tune& tune) const {
    // A static empty list, because the function returns a reference that must outlive the call.
    static const std::vector<QString> none;
    // The alias table is keyed by title.
    return isUserTune(tune) ? none : tuneAliases.of(tune.title());
}

QStringList LibraryState::aliasesForGroup(const TuneGroup& group) const {
    const QString title = library::lowerCasedText(group.title());
    QStringList aliases;
    for (const Tune& version : group.versions()) {
        for (const QString& alias : aliasesForTune(version)) {
            // The group's title is matched without regard to case, while repeated aliases are
            // matched exactly. For the title "The Reel" the alias "the reel" is dropped, but "Old
            // Reel" and "old reel" would both stay.
            if (library::lowerCasedText(alias) == title || aliases.contains(alias)) continue;
            aliases.append(alias);
        }
    }
    return aliases;
}

const QString& LibraryState::foldedTitle(const QString& normalized) {
    auto found = foldedTitles_.constFind(normalized);
    if (found == foldedTitles_.cend()) {
        // The key depends on the text alone, so these entries stay right when the catalogue
        // changes and `invalidateTuneCatalogCaches` leaves them.
        found = foldedTitles_.insert(normalized, library::tuneTitleLookupKey(normalized));
    }
    // The reference points into the hash and holds until the next insertion, so use or copy it at
    // once.
    return found.value();
}

const QString& LibraryState::foldedAlias(const QString& normalized) {
    auto found = foldedAliases_.constFind(normalized);
    if (found == foldedAliases_.cend()) {
        found = foldedAliases_.insert(normalized, library::tuneTitleLookupKey(normalized));
    }
    return found.value();
}

const QHash<QString, QStringList>& LibraryState::foldedTitleIndex() {
    if (!foldedTitleIndex_) {
        // Titles in the order their first version appears in the list.
        const TuneCatalogIndex& index = catalogIndex();
        QHash<QString, QStringList> folded;
        QSet<QString> seen;
        for (const TuneCatalogIndex::TuneFacts& facts : index.facts()) {
            const QString& title = facts.normalizedTitle;
            // A title is judged once, over all its members, at its first appearance.
            if (seen.contains(title)) continue;
            seen.insert(title);
            const auto& members = index.titleMembers(title);
            // A title with nothing but placeholders is left out, so an alias cannot lead to a
            // group that has nothing to play.
            const bool playable = std::any_of(members.begin(), members.end(), [&index](int member) {
                return !(*index.tunes())[static_cast<size_t>(member)].isMissing();
            });
            // Several titles can fold to one key. They keep list order, which decides the title
            // `versionGroupForAlias` picks.
            if (playable) folded[foldedTitle(title)].append(title);
        }
        foldedTitleIndex_ = std::move(folded);
    }
    return *foldedTitleIndex_;
}

QString LibraryState::aliasIdentity(const Tune& tune) {
    // The prefix keeps outside-site ids apart from search identities: id "27" becomes
    // "thesession:27".
    if (tune.sourceTuneId()) return QStringLiteral("thesession:") + *tune.sourceTuneId();
    return LibrarySearchState::tuneSearchIdentity(tune);
}

std::optional<TuneGroup> LibraryState::versionGroupForAlias(const QString& alias,
                                                            const TuneGroup& shown) {
    // The pointers collected below lead into this index's list, so the index must not be rebuilt
    // before the group has copied its tunes.
    const TuneCatalogIndex& index = catalogIndex();
    QString key = normalizedTuneTitle(alias);
    // An alias that normalises to nothing, or to the title already shown, leads nowhere new.
    if (key.isEmpty() || key == shown.normalizedTitle()) return std::nullopt;

    const auto identitiesOf = [](const std::vector<const Tune*>& versions) {
        QStringList identities;
        for (const Tune* version : versions) {
            const QString identity = aliasIdentity(*version);
            if (!identities.contains(identity)) identities.append(identity);
        }
        return identities;
    };
    const auto playableVersions = [&](const QString& title) {
        std::vector<const Tune*> versions;
        for (const int member : index.titleMembers(title)) {
            const Tune& version = (*index.tunes())[static_cast<size_t>(member)];
            if (!version.isMissing()) versions.push_back(&version);
        }
        return versions;
    };

    // A title that matches exactly takes precedence; the looser folded key is tried when there is
    // none.
    if (!index.hasTitle(key)) {
        const QStringList titles = foldedTitleIndex().value(foldedAlias(key));
        std::vector<const Tune*> versions;
        for (const QString& title : titles) {
            for (const Tune* version : playableVersions(title)) versions.push_back(version);
        }
        // Folded titles are accepted when all their playable versions are one tune. Two titles
        // that both belong to id 27 pass, while one of id 27 and one of id 31 are ambiguous and
        // give none.
        if (titles.isEmpty() || identitiesOf(versions).size() != 1 ||
            titles.contains(shown.normalizedTitle())) {
            return std::nullopt;
        }
        key = titles.front();
    }

    const std::vector<const Tune*> named = playableVersions(key);
    const QStringList identities = identitiesOf(named);
    // The same test for the chosen title: nothing playable, or versions of different tunes under
    // one name, give no group.
    if (named.empty() || identities.size() != 1) return std::nullopt;
    const std::optional<QString>& source = named.front()->sourceTuneId();
    // An empty outside-site id names no tune: such versions stand for themselves.
    const bool sourced = source && !source->isEmpty();
    // The alias is another name of the tune already shown, so following it would lead back to the
    // same group.
    if (sourced && shown.sourceTuneIds().contains(*source)) return std::nullopt;
    std::vector<Tune> versions;
    if (sourced) {
        // Takes in versions filed under other titles too, so the group can hold more than the ones
        // the alias named.
        versions = index.versionsBySourceTuneId(*source);
    } else {
        for (const Tune* version : named) versions.push_back(*version);
    }
    if (versions.empty()) return std::nullopt;
    return TuneGroup(named.front()->title(), key, std::move(versions), identities.front());
}

// --- Catalogue sets ----------------------------------------------------------------------

std::optional<std::vector<Tune>> LibraryState::catalogSetVersions(
    const library::TheSessionCatalogSet& set) {
    const auto& entries = set.entries();
    // A set of 1 to 9 entries is accepted; 0 or 10 give none before any lookup is made.
    if (entries.empty() || std::ssize(entries) > kMaxCatalogSetEntries) return std::nullopt;
    const TuneCatalogIndex& index = catalogIndex();
    std::vector<Tune> versions;
    versions.reserve(entries.size());
    // Our data set names versions by the catalogue's own tune and setting ids.
    for (const auto& entry : entries) {
        const Tune* tune = index.bySettingId(entry.settingId());
        // One unusable entry rejects the whole set. The setting must also belong to the tune the
        // entry names, so a setting id filed under another tune does not pass.
        if (!tune || tune->isMissing() || tune->catalogTuneId() != entry.tuneId()) {
            return std::nullopt;
        }
        versions.push_back(*tune);
    }
    return versions;
}

bool LibraryState::hasCatalogSet(const library::TheSessionCatalogSet& set) {
    const std::optional<std::vector<Tune>> versions = catalogSetVersions(set);
    // A set the library cannot fully supply counts as not saved.
    if (!versions) return false;
    const auto& saved = links_.collections.savedSets;
    return std::any_of(saved.begin(), saved.end(), [&](const auto& savedSet) {
        const auto& entries = savedSet.set().entries();
        // Checked before the loop, which indexes both lists by the same position.
        if (entries.size() != versions->size()) return false;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Compared by setting id at each position, so the same tunes in another order are a
            // different set.
            if (entries[i].tune().catalogSettingId() != (*versions)[i].catalogSettingId()) {
                return false;
            }
        }
        return true;
    });
}

// --- Score assets --------------------------------------------------------------------------

QSet<QString> LibraryState::retainedScoreAssetPaths() {
    const TuneCatalogIndex& index = catalogIndex();
    QSet<QString> paths;
    for (const QString& favorite : links_.favorites.favorites) {
        // Favourites are stored as ids and need the index to find a path; ids the library does not
        // have are skipped. Saved sets carry their tunes, so their paths are taken directly.
        if (const Tune* tune = index.byId(favorite)) paths.insert(tune->assetPath());
    }
    for (const auto& saved : links_.collections.savedSets) {
        for (const auto& entry : saved.set().entries()) paths.insert(entry.tune().assetPath());
    }
    return paths;
}

void LibraryState::syncScoreAssetScope() {
    if (links_.scoreAssets) links_.scoreAssets->configureRetainedAssets(retainedScoreAssetPaths());
}

void LibraryState::installScoreResolvers() {
    if (!links_.scoreAssets) return;
    // The lookups capture `this`, and the loader may outlive this object. Each one therefore tests
    // the weak pointer before it touches a member.
    const std::weak_ptr<bool> alive = alive_;
    links_.scoreAssets->configureLibrarySources(LibrarySourceLookups{
        .byPath = [this, alive](const QString& assetPath) -> std::optional<Tune> {
            if (alive.expired() || !isCatalogueSource(assetPath)) return std::nullopt;
            return tuneForAssetPath(assetPath);
        },
        .byTune = [this, alive](const Tune& tune) -> std::optional<Tune> {
            if (alive.expired() || !isCatalogueSource(tune.assetPath())) return std::nullopt;
            const std::optional<Tune> catalogue = tuneForAssetPath(tune.assetPath());
            // A tune can carry a catalogue path and still have been edited. Then the catalogue's
            // tune is not its source, and the answer is none.
            if (!catalogue || !sameNotation(*catalogue, tune)) return std::nullopt;
            return catalogue;
        },
        .importedByPath = [this, alive](const QString& assetPath) -> std::optional<Tune> {
            if (alive.expired() ||
                !assetPath.startsWith(QLatin1String(library::TunePaths::userAbc)))
                return std::nullopt;
            return tuneForAssetPath(assetPath);
        },
    });
}

// --- Ratings -------------------------------------------------------------------------------

int LibraryState::ratingFor(const Tune& tune) const {
    const QString id = tune.id();
    // The stars apply when there is no override. An override of 0 counts as a rating too: 4 stars
    // with an override of 0 give 0.
    int rating = tune.stars();
    for (const auto& [tuneId, stars] : links_.favorites.ratingOverrides) {
        if (tuneId == id) {
            rating = stars;
            break;
        }
    }
    // Covers stars and overrides alike: 7 becomes 5 and -1 becomes 0.
    return std::clamp(rating, 0, kMaxUserRating);
}

int LibraryState::ratingForGroup(const TuneGroup& group) const {
    int best = 0;
    for (const Tune& version : group.versions()) best = std::max(best, ratingFor(version));
    return best;
}

QHash<QString, int> LibraryState::ratingOverrides() const {
    QHash<QString, int> ratings;
    ratings.reserve(static_cast<qsizetype>(links_.favorites.ratingOverrides.size()));
    for (const auto& [tuneId, stars] : links_.favorites.ratingOverrides) {
        // Values are passed on as stored, without the clamp that `ratingFor` applies.
        ratings.insert(tuneId, stars);
    }
    return ratings;
}

}  // namespace reelvane::state
