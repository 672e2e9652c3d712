// Test helpers of the score source tests: an asset bundle held in memory, a tiny notation
// database, and event records with the fields the measure signature reads.
#pragma once

#include "core/foundation/errors.h"
#include "core/platform/asset_bundle.h"
#include "features/library/gzip_json.h"
#include "support/memory_bundle.h"

#include <QFile>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace reelvane::score::testing {

using library::testing::gzip;

using reelvane::testing::MemoryBundle;

/// Writes a notation database file with the given rows (asset, source hash, gzip-packed bars).
inline void writeNotationDatabase(const QString& path,
                                  const std::vector<std::vector<std::string>>& rows) {
    QFile::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE notation (asset TEXT, source_hash TEXT, bars BLOB)", nullptr,
                 nullptr, nullptr);
    for (const auto& row : rows) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO notation VALUES (?, ?, ?)", -1, &insert, nullptr);
        const QByteArray bars = gzip(row[2]);
        sqlite3_bind_text(insert, 1, row[0].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, row[1].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 3, bars.constData(), static_cast<int>(bars.size()),
                          SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }
    sqlite3_close(db);
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// A melody event: start of its measure, length, and pitches as (step letter, octave).
inline nlohmann::ordered_json event(double measureStart, double duration,
                                    std::vector<std::pair<std::string, int>> pitches = {}) {
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    nlohmann::ordered_json octaves = nlohmann::ordered_json::array();
    for (const auto& [step, octave] : pitches) {
        steps.push_back(step);
        octaves.push_back(octave);
    }
    return {{"duration_quarter", duration},
            {"pitch_steps", steps},
            {"pitch_octaves", octaves},
            {"is_rest", pitches.empty()},
            {"measure_start_quarter", measureStart}};
}

}  // namespace reelvane::score::testing
