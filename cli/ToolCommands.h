// The commands that look at pak's own command table or compare and mend whole archives: diff,
// salvage, help, completion, and what pak says about a command it does not know. Each keeps its
// options for as long as the parser lives and, when chosen, sets `run` to its work.
#pragma once

#include "cli/Commands.h"

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

void AddDiffCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common);
void AddSalvageCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common);
// `pak grep [-i] [-F] PATTERN ARCHIVE [PATH...]`: matching lines inside the entries.
void AddGrepCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common);
// `pak mount ARCHIVE... MOUNTPOINT`; where there is no FUSE (Windows), a command that says so.
void AddMountCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common);
// `pak which PATH ARCHIVE...`.
void AddWhichCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common);
// `pak list --overlay ARCHIVE...`: the merged tree's entries, each with the archive that gives it.
int RunOverlayList(const CommonOptions& common, const std::vector<std::string>& archives);
// `pak help [COMMAND]`: the same text as `pak [COMMAND] --help`.
void AddHelpCommand(CLI::App& app, std::function<int()>& run);
// `pak completion bash|zsh`: a completion script built from the parser's commands and options.
void AddCompletionCommand(CLI::App& app, std::function<int()>& run);
// `--version`: "pak" and the project's version.
void AddVersionFlag(CLI::App& app);

// `pak` alone: what a command line looks like and the commands, on standard error.
void PrintShortUsage(const CLI::App& app);
// After a failed parse: when the command line's first word that is no option names no command,
// says so with the list of commands and the nearest name, and gives true.
bool ReportUnknownCommand(const CLI::App& app, int argc, const char* const* argv);

// The bash completion script for `app`; zsh loads the same through its bash compatibility.
std::string BuildBashCompletion(const CLI::App& app);
// The Damerau-Levenshtein distance (insertions, deletions, substitutions, swaps of neighbours).
std::size_t EditDistance(const std::string& a, const std::string& b);
