/*
 * Checks a resource bundle that serves keys from one archive file and falls back to a plain folder
 * for the rest. The fixture lays out the folder, each fixture test writes its own archive, sound
 * or broken, and then loads keys through a bundle built over both. Which source answered shows in
 * the bytes returned, and failures show in the exception type. The last test needs no files, as it
 * only computes the default archive path from a program path.
 */
#include "app/desktop_resource_bundle.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/foundation/errors.h"
#include "core/platform/archive_test_support.h"
#include "core/platform/file_asset_bundle.h"

namespace reelvane::app {
namespace {

using reelvane::testing::soundArchive;
using reelvane::testing::writeFile;

class DesktopResourceBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates folder and folder/assets in one call, so both files below have a directory to
        // land in.
        QDir(dir_.path()).mkpath(QStringLiteral("folder/assets"));
        writeFile(folder(QStringLiteral("assets/loose.txt")), "from the folder");
        writeFile(folder(QStringLiteral("NOTICE")), "notice");
    }
    QString folder(const QString& key) const { return dir_.filePath("folder/" + key); }
    QString archivePath() const { return dir_.filePath(QStringLiteral("reelvane.rvres")); }
    DesktopResourceBundle bundle() {
        return DesktopResourceBundle(
            archivePath(), std::make_shared<platform::FileAssetBundle>(dir_.filePath("folder")));
    }
    // GoogleTest builds a new fixture for each test, so an archive written by one is never seen by
    // another.
    QTemporaryDir dir_;
};

TEST_F(DesktopResourceBundleTest, ArchivedKeysComeFromTheArchiveAndOthersFromTheFolder) {
    writeFile(archivePath(), soundArchive({{"assets/library/a.txt", "archived"}}));
    DesktopResourceBundle resources = bundle();
    EXPECT_EQ(resources.load(QStringLiteral("assets/library/a.txt")).result(), "archived");
    EXPECT_EQ(resources.load(QStringLiteral("assets/loose.txt")).result(), "from the folder");
    EXPECT_THROW(resources.load(QStringLiteral("assets/none.txt")).result(), StateError);
}

TEST_F(DesktopResourceBundleTest, KeyOutsideAssetsNeverReadsTheIndex) {
    writeFile(archivePath(), "not an archive");
    DesktopResourceBundle resources = bundle();
    // The archive here cannot be parsed, so this load succeeds only if a key without the assets/
    // prefix bypasses it.
    EXPECT_EQ(resources.load(QStringLiteral("NOTICE")).result(), "notice");
}

TEST_F(DesktopResourceBundleTest, BadIndexFailsEveryAssetsKeyWithoutFallback) {
    writeFile(archivePath(), "not an archive");
    DesktopResourceBundle resources = bundle();
    // The first key exists in the folder, so a fallback would serve it; the second exists nowhere,
    // yet must report the bad index rather than a missing key.
    for (const char* key : {"assets/loose.txt", "assets/library/a.txt"}) {
        try {
            resources.load(QString::fromLatin1(key)).result();
            ADD_FAILURE() << key << " was served";
        } catch (const FormatException& error) {
            EXPECT_STREQ(error.what(), "Invalid ReelVane resources");
        }
    }
}

TEST_F(DesktopResourceBundleTest, TextIsCachedPerKeyWhileBytesAreReadAfresh) {
    writeFile(archivePath(), soundArchive({{"assets/t.txt", "Tréad"}}));
    DesktopResourceBundle resources = bundle();
    EXPECT_EQ(resources.loadString(QStringLiteral("assets/t.txt")).result(), u"Tréad");
    // With the archive gone, the second loadString can succeed only from the cache, while load has
    // to go back to the file and fails.
    QFile::remove(archivePath());
    EXPECT_EQ(resources.loadString(QStringLiteral("assets/t.txt")).result(), u"Tréad");
    EXPECT_ANY_THROW(resources.load(QStringLiteral("assets/t.txt")).result());
}

TEST_F(DesktopResourceBundleTest, MalformedUtf8TextFails) {
    // 0xC3 opens a two-byte sequence, but "(" is 0x28, outside the continuation range 0x80 to
    // 0xBF.
    writeFile(archivePath(), soundArchive({{"assets/t.txt", "\xc3("}}));
    DesktopResourceBundle resources = bundle();
    EXPECT_THROW(resources.loadString(QStringLiteral("assets/t.txt")).result(), FormatException);
}

TEST(DesktopResourceBundlePaths, ArchiveLiesBesideTheProgramUnlessUnderTheHeadlessHost) {
    EXPECT_EQ(DesktopResourceBundle::defaultArchive(QStringLiteral("/opt/rv/bin/reelvane_desktop")),
              "/opt/rv/bin/data/canvas_assets/assets/resources/reelvane.rvres");
    // For this program name the result is relative, so it resolves against the working directory;
    // the .exe case below must match it.
    EXPECT_EQ(DesktopResourceBundle::defaultArchive(QStringLiteral("/opt/rv/canvas_tester")),
              "assets/resources/reelvane.rvres");
    EXPECT_EQ(DesktopResourceBundle::defaultArchive(QStringLiteral("/x/canvas_tester.exe")),
              "assets/resources/reelvane.rvres");
}

}  // namespace
}  // namespace reelvane::app
