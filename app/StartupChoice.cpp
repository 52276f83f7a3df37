/*
 * Sorts the arguments into one file name and a list of switches, then picks the archive to start
 * with. The command line is decided first, so a named file returns before the settings or the
 * recent list are looked at.
 */
#include "app/StartupChoice.h"

#include "document/SettingsKeys.h"

CommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLineInfo info;
    bool switchesEnded = false;
    for (const std::string& argument : arguments) {
        // Only the first "--" is dropped; a second one counts as a file name.
        if (!switchesEnded && argument == "--") {
            switchesEnded = true;
            continue;
        }
        // A lone "-" is too short for a switch and becomes the file name.
        if (!switchesEnded && argument.size() > 1 && argument[0] == '-') {
            std::string::size_type start = argument.find_first_not_of('-');
            // "--x" gives "x"; "---" has nothing after its dashes and gives an empty switch.
            info.switches.push_back(start == std::string::npos ? std::string() : argument.substr(start));
            continue;
        }
        if (!info.fileName && !argument.empty()) info.fileName = argument;
    }
    return info;
}

StartupChoice ChooseStartup(const CommandLineInfo& commandLine, SettingsStore& settings,
                            const RecentFileList& recentFiles) {
    StartupChoice choice;
    if (commandLine.fileName) {
        choice.action = StartupAction::OpenArchive;
        choice.path = *commandLine.fileName;
        choice.splashAllowed = false;
        return choice;
    }
    if (Settings::OpenLastArchive.ReadFlag(settings)) {
        const std::string& last = recentFiles.Get(0);
        std::error_code error;
        // With the error code, a failed check counts as not existing instead of throwing.
        if (!last.empty() && std::filesystem::exists(last, error)) {
            choice.action = StartupAction::OpenArchive;
            choice.path = last;
            choice.reopensLastArchive = true;
        }
    }
    return choice;
}
