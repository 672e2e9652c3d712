#include "atomic_file.h"

#include <sys/stat.h>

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
    ASSERT_TRUE(file.WriteAt(0, "head", 4));
    EXPECT_TRUE(file.Write("!"));
    EXPECT_EQ(ReadBytes(target), "old");
    EXPECT_EQ(folder.Names().size(), 2u);
    ASSERT_TRUE(file.Commit(true));
    EXPECT_EQ(ReadBytes(target), "headbody!");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"take.wav"});
}

TEST(AtomicFile, ANewFileGetsANewFilesMode) {
    ScratchFolder folder;
    const std::string target = folder / "a.reelvane";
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
    EXPECT_FALSE(file.Write("x"));
    EXPECT_FALSE(file.Commit(false));
    EXPECT_TRUE(folder.Names().empty());
}

}  // namespace
}  // namespace reelvane::host
