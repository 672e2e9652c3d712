/*
 * Keeps a working copy of the catalogue database and reads tunes and earlier ratings from it.
 * `usableWorkingCopy` comes first, as it creates the folder; when it gives none,
 * `writeWorkingCopy` checks the shipped bytes and stores them. `readTunes` then pages through
 * versions joined with their tunes, completes each usable row to a full ABC text and sorts the
 * list in memory. The methods share no state beyond the file, whose name contains the library
 * hash, so another hash leads to another file.
 */
#include "features/library/data/catalogue/tune_catalog_database.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <string>

#include "core/foundation/atomic_file.h"
#include "core/foundation/errors.h"
#include "core/foundation/hashes.h"
#include "core/foundation/sqlite_database.h"
#include "core/foundation/text.h"

namespace reelvane::library {
namespace {

using sqlite::Connection;
using sqlite::Statement;

constexpr const char* kDatabaseName = "catalogue database";

// Opening alone proves little, because SQLite reads the file only when it is first needed.
// Counting the schema entries forces that read, and a file that is no database then fails here.
bool opensAsDatabase(const QString& path) {
    try {
        const Connection connection(path, kDatabaseName);
        Statement probe(connection, "SELECT count(*) FROM sqlite_master");
        probe.step();
        return true;
    } catch (const ReelVaneError&) {
        return false;
    }
}

// Each page continues after the last id seen instead of using an offset, so earlier rows are not
// walked through again. The inner join leaves out versions without a tune.
constexpr const char* kPageQuery =
    "SELECT v.id AS version_id, v.source_setting_id, v.abc, v.key_signature,"
    " v.meter AS version_meter, v.version_index, v.catalog_setting_id, v.abc_hash,"
    " t.id AS tune_id, t.source_tune_id, t.catalog_tune_id, t.source, t.title, t.rhythm,"
    " t.meter AS tune_meter, t.stars AS tune_stars"
    " FROM tune_versions v JOIN tunes t ON t.id = v.tune_id"
    " WHERE v.id > ? ORDER BY v.id LIMIT ?";

// Positions in the select list of `kPageQuery`, counted from 0. A column added, removed or moved
// there needs the same change here, or values are read from the wrong column.
enum Column {
    kVersionId,
    kSourceSettingId,
    kAbc,
    kKeySignature,
    kVersionMeter,
    kVersionIndex,
    kCatalogSettingId,
    kAbcHash,
    kTuneId,
    kSourceTuneId,
    kCatalogTuneId,
    kSource,
    kTitle,
    kRhythm,
    kTuneMeter,
    kTuneStars,
};

QString trimmed(const std::optional<QString>& value) {
    return value ? text::trim(*value) : QString();
}

// Expects trimmed text. The known source is recognised in any letter case, an empty one gets the
// label for the built-in library, and others are shown as stored.
QString displaySource(const QString& source) {
    if (source.toLower() == u"thesession") return QStringLiteral("The Session");
    if (source.isEmpty()) return QStringLiteral("内置曲库");
    return source;
}

// The tune of one row, or none when the row has no ABC body or no title.
std::optional<Tune> tuneOfRow(const Statement& row, std::int64_t versionId) {
    const std::optional<QString> abc = row.optionalText(kAbc, "abc");
    const std::optional<QString> title = row.optionalText(kTitle, "title");
    const QString body = trimmed(abc);
    const QString name = trimmed(title);
    // Every column is read before a row is skipped, so a value of the wrong type always
    // fails the load.
    const std::optional<std::int64_t> sourceSettingId =
        row.optionalInteger(kSourceSettingId, "source_setting_id");
    const std::optional<QString> keySignature = row.optionalText(kKeySignature, "key_signature");
    const std::optional<QString> versionMeter = row.optionalText(kVersionMeter, "version_meter");
    const std::optional<std::int64_t> versionIndex =
        row.optionalInteger(kVersionIndex, "version_index");
    const std::optional<QString> catalogSettingId =
        row.optionalText(kCatalogSettingId, "catalog_setting_id");
    const std::optional<QString> abcHash = row.optionalText(kAbcHash, "abc_hash");
    const std::int64_t tuneId = row.integer(kTuneId, "tune_id");
    const std::optional<std::int64_t> sourceTuneId =
        row.optionalInteger(kSourceTuneId, "source_tune_id");
    const std::optional<QString> catalogTuneId =
        row.optionalText(kCatalogTuneId, "catalog_tune_id");
    const std::optional<QString> source = row.optionalText(kSource, "source");
    const std::optional<QString> rhythm = row.optionalText(kRhythm, "rhythm");
    const std::optional<QString> tuneMeter = row.optionalText(kTuneMeter, "tune_meter");
    const std::optional<std::int64_t> stars = row.optionalInteger(kTuneStars, "tune_stars");
    // Both were trimmed above, so a title or body of nothing but white space also skips the row.
    if (body.isEmpty() || name.isEmpty()) return std::nullopt;

    Tune::Fields fields;
    fields.source = displaySource(trimmed(source));
    fields.rhythm = canonicalTuneRhythm(trimmed(rhythm));
    // An empty version meter stands; only a missing one falls back to the tune's.
    fields.meter = versionMeter ? text::trim(*versionMeter) : trimmed(tuneMeter);
    fields.key = trimmed(keySignature);
    // Without a source setting id the version's own id stands in: version 812 gets the reference
    // number "812".
    fields.referenceNumber = QString::number(sourceSettingId.value_or(versionId));
    // Built from the two row ids, so it is unique per version: tune 7, version 31 gives
    // "library-db/7/31.abc", with ".playback" added for the playback path.
    fields.assetPath = QStringLiteral("library-db/%1/%2.abc").arg(tuneId).arg(versionId);
    fields.playbackPath = fields.assetPath + QStringLiteral(".playback");
    fields.title = name;
    // Comes after the fields above because the header lines are built from their final values,
    // including the canonical rhythm and the fallback meter.
    fields.abc = TuneCatalogDatabase::completedAbc(fields.referenceNumber, name, fields.rhythm,
                                                   fields.meter, fields.key, body);
    // Clamped while still 64 bits wide, so a huge value cannot wrap when narrowed: 9 becomes 5, -1
    // becomes 0, and a missing rating is 0.
    fields.stars = static_cast<int>(std::clamp<std::int64_t>(stars.value_or(0), 0, 5));
    fields.abcIndex = static_cast<int>(versionIndex.value_or(0));
    fields.isMissing = false;
    fields.catalogTuneId = catalogTuneId;
    fields.catalogSettingId = catalogSettingId;
    if (sourceTuneId) fields.sourceTuneId = QString::number(*sourceTuneId);
    fields.abcHash = abcHash.value_or(QString());
    return Tune(std::move(fields));
}

// A line break inside a value would end its header line early and turn the rest into a line of its
// own. "Jig\r\nReel" becomes "Jig Reel"; trimming comes last because a break at either end has
// become a space by then.
QString headerValue(const QString& value) {
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    QString cleaned = value;
    cleaned.replace(lineBreaks, QStringLiteral(" "));
    return text::trim(cleaned);
}

}  // namespace

QString TuneCatalogDatabase::workingCopyPath(const QString& folder, const QString& libraryHash) {
    const QString name = QStringLiteral("reelvane_library_") + libraryHash + QStringLiteral(".db");
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

std::optional<QString> TuneCatalogDatabase::usableWorkingCopy(const QString& folder,
                                                              const QString& libraryHash) {
    if (!QDir().mkpath(folder)) {
        throw StateError("Cannot create the databases folder " + folder.toStdString());
    }
    const QString path = workingCopyPath(folder, libraryHash);
    const QFileInfo info(path);
    // The size is tested separately because SQLite accepts an empty file as a database without
    // tables, so the probe alone would let it pass.
    if (info.exists() && info.size() > 0 && opensAsDatabase(path)) return path;
    return std::nullopt;
}

QString TuneCatalogDatabase::writeWorkingCopy(const QString& folder, const QString& libraryHash,
                                              const QByteArray& shippedBytes) {
    // Checked before anything is written, so a mismatch leaves the folder as it was. The texts are
    // compared exactly, so `libraryHash` must use the same letter case as `sha256Hex`.
    if (hashes::sha256Hex(shippedBytes) != libraryHash) {
        throw FormatException("Catalogue database does not match its release hash");
    }
    const QString path = workingCopyPath(folder, libraryHash);
    QString error;
    if (!files::writeAtomically(path, shippedBytes, &error)) {
        throw StateError("Cannot write the catalogue working copy " + path.toStdString() + ": " +
                         error.toStdString());
    }
    return path;
}

std::vector<Tune> TuneCatalogDatabase::readTunes(const QString& databasePath,
                                                 const std::function<void(int rows)>& onPage) {
    const Connection connection(databasePath, kDatabaseName);
    Statement page(connection, kPageQuery);
    std::vector<Tune> tunes;
    // Below 0, so that a version with id 0 is still part of the first page.
    std::int64_t lastId = -1;
    for (;;) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        page.reset();
        page.bind(1, lastId);
        page.bind(2, std::int64_t{pageSize});
        int rows = 0;
        while (page.step()) {
            // Counts rows queried, not tunes kept; otherwise a skipped row would make a full page
            // look like the last one.
            ++rows;
            const std::int64_t versionId = page.integer(kVersionId, "version_id");
            if (std::optional<Tune> tune = tuneOfRow(page, versionId)) {
                tunes.push_back(std::move(*tune));
            }
            // Moves on for skipped rows too. If it did not, a full page of skipped rows would be
            // queried again without end.
            lastId = versionId;
        }
        if (onPage) onPage(rows);
        // A short page is the last. 4500 rows come as 2000, 2000 and 500; exactly 4000 need a
        // third, empty page, which `onPage` hears as 0.
        if (rows < pageSize) break;
    }
    // Sorting pairs of lower-cased title and index works out each title once, not at every
    // comparison, and moves no tunes during the sort.
    std::vector<std::pair<QString, std::size_t>> order;
    order.reserve(tunes.size());
    for (std::size_t i = 0; i < tunes.size(); ++i)
        order.emplace_back(tunes[i].title().toLower(), i);
    // Stable, so tunes with equal titles stay in order of version id.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Tune> sorted;
    sorted.reserve(tunes.size());
    // Each index occurs once in `order`, so no tune is moved from twice.
    for (const auto& entry : order) sorted.push_back(std::move(tunes[entry.second]));
    return sorted;
}

std::map<QString, int> TuneCatalogDatabase::readPreviousRatings(const QString& databasePath) {
    const Connection connection(databasePath, kDatabaseName);
    Statement rows(connection, "SELECT catalog_tune_id, stars FROM rating_history");
    std::map<QString, int> ratings;
    while (rows.step()) {
        const QString id = rows.text(0, "catalog_tune_id");
        // Taken as stored, without the limit of 0 to 5 that `readTunes` applies.
        ratings[id] = static_cast<int>(rows.integer(1, "stars"));
    }
    return ratings;
}

QString TuneCatalogDatabase::completedAbc(const QString& referenceNumber, const QString& title,
                                          const QString& rhythm, const QString& meter,
                                          const QString& key, const QString& body) {
    // The order matters: X opens a tune in ABC and K closes its header, so the body has to follow
    // K directly. The body does not go through `headerValue`, since its line breaks are part of
    // the music.
    return QStringLiteral("X:") + headerValue(referenceNumber) + QStringLiteral("\nT:") +
           headerValue(title) + QStringLiteral("\nR:") + headerValue(rhythm) +
           QStringLiteral("\nM:") + headerValue(meter) + QStringLiteral("\nL:1/8\nK:") +
           headerValue(key) + u'\n' + body + u'\n';
}

}  // namespace reelvane::library
