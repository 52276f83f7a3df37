// How a run begins: a new archive, the archive named on the command line, or the one used last.
#pragma once

#include "app/RecentFileList.h"
#include "document/SettingsStore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct CommandLineInfo {
    // The first argument that is not a switch.
    std::optional<std::filesystem::path> fileName;
    // Switches without their leading "-" or "--"; the program acts on none of them.
    std::vector<std::string> switches;
};

// arguments without the program name (and without the toolkit's own options). An argument that
// begins with "-" is a switch; "--" makes every later argument a file name. A leading "/" is
// an absolute path here, never a switch.
CommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments);

enum class StartupAction { NewArchive, OpenArchive };

struct StartupChoice {
    StartupAction action = StartupAction::NewArchive;
    std::filesystem::path path;  // the archive to open
    bool splashAllowed = true;
    // The archive is the one used last (slot 1 of the recent list), not one the user named.
    bool reopensLastArchive = false;
};

// An archive on the command line is opened and forbids the splash screen. Otherwise, when
// "OpenLastArchive" is not 0 and slot 1 of the recent list names something that exists on
// disk, that archive is reopened; otherwise a new archive. The splash stays allowed for both.
StartupChoice ChooseStartup(const CommandLineInfo& commandLine, SettingsStore& settings,
                            const RecentFileList& recentFiles);
