// The engine's only contact with the operating system's files: RAII descriptors, positioned
// I/O and the few path operations a save needs, with a hook that lets tests fail any of them;
// also the one memory hint the record pools give.
#pragma once

#include "archive/CleanupOnSignal.h"
#include "archive/FileIdentity.h"

#include <sys/types.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of operation a test can make fail.
enum class FileOperation { Open, Read, Write, Flush, Link, Rename, SetAttribute, Count_ };

// Process-wide fault switch for tests. Counts every operation of each kind and, once armed,
// makes the n-th one of a kind from then on fail as if the OS had reported an I/O error.
class FileFaults {
public:
    static FileFaults& Get();

    // Fails the `nth` (1-based) operation of `operation` counted from this call; each arm fires once.
    void Arm(FileOperation operation, unsigned nth);
    // Disarms every fault and sets every counter back to 0.
    void Reset();
    // Operations of this kind since the last Reset.
    unsigned GetCount(FileOperation operation) const;
    // Makes file-to-file copies go through memory, as where the kernel cannot copy; Reset undoes it.
    void ForceBufferedCopy(bool force) { m_bufferedCopy = force; }
    bool IsBufferedCopyForced() const { return m_bufferedCopy; }
    // Makes CreateTemporaryFile create named files, as where the file system cannot make unnamed
    // ones; Reset undoes it.
    void ForceNamedTemporary(bool force) { m_namedTemporary = force; }
    bool IsNamedTemporaryForced() const { return m_namedTemporary; }

    // Bytes handed to WriteAt and CopyFrom since the last Reset, whether they were written or not.
    std::uint64_t GetBytesWritten() const { return m_bytesWritten; }
    void CountBytesWritten(std::uint64_t count) { m_bytesWritten += count; }
    // Called before each counted operation, before it is failed or done: a test that copies the
    // files at that moment sees them as a process killed there would leave them. Set it only
    // while no other thread uses the file services; Reset removes it.
    void SetBeforeOperation(std::function<void(FileOperation)> hook) { m_beforeOperation = std::move(hook); }

    // Called by the file services before each operation: true when it is to fail.
    bool ShouldFail(FileOperation operation);

private:
    static constexpr int kKinds = static_cast<int>(FileOperation::Count_);
    std::atomic<unsigned> m_counts[kKinds] = {};
    std::atomic<unsigned> m_failAt[kKinds] = {};  // 0 = not armed; else the count that fails
    std::atomic<bool> m_bufferedCopy = false;
    std::atomic<bool> m_namedTemporary = false;
    std::atomic<std::uint64_t> m_bytesWritten = 0;
    std::function<void(FileOperation)> m_beforeOperation;
};

enum class LockResult { Locked, Busy, Failed };

// Owns one open descriptor and closes it on destruction.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int descriptor) : m_descriptor(descriptor) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : m_descriptor(other.m_descriptor) { other.m_descriptor = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle() { Close(); }

    bool IsOpen() const { return m_descriptor >= 0; }
    int GetDescriptor() const { return m_descriptor; }
    void Close();

    // Reads exactly `count` bytes at `offset`; a short read (end of file) is a failure.
    bool ReadAt(void* data, std::size_t count, std::uint64_t offset) const;
    // Reads up to `count` bytes at `offset`; the number read, or nothing on an error.
    std::optional<std::size_t> ReadSomeAt(void* data, std::size_t count, std::uint64_t offset) const;
    // Writes exactly `count` bytes at `offset`.
    bool WriteAt(const void* data, std::size_t count, std::uint64_t offset) const;
    // Copies `count` bytes from `source` at `sourceOffset` to this file at `offset`, in bounded
    // steps (the kernel's file-to-file copy where it can, else a small buffer).
    bool CopyFrom(const FileHandle& source, std::uint64_t sourceOffset, std::uint64_t count,
                  std::uint64_t offset) const;
    std::optional<std::uint64_t> GetSize() const;
    bool IsRegularFile() const;
    bool SetMode(mode_t mode) const;
    // fsetxattr: sets one extended attribute (an ACL too, by its system.posix_acl_* name).
    bool SetExtendedAttribute(const std::string& name, const std::string& value) const;
    std::optional<FileIdentity> GetIdentity() const;
    // A second descriptor of the same open file, for reading it on another thread; not open when
    // the system refuses (errno tells why).
    FileHandle Duplicate() const;
    // The file's owner and group (fstat).
    bool GetOwner(uid_t& owner, gid_t& group) const;
    // fchown; -1 leaves that id as it is.
    bool SetOwner(uid_t owner, gid_t group) const;
    // Tries once for an exclusive flock on the file; Busy when another open file holds one.
    LockResult TryLockExclusive() const;
    bool Truncate(std::uint64_t size) const;
    // Flushes the file's data to the disk (fsync).
    bool Flush() const;

private:
    int m_descriptor = -1;
};

// What OpenForReading gives as the failure for anything but a regular file.
inline constexpr const char* kNotRegularFile = "not a regular file";
// Opens an existing regular file for reading. A directory, pipe, socket or device fails at once
// (it is opened without waiting for a writer or a device, and then refused); `failure`, when
// given, receives the reason: "not a regular file" or the system's text.
FileHandle OpenForReading(const std::filesystem::path& path, std::string* failure = nullptr);
// Opens an existing regular file for reading and writing in place, without following a link at
// its last level; `failure` receives the system's reason when it cannot be.
FileHandle OpenForUpdate(const std::filesystem::path& path, std::string* failure = nullptr);
// An unnamed file in memory (no directory holds it) with a copy of `size` bytes from `data`, for
// the readers that read through a FileHandle to read bytes that never were on a disk; not open
// when the system refuses (errno tells why).
FileHandle OpenBytesAsFile(const void* data, std::size_t size);
// Creates a new file exclusively, readable and writable by the owner only, named `prefix` plus a
// unique suffix in `directory`; `created` receives its path.
FileHandle CreateUniqueFile(const std::filesystem::path& directory, const std::string& prefix,
                            std::filesystem::path& created);
// Opens a directory for creating files in it, following links (the caller chose the path).
FileHandle OpenDirectory(const std::filesystem::path& path);

// Why OpenDirectoryBelow stopped.
enum class DirectoryWalkFailure { None, SymbolicLink, NotDirectory, Other };

struct DirectoryWalk {
    // The directory reached; closed when the walk failed.
    FileHandle directory;
    DirectoryWalkFailure failure = DirectoryWalkFailure::None;
    // The levels up to and including the one that failed, "/" between them.
    std::string failedLevel;
    // The errno of the failure.
    int error = 0;
    // The last level was made by this walk.
    bool made = false;
};

// Opens the directory `relative` ("/" between levels; empty and "." levels are passed over, a
// ".." level fails) below `base` one level at a time, never following a symbolic link at any
// level, so nothing opened through it lies outside `base`; makes missing levels when `create`
// is set. An empty `relative` gives `base` again. `baseMade` tells that the caller made `base`
// itself: the levels below it are then made before they are looked for, which saves a call
// for each, as a level the walk made itself does for the next.
DirectoryWalk OpenDirectoryBelow(const FileHandle& base, std::string_view relative, bool create,
                                 bool baseMade = false);
// True when anything at all, a link too, has the name `name` in `directory`.
bool ExistsInDirectory(const FileHandle& directory, const std::string& name);
// A new file `name` in `directory`, written in pieces and given its name only when whole. It is
// made without a name (O_TMPFILE) where the file system allows, so that nothing is left however
// the process ends, even by SIGKILL; elsewhere (vfat, NFS) under a temporary ".part-" name in
// the same directory, registered for the clean-up on a fatal signal and removed on any failure.
// Dropped before Commit, it leaves nothing. `directory` must stay open until then.
class NewFileWriter {
public:
    NewFileWriter() = default;
    NewFileWriter(const NewFileWriter&) = delete;
    NewFileWriter& operator=(const NewFileWriter&) = delete;
    ~NewFileWriter() { Discard(); }

    // False with errno when no file can be made there. `directoryPath`, when given, is where
    // `directory` lies, for the clean-up of a named temporary file after a fatal signal; without
    // it that is read from /proc/self/fd.
    bool Open(const FileHandle& directory, const std::string& name,
              const std::filesystem::path* directoryPath = nullptr);
    // Appends `count` bytes.
    bool Append(const void* data, std::size_t count);
    // Gives the file its name. With `replace` off a name that exists is kept and the result is
    // false with errno EEXIST. With it on, what is at the name (a link, or a file with other
    // hard links) is replaced, never written through, but a write-protected file (no write bit,
    // or one this user may not write) is kept: false with errno EACCES. On any failure the new
    // file is gone. The data is not flushed to the disk. `nameFree` tells that the caller knows
    // of nothing at the name (the directory is one it made, and it wrote no file of that name
    // there): the file is linked at once, and only when something is there after all is it
    // looked at.
    bool Commit(bool replace, bool nameFree = false);
    // Drops the file written so far.
    void Discard();
    // True while the file being written has no name at all.
    bool IsUnnamed() const { return m_file.IsOpen() && m_temporary.empty(); }

private:
    int m_parent = -1;
    std::string m_name;
    std::string m_temporary;  // the file's name until Commit; empty when it has none
    FileHandle m_file;
    std::uint64_t m_size = 0;
    std::filesystem::path m_directoryPath;  // where the directory lies; empty when unknown
    CleanupOnSignal::Registration m_onSignal;
    void RegisterTemporary();
    // Where the directory lies: the path given to Open, else read from /proc; empty when unknown.
    std::filesystem::path DirectoryPath() const;
};

// True when `name` in `directory` is a regular file that no one may write (no write bit at all,
// which even root honours, as rm and editors do) or that this user may not write.
bool IsWriteProtectedIn(const FileHandle& directory, const std::string& name);
// Writes `count` bytes as the file `name` in `directory` through a NewFileWriter: whole or
// absent, with `replace` and `nameFree` as Commit takes them.
bool WriteWholeFile(const FileHandle& directory, const std::string& name, const void* data, std::size_t count,
                    bool replace, const std::filesystem::path* directoryPath = nullptr,
                    bool nameFree = false);

// Opens an existing file for taking a lock on it, without waiting on a pipe or a device.
FileHandle OpenForLocking(const std::filesystem::path& path);
// Creates a new file for a save in `directory`, readable and writable by the owner only: unnamed
// (O_TMPFILE) where the file system can make one, so that it vanishes with the program whatever
// ends it; else exclusively under `prefix` plus a unique suffix. `named` receives the name, or
// stays empty for an unnamed file.
FileHandle CreateTemporaryFile(const std::filesystem::path& directory, const std::string& prefix,
                               std::filesystem::path& named);
// Gives an unnamed file from CreateTemporaryFile a name in `directory`: `prefix` plus a unique
// suffix, linked through /proc/self/fd. `named` receives it.
bool LinkUnnamedFile(const FileHandle& file, const std::filesystem::path& directory,
                     const std::string& prefix, std::filesystem::path& named);
// Creates a file without a name in `directory`, readable and writable by the owner only: it
// lives as long as its descriptor and leaves nothing on disk however the process ends. Where the
// file system cannot make unnamed files, a unique name is made and removed at once.
FileHandle CreateUnnamedFile(const std::filesystem::path& directory);
// Replaces `to` by `from` in one step (both in the same file system).
bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);
bool RemoveFile(const std::filesystem::path& path);
// Flushes a directory's entries to disk so that a rename inside it survives a crash.
bool FlushDirectory(const std::filesystem::path& directory);
// The file a path finally names after following every symbolic link, even when that file does
// not exist yet; the path itself when it is no link. Nothing when the links loop.
std::optional<std::filesystem::path> ResolveLinks(const std::filesystem::path& path);
// Tells the system that a block of memory about to be written through would be better backed by
// large pages; only the whole large pages inside it are affected. A hint: failure is ignored.
void AdviseLargePages(void* block, std::size_t length);
// The identity of the file a path names, following links; nothing when it cannot be read.
std::optional<FileIdentity> GetFileIdentity(const std::filesystem::path& path);
// The process's file-creation mask, without changing it.
mode_t GetCreationMask();
struct ExtendedAttribute {
    std::string name;
    std::string value;
};
// Every extended attribute of the file a path names (not following a last link) that this
// process may read, the POSIX ACL's system.posix_acl_access among them; empty where the file
// system keeps none. Nothing when they cannot be listed or read; errno says why.
std::optional<std::vector<ExtendedAttribute>> ReadExtendedAttributes(const std::filesystem::path& path);
// Text of the error the last failed operation left in errno.
std::string DescribeLastError();
// Text of an errno value, including the file services' own (a name the system cannot hold).
std::string DescribeError(int error);
// 0 when the system can hold `name` as one level of a disk path, else the error (for
// DescribeError) that says why not: on Windows, device names, a trailing dot or space, and
// characters such as < > : " | ? *; on POSIX systems every name can be held.
int GetDiskNameError(std::string_view name);
// A path by which the file open at `descriptor` can be opened again while it stays open: its
// /proc/self/fd entry, or on Windows the file's own path; empty when it has none.
std::string GetReopenPath(int descriptor);
// True for a character that separates the levels of a disk path: '/', and on Windows '\\' too.
bool IsDiskPathSeparator(char c);
// True when another program holds the file so that it cannot be replaced now (on Windows, open
// without sharing deletion, as the game keeps its archives); never on POSIX systems.
bool IsHeldByAnotherProgram(const std::filesystem::path& path);
