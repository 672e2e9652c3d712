/*
 * Turns the library's tunes into the groups shown on the library page, narrowed by a query and a
 * rhythm and ordered by rating or title. Without a query a ready browse index is used when there
 * is a current one; otherwise the groups are computed from the catalogue index and cached. The
 * cache does not record what it was computed from, so each change of query, filter, sort order,
 * ratings or tunes has to drop it before the list is read again. A request to show one tune is
 * kept here until the page takes it.
 */
#include "core/state/library/library_visible_list.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/foundation/text.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/library/library_state.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"

namespace reelvane::state {
namespace {

using library::Tune;
using library::TuneGroup;

// Has to match the limit in `LibraryState::ratingFor`, or the order of the rows would disagree
// with the ratings reported there.
constexpr int kMaxListRating = 5;

// Gives a view of the string's UTF-16 units, so text is ordered by unit value and not by locale.
// The view holds while the string lives unchanged.
std::u16string_view listUnits(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size())};
}

/// A row while it is put together: its members by position in the list, best first.
struct VisibleRow {
    // The key the row was collected under: the search identity with a query, the normalised title
    // without one.
    QString identity;
    std::vector<int> members;
    int rating = 0;
    int category = 0;
    QString sortTitle;
    // Filled only while a query is active.
    std::optional<library::TuneSearchHit> hit;
    TuneGroup group;
};

const LibraryVisibleList::Groups& noGroups() {
    static const LibraryVisibleList::Groups none = std::make_shared<const std::vector<TuneGroup>>();
    return none;
}

}  // namespace

const QString& LibraryVisibleList::allRhythms() {
    static const QString all = QString::fromUtf16(library::LibraryBrowseIndex::kAll);
    return all;
}

LibraryVisibleList::LibraryVisibleList(LibraryState& library)
    : library_(library), rhythmFilter_(allRhythms()) {}

// A query of nothing but spaces counts as none.
bool LibraryVisibleList::queryActive() const { return !text::trim(query_).isEmpty(); }

std::vector<Tune> LibraryVisibleList::visibleTunes() {
    const TuneCatalogIndex& index = library_.catalogIndex();
    // Null stands for "no query" and lets every tune through, unlike an empty result set, which
    // lets none through.
    const library::TuneSearchResults* hits =
        queryActive() ? &library_.search().searchHits() : nullptr;
    const bool filtered = rhythmFilter_ != allRhythms();
    std::vector<Tune> visible;
    const std::vector<Tune>& tunes = *index.tunes();
    for (size_t i = 0; i < tunes.size(); ++i) {
        // Facts and tunes are parallel, so one position serves both.
        const TuneCatalogIndex::TuneFacts& facts = index.facts()[i];
        if (hits && !hits->contains(facts.searchIdentity)) continue;
        if (filtered && facts.canonicalRhythm != rhythmFilter_) continue;
        visible.push_back(tunes[i]);
    }
    return visible;
}

LibraryVisibleList::Groups LibraryVisibleList::visibleGroups() {
    if (!queryActive()) {
        if (auto browse = library_.search().currentBrowseIndex()) {
            const library::LibraryBrowseLists* lists = browse->find(rhythmFilter_);
            // The index has no entry for this rhythm, so the page is empty; computing the groups
            // again would be wasted work.
            if (!lists) return noGroups();
            const auto& groups = library_.links_.settings.librarySort == LibrarySort::rating
                                     ? lists->rating()
                                     : lists->alphabetical();
            // The result points at the groups inside the browse index but shares ownership of the
            // whole index, so they stay valid after the index is replaced and nothing is copied.
            return Groups(browse, &groups);
        }
    }
    if (!cache_) cache_ = computeGroups();
    return cache_;
}

LibraryVisibleList::Groups LibraryVisibleList::computeGroups() {
    const TuneCatalogIndex& index = library_.catalogIndex();
    const std::vector<Tune>& tunes = *index.tunes();
    const auto& facts = index.facts();
    const bool active = queryActive();
    const library::TuneSearchResults* hits = active ? &library_.search().searchHits() : nullptr;
    const bool filtered = rhythmFilter_ != allRhythms();
    const bool byRating = library_.links_.settings.librarySort == LibrarySort::rating;
    // Effective ratings by position: the stars, replaced by the player's overrides.
    std::vector<int> ratings(tunes.size());
    for (size_t i = 0; i < tunes.size(); ++i) ratings[i] = tunes[i].stars();
    for (const auto& [tuneId, stars] : library_.links_.favorites.ratingOverrides) {
        // Resolves each override once through the index instead of searching the overrides for
        // every tune. Overrides of tunes the library lacks are ignored.
        if (const Tune* tune = index.byId(tuneId)) ratings[index.positionOf(*tune)] = stars;
    }
    // Comes after the overrides so that they are clamped as well.
    for (int& rating : ratings) rating = std::clamp(rating, 0, kMaxListRating);

    // Rows by search identity while a query is active, else by normalised title, in the order
    // of their first tunes.
    std::vector<VisibleRow> rows;
    // Maps to positions, since references into `rows` would break as the vector grows.
    QHash<QString, size_t> rowOf;
    for (size_t i = 0; i < tunes.size(); ++i) {
        const TuneCatalogIndex::TuneFacts& fact = facts[i];
        if (hits && !hits->contains(fact.searchIdentity)) continue;
        if (filtered && fact.canonicalRhythm != rhythmFilter_) continue;
        // With a query, versions of one tune under different titles join in one row; without one,
        // different tunes of the same title do.
        const QString& key = active ? fact.searchIdentity : fact.normalizedTitle;
        auto row = rowOf.constFind(key);
        if (row == rowOf.cend()) {
            row = rowOf.insert(key, rows.size());
            rows.emplace_back().identity = key;
        }
        rows[row.value()].members.push_back(static_cast<int>(i));
    }

    for (VisibleRow& row : rows) {
        // Best rating first, then path, then index within the path. Ratings 3, 5, 5 with paths a,
        // c, b come out as b, c, a.
        std::stable_sort(row.members.begin(), row.members.end(), [&](int a, int b) {
            const auto ua = static_cast<size_t>(a);
            const auto ub = static_cast<size_t>(b);
            if (ratings[ua] != ratings[ub]) return ratings[ua] > ratings[ub];
            const int path = listUnits(facts[ua].lowerPath).compare(listUnits(facts[ub].lowerPath));
            if (path != 0) return path < 0;
            return tunes[ua].abcIndex() < tunes[ub].abcIndex();
        });
        int titled = row.members.front();
        std::vector<Tune> versions;
        versions.reserve(row.members.size());
        for (const int member : row.members) {
            const auto m = static_cast<size_t>(member);
            // The row is titled by its alphabetically first title, which need not be the best
            // version's. The strict comparison keeps the better-ranked version among equal titles.
            if (listUnits(facts[m].lowerTitle) <
                listUnits(facts[static_cast<size_t>(titled)].lowerTitle)) {
                titled = member;
            }
            versions.push_back(tunes[m]);
        }
        const Tune& titleTune = tunes[static_cast<size_t>(titled)];
        // The members are sorted, so the first one has the row's highest rating.
        row.rating = ratings[static_cast<size_t>(row.members.front())];
        row.category = library::alphabeticalCategory(titleTune.title());
        row.sortTitle = facts[static_cast<size_t>(titled)].lowerTitle;
        if (hits) row.hit = hits->find(row.identity);
        row.group = TuneGroup(
            titleTune.title(), facts[static_cast<size_t>(row.members.front())].normalizedTitle,
            std::move(versions), active ? std::optional<QString>(row.identity) : std::nullopt);
    }

    // Positions are sorted instead of the rows, so the heavy groups are moved once, at the end.
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const VisibleRow& ra = rows[a];
        const VisibleRow& rb = rows[b];
        // With a query every row has a hit and without one none has, so the relevance test applies
        // to all pairs or to none and the order stays consistent.
        if (ra.hit && rb.hit) {
            const int hit = library::compareTuneSearchHits(*ra.hit, *rb.hit);
            if (hit != 0) return hit < 0;
        }
        // Sorting by rating ignores the alphabetical category, and sorting by title ignores the
        // rating. Both then fall back to the title.
        if (byRating && ra.rating != rb.rating) return ra.rating > rb.rating;
        if (!byRating && ra.category != rb.category) return ra.category < rb.category;
        const int title = listUnits(ra.sortTitle).compare(listUnits(rb.sortTitle));
        if (title != 0) return title < 0;
        // `std::sort` does not keep the order of equal rows, so this last key settles rows with
        // the same title.
        return listUnits(ra.group.tieBreakKey()) < listUnits(rb.group.tieBreakKey());
    });
    std::vector<TuneGroup> groups;
    groups.reserve(rows.size());
    for (const size_t row : order) groups.push_back(std::move(rows[row].group));
    return std::make_shared<const std::vector<TuneGroup>>(std::move(groups));
}

QStringList LibraryVisibleList::libraryRhythms() {
    const auto browse = library_.search().currentBrowseIndex();
    if (!browse) return library_.catalogIndex().catalogRhythms();
    QStringList rhythms;
    for (const auto& [rhythm, lists] : browse->groupsByRhythm()) {
        // The entry for all rhythms is a filter setting, not a rhythm to list.
        if (rhythm != allRhythms()) rhythms.append(rhythm);
    }
    std::sort(rhythms.begin(), rhythms.end(),
              [](const QString& a, const QString& b) { return listUnits(a) < listUnits(b); });
    return rhythms;
}

void LibraryVisibleList::setQuery(const QString& text) {
    query_ = text;
    // Dropped before notifying, because a listener may read the groups at once.
    cache_.reset();
    library_.links_.context.notify();
}

void LibraryVisibleList::setLibraryFilters(const QString& rhythm) {
    // Tunes are matched by canonical rhythm with plain equality, so the choice is brought to the
    // same form. The value for all rhythms is kept as it is, to stay equal to the constant.
    rhythmFilter_ = rhythm == allRhythms() ? rhythm : library::canonicalTuneRhythm(rhythm);
    cache_.reset();
    library_.links_.context.notify();
}

void LibraryVisibleList::clearQueryAndFilter() {
    query_.clear();
    rhythmFilter_ = allRhythms();
    // No notification here, unlike in the two setters; the caller has to send one.
    cache_.reset();
}

void LibraryVisibleList::invalidateLibraryGroups() {
    cache_.reset();
    // Both sources of groups go together: dropping the cache alone would leave an outdated browse
    // index to answer when there is no query.
    library_.search().invalidateBrowseIndex();
}

void LibraryVisibleList::requestLibraryTune(const Tune& tune, std::function<void()> onReturn) {
    ++requestCount_;
    // Stored before the page is opened, since the notification that follows may make the page take
    // it. A request not yet taken is replaced.
    request_ = TuneRequest{tune, std::move(onReturn)};
    if (library_.links_.openLibraryPage) {
        library_.links_.openLibraryPage();
    } else {
        // Without a callback the page is switched here and the notification sent directly.
        library_.links_.settings.page = 0;
        library_.links_.context.notify();
    }
}

LibraryVisibleList::TuneRequest LibraryVisibleList::takeLibraryTuneRequest() {
    // Leaves an empty request behind, so each one is handed out once.
    return std::exchange(request_, TuneRequest{});
}

}  // namespace reelvane::state
