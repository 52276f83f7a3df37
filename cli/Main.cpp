// The pak command line: parses arguments, runs one subcommand, turns its outcome into an exit status.
#include "archive/CleanupOnSignal.h"
#include "cli/Commands.h"
#include "cli/ProgramConsole.h"
#include "cli/ToolCommands.h"

#include <CLI/CLI.hpp>

#include <iconv.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

// Kept apart from 1, the status of a command that was understood but failed, so that scripts can
// tell the two cases.
constexpr int kExitUsage = 2;

// The parser would read an argument such as "[a,b]" given to a list of paths as the two paths "a"
// and "b", and an argument after a "--" that follows a command's first path as an option. Such
// arguments reach it behind this byte, which makes them ordinary words, and every value loses
// it again before a command sees it. An argument that begins with the byte itself is marked too,
// so that the marking can always be undone.
constexpr char kLiteralMark = '\x1f';

bool LooksLikeList(const std::string& argument) {
    return argument.size() >= 2 && argument.front() == '[' && argument.back() == ']';
}

// The arguments as the parser is to see them: after the first "--" that follows the command's
// name, every argument is a value; the "--" itself is gone.
std::vector<std::string> ProtectLiteralArguments(const CLI::App& app, int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    bool commandSeen = false;
    bool valuesOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!valuesOnly && commandSeen && argument == "--") {
            valuesOnly = true;
            continue;
        }
        if (!commandSeen && !argument.empty() && argument[0] != '-')
            commandSeen = !app.get_subcommands([&argument](const CLI::App* command) {
                                  return command->check_name(argument);
                              })
                               .empty();
        if (valuesOnly || LooksLikeList(argument) || (!argument.empty() && argument[0] == kLiteralMark))
            argument.insert(argument.begin(), kLiteralMark);
        arguments.push_back(std::move(argument));
    }
    // The parser takes the arguments last first.
    std::reverse(arguments.begin(), arguments.end());
    return arguments;
}

std::string UnmarkArgument(std::string value) {
    if (!value.empty() && value[0] == kLiteralMark) value.erase(0, 1);
    return value;
}

// Every option and argument that takes a value, of pak and of each command, undoes the marking.
void UnmarkValues(CLI::App& app) {
    for (CLI::Option* option : app.get_options([](const CLI::Option*) { return true; }))
        if (option->get_expected_min() > 0 || option->get_positional()) option->transform(UnmarkArgument);
    for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        UnmarkValues(*command);
}

// Asks iconv itself by opening a conversion from the named code page to UTF-8, so what counts as
// known depends on the iconv of the running system. The handle is closed at once.
bool IsKnownCodePage(const std::string& name) {
    iconv_t handle = iconv_open("UTF-8", name.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(handle);
    return true;
}

// The parser writes straight into `target`, so it must still exist when the arguments are parsed.
// Positionals are filled in the order they were added, which is why each command adds this one
// before its other positionals.
CLI::Option* AddArchiveArgument(CLI::App* command, std::string& target) {
    return command->add_option("ARCHIVE", target, "the .pak archive")->required();
}

void AddImportOptions(CLI::App* command, ImportOptions& options, bool offerReplace) {
    command
        ->add_option("--into", options.into, "put the sources into this archive folder instead of the root")
        ->each([&options](const std::string&) { options.hasInto = true; });
    command->add_option("--level", options.level, "zlib level 0..9, or -1 for zlib's default (6); default -1")
        ->check(CLI::Range(-1, 9));
    if (offerReplace)
        command->add_flag("--replace", options.replace, "replace the data of entries that exist already");
    command->add_flag_callback(
        "--no-recursive", [&options] { options.recursive = false; },
        "leave out the sub-folders of source directories");
    command->add_flag(
        "--keep-going", options.keepGoing,
        "skip a source item that fails, save the rest and exit with 1 (default: stop, save nothing)");
    command->add_flag(
        "-L,--dereference", options.dereference,
        "follow links to directories outside the source directory (default: name and skip them)");
    command->add_option("--as", options.stdinPath, "the entry path of standard input's data (SOURCE -)")
        ->each([&options](const std::string&) { options.hasStdinPath = true; });
    command
        ->add_option("SOURCE", options.sources,
                     "disk files and directories to import; DIR/ imports DIR's contents, - standard input")
        ->required();
}

// The editing commands save over their archive; --force lets them replace a write-protected one.
void AddForceOption(CLI::App* command, CommonOptions& common) {
    // The flag is stored in the common options, not in those of the command, so one field serves
    // all commands that offer it.
    command->add_flag("--force", common.overrideWriteProtection, "save over a write-protected archive");
}

// The editing commands may append their change to the archive instead of writing it anew.
void AddInPlaceOption(CLI::App* command, CommonOptions& common) {
    command->add_flag("--in-place", common.inPlace,
                      "append the change to the archive file instead of rewriting it (faster on large "
                      "archives; the data of removed entries stays in the file until pak repack)");
}

// What the parser fills in: the options of pak itself, every command's options, and the run
// of the command that was chosen. The parser's callbacks point into it, so it outlives them.
struct Invocation {
    CommonOptions common;
    // Empty until parsing has chosen a command. Nothing may call it before `app.parse` has
    // returned normally.
    std::function<int()> run;

    ListOptions list;
    InfoOptions info;
    CatOptions cat;
    RepackOptions repack;
    VerifyOptions verify;
    ExtractOptions extract;
    CreateOptions create;
    AddOptions add;
    // "rm" and "rmdir" have the same option type but separate objects, so the arguments of one are
    // never bound to the other.
    RemoveOptions removeFiles;
    RemoveOptions removeFolders;
    MakeFolderOptions makeFolder;
    MoveOptions move;
};

// One command per run, the text of a usage failure, and the options of pak itself.
void SetUpProgram(CLI::App& app, CommonOptions& common) {
    app.require_subcommand(1);
    // Options of pak itself may also follow the command's name.
    app.fallthrough();
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        std::string text = e.what();
        text.erase(std::remove(text.begin(), text.end(), kLiteralMark), text.end());
        return "pak: " + text + "\nRun 'pak --help' or 'pak COMMAND --help' for more.\n";
    });
    app.add_option("--code-page", common.codePage,
                   "code page of the names inside the archive (default windows-1252)")
        ->check([](const std::string& name) {
            return IsKnownCodePage(name) ? std::string() : "unknown code page: " + name;
        });
    app.add_flag("-q,--quiet", common.quiet, "no progress bar");
    AddVersionFlag(app);
    app.add_flag("-v,--verbose", common.verbose, "name each file as it is written, added or removed");
    app.add_flag("--literal", common.literal,
                 "take paths exactly as stored: no patterns, \"/\" no separator");
}

// A command whose choice makes the invocation run `runner` over its options.
template <typename Options>
CLI::App* AddCommand(CLI::App& app, Invocation& invocation, const char* name, const char* description,
                     Options& options, int (*runner)(const CommonOptions&, const Options&)) {
    CLI::App* command = app.add_subcommand(name, description);
    // The callback runs while CLI11 finishes parsing, and it just stores the call for later. That
    // delay lets main apply the code page from the environment before the command reads the common
    // options. Both lambdas refer to `invocation` and `options` rather than copying them, so the
    // runner sees their final values.
    command->callback([&invocation, &options, runner] {
        invocation.run = [&invocation, &options, runner] { return runner(invocation.common, options); };
    });
    return command;
}

void AddListCommand(CLI::App& app, Invocation& invocation) {
    ListOptions& list = invocation.list;
    CLI::App* command =
        AddCommand(app, invocation, "list", "one line per file entry, in the archive's order", list, RunList);
    AddArchiveArgument(command, list.archive);
    command->add_option("PATH", list.paths, "only these entries or folders (patterns allowed)");
    command->add_flag("-l,--long", list.showSizes, "add stored size, unpacked size, space saved and totals");
    command->add_flag("--folders", list.folders, "list the folders instead, empty ones included");
    command->add_flag("--json", list.asJson,
                      "print a JSON array: the stored path and the slash-separated one of each entry");
    command->add_flag("-0,--null", list.nullTerminated, "end each line with NUL instead of a line break");
    command->add_flag(
        "--overlay", list.overlay,
        "ARCHIVE and every PATH are archives, later ones hiding earlier entries of the same path: "
        "each entry of the merged tree with the archive it comes from");
}

void AddInfoCommand(CLI::App& app, Invocation& invocation) {
    InfoOptions& info = invocation.info;
    CLI::App* command =
        AddCommand(app, invocation, "info", "layout, version, counts and byte totals", info, RunInfo);
    AddArchiveArgument(command, info.archive);
    command->add_flag("--json", info.asJson, "print a JSON object");
}

void AddCatCommand(CLI::App& app, Invocation& invocation) {
    CatOptions& cat = invocation.cat;
    CLI::App* command = AddCommand(app, invocation, "cat",
                                   "write one entry's expanded bytes to standard output", cat, RunCat);
    AddArchiveArgument(command, cat.archive);
    command
        ->add_option(
            "PATH", cat.paths,
            "entries (patterns allowed): FOLDER/NAME, or a NAME in the root, else the one entry of that name")
        ->required();
}

void AddRepackCommand(CLI::App& app, Invocation& invocation) {
    RepackOptions& repack = invocation.repack;
    CLI::App* command =
        AddCommand(app, invocation, "repack", "open and save again, in place or to OUT", repack, RunRepack);
    AddArchiveArgument(command, repack.archive);
    AddForceOption(command, invocation.common);
    command->add_option("-o,--output", repack.output,
                        "write the result here instead (--force replaces a file)");
}

void AddVerifyCommand(CLI::App& app, Invocation& invocation) {
    VerifyOptions& verify = invocation.verify;
    CLI::App* command =
        AddCommand(app, invocation, "verify", "check the archive's tables and data without changing it",
                   verify, RunVerify);
    // No --force here, since the command does not save over the archive.
    AddArchiveArgument(command, verify.archive);
    command->add_flag("--json", verify.asJson, "print a JSON object");
}

void AddExtractCommand(CLI::App& app, Invocation& invocation) {
    ExtractOptions& extract = invocation.extract;
    CLI::App* command = AddCommand(
        app, invocation, "extract",
        "write entries to disk: the whole archive, or the entries and folders named", extract, RunExtract);
    AddArchiveArgument(command, extract.archive);
    command->add_option("PATH", extract.paths,
                        "entries, or folders with the folders below them (patterns allowed)");
    command->add_option("-C,--directory", extract.directory, "target directory (default: the current one)");
    command->add_flag("--flat", extract.flat, "write every entry straight into the target, no folders");
    command->add_flag("--overwrite", extract.overwrite, "replace what exists on disk");
    // `hasType` keeps an empty extension, which asks for a type with no text, apart from no --type
    // at all.
    command->add_option("--type", extract.type, "only entries with this extension (case ignored)")
        ->each([&extract](const std::string&) { extract.hasType = true; });
}

void AddCreateCommand(CLI::App& app, Invocation& invocation) {
    CreateOptions& create = invocation.create;
    CLI::App* command = AddCommand(app, invocation, "create",
                                   "make a new archive from disk files and directories", create, RunCreate);
    AddArchiveArgument(command, create.archive);
    // The check compares the exact spelling, so "docp" in lower case is refused as a usage error.
    command->add_option("--kind", create.kind, "layout of the new archive (default DOCP)")
        ->check(CLI::IsMember({"DOCP", "NORK", "LSDP"}));
    // Bound to the command's own field rather than through AddForceOption, because here the flag
    // also permits replacing a file that exists.
    command->add_flag("--force", create.force, "replace an existing file, even a write-protected one");
    AddImportOptions(command, create.import, false);
}

void AddAddCommand(CLI::App& app, Invocation& invocation) {
    AddOptions& add = invocation.add;
    CLI::App* command =
        AddCommand(app, invocation, "add", "import disk files and directories into an archive", add, RunAdd);
    AddArchiveArgument(command, add.archive);
    AddForceOption(command, invocation.common);
    AddInPlaceOption(command, invocation.common);
    AddImportOptions(command, add.import, true);
}

void AddRemoveFilesCommand(CLI::App& app, Invocation& invocation) {
    RemoveOptions& remove = invocation.removeFiles;
    CLI::App* command = AddCommand(app, invocation, "rm", "remove file entries", remove, RunRemoveFiles);
    AddArchiveArgument(command, remove.archive);
    AddForceOption(command, invocation.common);
    AddInPlaceOption(command, invocation.common);
    command->add_option("PATH", remove.paths, "FOLDER/NAME, NAME for an entry in the root, or a pattern")
        ->required();
}

void AddRemoveFoldersCommand(CLI::App& app, Invocation& invocation) {
    RemoveOptions& remove = invocation.removeFolders;
    CLI::App* command = AddCommand(app, invocation, "rmdir",
                                   "remove folders with every folder below them and all their files", remove,
                                   RunRemoveFolders);
    AddArchiveArgument(command, remove.archive);
    AddForceOption(command, invocation.common);
    AddInPlaceOption(command, invocation.common);
    command->add_option("FOLDER", remove.paths, "folder path, levels separated by / or \\")->required();
}

void AddMakeFolderCommand(CLI::App& app, Invocation& invocation) {
    MakeFolderOptions& makeFolder = invocation.makeFolder;
    CLI::App* command =
        AddCommand(app, invocation, "mkdir", "add an empty folder", makeFolder, RunMakeFolder);
    AddArchiveArgument(command, makeFolder.archive);
    AddForceOption(command, invocation.common);
    AddInPlaceOption(command, invocation.common);
    command->add_option("FOLDER", makeFolder.folder, "folder path, levels separated by / or \\")->required();
}

void AddMoveCommand(CLI::App& app, Invocation& invocation) {
    MoveOptions& move = invocation.move;
    CLI::App* command =
        AddCommand(app, invocation, "mv",
                   "rename a file entry, or a folder together with the folders below it", move, RunMove);
    AddArchiveArgument(command, move.archive);
    AddForceOption(command, invocation.common);
    AddInPlaceOption(command, invocation.common);
    command->add_option("OLD", move.oldPath, "the entry or folder")->required();
    command->add_option("NEW", move.newPath, "its new name: a folder's full path, or a file's new name")
        ->required();
}

// Every command, in the order the help lists them.
void AddCommands(CLI::App& app, Invocation& invocation) {
    AddListCommand(app, invocation);
    AddInfoCommand(app, invocation);
    AddCatCommand(app, invocation);
    AddRepackCommand(app, invocation);
    AddVerifyCommand(app, invocation);
    AddExtractCommand(app, invocation);
    AddCreateCommand(app, invocation);
    AddAddCommand(app, invocation);
    AddRemoveFilesCommand(app, invocation);
    AddRemoveFoldersCommand(app, invocation);
    AddMakeFolderCommand(app, invocation);
    AddMoveCommand(app, invocation);
    AddDiffCommand(app, invocation.run, invocation.common);
    AddSalvageCommand(app, invocation.run, invocation.common);
    AddMountCommand(app, invocation.run, invocation.common);
    AddWhichCommand(app, invocation.run, invocation.common);
    AddGrepCommand(app, invocation.run, invocation.common);
    AddHelpCommand(app, invocation.run);
    AddCompletionCommand(app, invocation.run);
}

// Runs the chosen command and turns its outcome into the exit status: its own status, or 1
// after a failure it reports or when standard output could not be written.
int RunChosenCommand(const std::function<int()>& run) {
    // Handlers are tried from top to bottom. std::bad_alloc is itself a std::exception, so the
    // general handler has to stay last or it would take over the cases above it.
    try {
        const int status = run();
        // Output is buffered, so a full disk may show up no earlier than this flush. `ferror` also
        // catches a write that failed before it. Either one replaces the command's own status, so
        // a listing that was cut short does not end with 0.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "pak: cannot write to standard output\n");
            return 1;
        }
        return status;
    } catch (const UsageFailure& e) {
        // Pushes out what was already printed, so that it comes before the message when both
        // streams go to the same place.
        std::fflush(stdout);
        PrintMessage(e.what());
        return kExitUsage;
    } catch (const CommandFailure& e) {
        std::fflush(stdout);
        PrintMessage(e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        // A fixed text is written directly, with no string to build while memory is short.
        std::fprintf(stderr, "pak: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        PrintMessage(e.what());
        return 1;
    }
}

// --code-page wins over PAK_CODE_PAGE, which wins over the default. False for an unknown name.
bool UseCodePageFromEnvironment(const CLI::App& app, CommonOptions& common) {
    // Call this after parsing, since `app.count` tells whether the option was given. An empty
    // variable is treated as unset. When --code-page is present the variable is not even checked,
    // so an unknown name in it does no harm. True means that the run may go on, not that the
    // variable was used.
    const char* fromEnvironment = std::getenv("PAK_CODE_PAGE");
    if (app.count("--code-page") > 0 || fromEnvironment == nullptr || *fromEnvironment == '\0') return true;
    if (!IsKnownCodePage(fromEnvironment)) {
        PrintMessage(std::string("PAK_CODE_PAGE names an unknown code page: ") + fromEnvironment);
        return false;
    }
    common.codePage = fromEnvironment;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Interrupted, hung up or cut off from its reader, pak ends as the signal says, without
    // leaving a temporary file behind (its scratch data file never has a name).
    CleanupOnSignal::InstallHandlers();
    SetUpConsole();
    std::vector<std::string> arguments = GetProgramArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = pointers.data();
    CLI::App app{"Lists, checks and edits .pak archives.", "pak"};
    Invocation invocation;
    SetUpProgram(app, invocation.common);
    AddCommands(app, invocation);
    UnmarkValues(app);
    if (argc <= 1) {
        PrintShortUsage(app);
        return kExitUsage;
    }
    try {
        std::vector<std::string> arguments = ProtectLiteralArguments(app, argc, argv);
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0 && ReportUnknownCommand(app, argc, argv)) return kExitUsage;
        // Only options of pak itself: the same short usage as pak alone.
        if (dynamic_cast<const CLI::RequiredError*>(&e) && app.get_subcommands().empty()) {
            PrintShortUsage(app);
            return kExitUsage;
        }
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }
    if (!UseCodePageFromEnvironment(app, invocation.common)) return kExitUsage;
    return RunChosenCommand(invocation.run);
}
