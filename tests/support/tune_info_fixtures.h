// Test helper: small data sets for the tune information screens, packed as the catalogue build
// packs them (gzip JSON), in a memory bundle with one cover image the helper draws.
#pragma once

#include "features/library/data/catalogue/bundled_album_covers.h"
#include "features/library/data/catalogue/lq_reference_links.h"
#include "features/library/data/catalogue/packed_json_asset.h"
#include "features/library/data/catalogue/thesession_publisher.h"
#include "features/library/data/catalogue/thesession_recording.h"
#include "features/library/data/catalogue/thesession_sets.h"
#include "support/memory_bundle.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace reelvane::testing::tune_info {

/// The cover image's name (64 lower-case hexadecimal digits).
inline const QString kCoverHash = QString(64, QLatin1Char('a'));

/// A JPEG of `size` in two colours with a ring, as a cover might look.
inline QByteArray coverJpeg(QSize size = {300, 300}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x2E, 0x5E, 0x4E));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRect(0, size.height() * 2 / 3, size.width(), size.height() / 3),
                         QColor(0xE8, 0xC5, 0x6B));
        painter.setPen(QPen(QColor(0xF5, 0xF0, 0xE6), size.width() / 30.0));
        painter.drawEllipse(QRectF(size.width() * 0.25, size.height() * 0.15, size.width() * 0.5,
                                   size.width() * 0.5));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

inline QByteArray packed(const nlohmann::json& value) {
    const std::string text = value.dump();
    return library::PackedJsonAsset::gzip(
        QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

/// The data sets the fixtures fill; each member is the JSON object of one asset.
struct DataSets {
    nlohmann::json recordings = {{"albums", nlohmann::json::object()},
                                 {"tunes", nlohmann::json::object()},
                                 {"contents", nlohmann::json::object()}};
    nlohmann::json covers = {{"albums", nlohmann::json::object()}};
    nlohmann::json publishers = {{"publishers", nlohmann::json::object()},
                                 {"version_publishers", nlohmann::json::object()}};
    nlohmann::json sets = {{"tunes", nlohmann::json::object()},
                           {"sets", nlohmann::json::object()}};
    nlohmann::json lq = {{"by_thesession_tune_id", nlohmann::json::object()}};

    /// An album with its tracks for `tuneId`.
    void addAlbum(const std::string& albumId, const nlohmann::json& header,
                  const std::string& tuneId, const std::vector<std::string>& tracks) {
        recordings["albums"][albumId] = header;
        recordings["tunes"][tuneId][albumId] = tracks;
    }
    void giveCover(const std::string& albumId) {
        covers["albums"][albumId] = kCoverHash.toStdString();
    }

    /// Packs every data set and the cover image into `bundle`.
    void packInto(MemoryBundle& bundle, QByteArray cover = coverJpeg()) const {
        bundle.assets.insert(library::TheSessionRecording::assetKey, packed(recordings));
        bundle.assets.insert(library::BundledAlbumCovers::assetKey, packed(covers));
        bundle.assets.insert(library::TheSessionPublisher::assetKey, packed(publishers));
        bundle.assets.insert(library::TheSessionCatalogSet::assetKey, packed(sets));
        bundle.assets.insert(library::LqReferenceLinks::assetKey, packed(lq));
        bundle.assets.insert(QString::fromLatin1(library::BundledAlbumCovers::coversFolder) +
                                 QLatin1Char('/') + kCoverHash + QStringLiteral(".jpg"),
                             std::move(cover));
    }
};

/// `count` albums of tune `tuneId`, the third with the cover; album 1001 lists 40 tracks, every
/// fourth naming tune id 10 × its number.
inline DataSets manyAlbums(int count, const std::string& tuneId = "12") {
    DataSets data;
    static const char* const kArtists[] = {"Kevin Burke", "Martin Hayes", "Mary Bergin",
                                           "Matt Molloy", "Altan", "Lúnasa"};
    static const char* const kTitles[] = {"Sweeney's Dream", "The Lonesome Touch",
                                          "Feadóga Stáin", "Stony Steps", "Harvest Storm",
                                          "Otherworld", "The Star of Munster Trio",
                                          "If the Cap Fits", "Tourist Tidings"};
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(1001 + i);
        const std::string title = std::string(kTitles[i % 9]) +
                                  (i >= 9 ? " " + std::to_string(i / 9 + 1) : std::string());
        data.addAlbum(id, {title, kArtists[i % 6], 1980 + i % 40}, tuneId,
                      {std::to_string(i % 12 + 1)});
    }
    data.giveCover("1003");
    nlohmann::json tracks = nlohmann::json::array();
    for (int t = 1; t <= 40; ++t) {
        tracks.push_back({std::to_string(t), t % 3 == 0 ? "trad" : "",
                          t == 2 ? "" : "Track tune " + std::to_string(t),
                          t % 4 == 0 ? nlohmann::json(std::to_string(t * 10)) : nlohmann::json()});
    }
    data.recordings["contents"]["1001"] = tracks;
    return data;
}

}  // namespace reelvane::testing::tune_info
