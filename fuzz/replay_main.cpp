// Feeds every seed and every past finding of each fuzz target through the target, one test
// case per file, so that a crash once found stays mended.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Turns a list of fuzz targets and the files on disk into GoogleTest cases at run time. The target
// list is included twice under different definitions of one macro, first to declare the entry
// functions, then to fill a table of names and pointers. main() walks that table and registers the
// tests, which has to happen before RUN_ALL_TESTS().
#define REELVANE_FUZZ_TARGET(name) \
    extern "C" int reelvane_fuzz_##name(const std::uint8_t* data, std::size_t size);
#include "fuzz_targets.inc"
#undef REELVANE_FUZZ_TARGET

namespace {

using Entry = int (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* name;
    Entry entry;
};

const Target kTargets[] = {
#define REELVANE_FUZZ_TARGET(name) {#name, reelvane_fuzz_##name},
#include "fuzz_targets.inc"
#undef REELVANE_FUZZ_TARGET
};

class ReplayFile : public ::testing::Test {
public:
    ReplayFile(Entry entry, QString path) : entry_(entry), path_(std::move(path)) {}

    void TestBody() override {
        QFile file(path_);
        // Leaves the test at once on failure, so the target is not run on a file that could not be
        // read.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path_.toStdString();
        const QByteArray bytes = file.readAll();
        // The return value is not looked at: a finding shows as an escaping exception or as an
        // abort, which ends the whole run.
        entry_(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
               static_cast<std::size_t>(bytes.size()));
    }

private:
    Entry entry_;
    QString path_;
};

class TargetHasSeeds : public ::testing::Test {
public:
    explicit TargetHasSeeds(int count) : count_(count) {}
    void TestBody() override { EXPECT_GT(count_, 0) << "a fuzz target without seeds"; }

private:
    int count_;
};

int registerFiles(const Target& target, const char* kind) {
    const QDir folder(QStringLiteral(REELVANE_FUZZ_DIR "/%1/%2")
                          .arg(QLatin1String(kind), QLatin1String(target.name)));
    int count = 0;
    // A folder that does not exist lists no files and gives a count of 0.
    for (const QString& file : folder.entryList(QDir::Files, QDir::Name)) {
        const QString path = folder.filePath(file);
        const std::string suite = std::string(target.name) + "/" + kind;
        ::testing::RegisterTest(suite.c_str(), file.toStdString().c_str(), nullptr, nullptr,
                                __FILE__, __LINE__,
                                [entry = target.entry, path]() -> ::testing::Test* {
                                    // GoogleTest owns and deletes the returned object.
                                    return new ReplayFile(entry, path);
                                });
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    for (const Target& target : kTargets) {
        // Only seeds are counted; a target may have no regressions.
        const int seeds = registerFiles(target, "seeds");
        registerFiles(target, "regressions");
        ::testing::RegisterTest(
            target.name, "has_seeds", nullptr, nullptr, __FILE__, __LINE__,
            [seeds]() -> ::testing::Test* { return new TargetHasSeeds(seeds); });
    }
    return RUN_ALL_TESTS();
}
