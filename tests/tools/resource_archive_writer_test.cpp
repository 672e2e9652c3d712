/*
 * Checks the archive writer, mostly through the reader that has to load its output. Assets must
 * come back byte for byte, their order on input must not show in the archive, and bad or repeated
 * keys must raise ArgumentError.
 */
#include "resource_archive_writer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/foundation/errors.h"
#include "core/platform/archive_test_support.h"
#include "core/platform/resource_archive.h"

namespace reelvane::tools {
namespace {

// The keys are deliberately out of alphabetical order, and the sizes run from a long run of one
// byte down to an empty asset.
std::vector<ResourceFile> someFiles() {
    return {{"assets/library/b.db", QByteArray(100000, 'b')},
            {"assets/a.txt", "alpha"},
            {"assets/empty", QByteArray()}};
}

TEST(ResourceArchiveWriter, ReaderGetsEveryAssetBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.rvres"));
    reelvane::testing::writeFile(path, ResourceArchiveWriter::write(someFiles()));
    const platform::ResourceArchive archive(path);
    // `read` gives an optional, so a missing key fails here even for the empty asset.
    for (const ResourceFile& file : someFiles()) EXPECT_EQ(archive.read(file.key), file.bytes);
    EXPECT_EQ(archive.index().size(), 3);
}

TEST(ResourceArchiveWriter, SameAssetsInAnyOrderGiveTheSameBytes) {
    std::vector<ResourceFile> reversed = someFiles();
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(ResourceArchiveWriter::write(someFiles()), ResourceArchiveWriter::write(reversed));
}

TEST(ResourceArchiveWriter, RefusesWhatTheReaderWouldRefuse) {
    for (const char* key : {"library/x", "assets/../x", "assets\\x"}) {
        EXPECT_THROW(ResourceArchiveWriter::write({{QString::fromLatin1(key), "x"}}), ArgumentError)
            << key;
    }
    // The key is valid by itself; only its second use can cause the refusal.
    EXPECT_THROW(ResourceArchiveWriter::write({{"assets/x", "1"}, {"assets/x", "2"}}),
                 ArgumentError);
}

}  // namespace
}  // namespace reelvane::tools
