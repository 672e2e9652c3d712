#include "core/platform/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/foundation/errors.h"

namespace reelvane::platform {
namespace {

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
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    ensurePrivateFolder(folder);
    EXPECT_EQ(modeOf(folder), 0700);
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
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/kept")));
}

}  // namespace
}  // namespace reelvane::platform
