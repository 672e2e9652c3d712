// The repaired compile over every tune of the shipped tune collections: each tune gives a map
// or a format error, never a crash, a hang or another exception.
#include "core/foundation/errors.h"
#include "features/library/data/abc_parser.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_import.h"
#include "features/library/domain/tune.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <map>
#include <string>

namespace reelvane::library {
namespace {

using Json = nlohmann::ordered_json;

// QDirIterator promises no order, so the sort is what keeps the tune numbers and the " #" labels
// below the same from run to run.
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

// Replaces a value that is empty or only blanks; any other value comes back untrimmed. "  "
// becomes the fallback, while " Kesh " stays as it is.
QString orDefault(const QString& value, const char* fallback) {
    return value.trimmed().isEmpty() ? QString::fromUtf8(fallback) : value;
}

// Counts over one run. Refused tunes are not stored but derived as tunes minus compiled, so that
// figure also includes tunes that failed with an unexpected exception. One tune with two repair
// tags adds one to repaired and one to each tag in byTag.
struct Tally {
    int tunes = 0;
    int compiled = 0;
    int repaired = 0;
    std::map<std::string, int> byTag;
    std::map<std::string, int> refusedByMessage;

    void print() const {
        std::cout << "tunes " << tunes << ", compiled " << compiled << ", repaired " << repaired
                  << ", refused " << tunes - compiled << "\n";
        for (const auto& [tag, count] : byTag) std::cout << "  repair " << tag << ": " << count << "\n";
        for (const auto& [message, count] : refusedByMessage) {
            std::cout << "  refused \"" << message << "\": " << count << "\n";
        }
    }
};

TEST(AbcRepairCollectionsTest, EveryTuneCompilesOrIsRefused) {
    const QStringList files = collectionFiles();
    if (files.isEmpty()) GTEST_SKIP() << "tune collections not found";

    Tally tally;
    const auto begin = std::chrono::steady_clock::now();
    for (const QString& path : files) {
        int index = 0;
        for (const Tune& record : AbcParser::parseRecords(readText(path))) {
            ++tally.tunes;
            // The index advances before the compile, so a refused tune still uses up its number
            // and later labels in the file stay right.
            const std::string where = path.toStdString() + " #" + std::to_string(index++);
            try {
                const CompiledUserAbc result = UserAbcImport::compileBundledDatabase(
                    {.assetPath = "library-db/collections/" + QString::number(tally.tunes) + ".abc",
                     .source = record.abc(),
                     .title = orDefault(record.title(), "Untitled"),
                     .rhythm = record.rhythm(),
                     .meter = orDefault(record.meter(), "none"),
                     .key = orDefault(record.key(), "C"),
                     .autoRepair = true});
                const Json& map = result.playback();
                // A failure here ends the whole test, so the tally is then not printed.
                ASSERT_TRUE(map.contains("events")) << where;
                ++tally.compiled;
                if (map.contains("abc_repairs")) {
                    ++tally.repaired;
                    for (const Json& tag : map["abc_repairs"]) ++tally.byTag[tag.get<std::string>()];
                }
            } catch (const FormatException& error) {
                ++tally.refusedByMessage[error.what()];
            } catch (const std::exception& error) {
                ADD_FAILURE() << where << ": unexpected " << error.what();
            }
        }
    }
    // The time covers reading and parsing the files as well as compiling them.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    tally.print();
    std::cout << "  in " << seconds << " s\n";
    // The half is an integer division: of 3,001 tunes at least 1,501 must compile. With no tunes
    // at all, 0 > 0 fails too.
    EXPECT_GT(tally.compiled, tally.tunes / 2);
    // About 3,000 tunes; a hang or a runaway repair shows far beyond this.
    EXPECT_LT(seconds, 120.0);
}

}  // namespace
}  // namespace reelvane::library
