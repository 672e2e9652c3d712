// Read-only access to an SQLite database file: one connection and its prepared statements, each
// released when it leaves scope, with checked reads of column values.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace reelvane::sqlite {

/// One read-only connection, closed when it leaves scope. A connection serves one thread at a
/// time: callers that share one between threads guard it themselves.
class Connection {
public:
    /// Opens the file read-only; `name` names the database in messages ("catalogue database").
    /// Raises StateError "Cannot open <name>: …" when SQLite cannot open it.
    explicit Connection(const QString& path, std::string name = "database");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& name() const { return name_; }

    /// Raises StateError "<what> on <name>: <SQLite's message>".
    [[noreturn]] void fail(const std::string& what) const;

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

private:
    [[noreturn]] void wrongType(const char* name, const char* type) const;

    const Connection& connection_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace reelvane::sqlite
