// The lock an edit holds on its archive: a second holder waits and gives up, and a holder whose
// file was replaced while it waited locks the file the path names now.
#include "archive/ArchiveLock.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ArchiveLock, ASecondHolderWaitsThenGivesUp) {
    TempDir dir;
    const auto path = dir / "a.pak";
    WriteBytes(path, "archive");
    ArchiveLock first;
    ASSERT_EQ(first.Acquire(path, 0ms), ArchiveLock::Result::Locked);
    ArchiveLock second;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(second.Acquire(path, 200ms), ArchiveLock::Result::Busy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_EQ(second.Acquire(path, 0ms), ArchiveLock::Result::Locked);
    EXPECT_EQ(ArchiveLock().Acquire(dir / "missing.pak", 0ms), ArchiveLock::Result::NoFile);
    EXPECT_EQ(ArchiveLock().Acquire(dir.path(), 0ms), ArchiveLock::Result::NoFile);
}

TEST(ArchiveLock, AWaiterWhoseFileWasReplacedLocksTheNewOne) {
    TempDir dir;
    const auto path = dir / "a.pak";
    WriteBytes(path, "old");
    ArchiveLock saver;
    ASSERT_EQ(saver.Acquire(path, 0ms), ArchiveLock::Result::Locked);

    ArchiveLock waiter;
    ArchiveLock::Result waited = ArchiveLock::Result::Failed;
    std::thread second([&] { waited = waiter.Acquire(path, 5s); });
    std::this_thread::sleep_for(100ms);  // the waiter has opened the old file by now
    // What a save does: a new file renamed over the path, then the lock let go.
    WriteBytes(dir / "new", "new");
    std::filesystem::rename(dir / "new", path);
    saver.Release();
    second.join();
    ASSERT_EQ(waited, ArchiveLock::Result::Locked);
    // The waiter holds the file the path names, not the old one.
    EXPECT_EQ(ArchiveLock().Acquire(path, 0ms), ArchiveLock::Result::Busy);
}

}  // namespace
