/*
 * Reads a JSON object of album ids and image hashes into a hash table, then builds an image path
 * from the stored hash on each lookup. Entries are filtered while reading, so a lookup needs no
 * checks of its own and an unknown album simply yields no path.
 */
#include "features/library/data/catalogue/bundled_album_covers.h"

#include <nlohmann/json.hpp>

#include "features/library/data/catalogue/packed_data_set.h"
#include "features/library/data/catalogue/thesession_publisher.h"

namespace reelvane::library {
namespace {

bool isCoverHash(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

BundledAlbumCovers BundledAlbumCovers::fromJson(const nlohmann::json& data) {
    BundledAlbumCovers covers;
    for (const auto& [albumId, hash] : PackedDataSet::requiredObject(data, "albums").items()) {
        const QString id = QString::fromStdString(albumId);
        // The string test must come before get_ref, which throws on a value of another type.
        if (!TheSessionPublisher::isSourceId(id) || !hash.is_string()) continue;
        const std::string& text = hash.get_ref<const std::string&>();
        if (isCoverHash(text)) covers.hashes_.insert(id, QString::fromLatin1(text));
    }
    return covers;
}

std::optional<QString> BundledAlbumCovers::assetFor(const QString& albumId) const {
    const auto it = hashes_.constFind(albumId);
    if (it == hashes_.constEnd()) return std::nullopt;
    return QLatin1String(coversFolder) + u'/' + *it + QStringLiteral(".jpg");
}

}  // namespace reelvane::library
