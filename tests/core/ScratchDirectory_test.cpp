// The run's scratch directory: exclusive owner-only creation, TMPDIR while it lives, removal.
#include "app/ScratchDirectory.h"

#include "archive/TempDirectory.h"
#include "tests/TestSupport.h"
#include "tests/core/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(ScratchDirectory, MakesPak2OwnerOnlyNamesItInTmpdirAndRemovesItWithItsContents) {
    TempDir dir;
    ScopedEnvironment tmpdir("TMPDIR", "/outer");
    {
        auto scratch = ScratchDirectory::CreateIn(dir.path());
        ASSERT_NE(scratch, nullptr);
        EXPECT_EQ(scratch->GetPath(), dir / "Pak2");
        struct stat info {};
        ASSERT_EQ(::stat(scratch->GetPath().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(std::string(std::getenv("TMPDIR")), scratch->GetPath().string());
        EXPECT_EQ(GetTempDirectory(), scratch->GetPath());

        WriteBytes(scratch->GetPath() / "PakData.tmp", "data");
        WriteBytes(scratch->GetPath() / "view" / "maps" / "a.txt", "viewed");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak2"));
    EXPECT_EQ(std::string(std::getenv("TMPDIR")), "/outer");
}

TEST(ScratchDirectory, TakesTheNextNumberWhileANameIsTaken) {
    TempDir dir;
    ScopedEnvironment tmpdir("TMPDIR", std::nullopt);
    std::filesystem::create_directories(dir / "Pak2");
    WriteBytes(dir / "Pak3", "a file, not a directory");
    {
        auto first = ScratchDirectory::CreateIn(dir.path());
        // A second copy of the program running meanwhile gets its own directory.
        auto second = ScratchDirectory::CreateIn(dir.path());
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->GetPath(), dir / "Pak4");
        EXPECT_EQ(second->GetPath(), dir / "Pak5");
    }
    EXPECT_EQ(std::getenv("TMPDIR"), nullptr);
    // Names that were taken before are left alone.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Pak2"));
    EXPECT_EQ(ReadBytes(dir / "Pak3"), "a file, not a directory");
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak4"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak5"));
}

TEST(ScratchDirectory, NoDirectoryWhenTheParentCannotHoldOne) {
    TempDir dir;
    ScopedEnvironment tmpdir("TMPDIR", "/outer");
    EXPECT_EQ(ScratchDirectory::CreateIn(dir / "missing"), nullptr);
    WriteBytes(dir / "file", "x");
    EXPECT_EQ(ScratchDirectory::CreateIn(dir / "file"), nullptr);
    EXPECT_EQ(std::string(std::getenv("TMPDIR")), "/outer");
}

TEST(ScratchDirectory, CreateUsesTmpdirAsItsParent) {
    TempDir dir;
    ScopedEnvironment tmpdir("TMPDIR", dir.path().string());
    auto scratch = ScratchDirectory::Create();
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->GetPath(), dir / "Pak2");
}

TEST(ScratchDirectory, RemovalNeverFollowsLinksOutOfTheDirectory) {
    TempDir dir;
    ScopedEnvironment tmpdir("TMPDIR", std::nullopt);
    WriteBytes(dir / "outside" / "keep.txt", "keep");
    {
        auto scratch = ScratchDirectory::CreateIn(dir.path());
        ASSERT_NE(scratch, nullptr);
        std::filesystem::create_directory_symlink(dir / "outside", scratch->GetPath() / "link");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak2"));
    EXPECT_EQ(ReadBytes(dir / "outside" / "keep.txt"), "keep");
}

}  // namespace
