// Test helper: how long the machine kept this program's threads from running, from the
// kernel's scheduler statistics. On a loaded machine the scheduler holds any thread for a
// while; a test that bounds how long the program takes leaves that time out, so that its
// verdict is the same on an idle machine and a busy one.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>
#include <string>

namespace reelvane::testing {

/// The time, in nanoseconds, the thread whose scheduler statistics are in `file` has waited
/// for a core while it was ready to run (their second field); 0 where the kernel does not say.
inline qint64 runQueueWaitNsOf(const char* file) {
    std::FILE* stats = std::fopen(file, "r");
    if (stats == nullptr) return 0;
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int read = std::fscanf(stats, "%llu %llu", &running, &waiting);
    std::fclose(stats);
    return read == 2 ? static_cast<qint64>(waiting) : 0;
}

/// How long, in nanoseconds, the calling thread has waited for a core while it was ready to
/// run.
inline qint64 runQueueWaitNs() { return runQueueWaitNsOf("/proc/thread-self/schedstat"); }

/// The run-queue waits of every thread of this process now, by thread id.
inline std::map<qint64, qint64> runQueueWaitsOfProcess() {
    std::map<qint64, qint64> waits;
    const QStringList threads =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        const std::string file = "/proc/self/task/" + thread.toStdString() + "/schedstat";
        waits[thread.toLongLong()] = runQueueWaitNsOf(file.c_str());
    }
    return waits;
}

/// How long the machine kept this program's threads from running since the object was made:
/// the sum, over its threads, of the time each waited for a core while ready to run. A chain of
/// work handed from thread to thread is late by at most this much for the machine's sake; the
/// rest of its delay is the program's. Threads that ended meanwhile are not counted, so the
/// figure errs low.
class ProgramRunQueueWait {
public:
    ProgramRunQueueWait() : before_(runQueueWaitsOfProcess()) {}

    qint64 milliseconds() const {
        qint64 total = 0;
        for (const auto& [thread, waited] : runQueueWaitsOfProcess()) {
            const auto earlier = before_.find(thread);
            total += waited - (earlier != before_.end() ? earlier->second : 0);
        }
        return total / 1000000;
    }

private:
    std::map<qint64, qint64> before_;
};

}  // namespace reelvane::testing
