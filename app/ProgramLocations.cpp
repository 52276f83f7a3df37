/*
 * Builds every path from the program file's own path, the environment and the password file, and
 * writes nothing to disk. The program file is an argument rather than looked up inside, so a
 * caller passes on what GetProgramFilePath gave. Settings and tips both try a file beside the
 * program before an installed place, but only settings skip that step under a system prefix. An
 * empty path means that no place was found.
 */
#include "app/ProgramLocations.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

// The data directory relative to the directory the program is installed into.
#ifndef TOLVANE_DATADIR_FROM_BINDIR
#define TOLVANE_DATADIR_FROM_BINDIR "../share/tolvane"
#endif

namespace ProgramLocations {

namespace {
const char* const kConfigFolder = "tolvane";

std::filesystem::path HomeDirectory() {
    const char* home = std::getenv("HOME");
    // An empty or relative HOME counts as unset, so the result never depends on the current
    // directory.
    if (home && *home == '/') return home;
    // A service or a login without HOME still has a home in the password file.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes then serve.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives result 0 with found still null, so both are tested. pw_dir
    // points into buffer, and the returned path copies it before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::filesystem::path ConfigDirectory() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && *configHome == '/') return std::filesystem::path(configHome) / kConfigFolder;
    const std::filesystem::path home = HomeDirectory();
    if (!home.empty()) return home / ".config" / kConfigFolder;
    return {};
}
}  // namespace

std::filesystem::path GetProgramFilePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::filesystem::path SettingsFileBesideProgram(const std::filesystem::path& programFile) {
    std::string name = programFile.filename().string();
    std::string::size_type dot = name.rfind('.');
    // A leading dot is no cut: ".tolvane" gives ".tolvane.cfg", while "tolvane-1.3" gives
    // "tolvane-1.cfg".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return programFile.parent_path() / (name + ".cfg");
}

bool IsUnderSystemPrefix(const std::filesystem::path& programFile) {
    // Resolves ".." as text, without following links: "/opt/../home/x" becomes "/home/x" and is
    // not under a prefix. Whole components are compared, so "/usrlocal" does not match either.
    const std::filesystem::path normal = programFile.lexically_normal();
    auto part = normal.begin();
    if (part == normal.end() || *part != "/") return false;
    ++part;
    return part != normal.end() && (*part == "usr" || *part == "opt");
}

std::filesystem::path SettingsFilePath(const std::filesystem::path& programFile) {
    const std::filesystem::path beside = SettingsFileBesideProgram(programFile);
    std::error_code error;
    if (!IsUnderSystemPrefix(programFile) && std::filesystem::is_regular_file(beside, error)) return beside;
    const std::filesystem::path configDirectory = ConfigDirectory();
    if (configDirectory.empty()) return {};
    return configDirectory / "tolvane.cfg";
}

std::filesystem::path TipFilePath(const std::filesystem::path& programFile,
                                  const std::filesystem::path& dataDir) {
    std::filesystem::path beside = programFile.parent_path() / TipFileName;
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) return beside;
    const std::filesystem::path directory =
        dataDir.is_relative() ? (programFile.parent_path() / dataDir).lexically_normal() : dataDir;
    return directory / TipFileName;
}

std::filesystem::path TipFilePath(const std::filesystem::path& programFile) {
    return TipFilePath(programFile, TOLVANE_DATADIR_FROM_BINDIR);
}

}  // namespace ProgramLocations
