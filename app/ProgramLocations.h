// Where the program finds its settings file and tip file, beside the program or installed.
#pragma once

#include <filesystem>

namespace ProgramLocations {

// The running program file (from /proc/self/exe); empty when the system does not tell.
std::filesystem::path GetProgramFilePath();

// The settings file beside the program: the program's path cut before the last "." of its file
// name, followed by ".cfg" (build/tolvane gives build/tolvane.cfg, Tolvane.exe gives
// Tolvane.cfg). A "." in a directory name is never a cut.
std::filesystem::path SettingsFileBesideProgram(const std::filesystem::path& programFile);

// The settings file to use: beside the program when the program's directory may be written;
// otherwise the same file name in $XDG_CONFIG_HOME/tolvane (an absolute value only), else in
// $HOME/.config/tolvane; beside the program again when neither variable helps.
std::filesystem::path SettingsFilePath(const std::filesystem::path& programFile);

// The tip file's fixed name.
inline constexpr const char* TipFileName = "Tolvane.tip";

// "Tolvane.tip" beside the program when it is there; otherwise in dataDir (the installed data
// directory, e.g. /usr/share/tolvane).
std::filesystem::path TipFilePath(const std::filesystem::path& programFile,
                                  const std::filesystem::path& dataDir);
// The same with the data directory this program was built for.
std::filesystem::path TipFilePath(const std::filesystem::path& programFile);

}  // namespace ProgramLocations
