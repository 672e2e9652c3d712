// The player's record with a cover: the search for covers of a tune among the bundled album
// covers, the choice of one of them, and the record that shows it.
#pragma once

#include <QFuture>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane::concurrency {
class Executor;
}
namespace reelvane::platform {
class AssetBundle;
}
#include "features/library/domain/tune.h"

namespace reelvane::state {
class AppState;
}

namespace reelvane::player {

class VinylRecord;

/// What lets the record draw another cover: the player's play generation and the current
/// entry's id (none without a current block).
using PlayerCoverKey = std::pair<int, std::optional<QString>>;

/// The cover asset paths of recordings of `tune`, distinct, in album order: the albums that
/// hold the tune's outside-site id or the ids of the library groups its title and aliases
/// name. Asynchronous; answers on the UI thread. A failed look-up fails the future.
QFuture<std::vector<QString>> playerCoverCandidates(state::AppState& state,
                                                    const library::Tune& tune);

/// One cover chosen at random among the candidates, kept while the key stays the same. Lives
/// as long as the player page, so a chosen cover survives rebuilds. UI thread only.
class PlayerAlbumCoverSelection {
public:
    /// The tune's id (none without a tune) and the cover key.
    using Key = std::pair<std::optional<QString>, PlayerCoverKey>;
    /// A random integer below the bound (the bound is at least 1).
    using RandomBelow = std::function<int(int bound)>;
    using Loader = std::function<QFuture<std::vector<QString>>()>;

    /// Where the covers come from; a member left empty takes the state's (the catalogue's
    /// data sets and the program's assets).
    struct Sources {
        std::function<QFuture<std::vector<QString>>(const library::Tune& tune)> candidates;
        platform::AssetBundle* assets = nullptr;
    };

    /// `random` null: `QRandomGenerator::global()`.
    explicit PlayerAlbumCoverSelection(RandomBelow random = nullptr);

    /// Replaces the sources and forgets the last choice.
    void setSources(Sources sources);
    const Sources& sources() const { return sources_; }
    /// Raised with every new choice (a new key).
    int choiceId() const { return choiceId_; }

    /// The last choice again when `key` equals the last key (even while it is pending);
    /// otherwise the loader's candidates mapped to one uniformly random path, or none for no
    /// candidates.
    QFuture<std::optional<QString>> select(const Key& key, const Loader& loader);

private:
    RandomBelow random_;
    Sources sources_;
    int choiceId_ = 0;
    std::optional<Key> lastKey_;
    std::optional<QFuture<std::optional<QString>>> lastChoice_;
};

/// The record of the player: asks the selection for a cover of the tune on every `setInputs`
/// and shows it on a turning `VinylRecord` (reference size 72). While a new choice is pending
/// it keeps the cover it showed; no choice, a failed search or an image that cannot be read
/// show the plain record.
class PlayerAlbumRecord : public QWidget {
    Q_OBJECT

public:
    /// `executor` decodes the images; null: the program's thread pool.
    PlayerAlbumRecord(state::AppState& state, PlayerAlbumCoverSelection& selection,
                      concurrency::Executor* executor = nullptr, QWidget* parent = nullptr);
    ~PlayerAlbumRecord() override;

    struct Inputs {
        std::optional<library::Tune> tune;
        PlayerCoverKey coverKey;
        bool spinning = false;
        double size = 0.0;
        /// Taken as the record's child; may be null.
        QWidget* centerControl = nullptr;
    };
    void setInputs(const Inputs& inputs);

    VinylRecord* record() const { return record_; }
    /// The path of the cover shown, if any.
    const std::optional<QString>& coverPath() const { return shownPath_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow(QFuture<std::optional<QString>> choice, int request);
    void showCover(std::optional<QString> path, std::optional<QImage> image, int request);

    state::AppState& state_;
    PlayerAlbumCoverSelection& selection_;
    concurrency::Executor* executor_;
    VinylRecord* record_ = nullptr;
    int followedChoice_ = -1;
    int request_ = 0;
    std::optional<QString> shownPath_;
};

}  // namespace reelvane::player
