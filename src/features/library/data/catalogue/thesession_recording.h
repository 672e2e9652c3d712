// Albums from the recordings data set: which albums a tune is heard on, and an album's tracks.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace reelvane::library {

/// One track of an album as the recordings data set lists it.
class TheSessionAlbumTune {
public:
    struct Fields {
        QString track;                  ///< the track's label
        QString detail;                 ///< may be empty
        QString title;                  ///< may be empty
        std::optional<QString> tuneId;  ///< the tune heard on the track, when known
        bool operator==(const Fields&) const = default;
    };

    explicit TheSessionAlbumTune(Fields fields) : f_(std::move(fields)) {}

    const QString& track() const { return f_.track; }
    const QString& detail() const { return f_.detail; }
    const QString& title() const { return f_.title; }
    const std::optional<QString>& tuneId() const { return f_.tuneId; }

    bool operator==(const TheSessionAlbumTune&) const = default;

private:
    Fields f_;
};

/// An album found for some tunes, with the labels of the tracks on which those tunes occur.
///
/// The data set ("assets/library/thesession_recordings.json.gz") holds "albums" (album id →
/// [title, artist, year]), "tunes" (tune id → {album id → [track label, …]}) and, optionally,
/// "contents" (album id → [[track, detail, title, tune id], …]).
class TheSessionRecording {
public:
    static constexpr const char* assetKey = "assets/library/thesession_recordings.json.gz";
    /// Host of the web site whose album pages `website` links to.
    static constexpr const char* siteHost = "thesession.org";

    struct Fields {
        QString id;
        std::optional<QString> title;
        std::optional<QString> artist;
        std::optional<int> year;
        std::vector<QString> tracks;  ///< labels, each once, in order of first sight
        bool operator==(const Fields&) const = default;
    };

    explicit TheSessionRecording(Fields fields) : f_(std::move(fields)) {}

    const QString& id() const { return f_.id; }
    const std::optional<QString>& title() const { return f_.title; }
    const std::optional<QString>& artist() const { return f_.artist; }
    const std::optional<int>& year() const { return f_.year; }
    const std::vector<QString>& tracks() const { return f_.tracks; }

    /// "https://" + host + "/recordings/" + album id.
    QString website() const;

    /// The albums on which any of the tunes is heard, sorted: titled albums first, then by
    /// title, artist (both trimmed, lower-cased) and album id. Albums without an array in
    /// "albums" are left out. Raises TypeError when "albums" or "tunes" is missing or a value
    /// has the wrong kind.
    static std::vector<TheSessionRecording> lookup(const nlohmann::json& data,
                                                   const std::vector<QString>& tuneIds);

    /// This album's tracks in file order; empty when "contents" or the album's entry is
    /// missing. Raises TypeError for a track of the wrong shape.
    std::vector<TheSessionAlbumTune> contents(const nlohmann::json& data) const;

    /// The order of `lookup`. Album ids that tie on title and artist are ordered as numbers
    /// when both are decimal, decimal ids before others, and by their text otherwise, so the
    /// order is total for any ids.
    static bool sortsBefore(const TheSessionRecording& a, const TheSessionRecording& b);

    bool operator==(const TheSessionRecording&) const = default;

private:
    Fields f_;
};

}  // namespace reelvane::library
