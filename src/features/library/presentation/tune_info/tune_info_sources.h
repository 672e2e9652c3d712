// Where the tune information screens read: the catalogue's data sets and the cover images.
#pragma once

#include <QFuture>
#include <QImage>
#include <QString>

#include <optional>

namespace reelvane::platform {
class AssetBundle;
}
namespace reelvane::state {
class AppState;
}

namespace reelvane::library {

class PackedCatalogDataSets;

/// Both outlive every screen that reads them (the application state owns them).
struct TuneInfoSources {
    PackedCatalogDataSets* dataSets = nullptr;
    /// The cover images; null: no album has a cover.
    platform::AssetBundle* assets = nullptr;
};

/// The application state's data sets and assets.
TuneInfoSources tuneInfoSourcesOf(state::AppState& state);

/// The album's cover decoded: the covers index names its image, the asset bundle gives the
/// bytes, and a worker of the thread pool decodes them. None for an album without a cover, a
/// failed lookup, a missing asset or bytes that are no image.
QFuture<std::optional<QImage>> loadAlbumCover(const TuneInfoSources& sources,
                                              const QString& albumId);

}  // namespace reelvane::library
