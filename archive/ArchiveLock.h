// An exclusive lock on an archive file for a whole read-modify-write, so that two programs
// editing one archive at once take turns instead of one losing the other's change.
#pragma once

#include "archive/FileServices.h"

#include <chrono>
#include <filesystem>

// How long an edit waits for another program's lock on its archive before it gives up.
inline constexpr std::chrono::milliseconds kArchiveLockWait{5000};

// An flock (never a POSIX record lock, which vanishes when any descriptor of the file closes,
// and the archive opens and closes its file on its own), held until Release or destruction.
class ArchiveLock {
public:
    enum class Result {
        Locked,
        // Nothing to lock: no file at the path (a new archive), or not a regular file.
        NoFile,
        // Another program held the lock for the whole wait.
        Busy,
        // The file could not be opened or locked (errno says why).
        Failed,
    };

    // Locks the file `path` names, trying again every few milliseconds for up to `wait` while
    // another program holds it. A save renames a new file over the path, so once locked the
    // path is checked to still name the locked file; if it names another, that one is opened
    // and locked instead.
    Result Acquire(const std::filesystem::path& path, std::chrono::milliseconds wait = kArchiveLockWait);
    void Release() { m_file.Close(); }
    bool IsHeld() const { return m_file.IsOpen(); }

private:
    FileHandle m_file;
};
