/*
 * Answers the library's text queries and builds the two indexes behind them, small inputs on the
 * calling thread and large ones on a worker. Names gathered from the catalogue feed the search
 * index; a query is looked up there, matched against tune ids, and its hits are cached by search
 * identity. The browse index is built from a snapshot of the tunes and rating overrides, then
 * published only if that list object and generation still hold. Worker results return through
 * continuations on the context object, so the fields are touched without locks. Changes to the
 * tunes or catalogue must be followed by the matching invalidation.
 */
#include "core/state/library/library_search_state.h"

#include <QThread>

#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QtDebug>

#include "core/concurrency/background.h"
#include "core/foundation/text.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/persistence_queue.h"
#include "core/state/state_context.h"
#include "features/library/data/catalogue/library_browse_index.h"

namespace reelvane::state {
namespace {

using library::LibraryBrowseIndex;
using library::Tune;
using library::TuneSearchEntry;
using library::TuneSearchHit;
using library::TuneSearchIndex;
using library::TuneSearchResults;

/// An identity match: ranked before every text hit.
const TuneSearchHit kIdentifierHit(std::nullopt, 0, -1);

}  // namespace

LibrarySearchState::LibrarySearchState(LibraryState& library)
    : library_(library), context_(std::make_unique<QObject>()) {}

// Defined here because the header only forward-declares QObject, and the unique_ptr needs the
// complete type to delete it.
LibrarySearchState::~LibrarySearchState() = default;

QString LibrarySearchState::tuneSearchIdentity(const Tune& tune) {
    return tuneSearchIdentity(tune, library::normalizedTuneTitle(tune.title()));
}

// The first rule that applies wins, so an imported tune keeps its own "local:" key even if it also
// carries a catalogue id. Empty ids count as absent. A tune with no catalogue id and source id 27
// gets "thesession:27", which its other versions with that source id share.
QString LibrarySearchState::tuneSearchIdentity(const Tune& tune, const QString& normalizedTitle) {
    if (LibraryState::isUserTune(tune)) return QStringLiteral("local:") + tune.id();
    if (tune.catalogTuneId() && !tune.catalogTuneId()->isEmpty()) return *tune.catalogTuneId();
    if (tune.sourceTuneId() && !tune.sourceTuneId()->isEmpty()) {
        return QStringLiteral("thesession:") + *tune.sourceTuneId();
    }
    return QStringLiteral("legacy:") + normalizedTitle;
}

// Relies on the index's facts running parallel to its tunes. Two versions with one identity, the
// first having three aliases, yield five entries: both titles, and the aliases once.
void LibrarySearchState::tuneSearchNames(const std::function<void(TuneSearchEntry)>& yield) const {
    const TuneCatalogIndex& index = library_.catalogIndex();
    const std::vector<Tune>& tunes = *index.tunes();
    QSet<QString> seen;
    for (size_t i = 0; i < tunes.size(); ++i) {
        const QString& identity = index.facts()[i].searchIdentity;
        yield(TuneSearchEntry(false, tunes[i].title(), identity));
        if (seen.contains(identity)) continue;
        seen.insert(identity);
        for (const QString& alias : library_.aliasesForTune(tunes[i])) {
            yield(TuneSearchEntry(true, alias, identity));
        }
    }
}

// --- Search hits ---------------------------------------------------------------------------

const TuneSearchIndex& LibrarySearchState::ensureSearchIndex() {
    // Does not wait for a pending worker build: the index is made here at once, and the worker's
    // result is dropped when it arrives.
    if (!searchIndex_) {
        std::vector<TuneSearchEntry> names;
        tuneSearchNames([&names](TuneSearchEntry entry) { names.push_back(std::move(entry)); });
        searchIndex_.emplace(names);
    }
    return *searchIndex_;
}

// The returned reference points at the cached hits, which the next call with a different query, or
// a catalogue invalidation, overwrites.
const TuneSearchResults& LibrarySearchState::searchHits() {
    const QString query = text::trim(library_.list().query());
    if (hitsQuery_ != query) {
        hits_ = computeHits(query);
        hitsQuery_ = query;
    }
    return hits_;
}

TuneSearchResults LibrarySearchState::computeHits(const QString& query) {
    static const QRegularExpression identifierQuery =
        text::ecmaRegExp(u"^id\\s*(?::\\s*(.*)|(\\d+|rv-[a-z0-9_-]+))$");
    static const QRegularExpression identifierLike = text::ecmaRegExp(u"^(?:\\d+|rv_t_|rv-)");
    const QString strict = library::strictTuneSearch(query);
    const QRegularExpressionMatch match = identifierQuery.match(strict);
    QString identifier = strict;
    // With a strict form of "id: 42" the first group gives "42"; with "id 42" or "id42" the second
    // does. "id reel" fits neither branch and stays a title search.
    if (match.hasCaptured(1)) {
        identifier = match.captured(1);
    } else if (match.hasCaptured(2)) {
        identifier = match.captured(2);
    }
    identifier = text::trim(identifier);

    // An identifier query never searches titles.
    TuneSearchResults hits;
    if (!query.isEmpty() && !match.hasMatch()) hits = ensureSearchIndex().search(query);
    // A bare "id:" leaves an empty identifier and ends here with no hits. Plain text that does not
    // look like an id returns its title hits, while a bare number such as "42" goes on and can
    // gain identity hits as well.
    if (identifier.isEmpty() ||
        !(match.hasMatch() || identifierLike.match(identifier).hasMatch())) {
        return hits;
    }
    const TuneCatalogIndex& index = library_.catalogIndex();
    const std::vector<Tune>& tunes = *index.tunes();
    // Runs over the whole list without stopping at a match, since several tunes can carry the same
    // id.
    for (size_t i = 0; i < tunes.size(); ++i) {
        const Tune& tune = tunes[i];
        const auto lowered = [](const std::optional<QString>& id) {
            return id ? library::lowerCasedText(*id) : QString();
        };
        const bool named = (tune.sourceTuneId() && *tune.sourceTuneId() == identifier) ||
                           (tune.catalogTuneId() && lowered(tune.catalogTuneId()) == identifier) ||
                           (tune.importedTuneId() && lowered(tune.importedTuneId()) == identifier);
        if (named) hits.record(index.facts()[i].searchIdentity, kIdentifierHit);
    }
    return hits;
}

// Goes through the cached hits, so only the first group asked about after a query change pays for
// the search.
std::optional<QString> LibrarySearchState::matchedAliasForGroup(const library::TuneGroup& group) {
    if (!library_.list().queryActive() || !group.identityKey()) return std::nullopt;
    const std::optional<TuneSearchHit> hit = searchHits().find(*group.identityKey());
    return hit ? hit->alias() : std::nullopt;
}

void LibrarySearchState::invalidateCatalogue() {
    searchIndex_.reset();
    pendingSearch_.reset();
    // Without this reset, repeating the same query would return hits computed from the old
    // catalogue.
    hitsQuery_.reset();
    hits_ = TuneSearchResults();
}

// --- The search index ------------------------------------------------------------------------

QFuture<void> LibrarySearchState::prepareTuneSearch() {
    // At 4999 tunes nothing is prepared and the first text query builds the index; at 5000 the
    // worker does.
    if (searchIndex_ || library_.tunes->size() < kBackgroundSearchTunes ||
        library_.links_.context.isDisposed()) {
        return QtFuture::makeReadyFuture();
    }
    if (!pendingSearch_) {
        std::vector<TuneSearchEntry> names;
        // The names are gathered on this thread because that reads the library; the worker gets
        // only its own list of entries.
        tuneSearchNames([&names](TuneSearchEntry entry) { names.push_back(std::move(entry)); });
        const std::uint64_t build = ++builds_;
        pendingSearch_ = PendingSearch{build, concurrency::SharedCompletion<bool>()};
        QFuture<TuneSearchIndex> index = concurrency::runInBackground(
            library_.links_.executor,
            [](const std::vector<TuneSearchEntry>& entries) { return TuneSearchIndex(entries); },
            std::move(names));
        // The continuation holds its own copy, so waiters are still completed after an
        // invalidation has dropped the pending record.
        concurrency::SharedCompletion<bool> completion = pendingSearch_->done;
        index.then(context_.get(), [this, build, completion](QFuture<TuneSearchIndex> finished) {
            // Still the pending build: no invalidation and no other build since it started.
            const bool current = pendingSearch_ && pendingSearch_->build == build;
            if (current && !searchIndex_ && !library_.links_.context.isDisposed()) {
                try {
                    searchIndex_ = finished.result();
                } catch (...) {
                    // Not passed on: the next text query builds the index on this thread.
                    qWarning().noquote() << QStringLiteral("ReelVane %1 failed: %2")
                                                .arg(QLatin1String(kSearchWorkerLabel),
                                                     describeFailure(std::current_exception()));
                }
            }
            // Cleared before completing, so that whoever resumes on the completion does not find a
            // finished build still marked pending.
            if (current) pendingSearch_.reset();
            concurrency::SharedCompletion<bool>(completion).complete(true);
        });
    }
    return QFuture<void>(pendingSearch_->done.future());
}

// --- The browse index ------------------------------------------------------------------------

bool LibrarySearchState::browseIndexCurrent() const {
    return browseIndex_ && browseIndexTunes_ == library_.tunes &&
           browseIndexGeneration_ == browseGeneration_;
}

std::shared_ptr<const LibraryBrowseIndex> LibrarySearchState::currentBrowseIndex() const {
    return browseIndexCurrent() ? browseIndex_ : nullptr;
}

// A running build is not stopped; the raised generation makes its publication fail. The value -1
// can never equal a generation, which counts up from 0.
void LibrarySearchState::invalidateBrowseIndex() {
    browseIndex_.reset();
    browseIndexTunes_.reset();
    browseIndexGeneration_ = -1;
    ++browseGeneration_;
}

QFuture<void> LibrarySearchState::prepareLibraryBrowseIndex() {
    if (browseIndexCurrent()) return QtFuture::makeReadyFuture();
    // Sharing ownership keeps the list alive during the build, so no new list can take its address
    // and pass the pointer comparison.
    const auto tunes = library_.tunes;
    const std::int64_t generation = browseGeneration_;
    if (pendingBrowse_ && pendingBrowse_->tunes == tunes &&
        pendingBrowse_->generation == generation) {
        return QFuture<void>(pendingBrowse_->done.future());
    }
    library::LibraryBrowseInput input =
        library::LibraryBrowseInput::sharing(library_.ratingOverrides(), tunes);
    // 500 tunes are built and published before returning; 501 go to the worker.
    if (tunes->size() <= kBackgroundBrowseTunes) {
        publishBrowseIndex(
            std::make_shared<const LibraryBrowseIndex>(library::buildLibraryBrowseIndex(input)),
            tunes, generation);
        return QtFuture::makeReadyFuture();
    }
    const std::uint64_t build = ++builds_;
    // May replace a pending build for an older list or generation. That build still completes its
    // own waiters through its captured copy.
    pendingBrowse_ = PendingBrowse{tunes, generation, build, concurrency::SharedCompletion<bool>()};
    concurrency::SharedCompletion<bool> completion = pendingBrowse_->done;
    // The index is handed over as made: copying its lists of rows on this thread cost as much
    // as a turn may take in a large library.
    // The rows of a large library are made side by side on the pool.
    concurrency::Executor* pool = &library_.links_.executor;
    const library::ChunkRunner sideBySide = [pool](std::size_t count,
                                                   const std::function<void(std::size_t)>& chunk) {
        // The lower bound of 1 keeps the unsigned subtraction below from wrapping round: 8 threads
        // pass 7, a single one passes 0.
        const auto threads = static_cast<std::size_t>(std::max(QThread::idealThreadCount(), 1));
        concurrency::runChunks(*pool, count, threads - 1, chunk);
    };
    QFuture<std::shared_ptr<const LibraryBrowseIndex>> index = concurrency::runInBackground(
        library_.links_.executor,
        [](const library::LibraryBrowseInput& snapshot, const library::ChunkRunner& chunks) {
            return std::make_shared<const LibraryBrowseIndex>(
                library::buildLibraryBrowseIndex(snapshot, chunks));
        },
        std::move(input), sideBySide);
    index.then(context_.get(),
               [this, build, tunes, generation,
                completion](QFuture<std::shared_ptr<const LibraryBrowseIndex>> finished) mutable {
        // The build number keeps an older build that finishes late from clearing the record of a
        // newer one.
        if (pendingBrowse_ && pendingBrowse_->build == build) pendingBrowse_.reset();
        try {
            publishBrowseIndex(finished.result(), tunes, generation);
            // Also reached when the publication was refused as outdated, so waiters must check
            // whether the index is current.
            completion.complete(true);
        } catch (...) {
            completion.fail(std::current_exception());
        }
    });
    return QFuture<void>(completion.future());
}

void LibrarySearchState::publishBrowseIndex(std::shared_ptr<const LibraryBrowseIndex> index,
                                            const std::shared_ptr<const std::vector<Tune>>& tunes,
                                            std::int64_t generation) {
    // Compares the inputs rather than the build number: a result is kept exactly when it was made
    // from the present list object and generation.
    if (library_.links_.context.isDisposed() || library_.tunes != tunes ||
        browseGeneration_ != generation) {
        return;
    }
    // These three are set together, since the index counts as current only when the list and the
    // generation match too.
    browseIndex_ = std::move(index);
    browseIndexTunes_ = tunes;
    browseIndexGeneration_ = generation;
    // Whoever awaits the build rebuilds; nobody is told.
    library_.list().dropCache();
}

}  // namespace reelvane::state
