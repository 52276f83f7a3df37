#include "archive/FileServices.h"

#include "archive/CleanupOnSignal.h"
#include "archive/PathLevels.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

namespace {

// The kernel copies without our memory, so it may take larger steps than the buffer copy.
constexpr std::size_t kKernelCopyStep = std::size_t{16} << 20;
// Step size and also buffer size of the copy through memory; CopyFrom allocates the buffer once
// and reuses it.
constexpr std::size_t kCopyStep = std::size_t{1} << 20;

// Stands in front of the real system call and sets errno as a failing device would, so callers
// take their ordinary error path.
bool InjectFault(FileOperation operation) {
    if (!FileFaults::Get().ShouldFail(operation)) return false;
    errno = EIO;
    return true;
}

// Reads until `count` bytes or the end of the file; the number read, or nothing on an error.
std::optional<std::size_t> ReadFully(int descriptor, void* data, std::size_t count, std::uint64_t offset) {
    // pread takes its offset as an argument and leaves the descriptor's file position alone, so
    // reads at different places do not depend on each other.
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            // A signal interrupted the call before it transferred anything; the same range is
            // asked for again.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// pwrite may accept fewer bytes than it was given, so the loop goes on from what was taken until
// everything is written. After a failure part of the data may already be in the file.
bool WriteFully(int descriptor, const void* data, std::size_t count, std::uint64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::pwrite(descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) {
            // A write that takes nothing sets no errno and would repeat forever; it is reported as
            // a full disk.
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// O_NOFOLLOW guards just the last component of a path, so `name` must be a single level without a
// slash. A symbolic link there makes the open fail instead of leading elsewhere.
int OpenLevel(int parent, const char* name) {
    int descriptor;
    do {
        descriptor = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// A name no other writer is likely to pick, for a file about to be created exclusively. Each
// thread asks the system for random bits once and steps on from them, not once per file: a name
// someone guessed only makes the exclusive creation try another.
std::string MakeTemporaryName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::uint64_t state = [] {
        std::uint64_t seed = 0;
        if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
            seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
        }
        return seed;
    }();
    // splitmix64
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t bits = state;
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
    bits ^= bits >> 31;
    std::string name = ".part-";
    for (int i = 0; i < 10; ++i) {
        name += kLetters[bits % 36];
        bits /= 36;
    }
    return name;
}

// Gives `temporary` the name `name` in `directory`; with `replace` off only when nothing has it.
bool CommitName(int directory, const std::string& temporary, const std::string& name, bool replace) {
    // A rename within one directory replaces an existing file atomically: other programs see
    // either the old file or the new one under the name.
    if (replace) return ::renameat(directory, temporary.c_str(), directory, name.c_str()) == 0;
    if (::renameat2(directory, temporary.c_str(), directory, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Other errors are final, among them EEXIST for a name that is taken. These two say that the
    // flag or the call is not supported here.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exclusive rename: a hard link fails just as atomically on a
    // name that exists; the temporary name then goes.
    if (::linkat(directory, temporary.c_str(), directory, name.c_str(), 0) != 0) return false;
    ::unlinkat(directory, temporary.c_str(), 0);
    // The result of the unlink does not count: the file already has its final name.
    return true;
}

// Shared by GetIdentity and GetFileIdentity, so that an identity taken from a descriptor and one
// taken from a path compare field by field.
FileIdentity ToIdentity(const struct stat& info) {
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    identity.modifiedNanoseconds = info.st_mtim.tv_nsec;
    return identity;
}

// Opening or linking this path reaches the open file itself, even when it has no name in any
// directory.
std::string ProcessFdPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// Six characters from the letters and digits, as mkstemp uses.
std::string UniqueSuffix() {
    // The generator is per thread and so needs no lock. The array's size includes the terminating
    // zero, hence the minus one: 62 characters to choose from.
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(6, 'X');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

// A new file in `directory` named `prefix` and six unique characters, created with O_EXCL and
// mode 0600; its name goes to `name`. -1 (and `name` unchanged) when it cannot be made.
int MakeUniqueFile(const std::filesystem::path& directory, const std::string& prefix,
                   std::filesystem::path& name) {
    std::string pattern = (directory / (prefix + "XXXXXX")).string();
    // mkostemp writes the chosen characters over the X's, so it needs a writable, zero-terminated
    // copy; the name is read back from there.
    std::vector<char> chars(pattern.begin(), pattern.end());
    chars.push_back('\0');
    const int descriptor = ::mkostemp(chars.data(), O_CLOEXEC);
    if (descriptor >= 0) name = chars.data();
    return descriptor;
}

// A file without a name in `directory`'s file system, or -1 (errno says why).
int OpenUnnamedFile(const std::filesystem::path& directory) {
    int descriptor;
    do {
        // Without O_EXCL, which for O_TMPFILE would forbid it, the file can be given a name later;
        // LinkUnnamedFile depends on that.
        descriptor = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

}  // namespace

// May be called repeatedly, since -1 marks a closed handle. Closing also gives up an flock taken
// through this handle.
void FileHandle::Close() {
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
}

// Gives fewer bytes than asked only at the end of the file, and zero when `offset` lies at or
// beyond it; that is not an error here, unlike in ReadAt.
std::optional<std::size_t> FileHandle::ReadSomeAt(void* data, std::size_t count, std::uint64_t offset) const {
    if (!IsOpen() || InjectFault(FileOperation::Read)) return std::nullopt;
    return ReadFully(m_descriptor, data, count, offset);
}

bool FileHandle::WriteAt(const void* data, std::size_t count, std::uint64_t offset) const {
    FileFaults::Get().CountBytesWritten(count);
    if (!IsOpen() || InjectFault(FileOperation::Write)) return false;
    return WriteFully(m_descriptor, data, count, offset);
}

bool FileHandle::CopyFrom(const FileHandle& source, std::uint64_t sourceOffset, std::uint64_t count,
                          std::uint64_t offset) const {
    if (!IsOpen() || !source.IsOpen()) return false;
    FileFaults::Get().CountBytesWritten(count);
    bool kernelCopy = !FileFaults::Get().IsBufferedCopyForced();
    std::vector<unsigned char> buffer;
    while (count > 0) {
        const std::size_t limit = kernelCopy ? kKernelCopyStep : kCopyStep;
        const std::size_t step = count < limit ? static_cast<std::size_t>(count) : limit;
        // A step stands for one read and one write, so that tests can fail either.
        if (InjectFault(FileOperation::Read) || InjectFault(FileOperation::Write)) return false;
        if (kernelCopy) {
            auto from = static_cast<off_t>(sourceOffset);
            auto to = static_cast<off_t>(offset);
            ssize_t copied = ::copy_file_range(source.m_descriptor, &from, m_descriptor, &to, step, 0);
            if (copied > 0) {
                sourceOffset += static_cast<std::uint64_t>(copied);
                offset += static_cast<std::uint64_t>(copied);
                count -= static_cast<std::uint64_t>(copied);
                continue;
            }
            if (copied == 0) {  // the source ends early
                errno = EIO;
                return false;
            }
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EBADF && errno != ETXTBSY)
                return false;
            kernelCopy = false;  // not supported between these files: copy through memory
            continue;
        }
        if (buffer.empty()) buffer.resize(kCopyStep);
        const auto got = ReadFully(source.m_descriptor, buffer.data(), step, sourceOffset);
        if (!got) return false;
        if (*got != step) {  // the source ends early
            errno = EIO;
            return false;
        }
        if (!WriteFully(m_descriptor, buffer.data(), step, offset)) return false;
        sourceOffset += step;
        offset += step;
        count -= step;
    }
    return true;
}

std::optional<std::uint64_t> FileHandle::GetSize() const {
    struct stat info {};
    if (!IsOpen() || ::fstat(m_descriptor, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool FileHandle::IsRegularFile() const {
    struct stat info {};
    return IsOpen() && ::fstat(m_descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

// fchmod is not reduced by the process's umask, so the file gets exactly these bits.
bool FileHandle::SetMode(mode_t mode) const { return IsOpen() && ::fchmod(m_descriptor, mode) == 0; }

bool FileHandle::SetExtendedAttribute(const std::string& name, const std::string& value) const {
    if (!IsOpen()) return false;
    if (InjectFault(FileOperation::SetAttribute)) return false;
    return ::fsetxattr(m_descriptor, name.c_str(), value.data(), value.size(), 0) == 0;
}

FileHandle FileHandle::Duplicate() const {
    if (!IsOpen()) return FileHandle();
    return FileHandle(::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0));
}

// Describes the file that is open, even after another one was renamed over its path;
// GetFileIdentity describes what the path names now. ArchiveLock compares the two to notice a
// replaced file.
std::optional<FileIdentity> FileHandle::GetIdentity() const {
    struct stat info {};
    if (!IsOpen() || ::fstat(m_descriptor, &info) != 0) return std::nullopt;
    return ToIdentity(info);
}

bool FileHandle::GetOwner(uid_t& owner, gid_t& group) const {
    struct stat info {};
    if (!IsOpen() || ::fstat(m_descriptor, &info) != 0) return false;
    owner = info.st_uid;
    group = info.st_gid;
    return true;
}

// Changing the owner can clear the set-user-ID and set-group-ID bits, so code that restores both
// must call this before SetMode.
bool FileHandle::SetOwner(uid_t owner, gid_t group) const {
    return IsOpen() && ::fchown(m_descriptor, owner, group) == 0;
}

// Does not wait: a lock held through another open of the file gives Busy at once, and retrying is
// left to the caller.
LockResult FileHandle::TryLockExclusive() const {
    if (!IsOpen()) return LockResult::Failed;
    // flock, never POSIX record locks: those vanish when any descriptor of the file is closed,
    // and the archive opens and closes its file on its own.
    while (::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
    }
    return LockResult::Locked;
}

// Cuts the file or extends it with zero bytes to `size`.
bool FileHandle::Truncate(std::uint64_t size) const {
    if (!IsOpen()) return false;
    while (::ftruncate(m_descriptor, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Returns once the file's data and metadata have been handed to the storage device. A name newly
// given to the file needs FlushDirectory as well.
bool FileHandle::Flush() const {
    if (!IsOpen() || InjectFault(FileOperation::Flush)) return false;
    return ::fsync(m_descriptor) == 0;
}

FileHandle OpenBytesAsFile(const void* data, std::size_t size) {
    if (InjectFault(FileOperation::Open)) return FileHandle();
    FileHandle file(::memfd_create("tolvane-bytes", MFD_CLOEXEC));
    if (!file.IsOpen()) return FileHandle();
    if (size > 0 && !file.WriteAt(data, size, 0)) return FileHandle();
    return file;
}

// Accepts regular files only. The type is checked on the opened descriptor, so the file cannot be
// exchanged between check and use. `failure` may be null and is written only on failure.
FileHandle OpenForReading(const std::filesystem::path& path, std::string* failure) {
    auto fail = [&](const std::string& reason) {
        if (failure) *failure = reason;
        return FileHandle();
    };
    if (InjectFault(FileOperation::Open)) return fail(DescribeLastError());
    int descriptor;
    // Without O_NONBLOCK, opening a pipe waits for a writer and a device may wait for its line.
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        struct stat status {};
        // A socket cannot be opened at all (ENXIO); say what it is instead.
        if (error == ENXIO && ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            return fail(kNotRegularFile);
        // The stat above may have overwritten errno, and both the message and the caller need the
        // reason the open failed.
        errno = error;
        return fail(DescribeLastError());
    }
    FileHandle file(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return fail(DescribeLastError());
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return fail(kNotRegularFile);
    }
    // O_NONBLOCK was needed just to get past the open; the handle is given out with ordinary
    // blocking reads.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(DescribeLastError());
    return file;
}

FileHandle OpenForUpdate(const std::filesystem::path& path, std::string* failure) {
    if (InjectFault(FileOperation::Open)) {
        if (failure) *failure = DescribeLastError();
        return FileHandle();
    }
    int descriptor;
    // O_NONBLOCK so that a pipe or device at the path is refused rather than waited for; it
    // changes nothing for a regular file.
    do {
        descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    FileHandle file(descriptor);
    struct stat status {};
    if (file.IsOpen() && ::fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode)) {
        file.Close();
        errno = EINVAL;
        if (failure) *failure = kNotRegularFile;
        return file;
    }
    if (!file.IsOpen() && failure) *failure = DescribeLastError();
    return file;
}

// The file exists under a visible name from the start, so the caller has to rename or remove it.
// `created` stays empty when nothing was made.
FileHandle CreateUniqueFile(const std::filesystem::path& directory, const std::string& prefix,
                            std::filesystem::path& created) {
    created.clear();
    if (InjectFault(FileOperation::Open)) return FileHandle();
    return FileHandle(MakeUniqueFile(directory, prefix, created));
}

FileHandle OpenDirectory(const std::filesystem::path& path) {
    if (InjectFault(FileOperation::Open)) return FileHandle();
    int descriptor;
    do {
        // An empty path, which is what the parent of a bare file name gives, means the working
        // directory.
        descriptor = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    return FileHandle(descriptor);
}

// Leaves errno as open set it, which ArchiveLock uses to tell a missing file from a failure.
// O_NONBLOCK keeps a pipe at the path from blocking; checking for a regular file is the caller's
// part. Reading rights are enough for an flock.
FileHandle OpenForLocking(const std::filesystem::path& path) {
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    return FileHandle(descriptor);
}

DirectoryWalk OpenDirectoryBelow(const FileHandle& base, std::string_view relative, bool create,
                                 bool baseMade) {
    DirectoryWalk walk;
    const auto fail = [&walk](DirectoryWalkFailure failure, int error) {
        walk.failure = failure;
        walk.error = error;
        walk.directory.Close();
        return std::move(walk);
    };
    if (!base.IsOpen()) return fail(DirectoryWalkFailure::Other, EBADF);
    FileHandle current;
    const auto parent = [&] { return current.IsOpen() ? current.GetDescriptor() : base.GetDescriptor(); };
    for (const std::string_view levelView : SplitLevels(relative, kDiskSeparator, EmptyLevels::Skip)) {
        if (levelView == ".") continue;
        const std::string level(levelView);
        if (!walk.failedLevel.empty()) walk.failedLevel += '/';
        walk.failedLevel += level;
        // A level that climbs would leave `base`.
        if (level == "..") return fail(DirectoryWalkFailure::Other, EINVAL);
        if (InjectFault(FileOperation::Open)) return fail(DirectoryWalkFailure::Other, EIO);
        // Below a directory made just now nothing is there yet; mkdirat never follows a link.
        const bool makeFirst = create && baseMade;
        baseMade = false;
        walk.made = false;
        int descriptor = -1;
        if (makeFirst) {
            if (::mkdirat(parent(), level.c_str(), 0777) == 0)
                walk.made = baseMade = true;
            else if (errno != EEXIST)
                return fail(DirectoryWalkFailure::Other, errno);
            descriptor = OpenLevel(parent(), level.c_str());
        } else {
            descriptor = OpenLevel(parent(), level.c_str());
            if (descriptor < 0 && errno == ENOENT && create) {
                if (::mkdirat(parent(), level.c_str(), 0777) == 0)
                    walk.made = baseMade = true;
                else if (errno != EEXIST)
                    return fail(DirectoryWalkFailure::Other, errno);
                descriptor = OpenLevel(parent(), level.c_str());
            }
        }
        if (descriptor < 0) {
            const int error = errno;
            struct stat status {};
            if (::fstatat(parent(), level.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(status.st_mode)) return fail(DirectoryWalkFailure::SymbolicLink, ELOOP);
                if (!S_ISDIR(status.st_mode)) return fail(DirectoryWalkFailure::NotDirectory, ENOTDIR);
            }
            return fail(DirectoryWalkFailure::Other, error);
        }
        current = FileHandle(descriptor);
    }
    walk.failedLevel.clear();
    if (!current.IsOpen()) {
        // No level at all: a descriptor of `base` itself, which the caller then owns.
        int copy;
        do {
            copy = ::fcntl(base.GetDescriptor(), F_DUPFD_CLOEXEC, 0);
        } while (copy < 0 && errno == EINTR);
        if (copy < 0) return fail(DirectoryWalkFailure::Other, errno);
        current = FileHandle(copy);
    }
    walk.directory = std::move(current);
    return walk;
}

// Looks at the name itself, so a symbolic link whose target is missing counts as existing. False
// also covers a failed look-up.
bool ExistsInDirectory(const FileHandle& directory, const std::string& name) {
    struct stat status {};
    return directory.IsOpen() &&
           ::fstatat(directory.GetDescriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

bool IsWriteProtectedIn(int directory, const std::string& name) {
    struct stat status {};
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return false;
    if ((status.st_mode & 0222) == 0) return true;
    return ::faccessat(directory, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
           (errno == EACCES || errno == EPERM);
}

}  // namespace

bool IsWriteProtectedIn(const FileHandle& directory, const std::string& name) {
    const int error = errno;
    const bool result = directory.IsOpen() && IsWriteProtectedIn(directory.GetDescriptor(), name);
    errno = error;
    return result;
}

namespace {

// Whether an unnamed file can be linked through /proc: asked of the first one, then known (a
// "no" is asked again, it may have been a passing failure).
std::atomic<bool> g_procLinks{false};

bool CanLinkThroughProc(int descriptor) {
    if (g_procLinks.load(std::memory_order_relaxed)) return true;
    const bool can = ::access(ProcessFdPath(descriptor).c_str(), F_OK) == 0;
    if (can) g_procLinks.store(true, std::memory_order_relaxed);
    return can;
}

uid_t EffectiveUser() {
    static const uid_t user = ::geteuid();
    return user;
}

enum class NameAt { Nothing, Replaceable, Protected };

// What has `name` in `directory`, for a replace, in one look where the mode bits decide: no
// write bit at all keeps the file; root, and the owner with the owner's write bit, may write it
// (a rename that is refused all the same is looked at again, IsWriteProtectedIn); anyone else
// asks the system, which knows the groups and the ACL. Nothing when the look fails: the link
// that follows meets what is there.
NameAt LookBeforeReplace(int directory, const std::string& name) {
    struct stat status {};
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return NameAt::Nothing;
    if (!S_ISREG(status.st_mode)) return NameAt::Replaceable;
    if ((status.st_mode & 0222) == 0) return NameAt::Protected;
    if (EffectiveUser() == 0 || (status.st_uid == EffectiveUser() && (status.st_mode & S_IWUSR) != 0))
        return NameAt::Replaceable;
    return ::faccessat(directory, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
                   (errno == EACCES || errno == EPERM)
               ? NameAt::Protected
               : NameAt::Replaceable;
}

}  // namespace

std::filesystem::path NewFileWriter::DirectoryPath() const {
    if (!m_directoryPath.empty()) return m_directoryPath;
    std::error_code error;
    const std::filesystem::path where = std::filesystem::read_symlink(ProcessFdPath(m_parent), error);
    return error ? std::filesystem::path() : where;
}

void NewFileWriter::RegisterTemporary() {
    const std::filesystem::path where = DirectoryPath();
    if (!where.empty()) m_onSignal.Assign(where / m_temporary);
}

bool NewFileWriter::Open(const FileHandle& directory, const std::string& name,
                         const std::filesystem::path* directoryPath) {
    Discard();
    m_directoryPath = directoryPath ? *directoryPath : std::filesystem::path();
    if (!directory.IsOpen() || name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    if (InjectFault(FileOperation::Open)) return false;
    m_parent = directory.GetDescriptor();
    m_name = name;
    if (!FileFaults::Get().IsNamedTemporaryForced()) {
        int descriptor;
        do {
            descriptor = ::openat(m_parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        } while (descriptor < 0 && errno == EINTR);
        FileHandle unnamed(descriptor);
        // It can be given a name only through /proc; without /proc it would stay nameless.
        if (unnamed.IsOpen() && CanLinkThroughProc(descriptor)) {
            m_file = std::move(unnamed);
            return true;
        }
        // EOPNOTSUPP: the file system has no unnamed files; EISDIR, EINVAL: the kernel predates
        // them. Other failures (no permission) would fail a named file as well.
        if (!unnamed.IsOpen() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    // A signal that ends the process takes the named temporary file with it.
    const CleanupOnSignal::CreationScope creating;
    for (int attempt = 0; attempt < 100 && !m_file.IsOpen(); ++attempt) {
        m_temporary = MakeTemporaryName();
        int descriptor;
        do {
            descriptor = ::openat(m_parent, m_temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0 && errno != EEXIST) {
            m_temporary.clear();
            return false;
        }
        m_file = FileHandle(descriptor);
    }
    if (!m_file.IsOpen()) {
        m_temporary.clear();
        return false;
    }
    RegisterTemporary();
    return true;
}

void NewFileWriter::Discard() {
    const int error = errno;
    // In this order: a registration may name the file by its descriptor, which must stay open
    // until then.
    if (!m_temporary.empty()) ::unlinkat(m_parent, m_temporary.c_str(), 0);
    m_onSignal.Release();
    m_file.Close();
    m_temporary.clear();
    errno = error;
}

bool NewFileWriter::Commit(bool replace, bool nameFree) {
    if (!m_file.IsOpen()) {
        errno = EBADF;
        return false;
    }
    const auto fail = [this](int error) {
        Discard();
        errno = error;
        return false;
    };
    NameAt at = NameAt::Nothing;
    if (replace && !nameFree) {
        at = LookBeforeReplace(m_parent, m_name);
        // A read-only file is one the user meant to keep.
        if (at == NameAt::Protected) return fail(EACCES);
    }
    if (InjectFault(FileOperation::Rename)) return fail(errno);
    if (m_temporary.empty()) {
        const std::string source = ProcessFdPath(m_file.GetDescriptor());
        if (at == NameAt::Nothing) {
            if (::linkat(AT_FDCWD, source.c_str(), m_parent, m_name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_file.Close();
                return true;
            }
            if (errno != EEXIST || !replace) return fail(errno);
            if (IsWriteProtectedIn(m_parent, m_name)) return fail(EACCES);
        }
        // Something is at the name: the new file takes a temporary name beside it for the one
        // step that replaces it. The name is registered before the link is made, so a signal
        // finds either nothing or the whole file there; only a SIGKILL in that step leaves a
        // ".part-" file.
        const std::filesystem::path where = DirectoryPath();
        for (int attempt = 0; attempt < 100 && m_temporary.empty(); ++attempt) {
            const std::string candidate = MakeTemporaryName();
            if (!where.empty()) m_onSignal.AssignOpenFile(where / candidate, m_file.GetDescriptor());
            bool linked;
            {
                const CleanupOnSignal::LinkScope linking;
                linked =
                    ::linkat(AT_FDCWD, source.c_str(), m_parent, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
            }
            if (linked) {
                m_temporary = candidate;
                break;
            }
            const int error = errno;
            m_onSignal.Release();
            if (error != EEXIST) return fail(error);
        }
        if (m_temporary.empty()) return fail(EEXIST);
    }
    // Unregistered first: once renamed, the file at the temporary name is no longer ours.
    m_onSignal.Release();
    if (!CommitName(m_parent, m_temporary, m_name, replace)) {
        const int error = errno;
        // The look at the mode bits misses an immutable file and a security module's refusal;
        // the rename meets them, and they keep the file as a write-protected one does.
        if (replace && (error == EPERM || error == EACCES) && IsWriteProtectedIn(m_parent, m_name))
            return fail(EACCES);
        return fail(error);
    }
    m_temporary.clear();
    m_file.Close();
    return true;
}

bool WriteWholeFile(const FileHandle& directory, const std::string& name, const void* data, std::size_t count,
                    bool replace, const std::filesystem::path* directoryPath, bool nameFree) {
    NewFileWriter writer;
    return writer.Open(directory, name, directoryPath) && writer.Append(data, count) &&
           writer.Commit(replace, nameFree);
}

// An empty `named` together with an open handle means a file without a name, which vanishes when
// closed unless LinkUnnamedFile names it. Otherwise `named` holds a real file that the caller must
// rename or remove.
FileHandle CreateTemporaryFile(const std::filesystem::path& directory, const std::string& prefix,
                               std::filesystem::path& named) {
    named.clear();
    if (InjectFault(FileOperation::Open)) return FileHandle();
    if (!FileFaults::Get().IsNamedTemporaryForced()) {
        const int descriptor = OpenUnnamedFile(directory);
        FileHandle unnamed(descriptor);
        // It can be given a name only through /proc; without /proc it would stay nameless.
        if (unnamed.IsOpen() && ::access(ProcessFdPath(descriptor).c_str(), F_OK) == 0) return unnamed;
        // Other failures (no such directory, no permission) would fail the named file as well.
        if (!unnamed.IsOpen() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return FileHandle();
    }
    return FileHandle(MakeUniqueFile(directory, prefix, named));
}

// Never overwrites: a link fails on a name that exists, and another suffix is tried.
// AT_SYMLINK_FOLLOW makes the link point to the open file rather than to the entry in /proc.
// `directory` must be on the file's own file system.
bool LinkUnnamedFile(const FileHandle& file, const std::filesystem::path& directory,
                     const std::string& prefix, std::filesystem::path& named) {
    named.clear();
    if (!file.IsOpen() || InjectFault(FileOperation::Link)) return false;
    const std::string source = ProcessFdPath(file.GetDescriptor());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = directory / (prefix + UniqueSuffix());
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            named = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

FileHandle CreateUnnamedFile(const std::filesystem::path& directory) {
    if (InjectFault(FileOperation::Open)) return FileHandle();
    const int descriptor = OpenUnnamedFile(directory);
    if (descriptor >= 0) return FileHandle(descriptor);
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR, EINVAL: the kernel predates them.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return FileHandle();
    std::filesystem::path name;
    FileHandle file(MakeUniqueFile(directory, "Pak", name));
    // Once the name is gone the data lives until the descriptor closes, as with a true unnamed
    // file.
    if (file.IsOpen() && ::unlink(name.c_str()) != 0) return FileHandle();
    return file;
}

// Replaces an existing target atomically; both paths must lie on the same file system.
bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (InjectFault(FileOperation::Rename)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

// Makes a creation or rename in the directory last through a power failure; flushing the file
// alone does not cover its name.
bool FlushDirectory(const std::filesystem::path& directory) {
    int descriptor = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    FileHandle handle(descriptor);
    return ::fsync(handle.GetDescriptor()) == 0;
}

// Follows links at the last component only, so that a save can replace the target and keep the
// link. A path that does not exist is returned as it stands. Links that lead in a circle end after
// 40 hops with ELOOP.
std::optional<std::filesystem::path> ResolveLinks(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
        std::filesystem::path link = std::filesystem::read_symlink(current, error);
        if (error) return std::nullopt;
        // A relative target counts from the link's own directory: /a/link pointing to ../b/x.pak
        // becomes /a/../b/x.pak.
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    errno = ELOOP;
    return std::nullopt;
}

void AdviseLargePages(void* block, std::size_t length) {
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    // Only whole 2 MiB pages inside the block are advised: a block at 0x300000 of length 0x600000
    // gives 0x400000 to 0x800000. A block that contains none is left alone. This is a hint, so its
    // result is ignored.
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + length) & ~(kLargePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Follows symbolic links, so it describes the file that opening the path would reach.
std::optional<FileIdentity> GetFileIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return ToIdentity(info);
}

// umask() can be read only by setting it, which would briefly change the mode of files other
// threads create; /proc shows it without that. The text is octal, so "0022" gives 022, also the
// answer when the line cannot be found.
mode_t GetCreationMask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

std::string DescribeError(int error) { return std::strerror(error); }

std::string DescribeLastError() { return DescribeError(errno); }

std::string GetReopenPath(int descriptor) { return ProcessFdPath(descriptor); }

bool IsDiskPathSeparator(char c) { return c == '/'; }

int GetDiskNameError(std::string_view) { return 0; }

// A POSIX rename replaces a file whoever holds it open.
bool IsHeldByAnotherProgram(const std::filesystem::path&) { return false; }

std::optional<std::vector<ExtendedAttribute>> ReadExtendedAttributes(const std::filesystem::path& path) {
    std::vector<ExtendedAttribute> attributes;
    // The list and each value may change between the call that sizes them and the one that
    // reads them; ERANGE asks again.
    std::string names;
    for (;;) {
        const ssize_t length = ::llistxattr(path.c_str(), nullptr, 0);
        if (length < 0) {
            if (errno == ENOTSUP) return attributes;
            return std::nullopt;
        }
        names.resize(static_cast<std::size_t>(length));
        const ssize_t read = ::llistxattr(path.c_str(), names.data(), names.size());
        if (read >= 0) {
            names.resize(static_cast<std::size_t>(read));
            break;
        }
        if (errno != ERANGE) return std::nullopt;
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = names.find('\0', at);
        std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? names.size() : end + 1;
        if (name.empty()) continue;
        std::string value;
        for (;;) {
            const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
            if (length < 0) {
                if (errno == ENODATA) break;  // removed since the list was read
                return std::nullopt;
            }
            value.resize(static_cast<std::size_t>(length));
            const ssize_t read = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (read >= 0) {
                value.resize(static_cast<std::size_t>(read));
                attributes.push_back({std::move(name), std::move(value)});
                break;
            }
            if (errno != ERANGE) return std::nullopt;
        }
    }
    return attributes;
}
