// The pak command line: parses arguments, runs one subcommand, turns its outcome into an exit status.
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <functional>
#include <iconv.h>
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
    CLI::App* verifyCommand = app.add_subcommand("verify", "check the archive's tables and data without changing it");
    AddArchiveArgument(verifyCommand, verify.archive);
    verifyCommand->callback([&] { run = [&] { return RunVerify(common, verify); }; });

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
