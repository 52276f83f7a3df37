// The file services on Windows. A FileHandle's descriptor is a C runtime descriptor over the
// system handle (_open_osfhandle), so the interface stays the same as on POSIX systems.
//
// How the promises are kept here:
// - every handle the engine opens on an archive shares reading, writing and deleting, so that
//   the engine's own handles never stop its save from replacing the file; another program that
//   holds the file without sharing deletion (as the game does) is found before any work;
// - directories below an export's target are opened one level at a time relative to the level
//   above (NtCreateFile with a root directory), never through a reparse point (link, junction),
//   and held without sharing deletion so that no level can be swapped while it is written in;
// - a file being written is marked for deletion until it is whole, so that however the process
//   ends (Ctrl+C, a closed console, a crash) it leaves nothing; then it is renamed into place;
// - the edit lock is a byte-range lock far past any data, since Windows byte-range locks are
//   mandatory and a lock on the data would make other programs' reads fail.
#include "archive/FileServices.h"
#include "archive/PathLevels.h"
#include "archive/TempDirectory.h"

#include "archive/windows/WideText.h"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <aclapi.h>
#include <winternl.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#ifndef FILE_NON_DIRECTORY_FILE
#define FILE_NON_DIRECTORY_FILE 0x00000040
#endif
#ifndef FILE_OPEN_FOR_BACKUP_INTENT
#define FILE_OPEN_FOR_BACKUP_INTENT 0x00004000
#endif

namespace {

constexpr std::size_t kCopyStep = std::size_t{1} << 20;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Where the edit lock lies: past the 4 GiB an archive can hold, and past any data a file of
// another kind would have.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

bool InjectFault(FileOperation operation) {
    if (!FileFaults::Get().ShouldFail(operation)) return false;
    errno = EIO;
    return true;
}

void SetErrnoFrom(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            errno = EACCES;
            break;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DIRECTORY:
            errno = ENOTDIR;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            errno = ENOMEM;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        case ERROR_INVALID_NAME:
            errno = EINVAL;
            break;
        case ERROR_CANT_RESOLVE_FILENAME:
        case ERROR_CANT_ACCESS_FILE:
            errno = ELOOP;
            break;
        default:
            errno = EIO;
    }
}

void SetErrnoFromLastError() { SetErrnoFrom(::GetLastError()); }

void SetErrnoFromStatus(NTSTATUS status) { SetErrnoFrom(::RtlNtStatusToDosError(status)); }

HANDLE SystemHandle(const FileHandle& file) {
    return file.IsOpen() ? reinterpret_cast<HANDLE>(::_get_osfhandle(file.GetDescriptor()))
                         : INVALID_HANDLE_VALUE;
}

// Wraps a system handle into a FileHandle; closes it when no descriptor can be had.
FileHandle Adopt(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return FileHandle();
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        errno = EMFILE;
        return FileHandle();
    }
    return FileHandle(descriptor);
}

// Opens or creates `name` relative to the directory `parent`, never through a reparse point.
HANDLE OpenRelative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, NTSTATUS* result) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS status = ::NtCreateFile(
        &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
        options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (result) *result = status;
    if (status < 0) {
        SetErrnoFromStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool SetDeleteOnClose(HANDLE handle, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    if (::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
        return true;
    SetErrnoFromLastError();
    return false;
}

// Renames the open file `handle` to `name` in the directory `directory`. Through ntdll: the
// Win32 call reads the name as a path of its own, not relative to the directory.
bool RenameByHandle(HANDLE handle, HANDLE directory, const std::wstring& name, bool replace) {
    std::vector<unsigned char> block(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(block.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = directory;
    info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        ::NtSetInformationFile(handle, &io, info, static_cast<ULONG>(block.size()), FileRenameInformation);
    if (status >= 0) return true;
    SetErrnoFromStatus(status);
    return false;
}

// Renames `source` over `target` even while the engine's own handles (which share deletion)
// hold the target open, as a POSIX rename does; Windows 10 1709 and later on NTFS.
bool ReplaceWithPosixSemantics(const std::wstring& source, const std::wstring& target) {
    HANDLE handle = ::CreateFileW(source.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // FILE_RENAME_INFO with its flags word, which the headers show only to newer targets.
    struct RenameInfoEx {
        DWORD flags;
        HANDLE rootDirectory;
        DWORD fileNameLength;
        WCHAR fileName[1];
    };
    constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    std::vector<unsigned char> block(sizeof(RenameInfoEx) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<RenameInfoEx*>(block.data());
    info->flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->rootDirectory = nullptr;
    info->fileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->fileName, target.data(), target.size() * sizeof(wchar_t));
    const bool renamed =
        ::SetFileInformationByHandle(handle, kFileRenameInfoEx, info, static_cast<DWORD>(block.size())) != 0;
    if (renamed) ::FlushFileBuffers(handle);
    ::CloseHandle(handle);
    return renamed;
}

std::string UniqueSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ ::GetCurrentProcessId() ^
                                        ::GetTickCount64()};
    std::string suffix(10, 'x');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

// The attribute bits and reparse tag of an open handle.
bool GetAttributes(HANDLE handle, DWORD& attributes) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
        BY_HANDLE_FILE_INFORMATION fallback{};
        if (!::GetFileInformationByHandle(handle, &fallback)) {
            SetErrnoFromLastError();
            return false;
        }
        attributes = fallback.dwFileAttributes;
        return true;
    }
    attributes = info.FileAttributes;
    return true;
}

std::optional<FileIdentity> IdentityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        SetErrnoFromLastError();
        return std::nullopt;
    }
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    identity.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    const std::uint64_t written =
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    identity.modifiedSeconds = static_cast<std::int64_t>(written / 10000000u);
    identity.modifiedNanoseconds = static_cast<long>((written % 10000000u) * 100);
    return identity;
}

// Reads until `count` bytes or the end of the file.
std::optional<std::size_t> ReadFully(HANDLE handle, void* data, std::size_t count, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t left = count - done;
        const DWORD step = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        if (!::ReadFile(handle, bytes + done, step, &got, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            SetErrnoFromLastError();
            return std::nullopt;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

bool WriteFully(HANDLE handle, const void* data, std::size_t count, std::uint64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t left = count - done;
        const DWORD step = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD put = 0;
        if (!::WriteFile(handle, bytes + done, step, &put, &at)) {
            SetErrnoFromLastError();
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += put;
    }
    return true;
}

// The descriptors the program holds on files a save may replace (archives opened for reading or
// locking), with what each one is. Windows refuses to replace a file while any handle is open on
// it, the program's own too; so just before the rename each of these is moved onto the new file
// (the descriptor stays the same, only the handle behind it changes), its lock with it.
struct HeldFile {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool locked = false;
};
std::mutex g_heldLock;
std::map<int, HeldFile> g_held;
// Attributes SetMode could not apply yet, by descriptor (see SetMode), and the named files that
// are to be read-only once renamed into place.
std::map<int, DWORD> g_pendingAttributes;
std::set<std::wstring> g_readOnlyOnceRenamed;

void Hold(const FileHandle& file, HANDLE handle) {
    const std::optional<FileIdentity> identity = IdentityOf(handle);
    if (!identity) return;
    const std::lock_guard<std::mutex> guard(g_heldLock);
    g_held[file.GetDescriptor()] = HeldFile{identity->device, identity->inode, false};
}

bool LockHandle(HANDLE handle, DWORD flags) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kLockOffset);
    at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
    return ::LockFileEx(handle, flags, 0, 1, 0, &at) != 0;
}

// Points every held descriptor of the file `volume`/`index` at a new handle on `path`, locked
// where the old one was. False when one could not be moved (the rest were).
bool MoveHeldDescriptors(std::uint64_t volume, std::uint64_t index, const std::wstring& path) {
    const std::lock_guard<std::mutex> guard(g_heldLock);
    bool all = true;
    for (auto& [descriptor, held] : g_held) {
        if (held.volume != volume || held.index != index) continue;
        HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            all = false;
            continue;
        }
        // The new file is locked before the old one is let go, so that no other edit slips in.
        if (held.locked && !LockHandle(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
            ::CloseHandle(handle);
            all = false;
            continue;
        }
        const int replacement =
            ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_NOINHERIT);
        if (replacement < 0) {
            ::CloseHandle(handle);
            all = false;
            continue;
        }
        // _dup2 closes the old handle behind `descriptor` and puts the new one there.
        if (::_dup2(replacement, descriptor) != 0) all = false;
        ::_close(replacement);
        const std::optional<FileIdentity> identity =
            IdentityOf(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)));
        if (identity) {
            held.volume = identity->device;
            held.index = identity->inode;
        }
    }
    return all;
}

// The name `name` in the directory `parent` as the directory's listing shows it: true when it
// is a reparse point. A second look beside the handle's own attributes, since a system can
// follow a link on opening even when asked not to (wine does, for links made on its host), yet
// still list the link as what it is.
bool IsListedAsReparsePoint(HANDLE parent, const std::wstring& name) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(parent, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(parent, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size()) return false;
    path.resize(length);
    if (path.back() != L'\\') path += L'\\';
    path += name;
    WIN32_FIND_DATAW found{};
    HANDLE search =
        ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Errors of their own for names Windows cannot hold, so that DescribeError can say why.
constexpr int kErrorReservedName = 0x5401;
constexpr int kErrorTrailingDotOrSpace = 0x5402;
constexpr int kErrorForbiddenCharacter = 0x5403;

// 0 for a name Windows can hold as one level, else the error that says why not.
int CheckLevelName(std::string_view name) {
    for (unsigned char c : name) {
        if (c < 0x20 || std::strchr("<>:\"|?*\\/", c)) return kErrorForbiddenCharacter;
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return kErrorTrailingDotOrSpace;
    // The device names are reserved with any extension, and with spaces before it.
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (stem == device) return kErrorReservedName;
    }
    if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '0' &&
        stem[3] <= '9')
        return kErrorReservedName;
    // COM and LPT with a superscript digit: ¹ ² ³ in UTF-8.
    if (stem.size() == 5 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
        static_cast<unsigned char>(stem[3]) == 0xC2 &&
        (static_cast<unsigned char>(stem[4]) == 0xB9 || static_cast<unsigned char>(stem[4]) == 0xB2 ||
         static_cast<unsigned char>(stem[4]) == 0xB3))
        return kErrorReservedName;
    return 0;
}

}  // namespace

std::string DescribeError(int error) {
    switch (error) {
        case kErrorReservedName:
            return "Windows reserves this name for a device";
        case kErrorTrailingDotOrSpace:
            return "Windows cannot hold a name that ends in a dot or a space";
        case kErrorForbiddenCharacter:
            return "Windows cannot hold a name with < > : \" | ? * or a control character";
        default:
            return std::strerror(error);
    }
}

std::string DescribeLastError() { return DescribeError(errno); }

std::string GetReopenPath(int descriptor) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) return {};
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return WideText::ToUtf8(path);
}

bool IsDiskPathSeparator(char c) { return c == '/' || c == '\\'; }

int GetDiskNameError(std::string_view name) { return CheckLevelName(name); }

bool IsHeldByAnotherProgram(const std::filesystem::path& path) {
    // Replacing the file needs it opened for deletion, which every holder must share; the
    // engine's own handles all do.
    HANDLE handle = ::CreateFileW(WideText::ToSystemPath(path).c_str(), DELETE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(handle);
    return false;
}

FileHandle FileHandle::Duplicate() const {
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!IsOpen() || !::DuplicateHandle(::GetCurrentProcess(), SystemHandle(*this), ::GetCurrentProcess(),
                                        &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        SetErrnoFromLastError();
        return FileHandle();
    }
    return Adopt(copy);
}

void FileHandle::Close() {
    if (m_descriptor >= 0) {
        {
            const std::lock_guard<std::mutex> guard(g_heldLock);
            g_held.erase(m_descriptor);
            g_pendingAttributes.erase(m_descriptor);
        }
        ::_close(m_descriptor);
    }
    m_descriptor = -1;
}

std::optional<std::size_t> FileHandle::ReadSomeAt(void* data, std::size_t count, std::uint64_t offset) const {
    if (!IsOpen() || InjectFault(FileOperation::Read)) return std::nullopt;
    return ReadFully(SystemHandle(*this), data, count, offset);
}

bool FileHandle::WriteAt(const void* data, std::size_t count, std::uint64_t offset) const {
    FileFaults::Get().CountBytesWritten(count);
    if (!IsOpen() || InjectFault(FileOperation::Write)) return false;
    return WriteFully(SystemHandle(*this), data, count, offset);
}

bool FileHandle::CopyFrom(const FileHandle& source, std::uint64_t sourceOffset, std::uint64_t count,
                          std::uint64_t offset) const {
    if (!IsOpen() || !source.IsOpen()) return false;
    FileFaults::Get().CountBytesWritten(count);
    std::vector<unsigned char> buffer;
    while (count > 0) {
        const std::size_t step = count < kCopyStep ? static_cast<std::size_t>(count) : kCopyStep;
        if (InjectFault(FileOperation::Read) || InjectFault(FileOperation::Write)) return false;
        if (buffer.empty()) buffer.resize(kCopyStep);
        const auto got = ReadFully(SystemHandle(source), buffer.data(), step, sourceOffset);
        if (!got) return false;
        if (*got != step) {
            errno = EIO;
            return false;
        }
        if (!WriteFully(SystemHandle(*this), buffer.data(), step, offset)) return false;
        sourceOffset += step;
        offset += step;
        count -= step;
    }
    return true;
}

std::optional<std::uint64_t> FileHandle::GetSize() const {
    LARGE_INTEGER size{};
    if (!IsOpen() || !::GetFileSizeEx(SystemHandle(*this), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool FileHandle::IsRegularFile() const {
    DWORD attributes = 0;
    const HANDLE handle = SystemHandle(*this);
    return IsOpen() && ::GetFileType(handle) == FILE_TYPE_DISK && GetAttributes(handle, attributes) &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Windows has no permission bits; the read-only attribute stands for the want of write bits.
bool FileHandle::SetMode(mode_t mode) const {
    FILE_BASIC_INFO info{};
    const HANDLE handle = SystemHandle(*this);
    if (!IsOpen() || !::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
        SetErrnoFromLastError();
        return false;
    }
    const DWORD before = info.FileAttributes;
    if (mode & 0222)
        info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    else
        info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (info.FileAttributes == before) return true;
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info)) {
        SetErrnoFromLastError();
        return false;
    }
    // Wine takes the attribute through the handle, and reports it there, without applying it to
    // the file; a file marked for deletion cannot be opened by its path to mend that. So the
    // attributes are applied again by the path once LinkUnnamedFile has named the file.
    {
        const std::lock_guard<std::mutex> guard(g_heldLock);
        g_pendingAttributes[m_descriptor] = info.FileAttributes;
    }
    return true;
}

// Windows keeps no POSIX extended attributes or ACL; what a save keeps of the old file's access
// is its security descriptor, which RenameFile carries over. Nothing is set, and nothing fails.
bool FileHandle::SetExtendedAttribute(const std::string&, const std::string&) const {
    if (IsOpen()) return true;
    errno = EBADF;
    return false;
}

std::optional<FileIdentity> FileHandle::GetIdentity() const {
    if (!IsOpen()) return std::nullopt;
    return IdentityOf(SystemHandle(*this));
}

// Windows files have no POSIX owner and group: every file reads as 0:0, which nothing changes.
bool FileHandle::GetOwner(uid_t& owner, gid_t& group) const {
    owner = 0;
    group = 0;
    return IsOpen();
}

bool FileHandle::SetOwner(uid_t, gid_t) const { return IsOpen(); }

LockResult FileHandle::TryLockExclusive() const {
    if (!IsOpen()) return LockResult::Failed;
    if (LockHandle(SystemHandle(*this), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
        const std::lock_guard<std::mutex> guard(g_heldLock);
        const auto held = g_held.find(m_descriptor);
        if (held != g_held.end()) held->second.locked = true;
        return LockResult::Locked;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockResult::Busy;
    SetErrnoFrom(error);
    return LockResult::Failed;
}

bool FileHandle::Truncate(std::uint64_t size) const {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (IsOpen() && ::SetFileInformationByHandle(SystemHandle(*this), FileEndOfFileInfo, &end, sizeof end))
        return true;
    SetErrnoFromLastError();
    return false;
}

bool FileHandle::Flush() const {
    if (!IsOpen() || InjectFault(FileOperation::Flush)) return false;
    if (::FlushFileBuffers(SystemHandle(*this))) return true;
    SetErrnoFromLastError();
    return false;
}

FileHandle OpenForReading(const std::filesystem::path& path, std::string* failure) {
    auto fail = [&](const std::string& reason) {
        if (failure) *failure = reason;
        return FileHandle();
    };
    if (InjectFault(FileOperation::Open)) return fail(DescribeLastError());
    // Backup semantics lets a directory open too, so that it is told apart from a missing file.
    HANDLE handle = ::CreateFileW(WideText::ToSystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return fail(DescribeLastError());
    }
    FileHandle file = Adopt(handle);
    if (!file.IsOpen()) return fail(DescribeLastError());
    if (!file.IsRegularFile()) {
        DWORD attributes = 0;
        errno =
            GetAttributes(handle, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : EINVAL;
        return fail(kNotRegularFile);
    }
    Hold(file, handle);
    return file;
}

FileHandle OpenForUpdate(const std::filesystem::path& path, std::string* failure) {
    auto fail = [&](const std::string& reason) {
        if (failure) *failure = reason;
        return FileHandle();
    };
    if (InjectFault(FileOperation::Open)) return fail(DescribeLastError());
    // A link at the last level is opened as itself, and then refused as no regular file.
    HANDLE handle =
        ::CreateFileW(WideText::ToSystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return fail(DescribeLastError());
    }
    FileHandle file = Adopt(handle);
    if (!file.IsOpen()) return fail(DescribeLastError());
    if (!file.IsRegularFile()) {
        errno = EINVAL;
        return fail(kNotRegularFile);
    }
    return file;
}

FileHandle CreateUniqueFile(const std::filesystem::path& directory, const std::string& prefix,
                            std::filesystem::path& created) {
    created.clear();
    if (InjectFault(FileOperation::Open)) return FileHandle();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = directory / (prefix + UniqueSuffix());
        HANDLE handle = ::CreateFileW(WideText::ToSystemPath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            created = candidate;
            return Adopt(handle);
        }
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    SetErrnoFromLastError();
    return FileHandle();
}

FileHandle OpenDirectory(const std::filesystem::path& path) {
    if (InjectFault(FileOperation::Open)) return FileHandle();
    const std::filesystem::path where = path.empty() ? std::filesystem::path(".") : path;
    HANDLE handle = ::CreateFileW(
        WideText::ToSystemPath(where).c_str(),
        FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return FileHandle();
    }
    DWORD attributes = 0;
    if (!GetAttributes(handle, attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(handle);
        errno = ENOTDIR;
        return FileHandle();
    }
    return Adopt(handle);
}

FileHandle OpenForLocking(const std::filesystem::path& path) {
    HANDLE handle = ::CreateFileW(WideText::ToSystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return FileHandle();
    }
    FileHandle file = Adopt(handle);
    if (file.IsOpen()) Hold(file, handle);
    return file;
}

// `baseMade` only saves calls on POSIX systems; here the walk looks for each level first.
DirectoryWalk OpenDirectoryBelow(const FileHandle& base, std::string_view relative, bool create, bool) {
    DirectoryWalk walk;
    const auto fail = [&walk](DirectoryWalkFailure failure, int error) {
        walk.failure = failure;
        walk.error = error;
        walk.directory.Close();
        return std::move(walk);
    };
    if (!base.IsOpen()) return fail(DirectoryWalkFailure::Other, EBADF);
    FileHandle current;
    const auto parent = [&] { return SystemHandle(current.IsOpen() ? current : base); };
    constexpr ACCESS_MASK kAccess =
        FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
    for (const std::string_view levelView : SplitLevels(relative, kDiskSeparator, EmptyLevels::Skip)) {
        const std::string level(levelView);
        if (level == ".") continue;
        if (!walk.failedLevel.empty()) walk.failedLevel += '/';
        walk.failedLevel += level;
        if (level == "..") return fail(DirectoryWalkFailure::Other, EINVAL);
        if (const int error = CheckLevelName(level)) return fail(DirectoryWalkFailure::Other, error);
        if (InjectFault(FileOperation::Open)) return fail(DirectoryWalkFailure::Other, EIO);
        const std::optional<std::wstring> name = WideText::FromUtf8(level);
        if (!name) return fail(DirectoryWalkFailure::Other, EILSEQ);
        // Opened as whatever it is, without following it, and checked: a reparse point is
        // refused, whatever it points to.
        NTSTATUS status = 0;
        HANDLE handle = OpenRelative(parent(), *name, kAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                                     FILE_OPEN_FOR_BACKUP_INTENT, &status);
        if (handle == INVALID_HANDLE_VALUE && errno == ENOENT && create) {
            handle = OpenRelative(parent(), *name, kAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                                  FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, &status);
            if (handle == INVALID_HANDLE_VALUE && errno == EEXIST)
                handle = OpenRelative(parent(), *name, kAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                                      FILE_OPEN_FOR_BACKUP_INTENT, &status);
        }
        if (handle == INVALID_HANDLE_VALUE) return fail(DirectoryWalkFailure::Other, errno);
        DWORD attributes = 0;
        if (!GetAttributes(handle, attributes)) {
            ::CloseHandle(handle);
            return fail(DirectoryWalkFailure::Other, errno);
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || IsListedAsReparsePoint(parent(), *name)) {
            ::CloseHandle(handle);
            return fail(DirectoryWalkFailure::SymbolicLink, ELOOP);
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ::CloseHandle(handle);
            return fail(DirectoryWalkFailure::NotDirectory, ENOTDIR);
        }
        current = Adopt(handle);
        if (!current.IsOpen()) return fail(DirectoryWalkFailure::Other, errno);
    }
    walk.failedLevel.clear();
    if (!current.IsOpen()) {
        HANDLE copy = INVALID_HANDLE_VALUE;
        if (!::DuplicateHandle(::GetCurrentProcess(), SystemHandle(base), ::GetCurrentProcess(), &copy, 0,
                               FALSE, DUPLICATE_SAME_ACCESS)) {
            SetErrnoFromLastError();
            return fail(DirectoryWalkFailure::Other, errno);
        }
        current = Adopt(copy);
        if (!current.IsOpen()) return fail(DirectoryWalkFailure::Other, errno);
    }
    walk.directory = std::move(current);
    return walk;
}

bool ExistsInDirectory(const FileHandle& directory, const std::string& name) {
    const std::optional<std::wstring> wide = WideText::FromUtf8(name);
    if (!directory.IsOpen() || !wide) return false;
    NTSTATUS status = 0;
    HANDLE handle = OpenRelative(SystemHandle(directory), *wide, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                 FILE_OPEN_FOR_BACKUP_INTENT, &status);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return true;
    }
    // Held by another program without sharing: it is there all the same.
    return errno == EACCES;
}

namespace {

// IsWriteProtectedIn on the directory's system handle.
bool IsWriteProtectedAt(HANDLE parent, const std::string& name) {
    const int error = errno;
    const std::optional<std::wstring> wide = WideText::FromUtf8(name);
    bool result = false;
    if (parent != INVALID_HANDLE_VALUE && wide && !CheckLevelName(name)) {
        NTSTATUS status = 0;
        HANDLE handle = OpenRelative(parent, *wide, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                     FILE_OPEN_FOR_BACKUP_INTENT, &status);
        DWORD attributes = 0;
        const bool regular = handle != INVALID_HANDLE_VALUE && GetAttributes(handle, attributes) &&
                             !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        if (regular && (attributes & FILE_ATTRIBUTE_READONLY)) {
            result = true;
        } else if (regular) {
            // Opened for writing and closed untouched: refused only when the access list says so
            // (a program holding it without sharing is no protection of the user's).
            handle = OpenRelative(parent, *wide, FILE_WRITE_DATA, kShareAll, FILE_OPEN,
                                  FILE_NON_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, &status);
            if (handle != INVALID_HANDLE_VALUE)
                ::CloseHandle(handle);
            else
                result = status == static_cast<NTSTATUS>(0xC0000022L);  // STATUS_ACCESS_DENIED
        }
    }
    errno = error;
    return result;
}

}  // namespace

bool IsWriteProtectedIn(const FileHandle& directory, const std::string& name) {
    return IsWriteProtectedAt(SystemHandle(directory), name);
}

// Windows has no file without a name: the new file is made under a temporary ".part-" name and
// marked for deletion until Commit, so that however the process ends (Ctrl+C, a closed console,
// a crash) it goes with its handle and leaves nothing; Commit renames it into place by handle.
// No clean-up on a signal is needed, so none is registered.
void NewFileWriter::RegisterTemporary() {}

bool NewFileWriter::Open(const FileHandle& directory, const std::string& name, const std::filesystem::path*) {
    Discard();
    if (!directory.IsOpen() || name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    if (const int error = CheckLevelName(name)) {
        errno = error;
        return false;
    }
    if (!WideText::FromUtf8(name)) {
        errno = EILSEQ;
        return false;
    }
    if (InjectFault(FileOperation::Open)) return false;
    const HANDLE parent = SystemHandle(directory);
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = ".part-" + UniqueSuffix();
        NTSTATUS status = 0;
        file = OpenRelative(parent, *WideText::FromUtf8(temporary), GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                            FILE_NON_DIRECTORY_FILE, &status);
        if (file == INVALID_HANDLE_VALUE && errno != EEXIST) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    if (!SetDeleteOnClose(file, true)) {
        const int error = errno;
        ::CloseHandle(file);
        // Removed again by its name, which nothing else knows.
        NTSTATUS status = 0;
        HANDLE again = OpenRelative(parent, *WideText::FromUtf8(temporary), DELETE, kShareAll, FILE_OPEN,
                                    FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, &status);
        if (again != INVALID_HANDLE_VALUE) ::CloseHandle(again);
        errno = error;
        return false;
    }
    m_file = Adopt(file);
    if (!m_file.IsOpen()) return false;
    m_parent = directory.GetDescriptor();
    m_name = name;
    m_temporary = temporary;
    m_size = 0;
    return true;
}

// The file is still marked for deletion: closing it removes it.
void NewFileWriter::Discard() {
    const int error = errno;
    m_file.Close();
    m_temporary.clear();
    errno = error;
}

// A name believed free is looked at all the same: the look is what keeps a read-only file.
bool NewFileWriter::Commit(bool replace, bool) {
    if (!m_file.IsOpen()) {
        errno = EBADF;
        return false;
    }
    const auto fail = [this](int error) {
        Discard();
        errno = error;
        return false;
    };
    const HANDLE parent = reinterpret_cast<HANDLE>(::_get_osfhandle(m_parent));
    const HANDLE file = SystemHandle(m_file);
    // A read-only file is one the user meant to keep.
    if (replace && IsWriteProtectedAt(parent, m_name)) return fail(EACCES);
    if (InjectFault(FileOperation::Rename)) return fail(errno);
    if (!SetDeleteOnClose(file, false)) return fail(errno);
    if (!RenameByHandle(file, parent, *WideText::FromUtf8(m_name), replace)) {
        const int error = errno;
        SetDeleteOnClose(file, true);
        return fail(error);
    }
    m_file.Close();
    m_temporary.clear();
    return true;
}

// The temporary file is marked for deletion until it is whole, so no path is needed to clean up.
bool WriteWholeFile(const FileHandle& directory, const std::string& name, const void* data, std::size_t count,
                    bool replace, const std::filesystem::path*, bool) {
    if (!directory.IsOpen() || name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    if (const int error = CheckLevelName(name)) {
        errno = error;
        return false;
    }
    const std::optional<std::wstring> wide = WideText::FromUtf8(name);
    if (!wide) {
        errno = EILSEQ;
        return false;
    }
    if (InjectFault(FileOperation::Open)) return false;
    const HANDLE parent = SystemHandle(directory);
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::optional<std::wstring> temporary = WideText::FromUtf8(".part-" + UniqueSuffix());
        NTSTATUS status = 0;
        file = OpenRelative(parent, *temporary, GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                            FILE_NON_DIRECTORY_FILE, &status);
        if (file == INVALID_HANDLE_VALUE && errno != EEXIST) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    // Until it is whole, the file goes with its handle, however the process ends.
    bool whole = SetDeleteOnClose(file, true);
    if (whole && count > 0) whole = !InjectFault(FileOperation::Write) && WriteFully(file, data, count, 0);
    if (whole && InjectFault(FileOperation::Rename)) whole = false;
    if (whole) whole = SetDeleteOnClose(file, false);
    if (whole) {
        whole = RenameByHandle(file, parent, *wide, replace);
        if (!whole) SetDeleteOnClose(file, true);
    }
    const int error = errno;
    ::CloseHandle(file);
    if (!whole) errno = error;
    return whole;
}

FileHandle CreateTemporaryFile(const std::filesystem::path& directory, const std::string& prefix,
                               std::filesystem::path& named) {
    named.clear();
    if (InjectFault(FileOperation::Open)) return FileHandle();
    std::filesystem::path created;
    FileHandle file = CreateUniqueFile(directory, prefix, created);
    if (!file.IsOpen()) return file;
    // Windows has no file without a name; one marked for deletion until LinkUnnamedFile is the
    // same for the save: it vanishes with the process, whatever ends it.
    HANDLE handle = ::ReOpenFile(SystemHandle(file), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, 0);
    if (handle == INVALID_HANDLE_VALUE || !SetDeleteOnClose(handle, true)) {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        file.Close();
        ::DeleteFileW(WideText::ToSystemPath(created).c_str());
        return FileHandle();
    }
    file.Close();
    return Adopt(handle);
}

bool LinkUnnamedFile(const FileHandle& file, const std::filesystem::path&, const std::string&,
                     std::filesystem::path& named) {
    named.clear();
    if (!file.IsOpen() || InjectFault(FileOperation::Link)) return false;
    const HANDLE handle = SystemHandle(file);
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size()) {
        SetErrnoFromLastError();
        return false;
    }
    path.resize(length);
    if (!SetDeleteOnClose(handle, false)) return false;
    named = std::filesystem::path(path);
    const std::lock_guard<std::mutex> guard(g_heldLock);
    const auto pending = g_pendingAttributes.find(file.GetDescriptor());
    if (pending != g_pendingAttributes.end()) {
        ::SetFileAttributesW(path.c_str(), pending->second);
        if (pending->second & FILE_ATTRIBUTE_READONLY)
            g_readOnlyOnceRenamed.insert(WideText::ToSystemPath(named));
        g_pendingAttributes.erase(pending);
    }
    return true;
}

FileHandle CreateUnnamedFile(const std::filesystem::path& directory) {
    if (InjectFault(FileOperation::Open)) return FileHandle();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = directory / ("Pak" + UniqueSuffix() + ".tmp");
        // Readers may share it, so that it can be opened again through GetReopenPath.
        HANDLE handle = ::CreateFileW(
            WideText::ToSystemPath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return Adopt(handle);
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    SetErrnoFromLastError();
    return FileHandle();
}

// Windows has no file in memory alone: a temporary file marked for deletion holds the bytes, and
// goes with its handle however the program ends.
FileHandle OpenBytesAsFile(const void* data, std::size_t size) {
    FileHandle file = CreateUnnamedFile(GetTempDirectory());
    if (!file.IsOpen() || (size > 0 && !file.WriteAt(data, size, 0))) return {};
    return file;
}

bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (InjectFault(FileOperation::Rename)) return false;
    const std::wstring source = WideText::ToSystemPath(from);
    const std::wstring target = WideText::ToSystemPath(to);
    const DWORD targetAttributes = ::GetFileAttributesW(target.c_str());
    if (targetAttributes != INVALID_FILE_ATTRIBUTES) {
        // The new file takes the old one's access control list where it can; the rename keeps
        // the source's own.
        PACL acl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (::GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &acl, nullptr, &descriptor) == ERROR_SUCCESS) {
            SECURITY_DESCRIPTOR_CONTROL control = 0;
            DWORD revision = 0;
            ::GetSecurityDescriptorControl(descriptor, &control, &revision);
            const SECURITY_INFORMATION which =
                DACL_SECURITY_INFORMATION |
                ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                               : UNPROTECTED_DACL_SECURITY_INFORMATION);
            ::SetNamedSecurityInfoW(const_cast<wchar_t*>(source.c_str()), SE_FILE_OBJECT, which, nullptr,
                                    nullptr, acl, nullptr);
            ::LocalFree(descriptor);
        }
        // A read-only target (the caller chose to save over it) is replaced like any other.
        if (targetAttributes & FILE_ATTRIBUTE_READONLY)
            ::SetFileAttributesW(target.c_str(),
                                 targetAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        // A new file meant to be read-only is so in its place (wine drops the attribute).
        bool readOnly = false;
        {
            const std::lock_guard<std::mutex> guard(g_heldLock);
            readOnly = g_readOnlyOnceRenamed.erase(source) > 0;
        }
        const auto keepReadOnly = [&] {
            const DWORD now = ::GetFileAttributesW(target.c_str());
            if (readOnly && now != INVALID_FILE_ATTRIBUTES && !(now & FILE_ATTRIBUTE_READONLY))
                ::SetFileAttributesW(target.c_str(), now | FILE_ATTRIBUTE_READONLY);
            return true;
        };
        if (ReplaceWithPosixSemantics(source, target)) return keepReadOnly();
        // The program's own handles on the old file go over to the new one first.
        const std::optional<FileIdentity> old = GetFileIdentity(to);
        if (old) MoveHeldDescriptors(old->device, old->inode, source);
        if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return keepReadOnly();
        const DWORD error = ::GetLastError();
        // Another program holds it: the old file stays as it was, and so do the handles on it.
        if (targetAttributes & FILE_ATTRIBUTE_READONLY)
            ::SetFileAttributesW(target.c_str(), targetAttributes);
        const std::optional<FileIdentity> moved = GetFileIdentity(from);
        if (old && moved) MoveHeldDescriptors(moved->device, moved->inode, target);
        SetErrnoFrom(error);
        return false;
    }
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    SetErrnoFromLastError();
    return false;
}

bool RemoveFile(const std::filesystem::path& path) {
    if (::DeleteFileW(WideText::ToSystemPath(path).c_str())) return true;
    SetErrnoFromLastError();
    return false;
}

// The renames are written through (MOVEFILE_WRITE_THROUGH); a directory cannot be flushed.
bool FlushDirectory(const std::filesystem::path&) { return true; }

// The save replaces the path itself: a link there is replaced, not followed.
std::optional<std::filesystem::path> ResolveLinks(const std::filesystem::path& path) { return path; }

void AdviseLargePages(void*, std::size_t) {}

std::optional<FileIdentity> GetFileIdentity(const std::filesystem::path& path) {
    HANDLE handle = ::CreateFileW(WideText::ToSystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return std::nullopt;
    }
    std::optional<FileIdentity> identity = IdentityOf(handle);
    ::CloseHandle(handle);
    return identity;
}

// New files are writable by whoever the directory's access list lets write.
mode_t GetCreationMask() { return 0; }

// Windows keeps no POSIX extended attributes or ACL (see SetExtendedAttribute): none to carry.
std::optional<std::vector<ExtendedAttribute>> ReadExtendedAttributes(const std::filesystem::path&) {
    return std::vector<ExtendedAttribute>();
}
