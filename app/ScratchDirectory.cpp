#include "app/ScratchDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace {
const char* const kPrefix = "Pak";
constexpr int kFirstNumber = 2;
constexpr int kLastNumber = 32767;

bool IsDirectory(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::filesystem::path BaseDirectory() {
    const char* tmpDir = std::getenv("TMPDIR");
    if (tmpDir && IsDirectory(tmpDir)) return tmpDir;
    if (IsDirectory("/tmp")) return "/tmp";
    return ".";
}
// Removes what it can and goes on past what it cannot (a file a viewer still holds, say).
// Symbolic links are removed, never followed.
void RemoveTreeBestEffort(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
        for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
             it.increment(error))
            RemoveTreeBestEffort(it->path());
    }
    std::filesystem::remove(path, error);
}

// "Pak" and a decimal number, as the names this program gives its scratch directories.
bool IsScratchName(const std::string& name) {
    const std::string_view prefix(kPrefix);
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// The directory at path itself (a link there is not followed), when it belongs to this user.
FileHandle OpenOwnDirectory(const std::filesystem::path& path) {
    FileHandle directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!directory.IsOpen() || ::fstat(directory.GetDescriptor(), &info) != 0 || info.st_uid != ::geteuid())
        return FileHandle();
    return directory;
}

// Takes the run's lock without waiting: a directory that another program holds is not ours.
bool LockWithoutWaiting(const FileHandle& directory) {
    int result;
    do {
        result = ::flock(directory.GetDescriptor(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Whether path still names the directory that was opened (another start may have removed it
// and made a new one of that name meanwhile).
bool IsStillAt(const FileHandle& directory, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(directory.GetDescriptor(), &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
}  // namespace

void ScratchDirectory::RemoveAbandoned(const std::filesystem::path& parent) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path path = it->path();
        if (!IsScratchName(path.filename().string())) continue;
        // Held for the removal, so that no other start decides on it meanwhile.
        const FileHandle directory = OpenOwnDirectory(path);
        if (!directory.IsOpen() || !LockWithoutWaiting(directory) || !IsStillAt(directory, path)) continue;
        RemoveTreeBestEffort(path);
    }
}

std::unique_ptr<ScratchDirectory> ScratchDirectory::Create() { return CreateIn(BaseDirectory()); }

std::unique_ptr<ScratchDirectory> ScratchDirectory::CreateIn(const std::filesystem::path& parent) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::absolute(parent, error);
    if (error) return nullptr;

    RemoveAbandoned(base);
    for (int number = kFirstNumber; number <= kLastNumber; ++number) {
        std::filesystem::path candidate = base / (kPrefix + std::to_string(number));
        if (::mkdir(candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return nullptr;  // the parent itself refuses; no other number would do better
        }
        // Locked before it is used. Between the mkdir and the lock another start may have taken
        // the empty directory for abandoned and removed it; then another number is tried.
        FileHandle lock = OpenOwnDirectory(candidate);
        if (!lock.IsOpen() || !LockWithoutWaiting(lock) || !IsStillAt(lock, candidate)) continue;
        // The umask may have taken bits away, never added; make the mode exact.
        ::fchmod(lock.GetDescriptor(), 0700);

        std::optional<std::string> previous;
        if (const char* value = std::getenv("TMPDIR")) previous = value;
        if (::setenv("TMPDIR", candidate.c_str(), 1) != 0) {
            ::rmdir(candidate.c_str());
            return nullptr;
        }
        return std::unique_ptr<ScratchDirectory>(
            new ScratchDirectory(candidate, std::move(lock), std::move(previous)));
    }
    return nullptr;
}

ScratchDirectory::~ScratchDirectory() {
    // Still locked while it goes, so that no start takes it for abandoned halfway.
    RemoveTreeBestEffort(m_path);
    m_lock.Close();
    if (m_previousTmpDir)
        ::setenv("TMPDIR", m_previousTmpDir->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}
