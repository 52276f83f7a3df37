/*
 * Works out file paths from the program's own path and the environment, creating nothing. The
 * settings path depends on whether the program's directory can be written now, so the answer can
 * change when permissions do; the tip path depends on whether the file exists beside the program.
 */
#include "app/ProgramLocations.h"

#include <unistd.h>
#include <cstdlib>
#include <string>

#ifndef TOLVANE_DATADIR
#define TOLVANE_DATADIR "/usr/local/share/tolvane"
#endif

namespace ProgramLocations {

namespace {
const char* const kConfigFolder = "tolvane";

bool IsWritableDirectory(const std::filesystem::path& directory) {
    // A bare program name has an empty parent path, which stands for the current directory; access
    // would fail on an empty string. Making a file in a directory needs both write and search
    // permission.
    return ::access(directory.empty() ? "." : directory.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path ConfigDirectory() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is ignored and HOME is tried.
    if (configHome && *configHome == '/') return std::filesystem::path(configHome) / kConfigFolder;
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::filesystem::path(home) / ".config" / kConfigFolder;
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
    // A leading dot starts no extension: ".tool" gives ".tool.cfg", while "a.b.exe" gives
    // "a.b.cfg".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return programFile.parent_path() / (name + ".cfg");
}

std::filesystem::path SettingsFilePath(const std::filesystem::path& programFile) {
    std::filesystem::path beside = SettingsFileBesideProgram(programFile);
    if (IsWritableDirectory(programFile.parent_path())) return beside;
    std::filesystem::path configDirectory = ConfigDirectory();
    if (configDirectory.empty()) return beside;
    return configDirectory / beside.filename();
}

std::filesystem::path TipFilePath(const std::filesystem::path& programFile,
                                  const std::filesystem::path& dataDir) {
    std::filesystem::path beside = programFile.parent_path() / TipFileName;
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) return beside;
    return dataDir / TipFileName;
}

std::filesystem::path TipFilePath(const std::filesystem::path& programFile) {
    return TipFilePath(programFile, TOLVANE_DATADIR);
}

}  // namespace ProgramLocations
