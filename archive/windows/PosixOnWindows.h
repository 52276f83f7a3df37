// The few POSIX names the rooms above the file services use, on the wide Windows API: included
// ahead of every source of the Windows build (cmake/Windows.cmake), so that those sources need
// no platform branches. Narrow paths are UTF-8 here, as everywhere in the program.
#pragma once

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

// Descriptors are not inherited by the programs pak starts (it starts none).
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
// Paths go to the system in the \\?\ form, which holds 32767 UTF-16 units, not MAX_PATH.
#include <climits>
#undef PATH_MAX
#define PATH_MAX 32767
#ifndef NAME_MAX
#define NAME_MAX 255
#endif
#define _PC_NAME_MAX 3
#define AT_FDCWD (-100)
#define AT_EACCESS 0x200
#define S_IFLNK 0xA000
#define S_ISLNK(mode) (((mode)&S_IFMT) == S_IFLNK)
#define S_ISUID 04000
#define S_ISGID 02000

using uid_t = unsigned int;
using gid_t = unsigned int;
using sigset_t = _sigset_t;

// What a status query gives: a reparse point (link, junction) shows as S_IFLNK, a read-only
// file without write bits, the link count from the file's record.
struct tolvane_stat {
    std::uint64_t st_dev = 0;
    std::uint64_t st_ino = 0;
    unsigned int st_mode = 0;
    unsigned int st_nlink = 0;
    uid_t st_uid = 0;
    gid_t st_gid = 0;
    std::int64_t st_size = 0;
    std::int64_t st_mtime = 0;
};
int tolvane_stat_utf8(const char* path, struct tolvane_stat* status, bool follow);
int tolvane_stat_wide(const wchar_t* path, struct tolvane_stat* status, bool follow);
// A function may share its name with a structure, as stat does.
inline int tolvane_stat(const char* path, struct tolvane_stat* status) {
    return tolvane_stat_utf8(path, status, true);
}
inline int tolvane_stat(const wchar_t* path, struct tolvane_stat* status) {
    return tolvane_stat_wide(path, status, true);
}
inline int lstat(const char* path, struct tolvane_stat* status) {
    return tolvane_stat_utf8(path, status, false);
}
inline int lstat(const wchar_t* path, struct tolvane_stat* status) {
    return tolvane_stat_wide(path, status, false);
}
int tolvane_fstat(int descriptor, struct tolvane_stat* status);
inline int fstat(int descriptor, struct tolvane_stat* status) { return tolvane_fstat(descriptor, status); }
// `struct stat` and `stat(...)` both name the versions above.
#define stat tolvane_stat

int tolvane_mkdir_utf8(const char* path);
inline int mkdir(const char* path, int) { return tolvane_mkdir_utf8(path); }
int tolvane_access_utf8(const char* path, int mode);
inline int access(const wchar_t* path, int mode) { return _waccess(path, mode); }
inline int faccessat(int, const char* path, int mode, int) { return tolvane_access_utf8(path, mode); }
inline int faccessat(int, const wchar_t* path, int mode, int) { return _waccess(path, mode); }
// Windows allows 255 UTF-16 units a level; the export's checks count UTF-8 bytes, which is
// never fewer.
inline long pathconf(const char*, int) { return NAME_MAX; }
inline long fpathconf(int, int) { return NAME_MAX; }

// The path of the file `path` finally names, every link and junction followed: the file's own
// path as the system gives it from an open handle, without the \\?\ prefix. Only with `resolved`
// null (the result is then malloc'd), as the rooms call it.
char* realpath(const char* path, char* resolved);

// Standard input, output and error are told by the system's standard handles, which stay the
// console when pak puts a pipe behind a descriptor to write the console in UTF-16.
int tolvane_isatty(int descriptor);
#define isatty tolvane_isatty

// Usable cores: the process's affinity mask.
struct cpu_set_t {
    std::uint64_t mask = 0;
};
inline void CPU_ZERO(cpu_set_t* set) { set->mask = 0; }
inline int CPU_COUNT(const cpu_set_t* set) { return __builtin_popcountll(set->mask); }
int sched_getaffinity(int, std::size_t, cpu_set_t* set);
#endif
