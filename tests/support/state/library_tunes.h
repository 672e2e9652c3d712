// Small libraries for the tests of the application state's library part.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "features/library/domain/default_popular_favorites.h"
#include "features/library/domain/tune.h"

namespace reelvane::state::testing {

/// A catalogue version: "library-db/<tune id>/<setting id>.abc", reference "1", with the
/// catalogue's ids and a stored hash.
inline library::Tune catalogueVersion(const QString& title, const QString& tuneId,
                                      const QString& settingId, int stars = 3,
                                      const QString& rhythm = QStringLiteral("reel")) {
    library::Tune::Fields fields;
    fields.assetPath = QStringLiteral("library-db/%1/%2.abc").arg(tuneId, settingId);
    fields.abc = QStringLiteral("X:1\nT:%1\nK:D\nABcd|\n").arg(title);
    fields.title = title;
    fields.rhythm = rhythm;
    fields.meter = QStringLiteral("4/4");
    fields.key = QStringLiteral("D");
    fields.referenceNumber = QStringLiteral("1");
    fields.playbackPath = fields.assetPath + QStringLiteral(".playback");
    fields.stars = stars;
    fields.catalogTuneId = tuneId;
    fields.catalogSettingId = settingId;
    fields.abcHash = QStringLiteral("sha256:%1").arg(settingId);
    return library::Tune(std::move(fields));
}

/// The tune with an outside-site tune id.
inline library::Tune withSource(const library::Tune& tune, const QString& sourceTuneId) {
    library::Tune::Fields fields = tune.fields();
    fields.sourceTuneId = sourceTuneId;
    return library::Tune(std::move(fields));
}

/// A catalogue version that carries the session site's ids, as the catalogue's own build gives
/// them: the site's tune id as its outside-site id and the site's setting id as its reference.
inline library::Tune siteVersion(const QString& title, const QString& siteTuneId,
                                 const QString& siteSettingId,
                                 const QString& rhythm = QStringLiteral("reel")) {
    library::Tune::Fields fields = catalogueVersion(title, QStringLiteral("c") + siteTuneId,
                                                    QStringLiteral("c") + siteSettingId, 3, rhythm)
                                       .fields();
    fields.sourceTuneId = siteTuneId;
    fields.referenceNumber = siteSettingId;
    return library::Tune(std::move(fields));
}

/// A set-local copy of `source` moved by `semitones`.
inline library::Tune transposedCopy(const library::Tune& source, int semitones) {
    library::Tune::Fields fields = source.fields();
    fields.assetPath = QStringLiteral("set-transposed/%1.abc").arg(semitones);
    fields.sourceVersionId = source.id();
    fields.semitones = semitones;
    return library::Tune(std::move(fields));
}

/// A tune imported as ABC: "user-abc/<stem>.abc".
inline library::Tune importedTune(const QString& title, const QString& stem, int stars = 0) {
    library::Tune::Fields fields;
    fields.assetPath = QStringLiteral("user-abc/%1.abc").arg(stem);
    fields.abc = QStringLiteral("X:1\nT:%1\nK:G\nGABc|\n").arg(title);
    fields.title = title;
    fields.rhythm = QStringLiteral("jig");
    fields.key = QStringLiteral("G");
    fields.referenceNumber = QStringLiteral("1");
    fields.stars = stars;
    return library::Tune(std::move(fields));
}

/// `count` catalogue versions with distinct titles, one catalogue tune each.
inline std::vector<library::Tune> numberedCatalogue(int count) {
    std::vector<library::Tune> tunes;
    tunes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        tunes.push_back(catalogueVersion(QStringLiteral("Tune %1").arg(i),
                                         QStringLiteral("t%1").arg(i), QStringLiteral("s%1").arg(i),
                                         i % 6));
    }
    return tunes;
}

/// The twelve catalogue versions the starter sets are made of: with them in the catalogue a
/// start installs the starter sets when their mark is not set.
inline std::vector<library::Tune> starterSetTunes() {
    std::vector<library::Tune> tunes;
    for (const char* version :
         {"11467/26996", "16347/38832", "4310/10156", "14750/35046", "12153/28766", "4015/9316",
          "4369/10373", "4298/10099", "13695/32505", "5871/13857", "20674/49106", "22959/54218"}) {
        const QStringList ids = QString::fromLatin1(version).split(u'/');
        tunes.push_back(catalogueVersion(QStringLiteral("Demo %1").arg(ids[0]), ids[0], ids[1]));
    }
    return tunes;
}

/// The first `count` of the ten popular tunes a new player gets as favourites.
inline std::vector<library::Tune> popularTunes(std::size_t count) {
    std::vector<library::Tune> tunes;
    for (std::size_t i = 0; i < count; ++i) {
        const QString id = QString::fromLatin1(library::DefaultPopularFavorites::sourceTuneIds[i]);
        tunes.push_back(withSource(catalogueVersion("Popular " + id, "p" + id, "s" + id), id));
    }
    return tunes;
}

}  // namespace reelvane::state::testing
