/*
 * Runs the folder helpers on a real file system inside a temporary directory and reads the outcome
 * back from there. The helpers treat links differently, and the tests fix that difference:
 * ensurePrivateFolder throws on a link, installDatabasesFolder and makeOwnFolderPrivate act on the
 * folder behind it, and wipeFolder removes the link but leaves its target alone. Permissions are
 * compared as plain mode bits, with 0700 as the expected result.
 */
#include "core/platform/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/foundation/errors.h"
#include "core/platform/app_folders.h"

namespace reelvane::platform {
namespace {

// Uses lstat, which does not follow links, so a link's path would give the link's own bits;
// callers pass the real folder instead. The mask drops the file type and keeps the nine permission
// bits. If lstat fails, the zeroed struct gives 0, which cannot pass for 0700.
int modeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_mode & 0777;
}

TEST(PrivateFolderTest, MakesTheFolderForThisUserOnly) {
    QTemporaryDir scratch;
    const QString folder = scratch.path() + QStringLiteral("/a/b/cache");
    EXPECT_EQ(ensurePrivateFolder(folder), folder);
    EXPECT_EQ(modeOf(folder), 0700);
    // Opens the existing folder to all, so the second call has to tighten a folder it did not
    // create.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    ensurePrivateFolder(folder);
    EXPECT_EQ(modeOf(folder), 0700);
}

// The data folder holds the user's preference file, database and side files: from the first
// start on, no one else may enter it, whatever mode an older version left it with; a data
// folder the user moved elsewhere and linked to keeps working.
TEST(PrivateFolderTest, TheDataFolderAndItsDatabasesFolderAreTheUsersAlone) {
    QTemporaryDir scratch;
    const QString fresh = scratch.path() + QStringLiteral("/share/Kestrow/ReelVane");
    installDatabasesFolder(fresh);
    EXPECT_EQ(modeOf(fresh), 0700);
    EXPECT_EQ(modeOf(fresh + QStringLiteral("/Databases")), 0700);

    const QString moved = scratch.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(moved + QStringLiteral("/Databases")));
    // Sets the mode explicitly, so the check does not depend on the umask in force when mkpath
    // ran.
    ASSERT_EQ(::chmod(QFile::encodeName(moved).constData(), 0755), 0);
    const QString link = scratch.path() + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(moved, link));
    installDatabasesFolder(link);
    EXPECT_EQ(modeOf(moved), 0700);
    EXPECT_EQ(modeOf(moved + QStringLiteral("/Databases")), 0700);
    EXPECT_TRUE(makeOwnFolderPrivate(link));
    QFile plain(scratch.path() + QStringLiteral("/file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(makeOwnFolderPrivate(plain.fileName())) << "only folders";
}

TEST(PrivateFolderTest, RefusesALinkOrAFile) {
    QTemporaryDir scratch;
    const QString target = scratch.path() + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkpath(target));
    const QString link = scratch.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_THROW(ensurePrivateFolder(link), StateError);
    const QString file = scratch.path() + QStringLiteral("/file");
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_THROW(ensurePrivateFolder(file), StateError);
}

TEST(PrivateFolderTest, WipeRemovesAFolderThatIsALinkButNotItsTarget) {
    QTemporaryDir scratch;
    const QString target = scratch.path() + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkpath(target));
    QFile kept(target + QStringLiteral("/kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    const QString link = scratch.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(target, link));
    wipeFolder(link);
    // isSymLink looks at the link itself, whereas an existence check would follow it to the
    // target.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/kept")));
}

}  // namespace
}  // namespace reelvane::platform
