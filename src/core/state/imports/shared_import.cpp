/*
 * Turns a received share into saved sets and lists in two stages: a plan that only counts, and a
 * commit that changes state. Planning decodes the bytes and trial-compiles the embedded tunes on a
 * worker, then counts on the owner's side what the library already has. Committing compiles the
 * embedded tunes the library lacks, resolves each reference, builds the sets and only then touches
 * the library and the saved collections. The library can change between these steps, so the
 * catalogue index is read afresh in each one and nothing is carried over from the counts. A failed
 * save restores the earlier tunes, sets and lists before the caller gets the error.
 */
#include "core/state/imports/shared_import.h"

#include <QHash>
#include <QObject>
#include <QPromise>
#include <QSet>

#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "core/audio/tempo_policy.h"
#include "core/concurrency/background.h"
#include "core/concurrency/work_progress.h"
#include "core/foundation/errors.h"
#include "core/state/collaborators/score_assets_port.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/settings/settings_state.h"
#include "core/state/state_context.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "features/set_builder/domain/set_name.h"
#include "features/sharing/data/share_decoder.h"

namespace reelvane::state {
namespace {

using audio::TempoPolicy;
using library::Tune;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::SetEntry;
using set_builder::TradSet;
using sharing::BuiltinTuneRef;
using sharing::EmbeddedAbcTune;
using sharing::ReelVaneShareKind;
using sharing::SharedSet;

/// The library tune a catalogue reference names: the tune with its setting id, else a
/// catalogue tune with its hash; null when there is none.
const Tune* catalogueMatch(const TuneCatalogIndex& index, const BuiltinTuneRef& ref) {
    // A placeholder with this setting id also counts as a match, so callers that need a real tune
    // must check `isMissing` themselves, as `countPlan` does.
    if (const Tune* tune = index.bySettingId(ref.settingId)) return tune;
    if (ref.info.abcHash.isEmpty()) return nullptr;
    const Tune* tune = index.byAbcHash(ref.info.abcHash);
    // A tune found by its hash is accepted only when it has a catalogue setting id; a user's own
    // import of the same ABC does not stand in for a catalogue tune.
    return tune && tune->catalogSettingId() ? tune : nullptr;
}

/// The library's imported tunes (no catalogue setting id, not placeholders) by ABC hash.
QHash<QString, const Tune*> importedTunesByHash(const TuneCatalogIndex& index) {
    QHash<QString, const Tune*> byHash;
    // The map points into the index's own tunes, so it must not be used after the catalogue
    // changes.
    for (const Tune& tune : *index.tunes()) {
        if (tune.catalogSettingId() || tune.isMissing()) continue;
        const QString hash = TuneCatalogIndex::abcHashKey(tune);
        // Tunes without a hash are left out, as they would otherwise share one empty key. When two
        // imported tunes have the same hash, the later one in the list replaces the earlier.
        if (!hash.isEmpty()) byHash.insert(hash, &tune);
    }
    return byHash;
}

/// Compiles embedded ABC under `assetPath` without automatic repair. The shared title,
/// rhythm and key win over the text's own; the meter is the text's.
library::CompiledUserAbc compileEmbedded(const EmbeddedAbcTune& tune, const QString& assetPath) {
    // The draft read from the text supplies the meter, and fills in any of the other fields that
    // the share leaves blank.
    const library::UserAbcDraft draft = library::UserAbcImport::inspect(tune.abc);
    const auto sharedOr = [](const QString& shared, const QString& own) {
        return shared.trimmed().isEmpty() ? own : shared;
    };
    return library::UserAbcImport::compile({
        .assetPath = assetPath,
        .source = tune.abc,
        .title = sharedOr(tune.info.title, draft.title()),
        .rhythm = sharedOr(tune.info.rhythm, draft.rhythm()),
        .meter = draft.meter(),
        .key = sharedOr(tune.info.key, draft.key()),
    });
}

/// A new imported tune of embedded ABC at `assetPath`, keeping the shared text and hash. Runs
/// on a background worker; the compiled map is dropped there, and compiled again when a page or
/// a take asks for the tune's score.
SharedImport::CompiledTune compileNewTune(const EmbeddedAbcTune& tune, const QString& assetPath) {
    // The shared text and hash are put over what the compile set, because an embedded tune is
    // matched to the library by its shared hash.
    return compileEmbedded(tune, assetPath)
        .tune()
        .copyWith({.abc = tune.abc, .abcHash = tune.info.abcHash});
}

}  // namespace

// Finds the first free form of a name, ignoring case. With "reel" and "Reel (Imported)" in use,
// "Reel" is taken, " (Imported)" is taken, and the result is "Reel (Imported 2)". Sets and lists
// both get their names here, each checked against the names the caller passes.
QString SharedImport::importedName(const QString& name, const QStringList& used) {
    // Every form keeps to the longest name a set or a list may have.
    QString wanted = set_builder::SetName::cut(name.trimmed());
    // The fallback goes through the same checks as a given name, so a second unnamed set gets a
    // suffix too.
    if (wanted.isEmpty()) wanted = unnamedName.toString();
    QSet<QString> taken;
    for (const QString& other : used) taken.insert(library::lowerCasedText(other));
    const auto isFree = [&taken](const QString& candidate) {
        return !taken.contains(library::lowerCasedText(candidate));
    };
    if (isFree(wanted)) return wanted;
    const QString imported =
        set_builder::SetName::withSuffix(wanted, QStringLiteral(" (Imported)"));
    if (isFree(imported)) return imported;
    for (int n = 2;; ++n) {
        const QString numbered =
            set_builder::SetName::withSuffix(wanted, QStringLiteral(" (Imported %1)").arg(n));
        if (isFree(numbered)) return numbered;
    }
}

// Decodes the bytes and compiles each embedded tune once, dropping the results: the compile is run
// only so that its error stops the import at the planning stage. `progress` may be null, and then
// nothing is reported and the work cannot be cancelled.
sharing::ReelVaneSharePackage SharedImport::decodeAndCheck(const QByteArray& bytes,
                                                           concurrency::WorkProgress* progress) {
    // The decoder is not given the progress object, so a cancel that comes while it runs takes
    // effect only at the first check in the loop below.
    if (progress) progress->throwIfCancelled();
    sharing::ReelVaneSharePackage package = sharing::ReelVaneShareDecoder::decode(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // The total is known only once the package is decoded.
    if (progress) progress->setTotal(static_cast<int>(package.tunes().size()));
    for (const auto& [ref, resource] : package.tunes()) {
        if (progress) progress->throwIfCancelled();
        if (const auto* embedded = std::get_if<EmbeddedAbcTune>(&resource))
            compileEmbedded(*embedded, previewAssetPath.toString());
        // Catalogue references advance the count as well, though they have nothing to compile,
        // because the total covers all tunes. A package of two embedded tunes and one reference
        // takes three steps.
        if (progress) progress->advance();
    }
    return package;
}

QFuture<sharing::ReelVaneImportPlan> SharedImport::planSharedImport(
    const QString& text, std::shared_ptr<concurrency::WorkProgress> progress) {
    return planSharedImport(text.toUtf8(), std::move(progress));
}

QFuture<sharing::ReelVaneImportPlan> SharedImport::planSharedImport(
    const QByteArray& bytes, std::shared_ptr<concurrency::WorkProgress> progress) {
    // The progress object is shared by the worker and the continuation, so it lives until both are
    // done with it. An error or a cancel on the worker skips the continuation and arrives through
    // the returned future.
    QFuture<sharing::ReelVaneSharePackage> checked = concurrency::runInBackground(
        l_.executor,
        [](const QByteArray& content, const std::shared_ptr<concurrency::WorkProgress>& steps) {
            return decodeAndCheck(content, steps.get());
        },
        bytes, progress);
    // The library may have changed while the tunes compiled: it is read now, on this thread.
    return checked.then(&l_.owner, [this, progress](const sharing::ReelVaneSharePackage& package) {
        // A cancel can still come after the worker's last check and before this step runs, so it
        // is checked once more.
        if (progress) progress->throwIfCancelled();
        return countPlan(package);
    });
}

// Does the same check and count at once on the calling thread, without progress or cancelling, so
// the caller waits for every compile.
sharing::ReelVaneImportPlan SharedImport::planSharedImport(
    const sharing::ReelVaneSharePackage& package) {
    for (const auto& [ref, resource] : package.tunes()) {
        if (const auto* embedded = std::get_if<EmbeddedAbcTune>(&resource))
            compileEmbedded(*embedded, previewAssetPath.toString());
    }
    return countPlan(package);
}

// Sorts each tune of the package into exactly one of four counts and changes nothing. Take two
// catalogue references, one of them found, and three embedded tunes, one with a hash the library
// has: that gives 1 existing, 1 missing, 1 reused and 2 fresh.
sharing::ReelVaneImportPlan SharedImport::countPlan(
    const sharing::ReelVaneSharePackage& package) {
    const TuneCatalogIndex& index = l_.library.catalogIndex();
    const QHash<QString, const Tune*> imported = importedTunesByHash(index);
    int existing = 0;
    int reused = 0;
    int fresh = 0;
    int missing = 0;
    for (const auto& [ref, resource] : package.tunes()) {
        if (const auto* builtin = std::get_if<BuiltinTuneRef>(&resource)) {
            // A placeholder from an earlier import still waits for a newer catalogue.
            const Tune* match = catalogueMatch(index, *builtin);
            ++(match && !match->isMissing() ? existing : missing);
            continue;
        }
        const auto& embedded = std::get<EmbeddedAbcTune>(resource);
        // The hash is looked up among the library's imported tunes only, not among the package's
        // other tunes. `commit` uses the same test to choose what to compile.
        ++(imported.contains(embedded.info.abcHash) ? reused : fresh);
    }
    return sharing::ReelVaneImportPlan(package, existing, reused, fresh, missing);
}

QFuture<QString> SharedImport::commitSharedImport(const sharing::ReelVaneImportPlan& plan) {
    // `commit` can throw before it has a future to return, for instance on a list that is too
    // long. Such an error is put into a future here, so the caller handles every failure in one
    // way.
    try {
        return commit(plan);
    } catch (...) {
        return QtFuture::makeExceptionalFuture<QString>(std::current_exception());
    }
}

QFuture<QString> SharedImport::commit(const sharing::ReelVaneImportPlan& plan) {
    const sharing::ReelVaneSharePackage& package = plan.package();
    // Checked before any compile starts. A list of exactly the maximum length still passes, and a
    // single set has no such limit.
    if (package.kind() == ReelVaneShareKind::list &&
        std::ssize(package.setRefs()) > SavedCollections::maxListSets) {
        throw StateError(SavedCollections::fullListError);
    }
    // Embedded texts without a matching imported tune compile on background workers, side by
    // side; the import applies once all of them compiled, and not at all when one fails.
    const TuneCatalogIndex& index = l_.library.catalogIndex();
    const QHash<QString, const Tune*> imported = importedTunesByHash(index);
    auto compiles = std::make_shared<std::vector<std::pair<QString, QFuture<CompiledTune>>>>();
    std::vector<QFuture<CompiledTune>> running;
    for (const auto& [ref, resource] : package.tunes()) {
        const auto* embedded = std::get_if<EmbeddedAbcTune>(&resource);
        // Catalogue references and tunes already imported need no compile; `apply` looks them up
        // again in the library as it is by then.
        if (!embedded || imported.contains(embedded->info.abcHash)) continue;
        // The new id gives each tune a path of its own, and it is made here, before the work goes
        // to a worker.
        const QString path = QString::fromLatin1(library::TunePaths::userAbc) +
                             l_.context.newId() + QStringLiteral(".abc");
        QFuture<CompiledTune> compile =
            concurrency::runInBackground(l_.executor, compileNewTune, *embedded, path);
        // Both containers hold the same running compile: `compiles` keeps it with its reference
        // for `apply`, while `running` serves only to wait for them all.
        compiles->emplace_back(ref, compile);
        running.push_back(compile);
    }
    // One continuation once every compile ended: a chain of one step per tune held the UI
    // thread for a tenth of a second when a large file's compiles ended together. A failed
    // compile raises its error when the import reads its result.
    const QFuture<void> compiled =
        running.empty() ? QtFuture::makeReadyFuture()
                        : QFuture<void>(QtFuture::whenAll(running.begin(), running.end()));

    // A `QPromise` cannot be copied, so it is held by a shared pointer that the compile step,
    // `apply` and the steps after the write can all keep.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    whenDone(&l_.owner, compiled,
             [this, promise, package, compiles](std::exception_ptr error) {
                 if (!error) {
                     try {
                         // On a normal return the promise is still open, as `apply` finishes it
                         // only after the write. It is finished below only when a compile or
                         // `apply` raised an error, so it is never finished twice.
                         apply(package, *compiles, promise);
                         return;
                     } catch (...) {
                         error = std::current_exception();
                     }
                 }
                 promise->setException(error);
                 promise->finish();
             });
    return promise->future();
}

// Works in a fixed order: keep copies for an undo, resolve all tunes, build all sets, change the
// state, write it. An error while resolving or building leaves the library and collections as they
// were, so steps that can fail belong before the first change.
void SharedImport::apply(const sharing::ReelVaneSharePackage& package,
                         const std::vector<std::pair<QString, QFuture<CompiledTune>>>& compiles,
                         const std::shared_ptr<QPromise<QString>>& promise) {
    LibraryState& library = l_.library;
    SavedCollections& collections = l_.collections;
    const LibraryState::TuneList previousTunes = library.tunes;
    std::vector<SavedTradSet> previousSets = collections.savedSets;
    std::vector<SavedTradList> previousLists = collections.savedLists;

    // Every tune is resolved before anything changes.
    const TuneCatalogIndex& index = library.catalogIndex();
    // Read again because the library may have changed while the compiles ran; the map `commit`
    // built may point to tunes that are gone.
    const QHash<QString, const Tune*> imported = importedTunesByHash(index);
    QHash<QString, Tune> tunesByRef;
    std::vector<Tune> newTunes;
    QSet<QString> newIds;
    for (const auto& [ref, compile] : compiles) {
        const CompiledTune& result = compile.result();
        newTunes.push_back(result);
        // The map holds copies of the tunes, not pointers, so the sets can be built from it
        // whatever happens to the index later.
        tunesByRef.insert(ref, result);
    }
    for (const auto& [ref, resource] : package.tunes()) {
        // References that were compiled already have their tune.
        if (tunesByRef.contains(ref)) continue;
        if (const auto* builtin = std::get_if<BuiltinTuneRef>(&resource)) {
            // A placeholder left by an earlier import matches here and is used again, so importing
            // the same share twice adds no second one.
            if (const Tune* match = catalogueMatch(index, *builtin)) {
                tunesByRef.insert(ref, *match);
                continue;
            }
            Tune placeholder = Tune::missingCatalogReference(
                builtin->info.abcHash, builtin->info.key, builtin->x, builtin->info.rhythm,
                builtin->settingId, builtin->info.title, builtin->tuneId);
            const QString id = placeholder.id();
            // Two references can lead to a placeholder with the same id. Only the first is added
            // to the library, but each reference still gets its entry in the map.
            if (!index.byId(id) && !newIds.contains(id)) {
                newIds.insert(id);
                newTunes.push_back(placeholder);
            }
            tunesByRef.insert(ref, std::move(placeholder));
            continue;
        }
        const auto& embedded = std::get<EmbeddedAbcTune>(resource);
        const Tune* match = imported.value(embedded.info.abcHash);
        // The imported tune it matched while the others compiled is gone again.
        if (!match) throw StateError(notSavedError);
        tunesByRef.insert(ref, *match);
    }

    QStringList usedNames;
    for (const SavedTradSet& saved : collections.savedSets) usedNames.append(saved.set().name());
    // Makes a saved set from a shared one. It reads `usedNames` by reference, so a name added
    // between two calls counts for the second.
    const auto rebuild = [&](const SharedSet& shared) {
        std::vector<SetEntry> entries;
        entries.reserve(shared.entries.size());
        for (const sharing::SharedSetEntry& entry : shared.entries) {
            entries.emplace_back(SetEntry::Fields{.tune = tunesByRef.value(entry.tuneRef),
                                                  .repeats = entry.repeats,
                                                  .numberedBasis = entry.numberedBasis,
                                                  .entryId = std::nullopt,
                                                  .pulseBpmOverride = std::nullopt,
                                                  .tempoMultiplier = 1.0});
        }
        // The tempo is worked out from the first tune's pulse. An empty set uses 1.0, which leaves
        // the figures below unchanged when multiplied or divided.
        const double pulse =
            entries.empty() ? 1.0
                            : TempoPolicy::pulseFor(entries.front().tune().rhythm(),
                                                    entries.front().tune().meter());
        // The most exact tempo the share gives is taken first: its base quarter, then its session
        // pulse times the pulse, then its plain bpm. With a session pulse of 80 and a pulse of 1.5
        // the base is 120, and a missing master pulse becomes 120 / 1.5 = 80 again.
        const double baseQuarter = shared.baseQuarterBpm   ? *shared.baseQuarterBpm
                                   : shared.sessionPulseBpm ? *shared.sessionPulseBpm * pulse
                                                            : static_cast<double>(shared.bpm);
        const bool legacy = shared.tempoPolicyVersion == TempoPolicy::legacyQuarterPolicy;
        // Starts from the user's own defaults, so settings not listed here come from this library
        // and not from the share.
        return l_.settings.defaults.copyWith({
            .name = importedName(shared.name, usedNames),
            .tempoPolicyVersion = shared.tempoPolicyVersion,
            .danceProfileVersion = shared.danceProfileVersion,
            .tempoScale = shared.tempoScale,
            .masterPulseBpm = shared.masterPulseBpm.value_or(baseQuarter / pulse),
            .sessionPulseBpm = shared.sessionPulseBpm,
            .baseQuarterBpm = legacy ? std::optional<double>(baseQuarter) : std::nullopt,
            .bpm = static_cast<int>(shared.bpm),
            .entries = std::move(entries),
            .clearProfile = true,
        });
    };

    // The sets are made before anything changes, too.
    QString savedName;
    std::vector<SavedTradSet> newSets;
    std::optional<SavedTradList> newList;
    if (package.kind() == ReelVaneShareKind::set) {
        const TradSet set = rebuild(*package.set());
        savedName = set.name();
        newSets.emplace_back(l_.context.newId(), set);
    } else {
        QStringList setIds;
        for (const QString& ref : package.setRefs()) {
            const TradSet set = rebuild(*package.listSet(ref));
            // Keeps names apart within the list as well: two shared sets called "Reels" become
            // "Reels" and "Reels (Imported)" when neither name was in use.
            usedNames.append(set.name());
            newSets.emplace_back(l_.context.newId(), set);
            setIds.append(newSets.back().id());
        }
        QStringList listNames;
        // A list's name is compared with other lists only, so it may equal the name of a set.
        for (const SavedTradList& list : collections.savedLists) listNames.append(list.name());
        savedName = importedName(package.name(), listNames);
        newList.emplace(l_.context.newId(), savedName, std::move(setIds));
    }

    // The first change to the state. `index`, and the tune pointers taken from it, must not be
    // used from here on, as the catalogue caches are dropped. Without new tunes the catalogue is
    // untouched and its caches stay.
    if (!newTunes.empty()) {
        library.addTunesByTitle(std::move(newTunes));
        library.invalidateTuneCatalogCaches();
        library.list().invalidateLibraryGroups();
    }
    collections.savedSets.insert(collections.savedSets.end(), newSets.begin(), newSets.end());
    if (newList) collections.savedLists.push_back(std::move(*newList));
    collections.sortCollections();
    library.syncScoreAssetScope();

    // The caller gets the saved name only after the write has ended. The lambda is mutable so that
    // the kept sets and lists can be moved back on an undo.
    whenDone(&l_.owner, l_.context.persist(),
             [this, promise, savedName, previousTunes, previousSets = std::move(previousSets),
              previousLists = std::move(previousLists)](std::exception_ptr) mutable {
                 // Success is judged by the state's save error, not by the exception passed in,
                 // which is ignored.
                 if (!l_.context.health().saveError) {
                     l_.context.notify();
                     promise->addResult(savedName);
                     promise->finish();
                     return;
                 }
                 // Undone in memory, then written again: the failed write may already have
                 // stored the new tunes, which would otherwise return at the next start.
                 l_.library.tunes = previousTunes;
                 l_.collections.savedSets = std::move(previousSets);
                 l_.collections.savedLists = std::move(previousLists);
                 // The caches must be dropped again after the undo, or they would still include
                 // the tunes just taken out.
                 l_.library.invalidateTuneCatalogCaches();
                 l_.library.list().invalidateLibraryGroups();
                 l_.collections.sortCollections();
                 l_.library.syncScoreAssetScope();
                 // Whatever becomes of this second write, the import is reported as not saved, and
                 // only after the write has ended and listeners have been notified.
                 whenDone(&l_.owner, l_.context.persist(), [this, promise](std::exception_ptr) {
                     l_.context.notify();
                     promise->setException(std::make_exception_ptr(StateError(notSavedError)));
                     promise->finish();
                 });
             });
}

}  // namespace reelvane::state
