// The album covers that ship among the assets, found by album id.
#pragma once

#include <QHash>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace reelvane::library {

/// Album id → cover image, made once from the covers data set
/// ("assets/library/thesession_album_covers.json.gz", member "albums": album id → SHA-256 of
/// the image). Only positive decimal album ids without leading zeros and lower-case 64-digit
/// hashes are kept; other entries are skipped.
class BundledAlbumCovers {
public:
    static constexpr const char* assetKey = "assets/library/thesession_album_covers.json.gz";
    static constexpr const char* coversFolder = "assets/album_covers";

    BundledAlbumCovers() = default;

    /// Keeps the usable entries of "albums". Raises TypeError when "albums" is missing or not
    /// an object.
    static BundledAlbumCovers fromJson(const nlohmann::json& data);

    /// "assets/album_covers/<hash>.jpg" for an album with a cover, else none.
    std::optional<QString> assetFor(const QString& albumId) const;

    qsizetype size() const { return hashes_.size(); }

private:
    QHash<QString, QString> hashes_;
};

}  // namespace reelvane::library
