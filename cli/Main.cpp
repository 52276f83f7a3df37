// The pak command line: parses arguments, runs one subcommand, turns its outcome into an exit status.
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

#include <iconv.h>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <new>
#include <string>

namespace {

constexpr int kExitUsage = 2;

bool IsKnownCodePage(const std::string& name) {
    iconv_t handle = iconv_open("UTF-8", name.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(handle);
    return true;
}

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
    command->add_option("SOURCE", options.sources, "disk files and directories to import")->required();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Lists, checks and edits .pak archives.", "pak"};
    app.require_subcommand(1);
    // Options of pak itself may also follow the command's name.
    app.fallthrough();
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("pak: ") + e.what() + "\nRun 'pak --help' or 'pak COMMAND --help' for more.\n";
    });

    CommonOptions common;
    app.add_option("--code-page", common.codePage,
                   "code page of the names inside the archive (default windows-1252)")
        ->check([](const std::string& name) {
            return IsKnownCodePage(name) ? std::string() : "unknown code page: " + name;
        });
    app.add_flag("-q,--quiet", common.quiet, "no progress bar");

    std::function<int()> run;

    ListOptions list;
    CLI::App* listCommand = app.add_subcommand("list", "one line per file entry, in the archive's order");
    AddArchiveArgument(listCommand, list.archive);
    listCommand->add_flag("-l,--long", list.showSizes, "add stored size, unpacked size and ratio");
    listCommand->add_flag("--json", list.asJson, "print a JSON array");
    listCommand->callback([&] { run = [&] { return RunList(common, list); }; });

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "layout, version, counts and byte totals");
    AddArchiveArgument(infoCommand, info.archive);
    infoCommand->callback([&] { run = [&] { return RunInfo(common, info); }; });

    CatOptions cat;
    CLI::App* catCommand = app.add_subcommand("cat", "write one entry's expanded bytes to standard output");
    AddArchiveArgument(catCommand, cat.archive);
    catCommand->add_option("PATH", cat.path, "the entry: FOLDER\\NAME, or a NAME looked up in every folder")
        ->required();
    catCommand->callback([&] { run = [&] { return RunCat(common, cat); }; });

    RepackOptions repack;
    CLI::App* repackCommand = app.add_subcommand("repack", "open and save again, in place or to OUT");
    AddArchiveArgument(repackCommand, repack.archive);
    repackCommand->add_option("-o,--output", repack.output, "write the result here instead");
    repackCommand->callback([&] { run = [&] { return RunRepack(common, repack); }; });

    VerifyOptions verify;
    CLI::App* verifyCommand =
        app.add_subcommand("verify", "check the archive's tables and data without changing it");
    AddArchiveArgument(verifyCommand, verify.archive);
    verifyCommand->callback([&] { run = [&] { return RunVerify(common, verify); }; });

    ExtractOptions extract;
    CLI::App* extractCommand = app.add_subcommand(
        "extract", "write entries to disk: the whole archive, or FOLDER and the folders below it");
    AddArchiveArgument(extractCommand, extract.archive);
    extractCommand
        ->add_option("FOLDER", extract.folder, "only this folder and every folder whose name begins with it")
        ->each([&extract](const std::string&) { extract.hasFolder = true; });
    extractCommand->add_option("-C,--directory", extract.directory,
                               "target directory (default: the current one)");
    extractCommand->add_flag("--flat", extract.flat,
                             "write every entry straight into the target, no folders");
    extractCommand->add_flag("--overwrite", extract.overwrite, "replace what exists on disk");
    extractCommand->add_option("--type", extract.type, "only entries with this extension (case ignored)")
        ->each([&extract](const std::string&) { extract.hasType = true; });
    extractCommand->callback([&] { run = [&] { return RunExtract(common, extract); }; });

    CreateOptions create;
    CLI::App* createCommand =
        app.add_subcommand("create", "make a new archive from disk files and directories");
    AddArchiveArgument(createCommand, create.archive);
    createCommand->add_option("--kind", create.kind, "layout of the new archive (default DOCP)")
        ->check(CLI::IsMember({"DOCP", "NORK", "LSDP"}));
    createCommand->add_flag("--force", create.force, "replace an existing file");
    AddImportOptions(createCommand, create.import, false);
    createCommand->callback([&] { run = [&] { return RunCreate(common, create); }; });

    AddOptions add;
    CLI::App* addCommand = app.add_subcommand("add", "import disk files and directories into an archive");
    AddArchiveArgument(addCommand, add.archive);
    AddImportOptions(addCommand, add.import, true);
    addCommand->callback([&] { run = [&] { return RunAdd(common, add); }; });

    RemoveOptions removeFiles;
    CLI::App* rmCommand = app.add_subcommand("rm", "remove file entries");
    AddArchiveArgument(rmCommand, removeFiles.archive);
    rmCommand->add_option("PATH", removeFiles.paths, "FOLDER\\NAME, or NAME for an entry in the root")
        ->required();
    rmCommand->callback([&] { run = [&] { return RunRemoveFiles(common, removeFiles); }; });

    RemoveOptions removeFolders;
    CLI::App* rmdirCommand =
        app.add_subcommand("rmdir", "remove folders with every folder below them and all their files");
    AddArchiveArgument(rmdirCommand, removeFolders.archive);
    rmdirCommand->add_option("FOLDER", removeFolders.paths, "folder path, levels separated by \\")
        ->required();
    rmdirCommand->callback([&] { run = [&] { return RunRemoveFolders(common, removeFolders); }; });

    MakeFolderOptions makeFolder;
    CLI::App* mkdirCommand = app.add_subcommand("mkdir", "add an empty folder");
    AddArchiveArgument(mkdirCommand, makeFolder.archive);
    mkdirCommand->add_option("FOLDER", makeFolder.folder, "folder path, levels separated by \\")->required();
    mkdirCommand->callback([&] { run = [&] { return RunMakeFolder(common, makeFolder); }; });

    MoveOptions move;
    CLI::App* mvCommand =
        app.add_subcommand("mv", "rename a file entry, or a folder together with the folders below it");
    AddArchiveArgument(mvCommand, move.archive);
    mvCommand->add_option("OLD", move.oldPath, "the entry or folder")->required();
    mvCommand->add_option("NEW", move.newPath, "its new name: a folder's full path, or a file's new name")
        ->required();
    mvCommand->callback([&] { run = [&] { return RunMove(common, move); }; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kExitUsage;
    }

    try {
        const int status = run();
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "pak: cannot write to standard output\n");
            return 1;
        }
        return status;
    } catch (const CommandFailure& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "pak: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "pak: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pak: %s\n", e.what());
        return 1;
    }
}
