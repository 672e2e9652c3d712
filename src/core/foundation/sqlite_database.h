// Access to an SQLite database file: one connection and its prepared statements, each released
// when it leaves scope, with checked reads of column values and values bound as parameters.
#pragma once

#include <QByteArray>
#include <QString>

#include "core/foundation/errors.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace reelvane::sqlite {

/// A failure reported by SQLite, with its primary result code (SQLITE_CORRUPT, …).
class DatabaseError : public StateError {
public:
    DatabaseError(const std::string& message, int code) : StateError(message), code_(code) {}
    int code() const { return code_; }
    /// True for a damaged file or one that is not a database (SQLITE_CORRUPT, SQLITE_NOTADB).
    bool isDamage() const;
    /// True for SQLITE_ERROR: with fixed SQL text, a file whose tables or columns are not the
    /// ones the text names ("no such table", "no such column").
    bool isSchemaMismatch() const;

private:
    int code_;
};

/// How a connection opens its file.
enum class Access {
    readOnly,
    /// Read and write; the file is created when missing.
    readWriteCreate,
};

/// One connection, closed when it leaves scope. A connection serves one thread at a
/// time: callers that share one between threads guard it themselves.
class Connection {
public:
    /// Opens the file (read-only by default); `name` names the database in messages
    /// ("catalogue database"). Raises DatabaseError "Cannot open <name>: …" when SQLite cannot
    /// open it.
    explicit Connection(const QString& path, std::string name = "database",
                        Access access = Access::readOnly);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& name() const { return name_; }

    /// Raises DatabaseError "<what> on <name>: <SQLite's message>" with the last result code.
    [[noreturn]] void fail(const std::string& what) const;

    /// Runs fixed SQL text (one or more statements without parameters or rows to read).
    /// DatabaseError when it fails.
    void execute(const char* sql) const;
    /// Ends an open transaction without its changes; does nothing when none is open.
    void rollback() const noexcept;

private:
    sqlite3* db_ = nullptr;
    std::string name_;
};

/// One prepared statement, finalised when it leaves scope. Values from outside reach a query
/// only through the `bind` calls, never through its text.
class Statement {
public:
    /// Raises StateError when the text does not prepare.
    Statement(const Connection& connection, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* handle() const { return statement_; }

    /// Back to before the first row, keeping the bound values.
    void reset();
    /// Binds parameter `index` (from 1).
    void bind(int index, std::int64_t value);
    void bind(int index, const QString& text);
    /// Binds the text, or NULL for none.
    void bind(int index, const std::optional<QString>& text);
    void bindNull(int index);
    /// Binds the value of `column` in the current row of `row` as it is stored, whatever its
    /// kind (for copying rows between databases).
    void bindColumn(int index, const Statement& row, int column);

    /// Advances to the next row; false after the last one. StateError when the step fails.
    bool step();

    // Column reads (from 0); `name` names the column in messages. A value of another storage
    // class raises FormatException "Column <name> of <database> is not <type>".
    std::int64_t integer(int column, const char* name) const;
    std::optional<std::int64_t> optionalInteger(int column, const char* name) const;
    QString text(int column, const char* name) const;
    std::optional<QString> optionalText(int column, const char* name) const;
    /// A blob's bytes.
    QByteArray blob(int column, const char* name) const;
    /// The row as a JSON object of column name → value: integers, reals, text and NULL as
    /// themselves, a blob as its base64 text.
    nlohmann::ordered_json rowObject() const;

private:
    [[noreturn]] void wrongType(const char* name, const char* type) const;

    const Connection& connection_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace reelvane::sqlite
