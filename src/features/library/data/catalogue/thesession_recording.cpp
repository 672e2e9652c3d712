/*
 * Answers two questions from a decoded recordings data set: which albums some tunes are heard on,
 * and what one album contains. `lookup` goes from tune ids through "tunes" to album ids, gathers
 * the track labels per album, then joins each id with its row in "albums" and sorts the result.
 * `contents` is a separate step on one recording and finds its tracks by that recording's id. A
 * recording keeps nothing of the JSON, so `contents` has to be given the data set again.
 */
#include "features/library/data/catalogue/thesession_recording.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/foundation/json.h"
#include "core/foundation/text.h"
#include "features/library/data/catalogue/packed_data_set.h"

namespace reelvane::library {
namespace {

// An album half way through `lookup`: its row in "albums" has not been read yet, so an entry here
// may still be dropped.
struct AlbumTracks {
    QString albumId;
    std::vector<QString> labels;
};

// Merges labels into the album's single entry. If one tune gives album 5 the labels ["1", "2"] and
// the next gives ["2", "3"], the entry ends up with ["1", "2", "3"].
void addLabels(std::vector<AlbumTracks>& albums, const QString& albumId,
               const nlohmann::json& labels) {
    auto album = std::find_if(albums.begin(), albums.end(),
                              [&](const AlbumTracks& a) { return a.albumId == albumId; });
    if (album == albums.end()) {
        albums.push_back({albumId, {}});
        // The push may move the vector's storage, so the iterator has to be taken anew.
        album = std::prev(albums.end());
    }
    for (const nlohmann::json& label : json::asArray(labels, "track labels")) {
        const QString text = json::asText(label, "track label");
        if (std::find(album->labels.begin(), album->labels.end(), text) == album->labels.end()) {
            album->labels.push_back(text);
        }
    }
}

std::optional<int> yearOf(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    const std::int64_t year = json::asInt(value, "album year");
    // A year that does not fit an int counts as unknown instead of being narrowed to a wrong one:
    // 3000000000 gives none.
    if (year < std::numeric_limits<int>::min() || year > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(year);
}

// A missing text and a blank one both become empty, so the sort treats them alike.
QString sortText(const std::optional<QString>& text) {
    return text ? text::trim(*text).toLower() : QString();
}

/// The album id as a number when it is plain decimal digits that fit.
std::optional<qulonglong> decimalId(const QString& id) {
    if (id.isEmpty()) return std::nullopt;
    // Checked digit by digit because `toULongLong` also accepts forms such as "+7" or " 7".
    for (const QChar c : id) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    const qulonglong value = id.toULongLong(&ok);
    // Digits too large for 64 bits give none, and such an id is then ordered as text.
    return ok ? std::optional(value) : std::nullopt;
}

}  // namespace

QString TheSessionRecording::website() const {
    return QStringLiteral("https://") + QLatin1String(siteHost) + QStringLiteral("/recordings/") +
           f_.id;
}

bool TheSessionRecording::sortsBefore(const TheSessionRecording& a, const TheSessionRecording& b) {
    const QString titleA = sortText(a.title());
    const QString titleB = sortText(b.title());
    // Without this step an empty title would compare as smallest and untitled albums would come
    // first.
    if (titleA.isEmpty() != titleB.isEmpty()) return !titleA.isEmpty();
    if (const int c = titleA.compare(titleB); c != 0) return c < 0;
    if (const int c = sortText(a.artist()).compare(sortText(b.artist())); c != 0) return c < 0;
    const std::optional<qulonglong> idA = decimalId(a.id());
    const std::optional<qulonglong> idB = decimalId(b.id());
    // Keeps numeric and textual comparison apart; mixing them between pairs could make the order
    // contradict itself.
    if (idA.has_value() != idB.has_value()) return idA.has_value();
    // As numbers 9 comes before 10; as text "10" would come first.
    if (idA && *idA != *idB) return *idA < *idB;
    // Also settles ids of equal value such as "7" and "007", so only identical ids tie.
    return a.id() < b.id();
}

std::vector<TheSessionRecording> TheSessionRecording::lookup(const nlohmann::json& data,
                                                             const std::vector<QString>& tuneIds) {
    const nlohmann::json& albums = PackedDataSet::requiredObject(data, "albums");
    const nlohmann::json& tunes = PackedDataSet::requiredObject(data, "tunes");

    std::vector<AlbumTracks> found;
    for (const QString& tuneId : tuneIds) {
        const nlohmann::json* heardOn = PackedDataSet::member(tunes, tuneId);
        // A tune without an entry is on no known album and is passed over; a tune id given twice
        // adds nothing, since labels are kept once.
        if (heardOn == nullptr) continue;
        for (const auto& [albumId, labels] : json::asObject(*heardOn, "tune albums").items()) {
            addLabels(found, QString::fromStdString(albumId), labels);
        }
    }

    std::vector<TheSessionRecording> result;
    result.reserve(found.size());
    for (AlbumTracks& album : found) {
        const nlohmann::json* row = PackedDataSet::member(albums, album.albumId);
        // The album is dropped together with its labels when it has no usable row.
        if (row == nullptr || !row->is_array()) continue;
        result.emplace_back(Fields{
            .id = album.albumId,
            .title =
                PackedDataSet::optionalText(PackedDataSet::cell(*row, 0, "album"), "album title"),
            .artist =
                PackedDataSet::optionalText(PackedDataSet::cell(*row, 1, "album"), "album artist"),
            .year = yearOf(PackedDataSet::cell(*row, 2, "album")),
            .tracks = std::move(album.labels),
        });
    }
    // `std::sort` does not keep ties in place, but each album id occurs once in `found`, so no two
    // results tie and the order does not depend on that of `tuneIds`.
    std::sort(result.begin(), result.end(), sortsBefore);
    return result;
}

std::vector<TheSessionAlbumTune> TheSessionRecording::contents(const nlohmann::json& data) const {
    const nlohmann::json* contents = PackedDataSet::optionalObject(data, "contents");
    // Unlike "albums" and "tunes", this member may be absent, which reads the same as an album
    // without listed tracks.
    if (contents == nullptr) return {};
    const nlohmann::json* tracks = PackedDataSet::member(*contents, f_.id);
    if (tracks == nullptr) return {};
    std::vector<TheSessionAlbumTune> result;
    for (const nlohmann::json& track : json::asArray(*tracks, "album contents")) {
        result.emplace_back(TheSessionAlbumTune::Fields{
            .track = json::asText(PackedDataSet::cell(track, 0, "track"), "track label"),
            .detail = json::asText(PackedDataSet::cell(track, 1, "track"), "track detail"),
            .title = json::asText(PackedDataSet::cell(track, 2, "track"), "track title"),
            .tuneId = PackedDataSet::optionalText(PackedDataSet::cell(track, 3, "track"),
                                                  "track tune id"),
        });
    }
    return result;
}

}  // namespace reelvane::library
