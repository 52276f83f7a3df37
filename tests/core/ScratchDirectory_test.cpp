// The run's scratch directory: exclusive owner-only creation, TMPDIR while it lives, removal.
#include "app/ScratchDirectory.h"

#include "archive/TempDirectory.h"
#include "tests/TestSupport.h"
#include "tests/core/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <stdexcept>

namespace {

TEST(ScratchDirectory, MakesPak2OwnerOnlyNamesItInTmpdirAndRemovesItWithItsContents) {
    TempDir dir;
    // A known outer value, so the test can tell whether it comes back at the end.
    ScopedEnvironment tmpdir("TMPDIR", "/outer");
    {
        auto scratch = ScratchDirectory::CreateIn(dir.path());
        ASSERT_NE(scratch, nullptr);
        EXPECT_EQ(scratch->GetPath(), dir / "Pak2");
        struct stat info {};
        ASSERT_EQ(::stat(scratch->GetPath().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask covers the set-id and sticky bits as well as the permissions, so none of those
        // may be set either.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(std::string(std::getenv("TMPDIR")), scratch->GetPath().string());
        // Code that asks for the temporary directory now lands inside the scratch directory,
        // because TMPDIR names it.
        EXPECT_EQ(GetTempDirectory(), scratch->GetPath());

        WriteBytes(scratch->GetPath() / "PakData.tmp", "data");
        // Nested content, so removing the directory has to go down through its levels.
        WriteBytes(scratch->GetPath() / "view" / "maps" / "a.txt", "viewed");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak2"));
    EXPECT_EQ(std::string(std::getenv("TMPDIR")), "/outer");
}

// Holds a directory's lock as a running copy of the program does.
class HeldLock {
public:
    // Read access is enough for flock. LOCK_NB makes a clash fail at once, so a test cannot hang
    // waiting for the lock.
    explicit HeldLock(const std::filesystem::path& directory)
        : m_descriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_descriptor < 0 || ::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot lock " + directory.string());
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // Closing the only descriptor of this open also releases the lock.
    ~HeldLock() { ::close(m_descriptor); }

private:
    int m_descriptor;
};

// Whether some program holds the directory's lock.
bool IsLocked(const std::filesystem::path& directory) {
    // A flock lock belongs to one open of the directory, so this separate open clashes with a
    // holder even within the same process.
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    // Only EWOULDBLOCK means that someone else holds it; other failures do not count as locked. If
    // the lock is obtained here, the close below gives it up again.
    const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return locked;
}

TEST(ScratchDirectory, TakesTheNextNumberWhileANameIsTaken) {
    TempDir dir;
    ScopedEnvironment tmpdir("TMPDIR", std::nullopt);
    std::filesystem::create_directories(dir / "Pak2");
    // Without this lock Pak2 would count as left over from an ended run and be removed, and its
    // number would be free again.
    HeldLock running(dir / "Pak2");
    // A plain file blocks a name as well, so with Pak2 and Pak3 both taken the first free one is
    // Pak4.
    WriteBytes(dir / "Pak3", "a file, not a directory");
    {
        // The two are destroyed in reverse order, the second before the first, so TMPDIR goes back
        // step by step to being unset.
        auto first = ScratchDirectory::CreateIn(dir.path());
        // A second copy of the program started meanwhile gets its own directory, and leaves the
        // first one's alone: it is locked.
        auto second = ScratchDirectory::CreateIn(dir.path());
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->GetPath(), dir / "Pak4");
        EXPECT_EQ(second->GetPath(), dir / "Pak5");
        EXPECT_TRUE(std::filesystem::is_directory(dir / "Pak4"));
        EXPECT_TRUE(IsLocked(dir / "Pak4"));
        EXPECT_TRUE(IsLocked(dir / "Pak5"));
    }
    EXPECT_EQ(std::getenv("TMPDIR"), nullptr);
    // Names that were taken before are left alone.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Pak2"));
    EXPECT_EQ(ReadBytes(dir / "Pak3"), "a file, not a directory");
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak4"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak5"));
}

TEST(ScratchDirectory, AStartRemovesTheDirectoriesOfRunsThatEndedWithoutRemovingThem) {
    TempDir dir;
    ScopedEnvironment tmpdir("TMPDIR", std::nullopt);
    // Left by killed runs: nothing holds them.
    WriteBytes(dir / "Pak2" / "view" / "maps" / "a.txt", "viewed");
    std::filesystem::create_directories(dir / "Pak7");
    // A run that is still going.
    WriteBytes(dir / "Pak3" / "b.txt", "in use");
    // The lock is what sets Pak3 apart from the leftovers; its contents play no part.
    HeldLock running(dir / "Pak3");
    // Not scratch directories of this program.
    std::filesystem::create_directories(dir / "Pak4x");
    std::filesystem::create_directories(dir / "pak5");
    std::filesystem::create_directories(dir / "Pak");
    WriteBytes(dir / "Pak6", "a file");
    WriteBytes(dir / "outside" / "keep.txt", "keep");
    // The name fits the pattern, but it is a link and not a directory, so both the link and its
    // target must stay.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "Pak8");
    // Another user's, where the test can make one.
    const bool otherUser = ::geteuid() == 0;
    if (otherUser) {
        std::filesystem::create_directories(dir / "Pak9");
        ASSERT_EQ(::chown((dir / "Pak9").c_str(), 4242, 4242), 0);
    }

    auto scratch = ScratchDirectory::CreateIn(dir.path());
    ASSERT_NE(scratch, nullptr);
    // The lowest number is free again and taken.
    EXPECT_EQ(scratch->GetPath(), dir / "Pak2");
    // Pak2 exists again under the same name, so its missing old contents are what prove that it
    // was removed and made anew.
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak2" / "view"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak7"));
    EXPECT_EQ(ReadBytes(dir / "Pak3" / "b.txt"), "in use");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Pak4x"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "pak5"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Pak"));
    EXPECT_EQ(ReadBytes(dir / "Pak6"), "a file");
    // is_symlink looks at the link itself, where is_directory would follow it to the target.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Pak8"));
    EXPECT_EQ(ReadBytes(dir / "outside" / "keep.txt"), "keep");
    if (otherUser) {
        EXPECT_TRUE(std::filesystem::is_directory(dir / "Pak9"));
    }
}

// Both a missing parent and a parent that is a plain file give a null pointer, so callers have to
// check for it. TMPDIR keeps its value in either case.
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
    // Create reads TMPDIR for the parent and then points it at the new directory. The scratch
    // object is declared later and so destroyed first; this guard then puts back the value from
    // before the test.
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
        // Removal has to delete the link itself. Going through it would delete keep.txt, which
        // lies outside the scratch directory.
        std::filesystem::create_directory_symlink(dir / "outside", scratch->GetPath() / "link");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak2"));
    EXPECT_EQ(ReadBytes(dir / "outside" / "keep.txt"), "keep");
}

}  // namespace
