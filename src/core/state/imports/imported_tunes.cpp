#include "core/state/imports/imported_tunes.h"

#include <QObject>
#include <QPromise>

#include <algorithm>
#include <exception>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/config/preference_keys.h"
#include "core/concurrency/background.h"
#include "core/config/preference_store.h"
#include "core/foundation/errors.h"
#include "core/foundation/json.h"
#include "core/state/collaborators/playback_port.h"
#include "core/state/collaborators/score_assets_port.h"
#include "core/state/collections/active_set_editing_session.h"
#include "core/state/collections/favorites_state.h"
#include "core/state/collections/saved_collections.h"
#include "core/state/collections/set_editing_state.h"
#include "core/state/library/library_state.h"
#include "core/state/persistence/future_steps.h"
#include "core/state/practice/practice_session.h"
#include "core/state/practice/preview_state.h"
#include "core/state/startup/library_loader.h"
#include "core/state/state_context.h"
#include "core/state/stored_preferences.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "features/player/services/player_state.h"

namespace reelvane::state {

namespace keys = config::keys;
namespace {

using library::Tune;
using player::PlayerCursor;
using player::PlayerQueueBlock;
using set_builder::SavedTradSet;
using set_builder::SetEntry;
using set_builder::TradSet;

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

/// A stored placeholder record: both catalogue ids required, the rest optional.
Tune placeholderFromRecord(const json::Json& record) {
    const QString settingId = json::getText(record, "catalog_setting_id");
    const QString tuneId = json::getText(record, "catalog_tune_id");
    const auto optional = [&record](std::string_view key) {
        return json::optText(record, key).value_or(QString());
    };
    return Tune::missingCatalogReference(optional("abc_hash"), optional("key"), optional("x"),
                                         optional("rhythm"), settingId, optional("title"),
                                         tuneId);
}

/// `set` with every entry of `edited`'s identity playing `edited`; none when it has none.
std::optional<TradSet> withEditedTune(const TradSet& set, const Tune& edited) {
    if (!ImportedTunes::setContainsTune(set, edited)) return std::nullopt;
    std::vector<SetEntry> entries;
    entries.reserve(set.entries().size());
    const QString id = edited.id();
    for (const SetEntry& entry : set.entries()) {
        entries.push_back(entry.tune().id() == id ? entry.copyWith({.tune = edited}) : entry);
    }
    return set.copyWith({.entries = std::move(entries)});
}

bool mentions(const json::Json& value, const QString& id, const QString& path) {
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        return text == id || text == path;
    }
    if (value.is_array() || value.is_object()) {
        // Iterating an object visits its values only.
        return std::any_of(value.begin(), value.end(), [&](const json::Json& member) {
            return mentions(member, id, path);
        });
    }
    return false;
}

template <class Pairs>
void eraseKey(Pairs& pairs, const QString& key) {
    std::erase_if(pairs, [&key](const auto& pair) { return pair.first == key; });
}

}  // namespace

// --- Start-up restore ------------------------------------------------------------------------

RestoredUserTunes ImportedTunes::decodeUserTuneRecords(
    const std::optional<QString>& userAbcText, const std::optional<QString>& placeholderText,
    const QSet<QString>& catalogueSettingIds) {
    RestoredUserTunes restored;
    for (const json::Json& record : LibraryLoader::decodeList(userAbcText)) {
        try {
            // No score is compiled here: the score assets compile a tune's map when a page or
            // a take asks for it, and keep only a few.
            restored.tunes.push_back(library::UserAbcImport::storedTune(record).copyWith(
                {.abc = json::getText(record, "abc"),
                 .abcHash = json::optText(record, "abc_hash").value_or(QString())}));
        } catch (const ReelVaneError& error) {
            restored.warnings.append(brokenUserAbcWarning.toString() + errorText(error));
        }
    }
    for (const json::Json& record : LibraryLoader::decodeList(placeholderText)) {
        try {
            Tune placeholder = placeholderFromRecord(record);
            if (!catalogueSettingIds.contains(*placeholder.catalogSettingId())) {
                restored.tunes.push_back(std::move(placeholder));
            }
        } catch (const ReelVaneError& error) {
            restored.warnings.append(brokenPlaceholderWarning.toString() + errorText(error));
        }
    }
    return restored;
}

namespace {

/// The restored records added to the library's list of before, sorted by title, with the
/// catalogue index over the result: all of it made on a worker.
struct MergedUserTunes {
    LibraryState::TuneList tunes;
    std::shared_ptr<const TuneCatalogIndex> index;
    /// The restored tunes alone, for a list that changed while the worker ran.
    std::shared_ptr<const std::vector<Tune>> restored;
    QStringList warnings;
};

MergedUserTunes mergeUserTunes(const LibraryState::TuneList& library,
                               const std::optional<QString>& userAbcText,
                               const std::optional<QString>& placeholderText) {
    QSet<QString> settingIds;
    for (const Tune& tune : *library) {
        if (tune.catalogSettingId()) settingIds.insert(*tune.catalogSettingId());
    }
    RestoredUserTunes restored =
        ImportedTunes::decodeUserTuneRecords(userAbcText, placeholderText, settingIds);
    std::vector<Tune> tunes;
    tunes.reserve(library->size() + restored.tunes.size());
    tunes.insert(tunes.end(), library->begin(), library->end());
    tunes.insert(tunes.end(), restored.tunes.begin(), restored.tunes.end());
    MergedUserTunes merged;
    merged.tunes = std::make_shared<const std::vector<Tune>>(
        LibraryState::sortedByTitle(std::move(tunes)));
    merged.index = std::make_shared<const TuneCatalogIndex>(merged.tunes);
    merged.restored = std::make_shared<const std::vector<Tune>>(std::move(restored.tunes));
    merged.warnings = std::move(restored.warnings);
    return merged;
}

}  // namespace

QFuture<void> ImportedTunes::restoreUserTunes() {
    const config::PreferenceStore* store = l_.context.preferences();
    if (store == nullptr) return ready();
    const StoredPreferences stored(*store);
    // Thousands of records read and checked, the list sorted and its index built on a worker:
    // the UI thread only takes the result.
    const LibraryState::TuneList library = l_.library.tunes;
    QFuture<MergedUserTunes> decoded =
        concurrency::runInBackground(l_.executor, &mergeUserTunes, library,
                                     stored.text(keys::userAbc), stored.text(keys::missingCatalog));
    return thenRun(&l_.owner, QFuture<void>(decoded), [this, decoded, library] {
        const MergedUserTunes merged = decoded.result();
        for (const QString& warning : merged.warnings) l_.context.warn(warning);
        if (l_.library.tunes == library) {
            l_.library.adoptTunesByTitle(merged.tunes, merged.index);
            l_.library.list().invalidateLibraryGroups();
        } else {
            std::vector<Tune> tunes = *l_.library.tunes;
            tunes.insert(tunes.end(), merged.restored->begin(), merged.restored->end());
            replaceTunes(std::move(tunes));
        }
        // Whatever was compiled of imported tunes before may no longer be theirs.
        if (l_.scoreAssets) l_.scoreAssets->forgetUserSources();
        return ready();
    });
}

void ImportedTunes::replaceTunes(std::vector<Tune> tunes) {
    l_.library.setTunesByTitle(std::move(tunes));
    l_.library.invalidateTuneCatalogCaches();
    l_.library.list().invalidateLibraryGroups();
}

// --- Import ------------------------------------------------------------------------------------

namespace {

/// Continues `future` on `context`'s thread: `next` with its result, or a future that fails as
/// it did. Also when `context` is gone by then, the result fails rather than never finishing.
template <class T, class R>
QFuture<R> continueOnUi(QObject* context, QFuture<T> future,
                        std::function<QFuture<R>(const T&)> next) {
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    whenDone(context, QFuture<void>(future),
             [future, next = std::move(next), promise](std::exception_ptr error) {
                 QFuture<R> step;
                 if (error) {
                     step = QtFuture::makeExceptionalFuture<R>(error);
                 } else {
                     try {
                         step = next(future.result());
                     } catch (...) {
                         step = QtFuture::makeExceptionalFuture<R>(std::current_exception());
                     }
                 }
                 step.then([promise](QFuture<R> done) {
                     try {
                         if constexpr (std::is_void_v<R>) {
                             done.waitForFinished();
                         } else {
                             promise->addResult(done.result());
                         }
                     } catch (...) {
                         promise->setException(std::current_exception());
                     }
                     promise->finish();
                 });
             });
    return promise->future();
}

}  // namespace

QFuture<library::UserAbcDraft> ImportedTunes::inspectUserAbc(const QString& text) {
    if (l_.context.isDisposed()) {
        return QtFuture::makeExceptionalFuture<library::UserAbcDraft>(
            std::make_exception_ptr(StateError(unavailableError)));
    }
    // A paste near the length limit takes seconds to check: never on the UI thread.
    return concurrency::runInBackground(
        l_.executor,
        [](const QString& source) {
            library::UserAbcImport::checkTextLength(source);
            return library::UserAbcImport::inspect(source);
        },
        text);
}

QFuture<ImportedTunes::ImportResult> ImportedTunes::importUserAbc(const ImportRequest& request) {
    if (l_.context.isDisposed()) {
        return QtFuture::makeExceptionalFuture<ImportResult>(
            std::make_exception_ptr(StateError(unavailableError)));
    }
    const library::UserAbcCompileRequest compile{
        .assetPath = QString::fromLatin1(library::TunePaths::userAbc) + l_.context.newId() +
                     QStringLiteral(".abc"),
        .source = request.source,
        .title = request.title,
        .rhythm = request.rhythm,
        .meter = request.meter,
        .key = request.key,
    };
    // The compile checks the text; its map is dropped on the worker, and compiled again when a
    // page or a take asks for the tune's score.
    QFuture<Tune> compiled = concurrency::runInBackground(
        l_.executor,
        [](const library::UserAbcCompileRequest& form) {
            return library::UserAbcImport::compile(form).tune();
        },
        compile);
    const QString wanted = request.title;
    return continueOnUi<Tune, ImportResult>(
        &l_.owner, compiled,
        [this, wanted](const Tune& done) { return addCompiled(done, wanted); });
}

QFuture<ImportedTunes::ImportResult> ImportedTunes::addCompiled(const Tune& compiled,
                                                                const QString& wantedTitle) {
    if (l_.context.isDisposed()) throw StateError(unavailableError);
    const QString wanted = LibraryState::normalizedTuneTitle(wantedTitle);
    const bool existingTitle = std::any_of(
        l_.library.tunes->begin(), l_.library.tunes->end(), [&wanted](const Tune& tune) {
            return LibraryState::normalizedTuneTitle(tune.title()) == wanted;
        });
    const Tune tune = compiled;
    const QString path = tune.assetPath();
    std::vector<Tune> tunes = *l_.library.tunes;
    tunes.push_back(tune);
    replaceTunes(std::move(tunes));

    auto promise = std::make_shared<QPromise<ImportResult>>();
    promise->start();
    whenDone(&l_.owner, l_.context.persist(),
             [this, promise, tune, path, existingTitle](std::exception_ptr) {
                 const std::optional<QString> error = l_.context.health().saveError;
                 if (!error) {
                     l_.context.notify();
                     promise->addResult(ImportResult{existingTitle, tune});
                     promise->finish();
                     return;
                 }
                 // Taken out again and written again: the failed write may have stored it.
                 std::vector<Tune> tunes = *l_.library.tunes;
                 const QString id = tune.id();
                 std::erase_if(tunes, [&id](const Tune& held) { return held.id() == id; });
                 replaceTunes(std::move(tunes));
                 if (l_.scoreAssets) l_.scoreAssets->forgetUserSource(path);
                 whenDone(&l_.owner, l_.context.persist(),
                          [this, promise, error](std::exception_ptr) {
                              l_.context.notify();
                              promise->setException(
                                  std::make_exception_ptr(StateError(error->toStdString())));
                              promise->finish();
                          });
             });
    return promise->future();
}

// --- Edits -------------------------------------------------------------------------------------

QFuture<void> ImportedTunes::updateImportedAbc(const Tune& tune, const QString& abc,
                                               bool saveAsNewTune) {
    if (l_.context.isDisposed()) {
        return QtFuture::makeExceptionalFuture<void>(
            std::make_exception_ptr(StateError(unavailableError)));
    }
    if (saveAsNewTune) {
        // The text's own header gives the form; the import compiles it on the executor.
        QFuture<library::UserAbcDraft> checked = concurrency::runInBackground(
            l_.executor, [](const QString& text) { return library::UserAbcImport::inspect(text); },
            abc);
        return continueOnUi<library::UserAbcDraft, void>(
            &l_.owner, checked, [this, abc](const library::UserAbcDraft& draft) {
                return QFuture<void>(importUserAbc({.title = draft.title(),
                                                    .source = abc,
                                                    .rhythm = draft.rhythm(),
                                                    .meter = draft.meter(),
                                                    .key = draft.key()}));
            });
    }
    QFuture<Tune> compiled = concurrency::runInBackground(
        l_.executor,
        [](const QString& text, const QString& assetPath, const QString& reference) {
            const library::UserAbcDraft draft = library::UserAbcImport::inspect(text);
            return library::UserAbcImport::compile({
                .assetPath = assetPath,
                .source = text,
                .title = draft.title(),
                .rhythm = draft.rhythm(),
                .meter = draft.meter(),
                .key = draft.key(),
                .storedReference = reference,
            })
                .tune();
        },
        abc, tune.assetPath(), tune.referenceNumber());
    return continueOnUi<Tune, void>(&l_.owner, compiled, [this](const Tune& edited) {
        if (l_.context.isDisposed()) throw StateError(unavailableError);
        // The task's own failure decides: an earlier save error stays until a full write.
        auto failure = std::make_shared<std::exception_ptr>();
        const QFuture<void> job = l_.context.enqueue([this, edited, failure] {
            QFuture<void> replaced;
            try {
                replaced = replaceInPlace(edited);
            } catch (...) {
                replaced = QtFuture::makeExceptionalFuture<void>(std::current_exception());
            }
            return finallyRun(&l_.owner, replaced,
                              [failure](std::exception_ptr error) { *failure = error; });
        });
        return thenRun(&l_.owner, job, [this, failure] {
            if (*failure) throw StateError(describeFailure(*failure).toStdString());
            l_.context.notify();
            return ready();
        });
    });
}

void ImportedTunes::stopTakeWithTune(const Tune& tune) {
    const std::shared_ptr<const TradSet> take = l_.playback.currentSet();
    if (!take || !setContainsTune(*take, tune)) return;
    if (l_.previews.previewing) {
        l_.previews.stopPreview();
    } else {
        l_.playback.stop();
    }
}

QFuture<void> ImportedTunes::replaceInPlace(const Tune& edited) {
    config::PreferenceStore* store = l_.context.preferences();
    const std::optional<Tune> current = l_.library.tuneForId(edited.id());
    if (store == nullptr || !current || !LibraryState::isUserTune(*current)) {
        throw StateError(unavailableError);
    }
    if (importedTuneUsedInSavedSet(*current)) throw StateError(usedInSetError);
    stopTakeWithTune(*current);

    const QString id = edited.id();
    json::Json records = json::Json::array();
    for (const Tune& tune : l_.library.catalogIndex().importedTunes()) {
        records.push_back(library::UserAbcImport::storedRecord(tune.id() == id ? edited : tune));
    }
    if (!store->set(QString::fromLatin1(keys::userAbc),
                    QString::fromStdString(json::dumpCompact(records)))) {
        throw StateError(notSavedError);
    }

    std::vector<Tune> tunes = *l_.library.tunes;
    for (Tune& tune : tunes) {
        if (tune.id() == id) tune = edited;
    }
    replaceTunes(std::move(tunes));
    PracticeSession& practice = l_.practice;
    if (auto set = withEditedTune(practice.practiceSet, edited)) practice.practiceSet = *set;
    for (TradSet& queued : practice.practiceQueue) {
        if (auto set = withEditedTune(queued, edited)) queued = *set;
    }
    player::PlayerState& player = l_.player;
    if (player.playerQueue) {
        std::vector<PlayerQueueBlock> blocks = *player.playerQueue;
        bool changed = false;
        for (PlayerQueueBlock& block : blocks) {
            std::optional<TradSet> set = withEditedTune(block.set(), edited);
            if (!set) continue;
            const std::optional<QString> title =
                block.isSet() ? std::nullopt : std::optional<QString>(edited.title());
            block = block.withSet(std::move(*set), std::nullopt, title);
            changed = true;
        }
        if (changed) {
            player.playerQueue =
                std::make_shared<const std::vector<PlayerQueueBlock>>(std::move(blocks));
        }
    }
    auto& session = l_.setEditing.activeSetEditingSession;
    if (session) {
        const std::optional<TradSet> initial = withEditedTune(session->initial(), edited);
        const std::optional<TradSet> draft = withEditedTune(session->draft(), edited);
        if (initial || draft) {
            session = ActiveSetEditingSession(initial.value_or(session->initial()),
                                              draft.value_or(session->draft()),
                                              session->identifier());
        }
    }
    // What was compiled of the old text goes; the new text compiles when asked for.
    if (l_.scoreAssets) l_.scoreAssets->forgetUserSource(edited.assetPath());
    l_.library.syncScoreAssetScope();
    return player.persistPlayerState();
}

// --- Deletion ----------------------------------------------------------------------------------

QFuture<bool> ImportedTunes::deleteImportedTune(const Tune& tune, bool removeReferences) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const auto answer = [promise](bool deleted) {
        promise->addResult(deleted);
        promise->finish();
    };
    whenDone(&l_.owner, l_.context.drained(), [this, tune, removeReferences,
                                            answer](std::exception_ptr) {
        const std::optional<Tune> current = l_.library.tuneForId(tune.id());
        if (!current || !LibraryState::isUserTune(*current)) return answer(false);
        if (!removeReferences && importedTuneIsReferenced(*current)) return answer(false);
        const std::shared_ptr<const TradSet> take = l_.playback.currentSet();
        if (l_.previews.previewing && take && setContainsTune(*take, *current)) {
            return answer(false);
        }

        FavoritesState& favorites = l_.favorites;
        SavedCollections& collections = l_.collections;
        const LibraryState::TuneList previousTunes = l_.library.tunes;
        auto previousSets = collections.savedSets;
        auto previousLists = collections.savedLists;
        auto previousFavorites = favorites.favorites;
        auto previousLevels = favorites.learningLevels;
        auto previousRatings = favorites.ratingOverrides;

        const QString id = current->id();
        const QString key = FavoritesState::favoriteKey(*current);
        favorites.favorites.remove(key);
        eraseKey(favorites.learningLevels, key);
        eraseKey(favorites.ratingOverrides, id);
        std::vector<Tune> tunes = *l_.library.tunes;
        std::erase_if(tunes, [&id](const Tune& held) { return held.id() == id; });
        if (removeReferences) {
            for (SavedTradSet& saved : collections.savedSets) {
                if (setContainsTune(saved.set(), *current)) {
                    saved = SavedTradSet(saved.id(), withoutImportedTune(saved.set(), *current));
                }
            }
            if (l_.removeEmptySavedCollections) l_.removeEmptySavedCollections();
        }
        replaceTunes(std::move(tunes));
        favorites.invalidateFavoriteTunes();
        l_.library.syncScoreAssetScope();

        whenDone(&l_.owner, l_.context.persist(), [=, this](std::exception_ptr) mutable {
            if (!l_.context.health().saveError) {
                const QFuture<void> references =
                    removeReferences ? removeImportedTuneReferences(*current) : ready();
                whenDone(&l_.owner, references, [this, current, answer](std::exception_ptr) {
                    if (l_.scoreAssets) l_.scoreAssets->forgetUserSource(current->assetPath());
                    l_.context.notify();
                    answer(true);
                });
                return;
            }
            l_.collections.savedSets = std::move(previousSets);
            l_.collections.savedLists = std::move(previousLists);
            l_.favorites.favorites = std::move(previousFavorites);
            l_.favorites.learningLevels = std::move(previousLevels);
            l_.favorites.ratingOverrides = std::move(previousRatings);
            l_.library.tunes = previousTunes;
            l_.library.invalidateTuneCatalogCaches();
            l_.library.list().invalidateLibraryGroups();
            l_.favorites.invalidateFavoriteTunes();
            l_.library.syncScoreAssetScope();
            whenDone(&l_.owner, l_.context.persist(), [this, answer](std::exception_ptr) {
                l_.context.notify();
                answer(false);
            });
        });
    });
    return promise->future();
}

QFuture<void> ImportedTunes::removeImportedTuneReferences(const Tune& tune) {
    std::vector<QFuture<void>> writes;
    PracticeSession& practice = l_.practice;
    const auto& queue = practice.practiceQueue;
    if (std::any_of(queue.begin(), queue.end(),
                    [&tune](const TradSet& set) { return setContainsTune(set, tune); })) {
        ++practice.practiceSessionRevision;
        practice.practiceSwitchKeepsPlaying = false;
        if (!l_.previews.previewing && practice.mainMode == MainMode::practice) {
            l_.playback.stop();
        }
        practice.clearPracticeWorkspace();
        writes.push_back(practice.persistWorkspace());
    } else if (setContainsTune(practice.practiceSet, tune)) {
        practice.practiceSet = withoutImportedTune(practice.practiceSet, tune);
    }

    if (removeFromPlayerQueue(tune)) {
        writes.push_back(l_.player.persistPlayerState());
        l_.player.syncPlayerNowPlaying(true);
    }

    SetEditingState& editing = l_.setEditing;
    if (activeDraftUsesImportedTune(tune) ||
        storedDraftUsesImportedTune(keys::activeSetEditing, tune)) {
        writes.push_back(editing.clearActiveSetEditingSession());
    }
    if (storedDraftUsesImportedTune(keys::setDraft, tune)) {
        writes.push_back(editing.clearSetEditorDraft());
    }
    QFuture<void> all = ready();
    for (const QFuture<void>& write : writes) {
        all = thenRun(&l_.owner, all, [write] { return write; });
    }
    return all;
}

bool ImportedTunes::removeFromPlayerQueue(const Tune& tune) {
    player::PlayerState& player = l_.player;
    if (!player.playerQueue) return false;
    const std::vector<PlayerQueueBlock>& queue = *player.playerQueue;
    const auto holds = [&tune](const PlayerQueueBlock& block) {
        return setContainsTune(block.set(), tune);
    };
    if (std::none_of(queue.begin(), queue.end(), holds)) return false;

    const std::optional<PlayerCursor> cursor = player.currentPlayerCursor();
    const int oldIndex = player.playerBlockIndex;
    const bool ownsPlayback = player.playerActive && l_.practice.mainMode == MainMode::player;
    if (ownsPlayback && oldIndex >= 0 && oldIndex < std::ssize(queue) && holds(queue[oldIndex])) {
        player.playerActive = false;
        l_.playback.stop();
    }

    const QString id = tune.id();
    std::vector<PlayerQueueBlock> blocks;
    for (const PlayerQueueBlock& block : queue) {
        if (!holds(block)) {
            blocks.push_back(block);
            continue;
        }
        std::vector<SetEntry> kept;
        std::vector<QString> keptIds;
        const auto& entries = block.set().entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].tune().id() == id) continue;
            kept.push_back(entries[i]);
            keptIds.push_back(block.entryIdAt(static_cast<long long>(i)));
        }
        if (kept.empty()) continue;
        blocks.push_back(
            block.withSet(block.set().copyWith({.entries = std::move(kept)}), std::move(keptIds)));
    }

    int index = -1;
    if (cursor) {
        for (std::size_t i = 0; i < blocks.size() && index < 0; ++i) {
            if (blocks[i].id() == cursor->queueItemId()) index = static_cast<int>(i);
        }
    }
    const int entry = index >= 0 ? player::PlayerState::entryIndex(blocks[index],
                                                                   cursor->entryId())
                                 : -1;
    if (index < 0) index = blocks.empty() ? 0 : std::clamp(oldIndex, 0, int(blocks.size()) - 1);
    player.playerBlockIndex = index;
    player.playerQueueItemId =
        blocks.empty() ? std::nullopt : std::optional<QString>(blocks[index].id());
    player.playerTuneIndex = std::max(entry, 0);
    if (entry < 0) {
        player.setPlayerPosition(0.0);
        player.playerLoopEntryId.reset();
    }
    player.playerQueue = std::make_shared<const std::vector<PlayerQueueBlock>>(std::move(blocks));

    if (player.playerPriorityNextIds) {
        std::vector<QString> next;
        for (const QString& blockId : *player.playerPriorityNextIds) {
            if (player.findBlock(blockId)) next.push_back(blockId);
        }
        player.playerPriorityNextIds = std::make_shared<const std::vector<QString>>(next);
    }
    if (player.playerHistory) {
        std::vector<PlayerCursor> history;
        for (const PlayerCursor& past : *player.playerHistory) {
            if (player.cursorExists(past)) history.push_back(past);
        }
        player.playerHistory = std::make_shared<const std::vector<PlayerCursor>>(history);
    }
    // The shuffled order is held only in shuffle order; there it must name every block left.
    if (player.playerOrderMode != player::PlayerOrderMode::normal) {
        player.reconcilePlayerShuffleOrder();
    }
    return true;
}

// --- Reference tests ---------------------------------------------------------------------------

bool ImportedTunes::setContainsTune(const TradSet& set, const Tune& tune) {
    const QString id = tune.id();
    return std::any_of(set.entries().begin(), set.entries().end(),
                       [&id](const SetEntry& entry) { return entry.tune().id() == id; });
}

TradSet ImportedTunes::withoutImportedTune(const TradSet& set, const Tune& tune) {
    const QString id = tune.id();
    std::vector<SetEntry> kept;
    for (const SetEntry& entry : set.entries()) {
        if (entry.tune().id() != id) kept.push_back(entry);
    }
    return set.copyWith({.entries = std::move(kept)});
}

bool ImportedTunes::importedTuneUsedInSavedSet(const Tune& tune) const {
    const auto& sets = l_.collections.savedSets;
    return std::any_of(sets.begin(), sets.end(), [&tune](const SavedTradSet& saved) {
        return setContainsTune(saved.set(), tune);
    });
}

bool ImportedTunes::activeDraftUsesImportedTune(const Tune& tune) const {
    const auto& session = l_.setEditing.activeSetEditingSession;
    return session &&
           (setContainsTune(session->initial(), tune) || setContainsTune(session->draft(), tune));
}

bool ImportedTunes::importedTuneIsReferenced(const Tune& tune) const {
    const auto& queue = l_.practice.practiceQueue;
    const auto holds = [&tune](const TradSet& set) { return setContainsTune(set, tune); };
    const player::PlayerState::Queue& blocks = l_.player.playerQueue;
    return importedTuneUsedInSavedSet(tune) || std::any_of(queue.begin(), queue.end(), holds) ||
           (blocks && std::any_of(blocks->begin(), blocks->end(),
                                  [&holds](const PlayerQueueBlock& block) {
                                      return holds(block.set());
                                  })) ||
           activeDraftUsesImportedTune(tune) ||
           storedDraftUsesImportedTune(keys::activeSetEditing, tune) ||
           storedDraftUsesImportedTune(keys::setDraft, tune);
}

bool ImportedTunes::jsonTextMentionsTune(const QString& text, const Tune& tune) {
    try {
        return mentions(json::parse(text), tune.id(), tune.assetPath());
    } catch (const ReelVaneError&) {
        return false;
    }
}

bool ImportedTunes::storedDraftUsesImportedTune(const char* key, const Tune& tune) const {
    const config::PreferenceStore* store = l_.context.preferences();
    if (store == nullptr) return false;
    const std::optional<QString> text = StoredPreferences(*store).text(key);
    return text && jsonTextMentionsTune(*text, tune);
}

}  // namespace reelvane::state
