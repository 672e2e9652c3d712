/*
 * Wraps SQLite's C handles so that a `Connection` owns the database and a `Statement` owns one
 * prepared query. A query goes through prepare, bind, `step` until it returns false, and column
 * reads after each `step` that returned true; `reset` allows another round. SQLite failures pass
 * through `Connection::fail` as DatabaseError, while a value of the wrong storage class raises
 * FormatException. A statement keeps a reference to its connection, so the connection must outlive
 * it.
 */
#include "core/foundation/sqlite_database.h"

#include "core/foundation/errors.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

namespace reelvane::sqlite {

// Comparing with primary codes works because the throws below keep only the low byte:
// SQLITE_CORRUPT_INDEX, 779, becomes 11, which is SQLITE_CORRUPT.
bool DatabaseError::isDamage() const { return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB; }

bool DatabaseError::isSchemaMismatch() const { return code_ == SQLITE_ERROR; }

Connection::Connection(const QString& path, std::string name, Access access)
    : name_(std::move(name)) {
    const int flags = access == Access::readOnly ? SQLITE_OPEN_READONLY
                                                 : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int status = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
    if (status != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed. The message is copied first because closing frees it, and closing here is
        // necessary because the destructor does not run when a constructor throws. Without a
        // handle the text comes from the status alone.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(status);
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("Cannot open " + name_ + ": " + message, status & 0xff);
    }
}

// SQLite refuses to close a connection that still has unfinalised statements, so they must be
// destroyed first.
Connection::~Connection() { sqlite3_close(db_); }

// Reads the connection's latest error, so it must be called before any other SQLite call on that
// connection replaces it.
void Connection::fail(const std::string& what) const {
    throw DatabaseError(what + " on " + name_ + ": " + sqlite3_errmsg(db_),
                        sqlite3_errcode(db_) & 0xff);
}

void Connection::execute(const char* sql) const {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("Query failed");
}

Statement::Statement(const Connection& connection, const char* sql) : connection_(connection) {
    // The -1 reads the text up to its null character. Only the first statement in it is compiled;
    // `execute` is the way to run several.
    if (sqlite3_prepare_v2(connection.handle(), sql, -1, &statement_, nullptr) != SQLITE_OK) {
        connection.fail("Query failed");
    }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

// The result is ignored because it repeats the failure of the last step, which `step` has already
// raised. A statement that has been stepped must be reset before it is bound again.
void Statement::reset() { sqlite3_reset(statement_); }

void Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) connection_.fail("Bind failed");
}

void Statement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The length is in bytes, not characters. SQLITE_TRANSIENT makes SQLite take its own copy,
    // which is needed because `utf8` is gone when this returns.
    if (sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        connection_.fail("Bind failed");
    }
}

void Statement::bind(int index, const std::optional<QString>& text) {
    if (text) {
        bind(index, *text);
    } else {
        bindNull(index);
    }
}

void Statement::bindNull(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK) connection_.fail("Bind failed");
}

void Statement::bindColumn(int index, const Statement& row, int column) {
    if (sqlite3_bind_value(statement_, index, sqlite3_column_value(row.statement_, column)) !=
        SQLITE_OK) {
        connection_.fail("Bind failed");
    }
}

void Connection::rollback() const noexcept {
    // Autocommit is off only inside a transaction. SQLite ends some transactions itself after an
    // error, and this test then avoids a second ROLLBACK.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Statement::step() {
    const int status = sqlite3_step(statement_);
    if (status == SQLITE_ROW) return true;
    if (status == SQLITE_DONE) return false;
    connection_.fail("Query failed");
}

std::int64_t Statement::integer(int column, const char* name) const {
    // The type is tested before the read because SQLite would otherwise convert silently, turning
    // the text "12" into 12.
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) wrongType(name, "integer");
    return sqlite3_column_int64(statement_, column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column, const char* name) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return integer(column, name);
}

std::optional<QString> Statement::optionalText(int column, const char* name) const {
    const int type = sqlite3_column_type(statement_, column);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT) wrongType(name, "text");
    // The text is fetched before its byte count, so that the count is for the UTF-8 form.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement_, column));
}

QString Statement::text(int column, const char* name) const {
    std::optional<QString> value = optionalText(column, name);
    if (!value) wrongType(name, "text");
    return *value;
}

QByteArray Statement::blob(int column, const char* name) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_BLOB) wrongType(name, "a blob");
    // A blob of zero length comes back as a null pointer with size 0, which gives an empty array.
    const void* bytes = sqlite3_column_blob(statement_, column);
    return QByteArray(static_cast<const char*>(bytes), sqlite3_column_bytes(statement_, column));
}

nlohmann::ordered_json Statement::rowObject() const {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    const int count = sqlite3_column_count(statement_);
    for (int column = 0; column < count; ++column) {
        const std::string name = sqlite3_column_name(statement_, column);
        switch (sqlite3_column_type(statement_, column)) {
            case SQLITE_INTEGER:
                // If two result columns share a name, the later value replaces the earlier one; an
                // alias in the query keeps both.
                row[name] = sqlite3_column_int64(statement_, column);
                break;
            case SQLITE_FLOAT:
                row[name] = sqlite3_column_double(statement_, column);
                break;
            case SQLITE_TEXT:
                // Built with an explicit length, so a text containing null characters is kept
                // whole.
                row[name] = std::string(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
                    static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
                break;
            case SQLITE_BLOB:
                row[name] = blob(column, name.c_str()).toBase64().toStdString();
                break;
            default:
                row[name] = nullptr;
        }
    }
    return row;
}

void Statement::wrongType(const char* name, const char* type) const {
    throw FormatException(std::string("Column ") + name + " of " + connection_.name() + " is not " +
                          type);
}

}  // namespace reelvane::sqlite
