#include "core/foundation/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <string>

#include "support/file_size_limit.h"

namespace reelvane::files {
namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("prefs.json")) const {
        return folder_.filePath(name);
    }
    static QByteArray read(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
    static void put(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    QStringList entries() const {
        return QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir folder_;
};

TEST_F(AtomicFileTest, ReplacesTheFileKeepingItsPermissionsAndLeavesNoTemporary) {
    put(path(), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0600), 0);
    QString error;
    ASSERT_TRUE(writeAtomically(path(), "the new text", &error)) << error.toStdString();
    EXPECT_EQ(read(path()), "the new text");
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0600u);
    EXPECT_EQ(entries(), QStringList{"prefs.json"});

    // A new file, and an empty one, are files too.
    ASSERT_TRUE(writeAtomically(path("empty"), ""));
    EXPECT_EQ(read(path("empty")), "");
}

TEST_F(AtomicFileTest, AHeaderWrittenLastLandsAtItsOffset) {
    AtomicFile file(path("out.mp3"));
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("....body"));
    ASSERT_TRUE(file.writeAt(0, "HEAD"));
    ASSERT_TRUE(file.write("+tail"));
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_EQ(read(path("out.mp3")), "HEADbody+tail");
}

TEST_F(AtomicFileTest, AnUncommittedFileLeavesTheTargetAndRemovesItsTemporary) {
    put(path(), "old");
    {
        AtomicFile file(path());
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("half of the new"));
        // A temporary with a name has one the preference store removes as an unfinished write.
        for (const QString& name : entries()) {
            if (name == QStringLiteral("prefs.json")) continue;
            EXPECT_TRUE(name.contains(
                QRegularExpression(QStringLiteral("^prefs\\.json\\.[A-Za-z0-9]{6}$"))))
                << name.toStdString();
        }
    }
    EXPECT_EQ(read(path()), "old");
    EXPECT_EQ(entries(), QStringList{"prefs.json"});
}

TEST_F(AtomicFileTest, ALinkKeepsPointingAtTheFileItNamesWhichIsReplaced) {
    put(path("real.json"), "old");
    ASSERT_TRUE(QFile::link(path("real.json"), path("link.json")));
    ASSERT_TRUE(writeAtomically(path("link.json"), "new"));
    EXPECT_TRUE(QFileInfo(path("link.json")).isSymLink());
    EXPECT_EQ(read(path("real.json")), "new");
}

TEST_F(AtomicFileTest, AChainOfLinksHasTheFileAtItsEndReplacedAndEveryLinkKept) {
    ASSERT_TRUE(QDir(folder_.path()).mkpath(QStringLiteral("synced")));
    put(path("synced/real.json"), "old");
    // prefs -> mid.json (absolute) -> synced/real.json (relative to mid.json's folder).
    ASSERT_EQ(::symlink("synced/real.json", QFile::encodeName(path("mid.json")).constData()), 0);
    ASSERT_TRUE(QFile::link(path("mid.json"), path("prefs")));
    QString error;
    ASSERT_TRUE(writeAtomically(path("prefs"), "new", &error)) << error.toStdString();
    EXPECT_EQ(read(path("synced/real.json")), "new");
    EXPECT_TRUE(QFileInfo(path("prefs")).isSymLink());
    EXPECT_TRUE(QFileInfo(path("mid.json")).isSymLink());
    EXPECT_EQ(QFileInfo(path("mid.json")).symLinkTarget(), path("synced/real.json"));
    EXPECT_EQ(entries(), (QStringList{"mid.json", "prefs"}));

    // A chain that comes back on itself is refused, and nothing is written.
    ASSERT_TRUE(QFile::link(path("loop-b"), path("loop-a")));
    ASSERT_TRUE(QFile::link(path("loop-a"), path("loop-b")));
    EXPECT_FALSE(writeAtomically(path("loop-a"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(path("loop-a")).isSymLink());
    EXPECT_TRUE(QFileInfo(path("loop-b")).isSymLink());
}

TEST_F(AtomicFileTest, AFolderThatIsNotThereFailsWithTheSystemsWords) {
    QString error;
    EXPECT_FALSE(writeAtomically(path("missing/prefs.json"), "new", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path("missing")));
}

// A file system that takes only part of the bytes, or none, as a full disk does: every write
// below the limit, above it and across it is refused, and the old file stays whole.
TEST_F(AtomicFileTest, BytesTheFileSystemRefusesFailTheWriteAndKeepTheOldFile) {
    struct Case {
        rlim_t limit;
        int bytes;
    };
    const QByteArray old = "{\"kept\":\"old preferences\"}";
    for (const Case c : {Case{1024, 3466}, Case{1024, 40000}, Case{0, 3466}, Case{0, 1}}) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", " + std::to_string(c.bytes) +
                     " bytes");
        put(path(), old);
        const QByteArray bytes(c.bytes, 'x');
        QString error;
        bool saved = false;
        {
            test_files::FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.applied());
            saved = writeAtomically(path(), bytes, &error);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(error, qt_error_string(EFBIG));
        EXPECT_EQ(read(path()), old);
        EXPECT_EQ(entries(), QStringList{"prefs.json"});
    }

    // After the first refusal the later writes do nothing and the commit fails with it.
    put(path(), old);
    AtomicFile file(path());
    ASSERT_TRUE(file.open());
    {
        test_files::FileSizeLimit limit(16);
        EXPECT_FALSE(file.write(QByteArray(64, 'x')));
    }
    EXPECT_FALSE(file.write("y"));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.errorString(), qt_error_string(EFBIG));
    EXPECT_EQ(read(path()), old);
    EXPECT_EQ(entries(), QStringList{"prefs.json"});
}

// A new file is made only at a free name, and written only through the descriptor that made
// it: whatever stands at the name (a file, a link to one, a dangling link, a folder) is left as
// it is, and nothing is made where a link points. The same for a rename that must not replace.
TEST_F(AtomicFileTest, ANewFileIsMadeOnlyAtAFreeNameAndNeverThroughALink) {
    put(path("mine.txt"), "mine");
    ASSERT_EQ(::symlink("mine.txt", QFile::encodeName(path("to-mine")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere.txt", QFile::encodeName(path("to-nowhere")).constData()), 0);
    put(path("taken"), "taken");
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("folder")));
    put(path("moving"), "moving");
    for (const char* name : {"to-mine", "to-nowhere", "taken", "folder"}) {
        SCOPED_TRACE(name);
        QString error;
        int number = 0;
        EXPECT_FALSE(writeNewFile(path(name), "side", 0600, &error, &number));
        EXPECT_EQ(number, EEXIST) << error.toStdString();
        EXPECT_FALSE(renameWithoutReplacing(path("moving"), path(name), &number));
        EXPECT_EQ(number, EEXIST);
    }
    EXPECT_EQ(read(path("mine.txt")), "mine");
    EXPECT_EQ(read(path("taken")), "taken");
    EXPECT_EQ(read(path("moving")), "moving");
    EXPECT_FALSE(QFile::exists(path("nowhere.txt")));
    EXPECT_TRUE(QFileInfo(path("to-mine")).isSymLink());
    EXPECT_TRUE(QFileInfo(path("to-nowhere")).isSymLink());

    // At a free name: every byte, with the mode asked for; a refusing disk leaves nothing.
    ASSERT_TRUE(writeNewFile(path("side"), "side bytes", 0640));
    EXPECT_EQ(read(path("side")), "side bytes");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path("side")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    testing::failWritesAfter(4, ENOSPC);
    int number = 0;
    EXPECT_FALSE(writeNewFile(path("cut"), "side bytes", 0600, nullptr, &number));
    testing::failWritesAfter(0, 0);
    EXPECT_EQ(number, ENOSPC);
    EXPECT_FALSE(QFile::exists(path("cut")));
    ASSERT_TRUE(renameWithoutReplacing(path("moving"), path("moved")));
    EXPECT_EQ(read(path("moved")), "moving");
    EXPECT_FALSE(QFile::exists(path("moving")));
}

}  // namespace
}  // namespace reelvane::files
