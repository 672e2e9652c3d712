/*
 * Builds the lookup tables over one shared list of tunes and answers queries from them. The
 * constructor works out each tune's text facts first, on several threads for a long list, then
 * fills the maps in one pass in list order, and last sorts the version groups, which also numbers
 * the versions. The maps hold pointers or positions into the list, so it must neither move nor
 * change. Const lookups may fill mutable members without a lock, which is why they must stay on
 * one thread.
 */
#include "core/state/library/tune_catalog_index.h"

#include <QThread>

#include <algorithm>
#include <string_view>

#include "core/concurrency/background.h"

#include "core/state/library/library_search_state.h"
#include "features/library/data/catalogue/library_browse_index.h"
#include "features/library/domain/normalized_abc_hash.h"

namespace reelvane::state {
namespace {

using library::Tune;

// Views the string's own buffer without a copy, so the QString has to outlive the result.
std::u16string_view indexUnits(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size())};
}

const std::vector<Tune>& noTunes() {
    static const std::vector<Tune> none;
    return none;
}

}  // namespace

// Cuts at the first occurrence of the folder: "x/assets/tunes/reel.abc" gives
// "assets/tunes/reel.abc".
QString TuneCatalogIndex::legacyRelativePath(const QString& path) {
    const qsizetype at = path.indexOf(QLatin1String(kLegacyTuneFolder));
    return at < 0 ? QString() : path.mid(at);
}

// A stored "ab12" and a stored "sha256:ab12" both give "sha256:ab12", so either spelling meets the
// same map key. A stored hash wins over one computed from the notation.
QString TuneCatalogIndex::abcHashKey(const Tune& tune) {
    const QLatin1String prefix(library::kAbcHashPrefix);
    if (!tune.abcHash().isEmpty()) {
        const QString& stored = tune.abcHash();
        return prefix + (stored.startsWith(prefix) ? stored.mid(prefix.size()) : stored);
    }
    if (tune.isMissing()) return {};
    return library::normalizedAbcHash(tune.abc());
}

TuneCatalogIndex::TuneCatalogIndex(TuneList tunes, concurrency::Executor* helpers)
    : tunes_(std::move(tunes)) {
    const std::vector<Tune>& list = *tunes_;
    const auto size = static_cast<qsizetype>(list.size());
    // Sized before any run starts: each run then writes only its own elements, and the vector
    // never reallocates under another thread.
    facts_.resize(list.size());
    tunesById_.reserve(size);
    tunesByPath_.reserve(size);
    bySettingId_.reserve(size);
    QHash<QString, QString> canonicalRhythms;  // few spellings, many tunes
    QStringList rhythms;

    // Each tune's texts alone first: in runs side by side when there are many.
    const auto textFacts = [&list, this](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const Tune& tune = list[i];
            TuneFacts& facts = facts_[i];
            facts.lowerTitle = library::lowerCasedText(tune.title());
            facts.normalizedTitle = library::normalizedLowerTitle(facts.lowerTitle);
            facts.lowerPath = library::lowerCasedText(tune.assetPath());
            facts.searchIdentity =
                LibrarySearchState::tuneSearchIdentity(tune, facts.normalizedTitle);
        }
    };
    constexpr std::size_t kRun = 2048;
    // With 5,000 tunes, above the limit of 4,096, this makes three runs: 0 to 2048, 2048 to 4096
    // and 4096 to 5000. The calling thread takes part too, hence one helper fewer than the thread
    // count, which is held at 1 or more so that the unsigned subtraction cannot wrap.
    if (helpers != nullptr && list.size() > 2 * kRun) {
        const std::size_t runs = (list.size() + kRun - 1) / kRun;
        const auto threads = static_cast<std::size_t>(std::max(QThread::idealThreadCount(), 1));
        concurrency::runChunks(*helpers, runs, threads - 1, [&](std::size_t run) {
            textFacts(run * kRun, std::min((run + 1) * kRun, list.size()));
        });
    } else {
        textFacts(0, list.size());
    }

    for (qsizetype i = 0; i < size; ++i) {
        const Tune& tune = list[static_cast<size_t>(i)];
        TuneFacts& facts = facts_[static_cast<size_t>(i)];
        auto canonical = canonicalRhythms.constFind(tune.rhythm());
        // Each raw spelling is made canonical once. Different spellings can share one canonical
        // rhythm, so the list is checked before appending; an empty result stays in the tune's
        // facts but is not offered as a rhythm.
        if (canonical == canonicalRhythms.cend()) {
            const QString rhythm = library::canonicalTuneRhythm(tune.rhythm());
            canonical = canonicalRhythms.insert(tune.rhythm(), rhythm);
            if (!rhythm.isEmpty() && !rhythms.contains(rhythm)) rhythms.append(rhythm);
        }
        facts.canonicalRhythm = canonical.value();

        titleMembers_[facts.normalizedTitle].push_back(static_cast<int>(i));
        // Inserting under an existing key replaces its value, which is how the later tune wins;
        // the pass must therefore keep list order.
        tunesById_.insert(tune.id(), &tune);
        tunesByPath_.insert(tune.assetPath(), &tune);
        if (tune.catalogSettingId()) bySettingId_.insert(*tune.catalogSettingId(), &tune);
        if (const auto& source = tune.sourceTuneId()) {
            // A placeholder is kept out of the versions of its source id, yet can still be found
            // by source and reference below.
            if (!tune.isMissing() && !source->isEmpty()) {
                sourceMembers_[*source].push_back(static_cast<int>(i));
            }
            if (!tune.referenceNumber().isEmpty()) {
                bySourceReference_.insert(*source + u'/' + tune.referenceNumber(), &tune);
            }
        }
        // Both lists hold copies, whose addresses lie outside the indexed list, so their elements
        // must not be passed to positionOf().
        if (tune.pathFamily() == library::TunePathFamily::userAbc) importedTunes_.push_back(tune);
        if (tune.isMissing() && tune.catalogSettingId()) missingCatalogTunes_.push_back(tune);
    }
    std::stable_sort(rhythms.begin(), rhythms.end(), [](const QString& a, const QString& b) {
        return indexUnits(a) < indexUnits(b);
    });
    catalogRhythms_ = std::move(rhythms);
    // Needs the lower-cased paths and both member maps complete.
    sortMembers();
}

TuneCatalogIndex::~TuneCatalogIndex() = default;

// Orders each title's versions and writes their places back into the facts. Versions "b.abc",
// "a.abc" index 2 and "a.abc" index 1 become 3 of 3, 2 of 3 and 1 of 3.
void TuneCatalogIndex::sortMembers() {
    const std::vector<Tune>& list = *tunes_;
    for (auto it = titleMembers_.begin(); it != titleMembers_.end(); ++it) {
        std::vector<int>& members = it.value();
        std::stable_sort(members.begin(), members.end(), [&](int a, int b) {
            const int path = indexUnits(facts_[static_cast<size_t>(a)].lowerPath)
                                 .compare(indexUnits(facts_[static_cast<size_t>(b)].lowerPath));
            if (path != 0) return path < 0;
            return list[static_cast<size_t>(a)].abcIndex() <
                   list[static_cast<size_t>(b)].abcIndex();
        });
        const int count = static_cast<int>(members.size());
        for (int position = 0; position < count; ++position) {
            facts_[static_cast<size_t>(members[static_cast<size_t>(position)])].position =
                VersionPosition{position + 1, count};
        }
    }
    // Ordered by version index alone; equal indexes keep list order because the sort is stable. No
    // positions are written here.
    for (auto it = sourceMembers_.begin(); it != sourceMembers_.end(); ++it) {
        std::stable_sort(it.value().begin(), it.value().end(), [&](int a, int b) {
            return list[static_cast<size_t>(a)].abcIndex() <
                   list[static_cast<size_t>(b)].abcIndex();
        });
    }
}

const TuneCatalogIndex::StoredIdentityMaps& TuneCatalogIndex::storedIdentityMaps() const {
    if (storedIdentityMaps_) return *storedIdentityMaps_;
    auto maps = std::make_unique<StoredIdentityMaps>();
    maps->byLegacyKey.reserve(static_cast<qsizetype>(tunes_->size()));
    for (const Tune& tune : *tunes_) {
        const QString hash = abcHashKey(tune);
        if (!hash.isEmpty()) maps->byAbcHash.insert(hash, &tune);
        // Path "x/assets/tunes/reel.abc", reference 7 and index 2 give
        // "x/assets/tunes/reel.abc::7::2" here, then "assets/tunes/reel.abc::index=2" and
        // "assets/tunes/reel.abc::x=7" as relative keys.
        maps->byLegacyKey.insert(tune.assetPath() + QStringLiteral("::") + tune.referenceNumber() +
                                     QStringLiteral("::") + QString::number(tune.abcIndex()),
                                 &tune);
        const QString relative = legacyRelativePath(tune.assetPath());
        if (relative.isNull()) continue;
        maps->byRelativeKey.insert(
            relative + QStringLiteral("::index=") + QString::number(tune.abcIndex()), &tune);
        if (!tune.referenceNumber().isEmpty()) {
            maps->byRelativeKey.insert(relative + QStringLiteral("::x=") + tune.referenceNumber(),
                                       &tune);
        }
    }
    storedIdentityMaps_ = std::move(maps);
    return *storedIdentityMaps_;
}

// The hash is looked up as given, so it must already have the prefixed form that abcHashKey()
// returns.
const Tune* TuneCatalogIndex::byAbcHash(const QString& hash) const {
    return storedIdentityMaps().byAbcHash.value(hash);
}

const Tune* TuneCatalogIndex::byLegacyKey(const QString& key) const {
    return storedIdentityMaps().byLegacyKey.value(key);
}

const Tune* TuneCatalogIndex::byRelativeKey(const QString& key) const {
    return storedIdentityMaps().byRelativeKey.value(key);
}

const std::vector<int>& TuneCatalogIndex::titleMembers(const QString& normalizedTitle) const {
    static const std::vector<int> none;
    const auto found = titleMembers_.constFind(normalizedTitle);
    return found == titleMembers_.cend() ? none : found.value();
}

// Copies the listed tunes on the first request for a key and returns the kept vector afterwards.
// The shared pointer keeps that vector in place when `made` rehashes, so references returned
// earlier stay valid. An absent key adds no entry.
const std::vector<Tune>& TuneCatalogIndex::materialised(
    const Members& members, QHash<QString, std::shared_ptr<const std::vector<Tune>>>& made,
    const QString& key) const {
    const auto listed = members.constFind(key);
    if (listed == members.cend()) return noTunes();
    auto found = made.constFind(key);
    if (found == made.cend()) {
        std::vector<Tune> versions;
        versions.reserve(listed.value().size());
        for (const int member : listed.value())
            versions.push_back((*tunes_)[static_cast<size_t>(member)]);
        found = made.insert(key, std::make_shared<const std::vector<Tune>>(std::move(versions)));
    }
    return *found.value();
}

const std::vector<Tune>& TuneCatalogIndex::versionsByTitle(const QString& normalizedTitle) const {
    return materialised(titleMembers_, titleLists_, normalizedTitle);
}

const std::vector<Tune>& TuneCatalogIndex::versionsBySourceTuneId(const QString& id) const {
    return materialised(sourceMembers_, sourceLists_, id);
}

// The pointer from byId() lies inside the indexed list, as positionOf() requires.
VersionPosition TuneCatalogIndex::versionPosition(const QString& tuneId) const {
    const Tune* tune = byId(tuneId);
    return tune ? facts_[positionOf(*tune)].position : VersionPosition{};
}

}  // namespace reelvane::state
