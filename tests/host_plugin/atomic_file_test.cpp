/*
 * Drives AtomicFile through real files in a scratch folder, from Create through Write and WriteAt
 * to Commit. New bytes collect in a temporary sibling while the target keeps its old content, and
 * a commit puts them in its place. The failure cases check that a refused step blocks the commit,
 * that its first cause is kept, and that no temporary file stays behind.
 */
#include "atomic_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_plugin/host_fixture.h"

namespace reelvane::host {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

TEST(AtomicFile, TheTargetChangesOnlyAtTheCommit) {
    ScratchFolder folder;
    const std::string target = folder / "take.wav";
    WriteBytes(target, "old");
    AtomicFile file;
    ASSERT_TRUE(file.Create(target));
    EXPECT_EQ(file.temporaryPath().parent_path(), folder.path());
    ASSERT_TRUE(file.Write("....body"));
    // Overwrites the four dots at the start without moving the append position: the next Write
    // still lands after byte 8, giving "headbody!".
    ASSERT_TRUE(file.WriteAt(0, "head", 4));
    EXPECT_TRUE(file.Write("!"));
    EXPECT_EQ(ReadBytes(target), "old");
    // The two names are the untouched target and the temporary file beside it.
    EXPECT_EQ(folder.Names().size(), 2u);
    ASSERT_TRUE(file.Commit(true));
    EXPECT_EQ(ReadBytes(target), "headbody!");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"take.wav"});
}

TEST(AtomicFile, ANewFileGetsANewFilesMode) {
    ScratchFolder folder;
    const std::string target = folder / "a.reelvane";
    // The umask belongs to the whole process, so it is pinned for a predictable result and put
    // back after the commit: 0666 without 022 is 0644.
    const mode_t mask = ::umask(022);
    AtomicFile file;
    ASSERT_TRUE(file.Create(target));
    ASSERT_TRUE(file.Commit(false));
    ::umask(mask);
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0644));
}

TEST(AtomicFile, WithoutACommitOnlyTheTemporaryFileGoes) {
    ScratchFolder folder;
    const std::string target = folder / "take.wav";
    WriteBytes(target, "old");
    {
        // The inner block ends the file's life before the checks, so its destructor has to do the
        // cleanup.
        AtomicFile file;
        ASSERT_TRUE(file.Create(target));
        file.Write("new");
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(ReadBytes(target), "old");
}

TEST(AtomicFile, TargetsWithoutAFileNameOrFolderFail) {
    ScratchFolder folder;
    AtomicFile file;
    EXPECT_FALSE(file.Create(""));
    EXPECT_FALSE(file.Create(folder.path() / ""));
    EXPECT_FALSE(file.Create(folder.path() / "missing" / "a.wav"));
    EXPECT_EQ(file.error(), std::errc::no_such_file_or_directory);
    // After a refused Create there is no open file, so both Write and Commit must report failure.
    EXPECT_FALSE(file.Write("x"));
    EXPECT_FALSE(file.Commit(false));
    EXPECT_TRUE(folder.Names().empty());
}


TEST(AtomicFile, ATargetNamedToTheFileSystemsLimitIsWrittenAndNothingElseStays) {
    for (const int width : {1, 2, 3, 4}) {
        SCOPED_TRACE(width);
        ScratchFolder folder;
        const std::string name = testing::LongestName(width, ".wav");
        // The size counts bytes, not characters, so each width reaches the same 255-byte limit.
        ASSERT_EQ(name.size(), 255u);
        AtomicFile file;
        ASSERT_TRUE(file.Create(folder / name)) << file.error().message();
        // The temporary sibling's name does not grow with the target's.
        EXPECT_LE(file.temporaryPath().filename().native().size(), 32u);
        ASSERT_TRUE(file.Write("body"));
        ASSERT_TRUE(file.Commit(true)) << file.error().message();
        EXPECT_EQ(folder.Names(), std::vector<std::string>{name});
        EXPECT_EQ(ReadBytes(folder / name), "body");
    }
}

TEST(AtomicFile, AWriteRefusedPartWayKeepsItsCauseAndLeavesNothing) {
    struct Cause {
        int number;
        const char* text;
    };
    const Cause causes[] = {{ENOSPC, "No space left on the disk"},
                            {EDQUOT, "Disk quota exceeded"},
                            {EFBIG, "File too large for the file system"},
                            {EACCES, "Location not writable"},
                            {EROFS, "Location not writable"}};
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.text);
        ScratchFolder folder;
        WriteBytes(folder / "take.wav", "old");
        AtomicFile file;
        ASSERT_TRUE(file.Create(folder / "take.wav"));
        testing::FailWritesAfter(5, cause.number);
        EXPECT_FALSE(file.Write("0123456789"));
        // Lifts the injected failure before Commit, so the refusal and the error below must come
        // from what the failed Write left recorded.
        testing::FailWritesAfter(0, 0);
        EXPECT_FALSE(file.Commit(true));
        EXPECT_EQ(file.error(), std::error_code(cause.number, std::generic_category()));
        EXPECT_STREQ(file.failureText("Export write failed"), cause.text);
        // The file object is still alive here, so the temporary file was removed without waiting
        // for the destructor.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"take.wav"});
        EXPECT_EQ(ReadBytes(folder / "take.wav"), "old");
    }
    AtomicFile other;
    EXPECT_FALSE(other.Create(""));
    // A failure outside the causes above falls back to the caller's own text.
    EXPECT_STREQ(other.failureText("Export write failed"), "Export write failed");
}

}  // namespace
}  // namespace reelvane::host
