// A preference file on disk for the state benchmarks, whose rewrites are counted and timed.
#pragma once

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "core/config/json_preference_store.h"

namespace reelvane::bench {

/// A JSON preference store in a temporary folder that writes atomically, as the program does,
/// and counts and times each rewrite of its file. Stays where it was made.
class MeasuredPreferenceFile {
public:
    MeasuredPreferenceFile()
        : store(std::make_shared<config::JsonPreferenceStore>(
              dir_.filePath(QStringLiteral("reelvane_preferences.json")),
              [this](const QString& path, const QByteArray& bytes, QString& error) {
                  QElapsedTimer timer;
                  timer.start();
                  const bool written =
                      config::JsonPreferenceStore::atomicFileWriter()(path, bytes, error);
                  rewriteNanoseconds += timer.nsecsElapsed();
                  ++rewrites;
                  return written;
              })) {}
    MeasuredPreferenceFile(const MeasuredPreferenceFile&) = delete;
    MeasuredPreferenceFile& operator=(const MeasuredPreferenceFile&) = delete;

    /// Adds 1 MB of other preferences (100 texts of 10 KB), as a store that holds much else.
    void fillWithOtherPreferences() {
        std::vector<config::PreferenceChange> changes;
        for (int i = 0; i < 100; ++i) {
            changes.emplace_back(QStringLiteral("bench.other.%1.v1").arg(i),
                                 QString(10 * 1024, QLatin1Char('a' + i % 26)));
        }
        store->commit(changes);
    }

    /// Forgets the rewrites so far (those of the set-up).
    void resetCounts() {
        rewrites = 0;
        rewriteNanoseconds = 0;
    }

private:
    QTemporaryDir dir_;

public:
    std::shared_ptr<config::JsonPreferenceStore> store;
    int rewrites = 0;
    qint64 rewriteNanoseconds = 0;
};

}  // namespace reelvane::bench
