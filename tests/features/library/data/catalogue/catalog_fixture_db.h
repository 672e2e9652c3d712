// Writes small catalogue databases with the shipped schema for loader tests.
#pragma once

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

namespace reelvane::testing {

/// A catalogue database under construction; rows go in with plain SQL values.
class CatalogFixtureDb {
public:
    // Starts from an empty file, since CREATE TABLE would fail on tables left by an earlier run.
    // The final BEGIN opens one transaction for all rows, which close() commits; until then
    // another connection does not see the tables or rows.
    explicit CatalogFixtureDb(const QString& path) {
        QFile::remove(path);
        sqlite3_open(QFile::encodeName(path).constData(), &db_);
        exec(
            "CREATE TABLE tunes (id INTEGER PRIMARY KEY, source_tune_id INTEGER,"
            " catalog_tune_id TEXT, source TEXT, title TEXT, rhythm TEXT, meter TEXT,"
            " stars INTEGER);"
            "CREATE TABLE tune_versions (id INTEGER PRIMARY KEY, tune_id INTEGER,"
            " source_setting_id INTEGER, abc TEXT, key_signature TEXT, meter TEXT,"
            " version_index INTEGER, catalog_setting_id TEXT, abc_hash TEXT);"
            "CREATE TABLE rating_history (catalog_tune_id TEXT NOT NULL, stars INTEGER NOT NULL);"
            "BEGIN");
    }
    ~CatalogFixtureDb() { close(); }

    /// Values are SQL literals: "NULL", "'text'", "7".
    void tune(const std::string& id, const std::string& title, const std::string& source = "NULL",
              const std::string& stars = "NULL", const std::string& rhythm = "'reel'",
              const std::string& meter = "NULL", const std::string& sourceTuneId = "NULL",
              const std::string& catalogTuneId = "NULL") {
        // The values go in by column position, so their order follows the CREATE TABLE statement
        // and not the parameter list.
        exec("INSERT INTO tunes VALUES (" + id + "," + sourceTuneId + "," + catalogTuneId + "," +
             source + "," + title + "," + rhythm + "," + meter + "," + stars + ")");
    }
    // Text arguments bring their own SQL quotes, with an inner apostrophe doubled, as in
    // "'O''Neill'". The last two columns, catalog_setting_id and abc_hash, are always NULL.
    void version(const std::string& id, const std::string& tuneId, const std::string& abc,
                 const std::string& meter = "'4/4'", const std::string& key = "'D'",
                 const std::string& sourceSettingId = "NULL",
                 const std::string& versionIndex = "NULL") {
        exec("INSERT INTO tune_versions VALUES (" + id + "," + tuneId + "," + sourceSettingId +
             "," + abc + "," + key + "," + meter + "," + versionIndex + ",NULL,NULL)");
    }
    // Both columns are NOT NULL, so passing "NULL" here is reported as a test failure.
    void rating(const std::string& catalogTuneId, const std::string& stars) {
        exec("INSERT INTO rating_history VALUES (" + catalogTuneId + "," + stars + ")");
    }
    // A failing statement marks the running test as failed but does not stop it. SQLite allocates
    // the message, so it must be released with sqlite3_free.
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << error;
            sqlite3_free(error);
        }
    }
    // Call this before a loader opens the file, so that the rows are committed. Clearing the
    // handle makes a second call, such as the one from the destructor, do nothing.
    void close() {
        if (!db_) return;
        exec("COMMIT");
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace reelvane::testing
