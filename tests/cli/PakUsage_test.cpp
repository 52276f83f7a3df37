// Usage errors exit with 2 and a "pak:" message; --help works on every command.
#include "tests/cli/PakTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks how pak treats its command line, apart from any work on archives. A table of malformed
// calls is run one by one, and each must give exit code 2, a message on stderr and nothing on
// stdout. The help test then runs --help alone and after each command name.
struct UsageCase {
    const char* label;
    std::vector<std::string> arguments;
};

TEST(PakUsageTest, MalformedCommandLinesExitWithTwo) {
    TempDir dir;
    // A valid, empty archive, so that a failure comes from the arguments and not from the file.
    WriteBytes(dir / "a.pak", BuildArchive("DOCP", {}, {}).bytes);
    const std::string archive = (dir / "a.pak").string();
    // The levels 10 and -2 lie one step outside the range -1 to 9. The create rows name an archive
    // that exists, which on its own gives exit code 1, so a 2 shows that the arguments are judged
    // first. --replace is an option of add only.
    const UsageCase cases[] = {
        {"no command", {}},
        {"unknown command", {"explode", archive}},
        {"list without archive", {"list"}},
        {"info without archive", {"info"}},
        {"cat without path", {"cat", archive}},
        {"repack without archive", {"repack"}},
        {"verify without archive", {"verify"}},
        {"unknown option", {"list", "--sideways", archive}},
        {"extra argument", {"info", archive, "more"}},
        {"output option without value", {"repack", archive, "-o"}},
        {"unknown code page", {"--code-page", "no-such-code-page", "list", archive}},
        {"extract without archive", {"extract"}},
        {"create without source", {"create", archive}},
        {"create with unknown kind", {"create", "--kind", "ZIP", archive, "."}},
        {"create with level above 9", {"create", "--level", "10", archive, "."}},
        {"add with level below -1", {"add", "--level", "-2", archive, "."}},
        {"add with level not a number", {"add", "--level", "high", archive, "."}},
        {"create offers no replace", {"create", "--replace", archive, "."}},
        {"rm without path", {"rm", archive}},
        {"rmdir without folder", {"rmdir", archive}},
        {"mkdir with two folders", {"mkdir", archive, "a", "b"}},
        {"mv with one name", {"mv", archive, "a"}},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.label);
        const PakResult result = RunPak(dir, c.arguments);
        // Code 1 is for runs that fail at their work; 2 is kept for calls that are malformed.
        EXPECT_EQ(result.exitCode, 2);
        // rfind with position 0 can only match at the very start, so this is a prefix test: 0 if
        // the message begins with "pak: ", npos otherwise.
        EXPECT_EQ(result.err.rfind("pak: ", 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST(PakUsageTest, HelpOnEveryCommand) {
    TempDir dir;
    // A new command has to be added here by hand to be covered.
    const std::vector<std::string> commands = {"list",   "info", "cat", "repack", "verify", "extract",
                                               "create", "add",  "rm",  "rmdir",  "mkdir",  "mv"};
    const PakResult top = RunPak(dir, {"--help"});
    EXPECT_EQ(top.exitCode, 0);
    for (const std::string& command : commands) {
        EXPECT_NE(top.out.find(command), std::string::npos) << command;
        // No archive is given, which without --help is a usage error. Help must win over the
        // missing argument.
        const PakResult result = RunPak(dir, {command, "--help"});
        EXPECT_EQ(result.exitCode, 0) << command;
        EXPECT_NE(result.out.find("ARCHIVE"), std::string::npos) << command << result.out;
        EXPECT_NE(result.out.find(command), std::string::npos) << command << result.out;
    }
}

}  // namespace
