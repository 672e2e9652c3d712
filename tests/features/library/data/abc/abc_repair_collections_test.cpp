// The repaired compile over every tune of the shipped tune collections: each tune gives a map
// or a format error, never a crash, a hang or another exception.
#include "core/foundation/errors.h"
#include "features/library/data/abc/abc_parser.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"
#include "reelvane_test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

// Searches the subfolders as well. The sort fixes the order, as the iterator promises none; a
// missing folder gives an empty list, on which the test skips.
QStringList collectionFiles() {
    QStringList files;
    QDirIterator it(QStringLiteral(REELVANE_TUNE_SOURCES_DIR), {"*.abc"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next());
    files.sort();
    return files;
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QString orDefault(const QString& value, const char* fallback) {
    // A value of blanks counts as missing; any other value is returned as it is, untrimmed.
    return value.trimmed().isEmpty() ? QString::fromUtf8(fallback) : value;
}

// Each worker fills its own tally and the test adds them up after the threads end, so no lock is
// needed. One tune can raise several entries of byTag, whose sum may exceed repaired.
struct Tally {
    int tunes = 0;
    int compiled = 0;
    int repaired = 0;
    std::map<std::string, int> byTag;
    std::map<std::string, int> refusedByMessage;

    void add(const Tally& other) {
        tunes += other.tunes;
        compiled += other.compiled;
        repaired += other.repaired;
        for (const auto& [tag, count] : other.byTag) byTag[tag] += count;
        for (const auto& [message, count] : other.refusedByMessage)
            refusedByMessage[message] += count;
    }

    void print() const {
        // The refused figure is what did not compile, so it also holds tunes that were reported as
        // failures; the lines per message hold format errors only.
        std::cout << "tunes " << tunes << ", compiled " << compiled << ", repaired " << repaired
                  << ", refused " << tunes - compiled << "\n";
        for (const auto& [tag, count] : byTag)
            std::cout << "  repair " << tag << ": " << count << "\n";
        for (const auto& [message, count] : refusedByMessage) {
            std::cout << "  refused \"" << message << "\": " << count << "\n";
        }
    }
};

struct Record {
    std::string where;
    Tune tune;
};

std::vector<Record> collectionRecords(const QStringList& files) {
    std::vector<Record> records;
    for (const QString& path : files) {
        int index = 0;
        for (Tune& tune : AbcParser::parseRecords(readText(path))) {
            // The text names the file path and the record's zero-based place in it, which is how a
            // failure points to its tune.
            records.push_back(
                {path.toStdString() + " #" + std::to_string(index++), std::move(tune)});
        }
    }
    return records;
}

// Compiles one tune, counting into `tally`; anything but a map or a format error is a failure.
void compileRecord(const Record& record, Tally& tally) {
    // Counted before the compile, so that refused and failed tunes are in the total as well.
    ++tally.tunes;
    const Tune& tune = record.tune;
    try {
        const CompiledUserAbc result =
            UserAbcImport::compileBundledDatabase({.assetPath = "library-db/collections/tune.abc",
                                                   .source = tune.abc(),
                                                   .title = orDefault(tune.title(), "Untitled"),
                                                   .rhythm = tune.rhythm(),
                                                   .meter = orDefault(tune.meter(), "none"),
                                                   .key = orDefault(tune.key(), "C"),
                                                   .autoRepair = true});
        const Json& map = result.playback();
        if (!map.contains("events")) {
            ADD_FAILURE() << record.where << ": a map without events";
            return;
        }
        ++tally.compiled;
        if (!map.contains("abc_repairs")) return;
        ++tally.repaired;
        for (const Json& tag : map["abc_repairs"]) ++tally.byTag[tag.get<std::string>()];
    } catch (const FormatException& error) {
        // A refusal is a valid outcome, counted by its message. This handler must stay ahead of
        // the general ones, since the first match wins and those report a failure.
        ++tally.refusedByMessage[error.what()];
    } catch (const std::exception& error) {
        ADD_FAILURE() << record.where << ": unexpected " << error.what();
    } catch (...) {
        // Has to catch whatever is left: an exception that leaves a thread's function ends the
        // whole program.
        ADD_FAILURE() << record.where << ": unexpected non-standard exception";
    }
}

TEST(AbcRepairCollectionsTest, EveryTuneCompilesOrIsRefused) {
    const QStringList files = collectionFiles();
    if (files.isEmpty()) GTEST_SKIP() << "tune collections not found";
    const std::vector<Record> records = collectionRecords(files);

    // The compile is a pure function of its inputs, so tunes are shared out over threads.
    const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    // One slot per worker, sized before the threads start, so the references they hold stay valid.
    // The number of workers lies between 1 and 8, even where the hardware count is unknown and
    // reads 0.
    std::vector<Tally> tallies(workers);
    std::atomic<std::size_t> next{0};
    // Reading and parsing the files lies before this point and is not timed.
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            // The atomic counter hands out each index once, so a thread that gets short tunes
            // takes more of them. The worker number is captured by value because the loop changes
            // it; what is captured by reference outlives the threads, as they are joined below.
            for (std::size_t i = next++; i < records.size(); i = next++)
                compileRecord(records[i], tallies[w]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    Tally total;
    for (const Tally& t : tallies) total.add(t);
    total.print();
    std::cout << "  in " << seconds << " s on " << workers << " threads\n";
    // Without this, a compile that refused every tune would pass, as refusals are no failures.
    EXPECT_GT(total.compiled, total.tunes / 2);
    // About 4,000 tunes; a hang or a runaway repair shows far beyond this. AddressSanitizer
    // slows the compile several times over, so its build gets a wider guard.
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(seconds, 600.0);
#else
    EXPECT_LT(seconds, 120.0);
#endif
}

}  // namespace
}  // namespace reelvane::library
