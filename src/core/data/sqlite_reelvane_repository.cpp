/*
 * Keeps the user's favourites, saved sets, play lists and accompaniment profiles in one SQLite
 * file, behind a mutex. `open` checks the file and brings its schema up to date; then `load`
 * decodes rows into a snapshot, and the writers store one inside a transaction. Sets and profiles
 * that cannot be decoded are skipped with a warning, and their ids are remembered so that
 * `replaceAll` leaves those rows alone. When the file itself is damaged, `open`, `load` and
 * `replaceAll` move it aside and carry its readable rows into a new one. The work runs on the
 * calling thread, so returned futures are already finished.
 */
#include "core/data/sqlite_reelvane_repository.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "core/foundation/json.h"
#include "core/foundation/sqlite_database.h"

namespace reelvane::data {

using json::Json;
using set_builder::AccompanimentProfile;
using set_builder::SavedTradList;
using set_builder::SavedTradSet;
using set_builder::TradSet;
using sqlite::Connection;
using sqlite::DatabaseError;
using sqlite::Statement;

namespace {

// The versioned schema: the six tables in their order, then the two indexes.
constexpr const char* kUserSchemaV2 = R"sql(
CREATE TABLE favorites (
  version_id TEXT PRIMARY KEY,
  added_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE profiles (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  rhythm TEXT NOT NULL DEFAULT '',
  settings_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE saved_sets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  bpm INTEGER NOT NULL,
  profile_id TEXT REFERENCES profiles(id) ON DELETE SET NULL,
  settings_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE saved_set_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  set_id TEXT NOT NULL REFERENCES saved_sets(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  version_id TEXT NOT NULL,
  repeats INTEGER NOT NULL DEFAULT 2,
  numbered_basis TEXT NOT NULL DEFAULT 'G');
CREATE TABLE saved_lists (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE saved_list_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  list_id TEXT NOT NULL REFERENCES saved_lists(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  set_id TEXT NOT NULL REFERENCES saved_sets(id) ON DELETE CASCADE);
CREATE UNIQUE INDEX saved_set_item_order ON saved_set_items(set_id, position);
CREATE UNIQUE INDEX saved_list_item_order ON saved_list_items(list_id, position);
PRAGMA user_version = 2;
)sql";

// Existing item rows take 'G' from the column default, which SQLite demands when a NOT NULL column
// is added. The version is raised by the same script, so both changes commit or roll back
// together.
constexpr const char* kUserSchemaUpgradeFromV1 =
    "ALTER TABLE saved_set_items ADD COLUMN numbered_basis TEXT NOT NULL DEFAULT 'G';"
    "PRAGMA user_version = 2;";

// The tables of the one-time tempo copy, in the copy's order.
constexpr std::array<const char*, 5> kTempoCopyTables{
    "saved_sets", "saved_set_items", "saved_lists", "saved_list_items", "profiles"};
// Paired by index with `kTempoCopyTables`: the rows of query i are stored under table name i, so
// both arrays must change together.
constexpr std::array<const char*, 5> kTempoCopyQueries{
    "SELECT * FROM saved_sets", "SELECT * FROM saved_set_items", "SELECT * FROM saved_lists",
    "SELECT * FROM saved_list_items", "SELECT * FROM profiles"};

// Thrown by `requireDatabase`; callers of the repository see this text in a failed future.
const char* const kRepositoryNotOpen = "Repository is not open";

// SQLite's primary result code of a refused constraint.
constexpr int kSqliteConstraint = 19;

/// A table whose readable rows a salvage carries into a new database: its columns as this
/// program's schema has them, and what a column missing from the old table is read as when
/// the new table has no default for it (none: the row is left out).
struct SalvagedTable {
    const char* name;
    std::vector<const char*> columns;
    // Pairs of column name and SQL expression. The expression is spliced into the SELECT in the
    // column's place, so a text value carries its own SQL quotes.
    std::vector<std::pair<const char*, const char*>> fallbacks;
    /// The table's definition when it is not part of the versioned schema.
    const char* create = nullptr;
};

// The list is built once, on first use. A missing column with neither a fallback nor a default in
// the new table is simply not inserted; where it is NOT NULL, the insert then ignores the row. An
// old `saved_set_items` without `numbered_basis` still carries over, because the new table
// supplies 'G'.
const std::vector<SalvagedTable>& salvagedTables() {
    static const std::vector<SalvagedTable> tables{
        {"favorites", {"version_id", "added_at"}, {}},
        {"profiles",
         {"id", "name", "rhythm", "settings_json", "updated_at"},
         {{"name", "''"}, {"settings_json", "'{}'"}}},
        {"saved_sets",
         {"id", "name", "bpm", "profile_id", "settings_json", "updated_at"},
         {{"name", "''"}, {"bpm", "120"}, {"settings_json", "'{}'"}}},
        {"saved_set_items",
         {"id", "set_id", "position", "version_id", "repeats", "numbered_basis"},
         {}},
        {"saved_lists", {"id", "name", "updated_at"}, {{"name", "''"}}},
        {"saved_list_items", {"id", "list_id", "position", "set_id"}, {}},
        {"tempo_policy_backups",
         {"policy", "payload"},
         {},
         "CREATE TABLE IF NOT EXISTS tempo_policy_backups "
         "(policy TEXT PRIMARY KEY, payload TEXT NOT NULL)"},
        {"pending_personal_backup",
         {"id", "payload"},
         {},
         "CREATE TABLE IF NOT EXISTS pending_personal_backup "
         "(id INTEGER PRIMARY KEY, payload TEXT NOT NULL)"},
    };
    return tables;
}

/// Rows a salvage leaves out because they point at rows it could not carry.
constexpr const char* kSalvageOrphans =
    "DELETE FROM saved_set_items WHERE set_id NOT IN (SELECT id FROM saved_sets);"
    "DELETE FROM saved_list_items WHERE list_id NOT IN (SELECT id FROM saved_lists) "
    "OR set_id NOT IN (SELECT id FROM saved_sets);"
    "UPDATE saved_sets SET profile_id = NULL WHERE profile_id IS NOT NULL "
    "AND profile_id NOT IN (SELECT id FROM profiles);";

/// The columns of `table` in `db`; none when it has no such table or its schema is unreadable.
std::set<std::string> columnsOf(const Connection& db, const char* table) {
    std::set<std::string> columns;
    try {
        Statement query(db, "SELECT name FROM pragma_table_info(?)");
        query.bind(1, QString::fromLatin1(table));
        while (query.step()) {
            if (const std::optional<QString> name = query.optionalText(0, "table_info.name")) {
                columns.insert(name->toStdString());
            }
        }
    } catch (const ReelVaneError&) {
        // A half-read column list would make present columns look missing, so a failure counts as
        // no table at all.
        columns.clear();
    }
    return columns;
}

/// Copies every row of `table` that `from` still reads into `to`, in rowid order. A damaged
/// stretch of the table is stepped over by seeking further and further past the last row read.
void copyReadableRows(const Connection& from, const Connection& to, const SalvagedTable& table) {
    // Both statements are built from the columns the old table really has. The read starts at the
    // smallest rowid and remembers the last one seen, so that after a read error a new statement
    // can go on behind the damage.
    const std::set<std::string> present = columnsOf(from, table.name);
    if (present.empty()) return;
    if (table.create != nullptr) to.execute(table.create);
    // The rowid comes first, so result column 0 is the seek position and data columns start at 1,
    // which is also where SQLite starts numbering parameters.
    std::string selected = "rowid";
    std::string inserted;
    std::string values;
    for (const char* column : table.columns) {
        std::string source;
        if (present.contains(column)) {
            source = column;
        } else {
            for (const auto& [name, fallback] : table.fallbacks) {
                if (std::string(name) == column) source = fallback;
            }
        }
        // Neither present nor given a fallback: left out of both statements, so that the new
        // table's default applies.
        if (source.empty()) continue;
        selected += ", " + source;
        inserted += (inserted.empty() ? "" : ", ") + std::string(column);
        values += values.empty() ? "?" : ", ?";
    }
    if (inserted.empty()) return;
    const std::string select = "SELECT " + selected + " FROM " + table.name +
                               " WHERE rowid > ? ORDER BY rowid";
    const std::string insert = "INSERT OR IGNORE INTO " + std::string(table.name) + " (" +
                               inserted + ") VALUES (" + values + ")";
    Statement write(to, insert.c_str());
    // One placeholder per carried column. With `numbered_basis` missing, `saved_set_items` has
    // five of its six columns left and `count` is 5.
    const int count = static_cast<int>(std::count(values.begin(), values.end(), '?'));
    std::optional<std::int64_t> last;
    // The seek grows while reads fail at once and starts small again after a row was read.
    int jump = 0;
    // Two bounds end the search: 256 statements in all, or 48 failed reads in a row without a row
    // between them. Rows already written stay in the transaction either way.
    for (int attempt = 0; attempt < 256 && jump < 48; ++attempt) {
        std::optional<Statement> read;
        try {
            read.emplace(from, select.c_str());
            // Without a last row the seek starts at the lowest 64-bit value, so negative rowids
            // are read too; only a rowid equal to that value itself would be passed over.
            read->bind(1, last ? *last : std::numeric_limits<std::int64_t>::min());
        } catch (const ReelVaneError&) {
            // The SELECT cannot even be prepared, and seeking further would not change that, so
            // the table is given up.
            return;
        }
        while (true) {
            try {
                // No more rows means that the end of the table was reached, the one exit that has
                // covered the whole range.
                if (!read->step()) return;
            } catch (const ReelVaneError&) {
                break;
            }
            jump = 0;
            // Noted before the write, so a row the new table refuses is not read again after a
            // later error.
            last = read->integer(0, "rowid");
            // SQLite refuses new bindings on a statement that has been stepped and not reset, and
            // that holds after a failed step too.
            write.reset();
            for (int i = 0; i < count; ++i) write.bindColumn(i + 1, *read, i + 1);
            try {
                write.step();
            } catch (const DatabaseError& error) {
                // A refused row is lost alone. Another error, such as a full disk, concerns the
                // new file and ends the whole salvage.
                if (error.code() != kSqliteConstraint) throw;
            }
        }
        // Past the damage: seek 1, 2, 4, … rows beyond the last row read.
        const std::int64_t base = last.value_or(0);
        // The steps add up, as `last` itself moves on. With row 100 read last, the next attempts
        // look for rowids above 101, then 103, then 107; the first row read afterwards sets the
        // step back to 1.
        const std::int64_t step = std::int64_t{1} << jump++;
        // Stops before the sum could pass the largest rowid, as signed overflow is undefined.
        if (base > std::numeric_limits<std::int64_t>::max() - step) return;
        last = base + step;
    }
}

// Runs `work` at once and turns its outcome into a finished future. Callers hold the mutex around
// this call, so the lock covers the whole work, and what `work` throws reaches them through the
// future instead of the call.
QFuture<void> sqliteSettled(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        return QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
    return QtFuture::makeReadyFuture();
}

// The same for work that gives a value: the result or the exception is already in the future when
// it is returned.
template <class T>
QFuture<T> sqliteAnswered(const std::function<T()>& work) {
    try {
        return QtFuture::makeReadyFuture(work());
    } catch (...) {
        return QtFuture::makeExceptionalFuture<T>(std::current_exception());
    }
}

// Valid JSON of another kind, such as a list or a bare number, is refused here, because the
// callers go on to look up and set members by name.
Json parseSettingsObject(const QString& text) {
    Json value = json::parse(text);
    if (!value.is_object()) throw FormatException("settings_json is not a JSON object");
    return value;
}

QString compactJsonText(const Json& value) {
    return QString::fromStdString(json::dumpCompact(value));
}

// Needed for tables outside the versioned schema, which exist only after their first use; a plain
// SELECT on a missing one would fail.
bool hasSqliteTable(const Connection& db, const char* name) {
    Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, QString::fromLatin1(name));
    return query.step();
}

}  // namespace

namespace detail {

// Joins the three places a set is stored in. The row's columns override name, tempo and profile in
// the settings JSON; the item rows decide how many entries there are and which tunes are offered;
// the JSON entry at the same index then adds its own values. The merged object goes through the
// normal JSON reader.
SavedTradSet decodeSavedSetRow(const QString& id, const QString& name, std::int64_t bpm,
                               const std::optional<QString>& profileId, const QString& settingsJson,
                               const std::vector<StoredSetItem>& items,
                               const ReelVaneRepository::VersionLookup& lookup) {
    Json object = parseSettingsObject(settingsJson);
    std::vector<library::Tune> tunes;
    tunes.reserve(items.size());
    for (const StoredSetItem& item : items) {
        // A tune the library does not have, or a call without a lookup, gives a placeholder, so
        // the item keeps its position and its version id.
        std::optional<library::Tune> found = lookup ? lookup(item.versionId) : std::nullopt;
        tunes.push_back(found ? std::move(*found)
                              : library::Tune::missingVersionId(item.versionId));
    }
    object["name"] = name.toStdString();
    object["bpm"] = bpm;
    // An explicit null replaces a link that the JSON may still hold, so a link which `load`
    // dropped does not come back from the settings text.
    object["profile_id"] = profileId ? Json(profileId->toStdString()) : Json(nullptr);

    const Json* stored = nullptr;
    if (const auto it = object.find("entries"); it != object.end() && it->is_array()) {
        // Points into `object`, so the new entries are built in a separate array and replace the
        // old ones only after the last use of this pointer.
        stored = &*it;
    }
    Json entries = Json::array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const library::Tune& tune = tunes[i];
        const StoredSetItem& item = items[i];
        Json entry = Json::object();
        entry["path"] = tune.assetPath().toStdString();
        entry["abc_index"] = tune.abcIndex();
        entry["reference_number"] = tune.referenceNumber().toStdString();
        // A stored 0 becomes 1 and 150 becomes 99. This covers the column's value only; a
        // `repeats` in the JSON entry replaces it below.
        entry["repeats"] = std::clamp<std::int64_t>(item.repeats, 1, 99);
        entry["numbered_basis"] =
            item.numberedBasis == u"auto" ? std::string("G") : item.numberedBasis.toStdString();
        // Null when the JSON has fewer entries than there are item rows, or something else than an
        // object at this index; the entry then rests on the item row and the tune. JSON entries
        // past the last item row are dropped.
        const Json* own =
            stored && i < stored->size() && (*stored)[i].is_object() ? &(*stored)[i] : nullptr;
        if (own) {
            // Copied key by key over the defaults, so members that have no column of their own
            // survive, and a member found in both places takes the JSON's value.
            for (const auto& [key, value] : own->items()) entry[key] = value;
            const auto path = own->find("path");
            if (!tune.isMissing() && path != own->end() && path->is_string() &&
                path->get_ref<const std::string&>().starts_with(
                    library::TunePaths::missingCatalog)) {
                // The set was stored while this tune was missing, and the library has it now. The
                // copied placeholder path would match no tune in the resolver below, so the three
                // locating members are taken from the found tune again.
                entry["path"] = tune.assetPath().toStdString();
                entry["abc_index"] = tune.abcIndex();
                entry["reference_number"] = tune.referenceNumber().toStdString();
            }
        }
        entries.push_back(std::move(entry));
    }
    object["entries"] = std::move(entries);

    // Searches only this set's own tunes, by path alone; of several with one path the first wins.
    // It refers to the local `tunes`, so it must not outlive this call.
    const TradSet::TuneResolver resolver =
        [&tunes](const QString& path, int, const QString&) -> std::optional<library::Tune> {
        for (const library::Tune& tune : tunes) {
            if (tune.assetPath() == path) return tune;
        }
        return std::nullopt;
    };
    return SavedTradSet(id, TradSet::fromJson(object, resolver));
}

AccompanimentProfile decodeProfileRow(const QString& id, const QString& name, const QString& rhythm,
                                      const QString& settingsJson) {
    // The settings are stored in the same JSON form as a set. The empty resolver means that no
    // tunes are looked up, and the id, name and rhythm come from the columns.
    return AccompanimentProfile(id, name, rhythm,
                                TradSet::fromJson(parseSettingsObject(settingsJson), {}));
}

}  // namespace detail

// Only stores its arguments; the folder and the file are first touched by `open`.
SqliteReelVaneRepository::SqliteReelVaneRepository(QString folder, WarningSink onWarning)
    : folder_(std::move(folder)), onWarning_(std::move(onWarning)) {}

SqliteReelVaneRepository::~SqliteReelVaneRepository() = default;

QString SqliteReelVaneRepository::filePath() const {
    return folder_ + QLatin1Char('/') + QLatin1String(fileName);
}

void SqliteReelVaneRepository::warn(const QString& warning) const {
    // The sink is optional, and calling an empty `std::function` would throw.
    if (onWarning_) onWarning_(warning);
}

// Expects a query whose column 0 is the id and column 1 the name. The id goes into `unread`, which
// does two jobs: the same row is reported once however often it is loaded, and
// `deleteReplacedRows` knows to keep it.
void SqliteReelVaneRepository::skipRow(const Statement& row, std::set<QString>& unread,
                                       QStringView warning, const std::exception& error) const {
    auto textAt = [&row](int column) -> std::optional<QString> {
        try {
            // The row is here because something in it could not be read, possibly the id or the
            // name itself, so a second failure must not escape.
            return row.optionalText(column, "id");
        } catch (const FormatException&) {
            return std::nullopt;
        }
    };
    const std::optional<QString> id = textAt(0);
    // A row without a readable id cannot be remembered and is reported at each load.
    if (id && !unread.insert(*id).second) return;
    // The user sees the name, else the id, else a question mark.
    QString label = textAt(1).value_or(QString());
    if (label.isEmpty()) label = id.value_or(QStringLiteral("?"));
    const QString cause = QString::fromUtf8(error.what());
    if (cause.contains(u"[json.exception.")) {
        // The parser's words mean nothing to the user: the row's text is damaged.
        qWarning().noquote() << "ReelVane user database row" << label << "does not parse:" << cause;
        // The warning passed in tells sets from profiles; its counterpart for damaged text takes
        // only the label, and the parser's message goes to the log.
        warn((warning == skippedSetWarning ? damagedSetWarning : damagedProfileWarning)
                 .toString()
                 .arg(label));
        return;
    }
    warn(warning.toString().arg(label) + cause);
}

// The operations call this inside their future wrapper, so a closed repository gives a failed
// future and not an exception at the call.
const Connection& SqliteReelVaneRepository::requireDatabase() const {
    if (!database_) throw StateError(kRepositoryNotOpen);
    return *database_;
}

// Gives a connection only after all checks have passed; any throw before that closes it again. The
// order matters: version first, then damage, then the settings that write to the file, then the
// schema.
std::unique_ptr<Connection> SqliteReelVaneRepository::openChecked() const {
    auto db =
        std::make_unique<Connection>(filePath(), "user database", sqlite::Access::readWriteCreate);
    // Off by default in SQLite, set per connection, and without effect inside a transaction, so it
    // belongs here before the first BEGIN.
    db->execute("PRAGMA foreign_keys = ON");
    std::int64_t version = 0;
    {
        Statement versionQuery(*db, "PRAGMA user_version");
        versionQuery.step();
        // A new or empty file reports 0, which selects the full schema further down.
        version = versionQuery.integer(0, "user_version");
    }
    // A newer file is refused before anything else looks at it, damaged or not.
    if (version > schemaVersion) {
        throw StateError("User database version " + std::to_string(version) +
                         " is newer than this program's " + std::to_string(schemaVersion));
    }
    {
        // An intact file gives the single row "ok"; otherwise each row names a problem, and the
        // first one is thrown. The quick form does not compare indexes with their tables, which is
        // why `showsUnfitFile` runs the full check.
        Statement check(*db, "PRAGMA quick_check");
        while (check.step()) {
            const std::optional<QString> line = check.optionalText(0, "quick_check");
            if (line != QStringLiteral("ok")) {
                throw DatabaseError(
                    "Damaged user database: " + line.value_or(QString()).toStdString(),
                    11 /* SQLITE_CORRUPT */);
            }
        }
    }
    // A committed write survives a killed process: write-ahead log, synced at every commit.
    // Set only now, so a file this program refuses is never written.
    db->execute("PRAGMA journal_mode = WAL");
    db->execute("PRAGMA synchronous = FULL");
    if (version < schemaVersion) {
        // The version number is part of the transaction, so an interrupted change leaves the old
        // number and the next `open` starts over from it.
        db->execute("BEGIN IMMEDIATE");
        try {
            // Version 0 builds all tables; other versions below the current one get the single
            // upgrade step, so a further schema version needs its own choice here.
            db->execute(version == 0 ? kUserSchemaV2 : kUserSchemaUpgradeFromV1);
            db->execute("COMMIT");
        } catch (...) {
            db->rollback();
            throw;
        }
    }
    return db;
}

// Renames the file and gives its new path. The connection must be closed before, as some systems
// refuse to rename an open file. The stamp goes down to milliseconds, and `QFile::rename` does not
// overwrite an existing file.
QString SqliteReelVaneRepository::setAside(const QString& reason) const {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    const QString path = filePath();
    const QString aside = path + QStringLiteral(".corrupt-") + stamp;
    qWarning().noquote() << "ReelVane SQLite failed: " + reason;
    if (!QFile::rename(path, aside)) {
        throw StateError("Cannot move the damaged user database aside: " + path.toStdString());
    }
    // SQLite finds these files by the database's name. Left behind, they would lie beside the new
    // database, and the old one would lack the commits still held in its log.
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        const QString from = path + QLatin1String(companion);
        if (QFile::exists(from)) QFile::rename(from, aside + QLatin1String(companion));
    }
    return aside;
}

// Replaces the damaged file by a new database with the rows that can still be read. It ends with
// an open connection or throws; a throw from moving the file or creating the new one leaves the
// repository closed.
void SqliteReelVaneRepository::salvage(const QString& reason) {
    database_.reset();
    // `open_` is brought in line after each change of `database_`.
    open_ = database_ != nullptr;
    const QString aside = setAside(reason);
    // The old file has left this path, so the call creates a new database with the full schema.
    std::unique_ptr<Connection> fresh = openChecked();
    try {
        // Read from a copy: opening even read-only may add companion files beside the kept one.
        QTemporaryDir scratch;
        // The folder goes away with `scratch`. `old` is declared after it and is therefore closed
        // before the folder is removed.
        const QString copy = scratch.filePath(QStringLiteral("damaged.sqlite3"));
        if (!scratch.isValid() || !QFile::copy(aside, copy)) {
            throw DatabaseError("Cannot copy the damaged user database", 10 /* SQLITE_IOERR */);
        }
        // The log files hold commits that may not be in the main file yet. The shared-memory file
        // is left out, because SQLite rebuilds it from the log.
        for (const char* companion : {"-wal", "-journal"}) {
            const QString from = aside + QLatin1String(companion);
            if (QFile::exists(from)) QFile::copy(from, copy + QLatin1String(companion));
        }
        const Connection old(copy, "damaged user database", sqlite::Access::readOnly);
        // Must come before BEGIN, inside which SQLite ignores it. With the checks on, a set whose
        // profile was lost would be refused; now it is carried first and unlinked by
        // `kSalvageOrphans`.
        fresh->execute("PRAGMA foreign_keys = OFF");
        fresh->execute("BEGIN IMMEDIATE");
        try {
            for (const SalvagedTable& table : salvagedTables()) copyReadableRows(old, *fresh, table);
            fresh->execute(kSalvageOrphans);
            // Reached only after the orphans are gone, so the foreign keys hold again in what is
            // committed.
            fresh->execute("COMMIT");
        } catch (...) {
            fresh->rollback();
            throw;
        }
        fresh->execute("PRAGMA foreign_keys = ON");
    } catch (const DatabaseError& error) {
        // Nothing could be read (or written): the new database starts empty; the old file stays.
        qWarning().noquote() << "ReelVane SQLite failed: nothing carried from the damaged file: " +
                                    QString::fromUtf8(error.what());
        // The rollback left only the empty schema. The new connection also has foreign keys on,
        // which the failed one may have left off.
        fresh = openChecked();
    }
    database_ = std::move(fresh);
    open_ = database_ != nullptr;
    warn(damagedFileWarning.toString().arg(aside));
}

// Decides whether a failed write is answered by a salvage or handed to the caller. A duplicate id
// in the snapshot, for example, is refused as a constraint while the file checks out, and
// salvaging would not help there.
bool SqliteReelVaneRepository::showsUnfitFile(const DatabaseError& error) const {
    if (error.isDamage() || error.isSchemaMismatch()) return true;
    if (error.code() != kSqliteConstraint || !database_) return false;
    // A refused constraint is the snapshot's fault unless the file's indexes disagree with it.
    try {
        // The argument stops the check at the first problem, which is enough for a yes or no.
        Statement check(*database_, "PRAGMA integrity_check(1)");
        return check.step() && check.optionalText(0, "integrity_check") != QStringLiteral("ok");
    } catch (const ReelVaneError&) {
        // A file on which the check itself fails counts as unfit.
        return true;
    }
}

QFuture<void> SqliteReelVaneRepository::open() {
    std::lock_guard lock(mutex_);
    return sqliteSettled([this] {
        // An open repository keeps its connection, its `foundEmpty_` and its remembered unread
        // ids.
        if (database_) return;
        if (folder_.isEmpty()) throw DatabaseEngineNotSetUpError();
        if (!QDir().mkpath(folder_)) {
            throw StateError("Cannot create the databases folder " + folder_.toStdString());
        }
        const QFileInfo file(filePath());
        // Has to be read before `openChecked`, which creates the file.
        foundEmpty_ = !file.exists() || file.size() == 0;
        unreadSetIds_.clear();
        unreadProfileIds_.clear();
        try {
            database_ = openChecked();
            open_ = database_ != nullptr;
        } catch (const DatabaseError& error) {
            // Only damage or a foreign schema leads to a salvage. A file from a newer program
            // raises StateError, which this handler does not catch, so that file stays where it
            // is.
            if (!error.isDamage() && !error.isSchemaMismatch()) throw;
            salvage(QString::fromUtf8(error.what()));
        }
    });
}

// Runs `work` between BEGIN and COMMIT; an early return inside it still commits, and only an
// exception rolls back. SQLite does not nest transactions, so `work` must not come back here.
void SqliteReelVaneRepository::inTransaction(const std::function<void()>& work) {
    const Connection& db = requireDatabase();
    db.execute("BEGIN IMMEDIATE");
    try {
        work();
        // Inside the try, because a COMMIT can fail as well and would leave the transaction open.
        db.execute("COMMIT");
    } catch (...) {
        db.rollback();
        throw;
    }
}

QFuture<RepositorySnapshot> SqliteReelVaneRepository::load(const VersionLookup& versionLookup) {
    std::lock_guard lock(mutex_);
    return sqliteAnswered<RepositorySnapshot>([&] {
        requireDatabase();
        try {
            // One salvage at most: the second `loadNow` below stands outside the try, so its error
            // goes to the caller.
            return loadNow(versionLookup);
        } catch (const DatabaseError& error) {
            if (!error.isDamage() && !error.isSchemaMismatch()) throw;
            salvage(QString::fromUtf8(error.what()));
        }
        return loadNow(versionLookup);
    });
}

RepositorySnapshot SqliteReelVaneRepository::loadNow(const VersionLookup& versionLookup) {
    const Connection& db = requireDatabase();

    // Loading also writes, once: the raw rows are copied as JSON before any decoding. The policy
    // row marks the copy as done, so later loads leave at the early return.
    inTransaction([&] {
        db.execute(
            "CREATE TABLE IF NOT EXISTS tempo_policy_backups "
            "(policy TEXT PRIMARY KEY, payload TEXT NOT NULL)");
        Statement existing(db, "SELECT 1 FROM tempo_policy_backups WHERE policy = ?");
        existing.bind(1, QString::fromLatin1(tempoCopyPolicy));
        if (existing.step()) return;
        Json copy = Json::object();
        for (std::size_t t = 0; t < kTempoCopyTables.size(); ++t) {
            Json rows = Json::array();
            Statement query(db, kTempoCopyQueries[t]);
            while (query.step()) rows.push_back(query.rowObject());
            copy[kTempoCopyTables[t]] = std::move(rows);
        }
        Statement insert(
            db, "INSERT OR IGNORE INTO tempo_policy_backups (policy, payload) VALUES (?, ?)");
        insert.bind(1, QString::fromLatin1(tempoCopyPolicy));
        insert.bind(2, compactJsonText(copy));
        insert.step();
    });

    std::vector<QString> favorites;
    {
        // `added_at` counts whole seconds and `writeSnapshot` leaves it to the default, so
        // favourites written within one second come back in the order of their ids.
        Statement query(db, "SELECT version_id FROM favorites ORDER BY added_at, version_id");
        while (query.step()) {
            try {
                favorites.push_back(query.text(0, "favorites.version_id"));
            } catch (const FormatException& error) {
                warn(skippedRowWarning.toString() + QString::fromUtf8(error.what()));
            }
        }
    }

    std::vector<AccompanimentProfile> profiles;
    // Profiles are read before the sets, which check their links against these ids.
    std::set<QString> profileIds;
    {
        Statement query(db,
                        "SELECT id, name, rhythm, settings_json FROM profiles "
                        "ORDER BY name COLLATE NOCASE, id");
        while (query.step()) {
            try {
                profiles.push_back(detail::decodeProfileRow(
                    query.text(0, "profiles.id"), query.text(1, "profiles.name"),
                    query.text(2, "profiles.rhythm"), query.text(3, "profiles.settings_json")));
                // Reached only when the row was decoded, so a skipped profile never counts as a
                // link target.
                profileIds.insert(profiles.back().id());
            } catch (const DatabaseError&) {
                // An error of the database must reach the salvage in `load`. This handler has to
                // come before the wider one, which would take the failure for a single bad row.
                throw;
            } catch (const ReelVaneError& error) {
                skipRow(query, unreadProfileIds_, skippedProfileWarning, error);
            }
        }
    }

    std::vector<SavedTradSet> sets;
    {
        Statement query(db,
                        "SELECT id, name, bpm, profile_id, settings_json FROM saved_sets "
                        "ORDER BY name COLLATE NOCASE, id");
        Statement itemQuery(db,
                            "SELECT version_id, repeats, numbered_basis FROM saved_set_items "
                            "WHERE set_id = ? ORDER BY position");
        while (query.step()) {
            try {
                const QString id = query.text(0, "saved_sets.id");
                std::vector<detail::StoredSetItem> items;
                // The statement is prepared once and used for each set in turn, so it is reset
                // before the next id is bound.
                itemQuery.reset();
                itemQuery.bind(1, id);
                while (itemQuery.step()) {
                    // One unreadable item skips the whole set, so it is never loaded with a gap;
                    // its rows stay in the file under the remembered id.
                    items.push_back({itemQuery.text(0, "saved_set_items.version_id"),
                                     itemQuery.integer(1, "saved_set_items.repeats"),
                                     itemQuery.text(2, "saved_set_items.numbered_basis")});
                }
                std::optional<QString> profileId = query.optionalText(3, "saved_sets.profile_id");
                // A set keeps its link only to a profile that was read, so the next write
                // keeps the foreign keys.
                if (profileId && !profileIds.contains(*profileId)) profileId.reset();
                sets.push_back(detail::decodeSavedSetRow(
                    id, query.text(1, "saved_sets.name"), query.integer(2, "saved_sets.bpm"),
                    profileId, query.text(4, "saved_sets.settings_json"), items, versionLookup));
            } catch (const DatabaseError&) {
                throw;
            } catch (const ReelVaneError& error) {
                skipRow(query, unreadSetIds_, skippedSetWarning, error);
            }
        }
    }

    std::vector<SavedTradList> lists;
    {
        Statement query(db, "SELECT id, name FROM saved_lists ORDER BY name COLLATE NOCASE, id");
        Statement itemQuery(
            db, "SELECT set_id FROM saved_list_items WHERE list_id = ? ORDER BY position");
        while (query.step()) {
            try {
                const QString id = query.text(0, "saved_lists.id");
                QStringList setIds;
                itemQuery.reset();
                itemQuery.bind(1, id);
                while (itemQuery.step()) {
                    // The ids are not checked against the sets read above. A list may name a
                    // skipped set, whose row `replaceAll` keeps, so the reference still holds when
                    // the list is written back.
                    setIds.append(itemQuery.text(0, "saved_list_items.set_id"));
                }
                lists.emplace_back(id, query.text(1, "saved_lists.name"), std::move(setIds));
            } catch (const DatabaseError&) {
                throw;
            } catch (const ReelVaneError& error) {
                // Unlike sets and profiles, a skipped list or favourite is not remembered: the
                // next `replaceAll` deletes its row with the others.
                warn(skippedRowWarning.toString() + QString::fromUtf8(error.what()));
            }
        }
    }

    return RepositorySnapshot(std::move(favorites), std::move(sets), std::move(lists),
                              std::move(profiles));
}

// With `replace` the old rows go first; without it the rows are added, and an id that is already
// taken fails the whole write. Parents are inserted before the rows that refer to them: profiles,
// sets, set items, lists, list items. Foreign keys are checked at each statement, so this order
// must stay.
void SqliteReelVaneRepository::writeSnapshot(
    const RepositorySnapshot& snapshot, bool replace,
    const std::function<QFuture<void>()>& restorePreferences) {
    const Connection& db = requireDatabase();
    inTransaction([&] {
        if (replace) deleteReplacedRows(snapshot);
        {
            Statement insert(db, "INSERT INTO favorites (version_id) VALUES (?)");
            for (const QString& id : snapshot.favorites()) {
                insert.reset();
                insert.bind(1, id);
                insert.step();
            }
        }
        {
            Statement insert(db,
                             "INSERT INTO profiles (id, name, rhythm, settings_json) "
                             "VALUES (?, ?, ?, ?)");
            for (const AccompanimentProfile& profile : snapshot.profiles()) {
                insert.reset();
                insert.bind(1, profile.id());
                insert.bind(2, profile.name());
                insert.bind(3, profile.rhythm());
                insert.bind(4, compactJsonText(profile.settings().toJson()));
                insert.step();
            }
        }
        {
            Statement insertSet(db,
                                "INSERT INTO saved_sets (id, name, bpm, profile_id, settings_json) "
                                "VALUES (?, ?, ?, ?, ?)");
            Statement insertItem(db,
                                 "INSERT INTO saved_set_items "
                                 "(set_id, position, version_id, repeats, numbered_basis) "
                                 "VALUES (?, ?, ?, ?, ?)");
            for (const SavedTradSet& saved : snapshot.savedSets()) {
                const TradSet& set = saved.set();
                // The whole set is stored as JSON beside its columns; `decodeSavedSetRow` puts
                // both together again and relies on entry i here matching position i of the item
                // rows.
                const QString settings = compactJsonText(set.toJson());
                insertSet.reset();
                insertSet.bind(1, saved.id());
                insertSet.bind(2, set.name());
                insertSet.bind(3, static_cast<std::int64_t>(set.bpm()));
                insertSet.bind(4, set.profileId());
                insertSet.bind(5, settings);
                insertSet.step();
                for (std::size_t i = 0; i < set.entries().size(); ++i) {
                    const set_builder::SetEntry& entry = set.entries()[i];
                    insertItem.reset();
                    insertItem.bind(1, saved.id());
                    // Positions count from 0 within each set; the unique index refuses a second
                    // row for the same one.
                    insertItem.bind(2, static_cast<std::int64_t>(i));
                    insertItem.bind(3, entry.tune().id());
                    insertItem.bind(4, static_cast<std::int64_t>(entry.repeats()));
                    insertItem.bind(5, entry.numberedBasis());
                    insertItem.step();
                }
            }
        }
        {
            Statement insertList(db, "INSERT INTO saved_lists (id, name) VALUES (?, ?)");
            Statement insertItem(db,
                                 "INSERT INTO saved_list_items (list_id, position, set_id) "
                                 "VALUES (?, ?, ?)");
            for (const SavedTradList& list : snapshot.savedLists()) {
                insertList.reset();
                insertList.bind(1, list.id());
                insertList.bind(2, list.name());
                insertList.step();
                for (qsizetype i = 0; i < list.setIds().size(); ++i) {
                    insertItem.reset();
                    insertItem.bind(1, list.id());
                    insertItem.bind(2, static_cast<std::int64_t>(i));
                    insertItem.bind(3, list.setIds()[i]);
                    insertItem.step();
                }
            }
        }
        // Set only by a merge; `replaceAll` passes none and so leaves a staged backup alone.
        if (restorePreferences) {
            // Waiting keeps the transaction open until the preferences are written, and rethrows
            // their failure, which rolls the new rows back. It comes after the inserts, so a
            // refused row ends the merge before the preferences are touched.
            restorePreferences().waitForFinished();
            if (hasSqliteTable(db, "pending_personal_backup")) {
                // In the same transaction as the new rows, so the backup is either merged and gone
                // or still staged.
                db.execute("DELETE FROM pending_personal_backup WHERE id = 1");
            }
        }
    });
}

// Clears what the snapshot replaces but keeps sets and profiles that could not be read. With set a
// unread and set b in the snapshot, b is deleted and inserted anew while a stays. Must run inside
// the caller's transaction.
void SqliteReelVaneRepository::deleteReplacedRows(const RepositorySnapshot& snapshot) {
    const Connection& db = requireDatabase();
    db.execute("DELETE FROM saved_list_items; DELETE FROM saved_lists; DELETE FROM favorites;");
    // A snapshot item with a remembered id takes the place of the unreadable row, which must then
    // be deleted, or the insert would meet a taken key.
    for (const SavedTradSet& saved : snapshot.savedSets()) unreadSetIds_.erase(saved.id());
    for (const AccompanimentProfile& profile : snapshot.profiles()) {
        unreadProfileIds_.erase(profile.id());
    }
    // With nothing to keep, whole tables are emptied, children before parents.
    if (unreadSetIds_.empty() && unreadProfileIds_.empty()) {
        db.execute("DELETE FROM saved_set_items; DELETE FROM saved_sets; DELETE FROM profiles;");
        return;
    }
    // A temporary table lives as long as the connection, so it is still there at the next write
    // and is emptied first. NOT NULL matters: a single NULL id would keep `NOT IN` from ever being
    // true.
    db.execute(
        "CREATE TEMP TABLE IF NOT EXISTS kept_rows (kind TEXT NOT NULL, id TEXT NOT NULL);"
        "DELETE FROM temp.kept_rows;");
    Statement keep(db, "INSERT INTO temp.kept_rows (kind, id) VALUES (?, ?)");
    // The kind keeps the two apart, as a set and a profile may have the same id.
    for (const auto& [kind, ids] : {std::pair{"set", &unreadSetIds_},
                                    std::pair{"profile", &unreadProfileIds_}}) {
        for (const QString& id : *ids) {
            keep.reset();
            keep.bind(1, QString::fromLatin1(kind));
            keep.bind(2, id);
            keep.step();
        }
    }
    // Deleting a profile sets the link of a kept set to NULL through the foreign key, so no kept
    // row points at a missing one.
    db.execute(
        "DELETE FROM saved_set_items WHERE set_id NOT IN "
        "(SELECT id FROM temp.kept_rows WHERE kind = 'set');"
        "DELETE FROM saved_sets WHERE id NOT IN (SELECT id FROM temp.kept_rows WHERE kind = 'set');"
        "DELETE FROM profiles WHERE id NOT IN "
        "(SELECT id FROM temp.kept_rows WHERE kind = 'profile');");
}

QFuture<void> SqliteReelVaneRepository::replaceAll(const RepositorySnapshot& snapshot) {
    std::lock_guard lock(mutex_);
    return sqliteSettled([&] {
        try {
            writeSnapshot(snapshot, true, {});
            return;
        } catch (const DatabaseError& error) {
            // The rollback has already restored the old rows, so an error that is not the file's
            // fault reaches the caller with the stored data unchanged.
            if (!showsUnfitFile(error)) throw;
            salvage(QString::fromUtf8(error.what()));
        }
        // The collections in memory were read whole; the new database takes them.
        writeSnapshot(snapshot, true, {});
    });
}

// A failure goes straight to the future; there is no salvage and second attempt as in
// `replaceAll`.
QFuture<void> SqliteReelVaneRepository::mergePersonalBackup(
    const RepositorySnapshot& snapshot, const std::function<QFuture<void>()>& restorePreferences) {
    std::lock_guard lock(mutex_);
    return sqliteSettled([&] {
        // Without a callback the merge still drops the staged backup.
        writeSnapshot(snapshot, false,
                      restorePreferences ? restorePreferences : std::function<QFuture<void>()>([] {
                          return QtFuture::makeReadyFuture();
                      }));
    });
}

QFuture<std::optional<QString>> SqliteReelVaneRepository::pendingPersonalBackup() {
    std::lock_guard lock(mutex_);
    return sqliteAnswered<std::optional<QString>>([this]() -> std::optional<QString> {
        const Connection& db = requireDatabase();
        // A missing table means that nothing was ever staged in this file; a missing row, that the
        // last backup was merged.
        if (!hasSqliteTable(db, "pending_personal_backup")) return std::nullopt;
        Statement query(db, "SELECT payload FROM pending_personal_backup WHERE id = 1");
        if (!query.step()) return std::nullopt;
        return query.text(0, "pending_personal_backup.payload");
    });
}

QFuture<void> SqliteReelVaneRepository::stagePersonalBackup(const QString& payload) {
    std::lock_guard lock(mutex_);
    return sqliteSettled([&] {
        const Connection& db = requireDatabase();
        db.execute(
            "CREATE TABLE IF NOT EXISTS pending_personal_backup "
            "(id INTEGER PRIMARY KEY, payload TEXT NOT NULL)");
        // The fixed id allows one staged backup at a time: a newer payload replaces the older.
        Statement insert(
            db, "INSERT OR REPLACE INTO pending_personal_backup (id, payload) VALUES (1, ?)");
        insert.bind(1, payload);
        insert.step();
    });
}

QFuture<void> SqliteReelVaneRepository::clearAccompanimentProfiles() {
    std::lock_guard lock(mutex_);
    return sqliteSettled([this] {
        const Connection& db = requireDatabase();
        inTransaction([&] {
            // The changes are gathered first: rows are not updated under a running query.
            std::vector<std::pair<QString, QString>> changes;
            {
                Statement query(db, "SELECT id, profile_id, settings_json FROM saved_sets");
                while (query.step()) {
                    // The link is kept twice, in the column and in the settings JSON, and both
                    // have to go.
                    const bool linked = query.optionalText(1, "saved_sets.profile_id").has_value();
                    Json settings;
                    try {
                        settings = parseSettingsObject(query.text(2, "saved_sets.settings_json"));
                    } catch (const DatabaseError&) {
                        throw;
                    } catch (const ReelVaneError&) {
                        // An unreadable row keeps its text; deleting the profiles unlinks its
                        // column all the same.
                        continue;
                    }
                    const auto member = settings.find("profile_id");
                    // Skips sets without a link in either place. A NULL column with "p1" in the
                    // JSON is still rewritten; a NULL column with a null or absent member is not.
                    if (!linked && (member == settings.end() || member->is_null())) continue;
                    settings.erase("profile_id");
                    changes.emplace_back(query.text(0, "saved_sets.id"), compactJsonText(settings));
                }
            }
            Statement update(db,
                             "UPDATE saved_sets SET profile_id = NULL, settings_json = ? "
                             "WHERE id = ?");
            for (const auto& [id, settings] : changes) {
                update.reset();
                update.bind(1, settings);
                update.bind(2, id);
                update.step();
            }
            // Runs last and also removes profiles that could not be read.
            db.execute("DELETE FROM profiles");
        });
    });
}

QFuture<void> SqliteReelVaneRepository::close() {
    std::lock_guard lock(mutex_);
    // Closing a closed repository changes nothing. The unread ids belong to the connection's file
    // and are gathered anew by the next `load`.
    database_.reset();
    open_ = database_ != nullptr;
    unreadSetIds_.clear();
    unreadProfileIds_.clear();
    return QtFuture::makeReadyFuture();
}

}  // namespace reelvane::data
