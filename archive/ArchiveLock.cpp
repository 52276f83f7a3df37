/*
 * Takes the lock in rounds: open the path, flock it, then compare the locked file's identity with
 * what the path names now, and start again if they differ. One deadline limits the waiting for a
 * busy lock across the rounds.
 */
#include "archive/ArchiveLock.h"

#include <cerrno>
#include <thread>

namespace {
constexpr std::chrono::milliseconds kRetryStep{20};
}  // namespace

ArchiveLock::Result ArchiveLock::Acquire(const std::filesystem::path& path, std::chrono::milliseconds wait) {
    // An flock belongs to one open of the file, so a lock still held here would make the new
    // attempt on the same file come back Busy.
    Release();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        FileHandle file = OpenForLocking(path);
        if (!file.IsOpen()) return errno == ENOENT ? Result::NoFile : Result::Failed;
        if (!file.IsRegularFile()) return Result::NoFile;
        LockResult locked = file.TryLockExclusive();
        while (locked == LockResult::Busy && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kRetryStep);
            locked = file.TryLockExclusive();
        }
        if (locked == LockResult::Busy) return Result::Busy;
        if (locked == LockResult::Failed) return Result::Failed;
        const std::optional<FileIdentity> held = file.GetIdentity();
        const std::optional<FileIdentity> named = GetFileIdentity(path);
        if (!held) return Result::Failed;
        if (!named) return errno == ENOENT ? Result::NoFile : Result::Failed;
        if (held->IsSameFile(*named)) {
            // The lock lives as long as this descriptor; on the other paths `file` closes and
            // drops it.
            m_file = std::move(file);
            return Result::Locked;
        }
        // The holder saved a new file over the path while we waited: lock that one.
    }
}
