// The POSIX names of PosixOnWindows.h and of the headers in include/, on the wide Windows API.
#include "archive/windows/WideText.h"

#include <windows.h>

#include <dirent.h>
#include <iconv.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Reads the thread's last error, so it must run straight after the failed call, before another
// system call can replace that value. Codes not listed become EIO.
void SetErrnoFromLastError() {
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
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
        default:
            errno = EIO;
    }
}

// The status of an open file; `follow` false shows a reparse point as a link.
int StatHandle(HANDLE file, struct tolvane_stat* status, bool follow) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        SetErrnoFromLastError();
        return -1;
    }
    const DWORD type = ::GetFileType(file);
    *status = {};
    // Volume serial number and file index together identify a file, so two hard links to it give
    // the same pair.
    status->st_dev = info.dwVolumeSerialNumber;
    // The index comes as two 32-bit halves. The high one is widened before the shift, since
    // shifting a 32-bit value by 32 is undefined.
    status->st_ino = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    status->st_nlink = info.nNumberOfLinks;
    status->st_size =
        static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    // Write bits follow the read-only attribute for files only; directories get 0777 below, since
    // Windows does not use that attribute to forbid changes inside them.
    const unsigned int permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // Tested before the directory bit, because a junction carries both attributes and would
    // otherwise show as a plain directory.
    if (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        status->st_mode = S_IFLNK | 0777;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        status->st_mode = S_IFDIR | 0777;
    else if (type == FILE_TYPE_DISK)
        status->st_mode = S_IFREG | permissions;
    else
        status->st_mode = S_IFCHR | permissions;
    const std::uint64_t written =
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    // File times count 100-nanosecond steps from 1601, st_mtime seconds from 1970. A time of
    // 116444736000000000 divides to 11644473600 seconds and so gives 0; earlier times come out
    // negative.
    status->st_mtime = static_cast<std::int64_t>(written / 10000000u) - 11644473600LL;
    return 0;
}

int StatWide(const std::wstring& path, struct tolvane_stat* status, bool follow) {
    // Without backup semantics CreateFileW refuses to open directories.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    // Opens the link itself rather than its target, so that StatHandle reads the link's own
    // attributes.
    if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    // Asks for attributes only and shares everything, so a file that others hold open can still be
    // queried and they are not hindered.
    HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    const int result = StatHandle(file, status, follow);
    // errno from StatHandle is carried over the closing of the handle, so the caller sees the
    // reason of the query's failure.
    const int error = errno;
    ::CloseHandle(file);
    errno = error;
    return result;
}

}  // namespace

int tolvane_stat_utf8(const char* path, struct tolvane_stat* status, bool follow) {
    return StatWide(WideText::ToSystemPath(std::string_view(path)), status, follow);
}

int tolvane_stat_wide(const wchar_t* path, struct tolvane_stat* status, bool follow) {
    // Takes the std::filesystem::path overload, which also repairs UTF-8 that was widened byte by
    // byte; the narrow version above reads its bytes as UTF-8 directly.
    return StatWide(WideText::ToSystemPath(std::filesystem::path(path)), status, follow);
}

int tolvane_fstat(int descriptor, struct tolvane_stat* status) {
    // The descriptor keeps ownership of this handle, so it is not closed here.
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // A pipe or a console has no file record: only what it is.
    const DWORD type = ::GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        *status = {};
        status->st_mode = (type == FILE_TYPE_PIPE ? S_IFIFO : S_IFCHR) | 0666;
        return 0;
    }
    // An open descriptor already stands for what was opened, so there is no link left to show.
    return StatHandle(file, status, true);
}

int tolvane_mkdir_utf8(const char* path) {
    if (::CreateDirectoryW(WideText::ToSystemPath(std::string_view(path)).c_str(), nullptr)) return 0;
    SetErrnoFromLastError();
    return -1;
}

char* realpath(const char* path, char* resolved) {
    // The length of a caller's buffer is unknown here, so only the allocating form is served.
    if (resolved) {
        errno = EINVAL;
        return nullptr;
    }
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so the system follows the links and the handle
    // is the final target's. The path must therefore exist.
    HANDLE file = ::CreateFileW(WideText::ToSystemPath(std::string_view(path)).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return nullptr;
    }
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(file, full.data(), static_cast<DWORD>(full.size()), 0);
    // When the room is too small, the call returns the size it needs instead of the length
    // written. The buffer grows to that and the call is repeated once.
    if (length >= full.size()) {
        full.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(file, full.data(), static_cast<DWORD>(full.size()), 0);
    }
    // errno is set before CloseHandle, which could replace the last error. A length still not
    // below the buffer size means that the second try did not fit either.
    if (length == 0 || length >= full.size()) SetErrnoFromLastError();
    ::CloseHandle(file);
    if (length == 0 || length >= full.size()) return nullptr;
    full.resize(length);
    // \\?\UNC\server\share is \\server\share; \\?\C:\ is C:\.
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0)
        full = L"\\\\" + full.substr(8);
    else if (full.rfind(L"\\\\?\\", 0) == 0)
        full.erase(0, 4);
    const std::string utf8 = WideText::ToUtf8(full);
    // Allocated with malloc because callers release a realpath result with free.
    char* copy = static_cast<char*>(std::malloc(utf8.size() + 1));
    if (!copy) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
    return copy;
}

int tolvane_access_utf8(const char* path, int mode) {
    const DWORD attributes = ::GetFileAttributesW(WideText::ToSystemPath(std::string_view(path)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetErrnoFromLastError();
        return -1;
    }
    // Of the mode bits only W_OK is examined; for the others it is enough that the path exists.
    // Read-only counts for files but not for directories, matching the modes that StatHandle
    // gives.
    if ((mode & W_OK) && (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

// The process and size arguments are ignored: the answer is about the calling process. The mask
// has one bit per logical processor, so 0xFF makes CPU_COUNT return 8.
int sched_getaffinity(int, std::size_t, cpu_set_t* set) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
        errno = EINVAL;
        return -1;
    }
    set->mask = process;
    return 0;
}

// One directory walk. The system's search returns its first item on opening, so `data` is filled
// before the first readdir, and `pending` keeps that item from being skipped.
struct DIR {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data{};
    bool pending = true;  // `data` holds an item not handed out yet
    dirent current{};
};

DIR* opendir(const char* path) {
    std::wstring pattern = WideText::ToSystemPath(std::string_view(path));
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    auto directory = std::make_unique<DIR>();
    directory->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &directory->data,
                                         FindExSearchNameMatch, nullptr, 0);
    if (directory->find == INVALID_HANDLE_VALUE) {
        // An empty directory still has "." and ".."; no item at all means no directory.
        SetErrnoFromLastError();
        return nullptr;
    }
    // Ownership passes to the caller, who gives it back through closedir. On the failure path
    // above the unique_ptr frees the object.
    return directory.release();
}

// Returns a pointer into the DIR itself, so an entry holds only until the next readdir or closedir
// on the same directory.
dirent* readdir(DIR* directory) {
    while (true) {
        if (!directory->pending) {
            if (!::FindNextFileW(directory->find, &directory->data)) return nullptr;
        }
        // Cleared before the filters below, so that a skipped item makes the loop fetch the next
        // one instead of testing the same one forever.
        directory->pending = false;
        const std::string name = WideText::ToUtf8(directory->data.cFileName);
        // Unlike POSIX, "." and ".." are left out. A name is also passed over when it does not
        // convert or would leave no room for its terminator in d_name.
        if (name.empty() || name == "." || name == ".." || name.size() >= sizeof directory->current.d_name)
            continue;
        std::memcpy(directory->current.d_name, name.c_str(), name.size() + 1);
        const DWORD attributes = directory->data.dwFileAttributes;
        // Links come first here as in StatHandle, so a walk that goes by d_type does not descend
        // into a junction.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            directory->current.d_type = DT_LNK;
        else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            directory->current.d_type = DT_DIR;
        else
            directory->current.d_type = DT_REG;
        return &directory->current;
    }
}

int closedir(DIR* directory) {
    if (!directory) return -1;
    ::FindClose(directory->find);
    delete directory;
    return 0;
}

namespace {

HANDLE HandleOf(int descriptor) {
    static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    // The range check keeps the index within the three standard handles; other descriptors go
    // through the C runtime's table.
    if (descriptor >= 0 && descriptor <= 2) return ::GetStdHandle(kStandard[descriptor]);
    return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
}

}  // namespace

int tolvane_isatty(int descriptor) {
    DWORD mode = 0;
    const HANDLE handle = HandleOf(descriptor);
    // The character type alone is not enough, as the NUL device has it too; GetConsoleMode
    // succeeds only for a real console.
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
                   ::GetConsoleMode(handle, &mode)
               ? 1
               : 0;
}

// Answers the window-size request only; another request, or a handle that is no console screen
// buffer, fails with ENOTTY.
int ioctl(int descriptor, unsigned long request, winsize* size) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE console = HandleOf(descriptor);
    if (request != TIOCGWINSZ || !::GetConsoleScreenBufferInfo(console, &info)) {
        errno = ENOTTY;
        return -1;
    }
    *size = winsize{};
    // The window's edges are inclusive: Left 0 and Right 119 make 120 columns. It is the visible
    // window that is measured, not the whole scroll-back buffer.
    size->ws_col = static_cast<unsigned short>(info.srWindow.Right - info.srWindow.Left + 1);
    size->ws_row = static_cast<unsigned short>(info.srWindow.Bottom - info.srWindow.Top + 1);
    return 0;
}

// ---- code pages ----

namespace {

struct CodePageConversion {
    UINT from = 0;  // CP_UTF8 or the code page
    UINT to = 0;
};

// The code page a name stands for: windows-NNNN, cpNNNN, ibmNNN, iso-8859-N and a few others.
UINT FindCodePage(const char* name) {
    std::string lower;
    for (const char* c = name; *c; ++c)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
    auto number = [](const std::string& digits) -> UINT {
        // Five digits at most keep stoul far from overflow, and the digit check below keeps it
        // from throwing.
        if (digits.empty() || digits.size() > 5) return 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return 0;
        }
        return static_cast<UINT>(std::stoul(digits));
    };
    struct Alias {
        const char* name;
        UINT codePage;
    };
    static constexpr Alias kAliases[] = {
        {"utf-8", CP_UTF8}, {"utf8", CP_UTF8},   {"shift_jis", 932}, {"sjis", 932},     {"gbk", 936},
        {"gb2312", 936},    {"big5", 950},       {"euc-kr", 949},    {"uhc", 949},      {"koi8-r", 20866},
        {"koi8-u", 21866},  {"us-ascii", 20127}, {"ascii", 20127},   {"euc-jp", 20932}, {"gb18030", 54936},
    };
    for (const Alias& alias : kAliases) {
        if (lower == alias.name) return alias.codePage;
    }
    for (const char* prefix : {"windows-", "cp", "ibm"}) {
        // The first matching prefix decides, even when what follows is no number and gives 0.
        // "windows-1252" gives 1252, and "cp65001" gives CP_UTF8 just as "utf-8" does.
        if (lower.rfind(prefix, 0) == 0) return number(lower.substr(std::strlen(prefix)));
    }
    if (lower.rfind("iso-8859-", 0) == 0 || lower.rfind("iso8859-", 0) == 0) {
        // The part number starts two places after the 9 in both spellings. "iso-8859-15" gives 15
        // and so code page 28605.
        const UINT part = number(lower.substr(lower.find('9') + 2));
        return part >= 1 && part <= 16 ? 28590 + part : 0;
    }
    return 0;
}

bool IsUtf8Name(const char* name) { return FindCodePage(name) == CP_UTF8; }

// The length of the character that begins at `in`: the lead byte's count in a DBCS code page,
// the sequence's in UTF-8, else 1.
std::size_t CharacterLength(UINT codePage, const unsigned char* in, std::size_t left) {
    if (codePage == CP_UTF8) {
        const unsigned char c = in[0];
        // The leading bits tell the length: 0xC3 >> 5 is 6, so two bytes, and 0xE2 >> 4 is 14, so
        // three. A stray continuation byte counts as one and is then rejected by the conversion.
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 1;
        // A sequence cut off by the end of the input is passed on short, so iconv reports it as
        // invalid.
        return length <= left ? length : left;
    }
    if (left >= 2 && ::IsDBCSLeadByteEx(codePage, in[0])) return 2;
    return 1;
}

}  // namespace

iconv_t iconv_open(const char* to, const char* from) {
    const UINT target = FindCodePage(to);
    const UINT source = FindCodePage(from);
    CPINFO info{};
    // Only UTF-8 to or from a code page the system has.
    const UINT other = IsUtf8Name(to) ? source : target;
    if (target == 0 || source == 0 || (target != CP_UTF8 && source != CP_UTF8) ||
        (other != CP_UTF8 && !::GetCPInfo(other, &info))) {
        errno = EINVAL;
        // iconv_open signals failure with -1, not null, so callers must compare against that.
        return reinterpret_cast<iconv_t>(-1);
    }
    return new CodePageConversion{source, target};
}

int iconv_close(iconv_t handle) {
    delete static_cast<CodePageConversion*>(handle);
    return 0;
}

// Converts one character at a time through UTF-16. The four caller variables move only after a
// character is fully written, so on an error they point at the character that failed and the call
// can be resumed from there.
std::size_t iconv(iconv_t handle, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
    const auto* conversion = static_cast<const CodePageConversion*>(handle);
    if (!in || !*in) return 0;  // no shift state to flush
    while (*inLeft > 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(*in);
        const std::size_t length = CharacterLength(conversion->from, bytes, *inLeft);
        // Two units hold a surrogate pair, the most that one UTF-8 character needs.
        wchar_t wide[2];
        const int units = ::MultiByteToWideChar(conversion->from, MB_ERR_INVALID_CHARS, *in,
                                                static_cast<int>(length), wide, 2);
        if (units <= 0) {
            errno = EILSEQ;
            return static_cast<std::size_t>(-1);
        }
        // Each character is converted here first, so one that does not fit never reaches the
        // caller's buffer in part.
        char converted[8];
        BOOL usedDefault = FALSE;
        // For UTF-8 the system call demands zero flags and no default-character pointer, and fails
        // otherwise.
        const bool toUtf8 = conversion->to == CP_UTF8;
        const int produced =
            ::WideCharToMultiByte(conversion->to, toUtf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, units, converted,
                                  sizeof converted, nullptr, toUtf8 ? nullptr : &usedDefault);
        // A character the target code page lacks is an error rather than a substitute: with
        // best-fit matching off, the system reports it through usedDefault.
        if (produced <= 0 || usedDefault) {
            errno = EILSEQ;
            return static_cast<std::size_t>(-1);
        }
        // The caller can make room and call again with the same pointers.
        if (static_cast<std::size_t>(produced) > *outLeft) {
            errno = E2BIG;
            return static_cast<std::size_t>(-1);
        }
        std::memcpy(*out, converted, static_cast<std::size_t>(produced));
        *out += produced;
        *outLeft -= static_cast<std::size_t>(produced);
        *in += length;
        *inLeft -= length;
    }
    return 0;
}
