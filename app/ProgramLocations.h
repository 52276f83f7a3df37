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

// The settings file to use: tolvane.cfg in $XDG_CONFIG_HOME/tolvane (an absolute value only),
// else in ~/.config/tolvane ($HOME, else the user's home directory from the password file).
// A settings file that already exists beside the program (a portable copy) is used instead,
// unless the program lies under a system prefix (/usr, /opt); none is ever made there. Empty
// when there is neither such a file nor a home directory.
std::filesystem::path SettingsFilePath(const std::filesystem::path& programFile);

// True for a program installed under /usr (which holds /usr/local) or /opt.
bool IsUnderSystemPrefix(const std::filesystem::path& programFile);

// The tip file's fixed name.
inline constexpr const char* TipFileName = "Tolvane.tip";

// "Tolvane.tip" beside the program when it is there; otherwise in dataDir (the installed data
// directory, e.g. /usr/share/tolvane; relative to the program's directory when relative).
std::filesystem::path TipFilePath(const std::filesystem::path& programFile,
                                  const std::filesystem::path& dataDir);
// The same with the data directory this program was built for, found from the program's
// directory as the installation lays them out (bin/tolvane, share/tolvane/), so that the
// same build works wherever it is installed.
std::filesystem::path TipFilePath(const std::filesystem::path& programFile);

}  // namespace ProgramLocations
