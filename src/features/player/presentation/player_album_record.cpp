/*
 * Finds cover images for a tune, settles on one at random and shows it on the vinyl record.
 * setInputs asks the shared selection for the choice belonging to the tune and cover key; the
 * selection runs the search when that key is new and otherwise hands back the stored future. A new
 * choice goes to follow, which loads the asset, decodes it on the executor and comes back to the
 * widget's thread to show it. Two counters keep this in order: choiceId tells the record whether
 * there is something new to follow, and request_ lets late answers of an older choice be dropped.
 */
#include "features/player/presentation/player_album_record.h"

#include "core/concurrency/background.h"
#include "core/platform/asset_bundle.h"
#include "core/state/app_state.h"
#include "features/library/domain/tune.h"
#include "features/library/services/packed_catalog_data_sets.h"
#include "features/player/presentation/vinyl_record.h"

#include <QDebug>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>

#include <algorithm>

namespace reelvane::player {
namespace {

constexpr double kRecordReference = 72.0;

// Keeps the first occurrence and its position, so the order of the calls decides the order of the
// list. Empty strings are skipped. The scan is linear for each value added.
void appendOnce(std::vector<QString>& list, const QString& value) {
    if (value.isEmpty()) return;
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

/// The candidates from the albums: every album's cover looked up together, the distinct paths
/// kept in album order.
QFuture<std::vector<QString>> coversOf(state::AppState& state,
                                       std::vector<library::TheSessionRecording> albums) {
    // The promise is shared because several continuations hold it and the last one to answer
    // completes it. std::function-like copies of the lambdas would not be possible with a
    // move-only QPromise.
    auto promise = std::make_shared<QPromise<std::vector<QString>>>();
    promise->start();
    QFuture<std::vector<QString>> result = promise->future();
    // Without albums no continuation would run to finish the promise, so the empty answer is given
    // here.
    if (albums.empty()) {
        promise->addResult(std::vector<QString>{});
        promise->finish();
        return result;
    }
    // Shared by the continuations of one search. They run in the context of the state object, one
    // after another, so the counter and the slots need no lock.
    struct Gather {
        std::vector<std::optional<QString>> paths;
        std::size_t left = 0;
        bool failed = false;
    };
    auto gather = std::make_shared<Gather>();
    gather->paths.resize(albums.size());
    gather->left = albums.size();
    library::PackedCatalogDataSets& dataSets = state.library().catalogDataSets();
    for (std::size_t i = 0; i < albums.size(); ++i) {
        // Answers may come in any order; slot i belongs to album i, which keeps the result in
        // album order.
        dataSets.albumCoverAssetFor(albums[i].id())
            .then(&state,
                  [promise, gather, i](QFuture<std::optional<QString>> found) {
                      // result() rethrows the exception of a failed look-up. Catching it here lets
                      // the countdown below go on, since a missed decrement would leave the
                      // promise unfinished.
                      try {
                          gather->paths[i] = found.result();
                      } catch (...) {
                          gather->failed = true;
                      }
                      // Three albums start with left at 3, so the first two answers return here
                      // and the third one completes the promise. After a cancellation has set left
                      // to 0, the unsigned decrement wraps to a huge value and a late answer
                      // returns here too.
                      if (--gather->left > 0) return;
                      // One failed look-up fails the whole search, even when other albums had
                      // covers.
                      if (gather->failed) {
                          promise->setException(std::make_exception_ptr(
                              std::runtime_error("album cover look-up failed")));
                          promise->finish();
                          return;
                      }
                      std::vector<QString> paths;
                      // An album without a cover leaves its slot empty and adds nothing; two
                      // albums sharing a path give it once.
                      for (const std::optional<QString>& path : gather->paths) {
                          if (path) appendOnce(paths, *path);
                      }
                      promise->addResult(std::move(paths));
                      promise->finish();
                  })
            .onCanceled(&state, [promise, gather] {
                // A cancelled look-up skips the continuation above, so the promise is ended here
                // at once. Zero marks it as already ended, which keeps further cancellations from
                // completing it twice.
                if (gather->left == 0) return;
                gather->left = 0;
                promise->setException(
                    std::make_exception_ptr(std::runtime_error("album cover look-up canceled")));
                promise->finish();
            });
    }
    return result;
}

}  // namespace

// Collects ids in a fixed order: the tune's own source id, then the ids of the groups found under
// its title, then those under its aliases. The matching recordings are looked up in one call and
// their covers are gathered by coversOf.
QFuture<std::vector<QString>> playerCoverCandidates(state::AppState& state,
                                                    const library::Tune& tune) {
    state::LibraryState& library = state.library();
    // The library's version of the tune is preferred for the title, aliases and source id; a tune
    // the library does not know is searched as it was given.
    const library::Tune searched = library.libraryVersionForQueueTune(tune).value_or(tune);
    std::vector<QString> ids;
    if (searched.sourceTuneId()) appendOnce(ids, *searched.sourceTuneId());
    std::vector<QString> names;
    appendOnce(names, searched.title());
    for (const QString& alias : library.aliasesForTune(searched)) appendOnce(names, alias);
    for (const QString& name : names) {
        const std::optional<library::TuneGroup> group =
            library.versionGroupForAlias(name, library::TuneGroup::empty());
        if (!group) continue;
        for (const QString& id : group->sourceTuneIds()) appendOnce(ids, id);
    }
    // A tune with no ids is an ordinary case with no candidates, not a failure.
    if (ids.empty()) return QtFuture::makeReadyFuture(std::vector<QString>{});
    QPointer<state::AppState> guard(&state);
    return library.catalogDataSets()
        .lookupRecordings(std::move(ids))
        .then(&state, [guard](std::vector<library::TheSessionRecording> albums) {
            if (!guard) throw std::runtime_error("the state is gone");
            return coversOf(*guard, std::move(albums));
        })
        .unwrap();
}

PlayerAlbumCoverSelection::PlayerAlbumCoverSelection(RandomBelow random)
    : random_(random ? std::move(random)
                     : RandomBelow([](int bound) {
                           return static_cast<int>(QRandomGenerator::global()->bounded(bound));
                       })) {}

// Dropping the key makes the next select search again even for an unchanged tune. choiceId_ is
// left alone, so that search raises it and a record following the old choice notices.
void PlayerAlbumCoverSelection::setSources(Sources sources) {
    sources_ = std::move(sources);
    lastKey_.reset();
    lastChoice_.reset();
}

QFuture<std::optional<QString>> PlayerAlbumCoverSelection::select(const Key& key,
                                                                  const Loader& loader) {
    // The stored future is returned whether or not it has finished, so repeated calls during a
    // search start no second one and cannot end in a different cover.
    if (lastKey_ && *lastKey_ == key && lastChoice_) return *lastChoice_;
    lastKey_ = key;
    ++choiceId_;
    // The continuation may run after this object is gone, so it takes a copy of the function and
    // not the object.
    RandomBelow random = random_;
    QFuture<std::vector<QString>> candidates = loader();
    QFuture<std::optional<QString>> choice =
        candidates.then(QtFuture::Launch::Sync,
                        [random](std::vector<QString> paths) -> std::optional<QString> {
                            if (paths.empty()) return std::nullopt;
                            const int bound = static_cast<int>(paths.size());
                            // An injected function may leave its range: with three paths, an
                            // answer of 3 becomes 2 and -1 becomes 0.
                            const int index = std::clamp(random(bound), 0, bound - 1);
                            return paths[static_cast<std::size_t>(index)];
                        });
    lastChoice_ = choice;
    return choice;
}

PlayerAlbumRecord::PlayerAlbumRecord(state::AppState& state,
                                     PlayerAlbumCoverSelection& selection,
                                     concurrency::Executor* executor, QWidget* parent)
    : QWidget(parent),
      state_(state),
      selection_(selection),
      executor_(executor != nullptr ? executor : &concurrency::threadPoolExecutor()) {
    setObjectName(QStringLiteral("player-vinyl-record"));
    record_ = new VinylRecord(kRecordReference, this);
    record_->setTurning(true);
}

PlayerAlbumRecord::~PlayerAlbumRecord() = default;

void PlayerAlbumRecord::setInputs(const Inputs& inputs) {
    record_->setSpinning(inputs.spinning);
    record_->setRecordSize(inputs.size);
    record_->setCenterControl(inputs.centerControl);
    const PlayerAlbumCoverSelection::Key key{
        inputs.tune ? std::optional<QString>(inputs.tune->id()) : std::nullopt, inputs.coverKey};
    std::optional<library::Tune> tune = inputs.tune;
    state::AppState* state = &state_;
    auto candidates = selection_.sources().candidates;
    QFuture<std::optional<QString>> choice =
        selection_.select(key, [state, tune, candidates]() -> QFuture<std::vector<QString>> {
            if (!tune) return QtFuture::makeReadyFuture(std::vector<QString>{});
            if (candidates) return candidates(*tune);
            return playerCoverCandidates(*state, *tune);
        });
    // The same choice as before: the cover shown stays.
    if (selection_.choiceId() == followedChoice_) return;
    followedChoice_ = selection_.choiceId();
    // Raising request_ makes answers of the previous choice stale before the new one is followed.
    follow(std::move(choice), ++request_);
}

void PlayerAlbumRecord::follow(QFuture<std::optional<QString>> choice, int request) {
    QPointer<PlayerAlbumRecord> self(this);
    choice
        .then(this,
              [self, request](std::optional<QString> path) {
                  // A newer choice may have been followed while this search ran; its answer must
                  // win, whichever finishes first.
                  if (!self || request != self->request_) return;
                  if (!path) {
                      self->showCover(std::nullopt, std::nullopt, request);
                      return;
                  }
                  if (path == self->shownPath_) return;  // the same cover again
                  platform::AssetBundle* assets = self->selection_.sources().assets != nullptr
                                                      ? self->selection_.sources().assets
                                                      : self->state_.assets();
                  if (assets == nullptr) {
                      self->showCover(std::nullopt, std::nullopt, request);
                      return;
                  }
                  concurrency::Executor* executor = self->executor_;
                  // The load's continuation only hands the bytes to the executor, so decoding
                  // stays off the UI thread; unwrap then waits for the decoded image and the next
                  // step returns to the widget.
                  assets->load(*path)
                      .then(QtFuture::Launch::Sync,
                            [executor](QByteArray bytes) {
                                return concurrency::runInBackground(
                                    *executor, [](const QByteArray& data) -> std::optional<QImage> {
                                        QImage image = QImage::fromData(data);
                                        if (image.isNull()) return std::nullopt;
                                        return image;
                                    },
                                    std::move(bytes));
                            })
                      .unwrap()
                      .then(self.data(),
                            [self, request, path](std::optional<QImage> image) {
                                if (!self) return;
                                // The path is recorded only with a decoded image. An unreadable
                                // file leaves no shown path, so a later choice of the same path is
                                // tried again.
                                self->showCover(image ? path : std::nullopt, std::move(image),
                                                request);
                            })
                      .onFailed(self.data(), [self, request] {
                          qWarning() << "ReelVane player cover could not be read";
                          if (self) self->showCover(std::nullopt, std::nullopt, request);
                      });
              })
        .onFailed(this, [self, request] {
            // A failed search shows the plain record; nothing is reported.
            if (self) self->showCover(std::nullopt, std::nullopt, request);
        });
}

void PlayerAlbumRecord::showCover(std::optional<QString> path, std::optional<QImage> image,
                                  int request) {
    // The second check of the request number is needed because loading and decoding take time
    // after the first one.
    if (request != request_) return;
    shownPath_ = std::move(path);
    record_->setCoverImage(std::move(image));
}

void PlayerAlbumRecord::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the record, so it is fitted to the widget by hand.
    record_->setGeometry(rect());
}

}  // namespace reelvane::player
