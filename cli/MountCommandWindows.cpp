// `pak mount` where there is no FUSE: the command exists, so that its help and a script that
// calls it get an answer, and says in one line that it cannot work here.
#include "cli/Commands.h"
#include "cli/ToolCommands.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

void AddMountCommand(CLI::App& app, std::function<int()>& run, const CommonOptions&) {
    CLI::App* command = app.add_subcommand(
        "mount", "show archives as a read-only file system (not on Windows, which has no FUSE)");
    // The same words as where it works are taken, and then refused whatever they are; the
    // callback keeps them for as long as the parser lives.
    struct Words {
        std::vector<std::string> archives;
        bool background = false;
    };
    auto words = std::make_shared<Words>();
    command->add_option("ARCHIVE", words->archives, "the archives, then the mount point (a directory)");
    command->add_flag("--background", words->background, "serve the mount from the background");
    command->callback([&run, words] {
        run = []() -> int {
            throw CommandFailure(
                "mount is not available on Windows: it needs FUSE, which Windows does not have");
        };
    });
}
