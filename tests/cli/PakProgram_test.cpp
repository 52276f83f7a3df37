// What pak says about itself: its version, `help`, a mistyped command, the completion script,
// and a manual page that names every command and option the help shows.
#include "tests/cli/PakTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

// The words of the help's list under `heading` ("Subcommands:", "Options:"): each line's first
// column, split at commas ("-h,--help"), without the value's type ("--kind TEXT:{…}").
std::vector<std::string> HelpColumn(const std::string& help, const std::string& heading) {
    // Reads the help line by line and collects while inside the wanted section. It depends on the
    // layout of the help: a heading alone on its line, and items indented by exactly two spaces.
    std::vector<std::string> words;
    std::istringstream lines(help);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line == heading) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        // An empty or unindented line ends the section; the search goes on, so a later section
        // with the same heading would be added too.
        if (line.empty() || line[0] != ' ') {
            inside = false;
            continue;
        }
        const std::size_t start = line.find_first_not_of(' ');
        if (start != 2) continue;  // a description carried over to its own line
        // For "  -h,--help   Print" the word starts at 2 and the next space is at 11, which leaves
        // "-h,--help" and then the two names. A line with nothing after the word also works, as
        // substr stops at the end of the string.
        std::string first = line.substr(start, line.find(' ', start) - start);
        std::istringstream names(first);
        std::string name;
        while (std::getline(names, name, ',')) words.push_back(name);
    }
    return words;
}

// The commands come from the help itself, so the tests that loop over them take in a new command
// without being edited. The exit code is not checked here; callers check the number of names
// instead.
std::vector<std::string> ListCommands(const TempDir& dir) {
    const PakResult help = RunPak(dir, {"--help"});
    return HelpColumn(help.out, "Subcommands:");
}

TEST(PakProgramTest, VersionNamesTheProject) {
    TempDir dir;
    const PakResult result = RunPak(dir, {"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string("pak ") + TOLVANE_VERSION + "\n");
}

TEST(PakProgramTest, HelpCommandPrintsWhatHelpOptionPrints) {
    TempDir dir;
    const std::vector<std::string> commands = ListCommands(dir);
    // Guards the loop below. If the help's layout changed and HelpColumn found nothing, the loop
    // would run zero times and the test would pass unnoticed.
    ASSERT_GE(commands.size(), 16u);
    const PakResult top = RunPak(dir, {"--help"});
    const PakResult help = RunPak(dir, {"help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, top.out);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const PakResult byOption = RunPak(dir, {command, "--help"});
        const PakResult byCommand = RunPak(dir, {"help", command});
        EXPECT_EQ(byCommand.exitCode, 0);
        EXPECT_EQ(byCommand.out, byOption.out);
        // Equal texts are not enough: both forms could print the general help. The usage line
        // proves that the text belongs to this command.
        EXPECT_NE(byCommand.out.find("Usage: pak " + command), std::string::npos) << byCommand.out;
    }
    const PakResult unknown = RunPak(dir, {"help", "lsit"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("did you mean list?"), std::string::npos) << unknown.err;
}

TEST(PakProgramTest, MistypedCommandsGetTheListAndTheNearestName) {
    TempDir dir;
    WriteBytes(dir / "a.pak", BuildArchive("DOCP", {}, {}).bytes);
    // The wrong word has to be found behind options too: in "--code-page windows-1252 inof" it is
    // inof and not the option's value, and after "--" even -list is a command word. Words near no
    // command, such as explode, get the list of commands without a suggestion.
    const struct {
        std::vector<std::string> arguments;
        std::string word;
        std::string nearest;  // empty: no suggestion
    } cases[] = {
        {{"lsit", "a.pak"}, "lsit", "list"},
        {{"ls", "a.pak"}, "ls", "list"},
        {{"extarct", "a.pak"}, "extarct", "extract"},
        {{"LIST", "a.pak"}, "LIST", "list"},
        {{"salvag"}, "salvag", "salvage"},
        {{"mkdri", "a.pak", "x"}, "mkdri", "mkdir"},
        {{"--code-page", "windows-1252", "inof", "a.pak"}, "inof", "info"},
        {{"-q", "dif", "a.pak", "a.pak"}, "dif", "diff"},
        {{"explode", "a.pak"}, "explode", ""},
        {{"zz"}, "zz", ""},
        {{"--", "-list"}, "-list", "list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const PakResult result = RunPak(dir, c.arguments, dir.path());
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        // rfind with position 0 can match just at the start, so this checks that the message
        // begins with the text.
        EXPECT_EQ(result.err.rfind("pak: unknown command '" + c.word + "'\n", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("commands: list info cat"), std::string::npos) << result.err;
        if (c.nearest.empty())
            EXPECT_EQ(result.err.find("did you mean"), std::string::npos) << result.err;
        else
            EXPECT_NE(result.err.find("did you mean " + c.nearest + "?\n"), std::string::npos) << result.err;
    }
    // A known command with a wrong argument still gets CLI11's own message.
    const PakResult known = RunPak(dir, {"list"});
    EXPECT_EQ(known.exitCode, 2);
    EXPECT_EQ(known.err.find("unknown command"), std::string::npos) << known.err;
}

// Runs a bash script and gives its standard output.
std::string RunBash(const TempDir& dir, const std::string& script) {
    // The script goes through a file, so its quotes and dollar signs reach bash untouched by the
    // shell that popen starts.
    WriteBytes(dir / "run.sh", script);
    const std::string command = "bash " + (dir / "run.sh").string();
    std::FILE* pipe = popen(command.c_str(), "r");
    // This text equals none of the expected lines, so a machine without a working pipe fails the
    // comparison with a readable reason.
    if (!pipe) return "<bash did not start>";
    std::string out;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    // The exit status is dropped; callers judge the script by what it printed.
    pclose(pipe);
    return out;
}

// Loads the generated script into a real bash and calls its completion function as the shell
// would, instead of comparing the script's text.
TEST(PakProgramTest, BashCompletionOffersCommandsOptionsAndChoices) {
    TempDir dir;
    const PakResult script = RunPak(dir, {"completion", "bash"});
    ASSERT_EQ(script.exitCode, 0) << script.err;
    WriteBytes(dir / "pak.bash", script.out);
    // words is pasted into a bash command line, so '' becomes an empty last word, as when Tab is
    // pressed after a space. offered holds the choices joined by spaces, in the order the function
    // gives them.
    const struct {
        std::string words;
        std::string offered;
    } cases[] = {
        {"pak li", "list"},
        {"pak r", "repack rm rmdir"},
        {"pak list --j", "--json"},
        {"pak --code-page x l", "list"},
        {"pak -q create --kind ''", "DOCP NORK LSDP"},
        {"pak create --kind N", "NORK"},
        {"pak extract --ov", "--overwrite"},
        {"pak extract a.pak --q", "--quiet"},
        {"pak diff --s", "--stat"},
        {"pak salvage --f", "--force"},
        {"pak help sal", "salvage"},
        {"pak completion ''", "bash zsh"},
        {"pak --v", "--version --verbose"},
        {"pak --vers", "--version"},
        {"pak info ''", ""},
    };
    // t imitates what bash sets up for a completion: the words, and the index of the one being
    // completed. "t pak list --j" has three words, so COMP_CWORD is 2. echo prints one line per
    // call even when nothing is offered, which keeps the output in step with the table.
    std::string run =
        "source " + (dir / "pak.bash").string() +
        "\nt() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _pak; echo \"${COMPREPLY[*]}\"; }\n";
    for (const auto& c : cases) run += "t " + c.words + "\n";
    std::istringstream lines(RunBash(dir, run));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::string line;
        // Stops at the first line not there; going on would report every later row as wrong as
        // well.
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, c.offered);
    }

    const PakResult zsh = RunPak(dir, {"completion", "zsh"});
    EXPECT_EQ(zsh.exitCode, 0);
    EXPECT_EQ(zsh.out.rfind("#compdef pak\n", 0), 0u);
    // The zsh script must contain the bash script whole, so the rows above speak for both.
    EXPECT_NE(zsh.out.find(script.out), std::string::npos);
    EXPECT_EQ(RunPak(dir, {"completion", "fish"}).exitCode, 2);
}

// The manual page's text with the font changes taken out and "\-" read as "-".
std::string ReadManualText() {
    // Turns \fB\-\-force\fR into --force, so that options can be searched for as typed. Other
    // escapes and the macros at line starts stay, and HasCommandEntry relies on those macros.
    std::string text = ReadBytes(PAK_MANUAL);
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'f' && i + 2 < text.size()) {
                // Together with the loop's own step this passes over three characters for \fB, or
                // up to and including the "]" for a form like \f[CB].
                i += text[i + 2] == '[' ? text.find(']', i) - i : 2;
                continue;
            }
            if (next == '-') {
                plain += '-';
                ++i;
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

// Looks for the option as a whole word. A hyphen counts as part of a name, so -v is not found
// inside --verbose, nor --force inside a longer --force-something. After a rejected hit the search
// resumes one character on.
bool NamesOption(const std::string& manual, const std::string& option) {
    const auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (std::size_t at = manual.find(option); at != std::string::npos; at = manual.find(option, at + 1)) {
        const bool startsWord = at == 0 || !isNamePart(manual[at - 1]);
        const std::size_t end = at + option.size();
        if (startsWord && (end == manual.size() || !isNamePart(manual[end]))) return true;
    }
    return false;
}

// A command's entry is a tagged paragraph whose heading starts with its name.
bool HasCommandEntry(const std::string& manual, const std::string& command) {
    std::istringstream lines(manual);
    std::string line;
    while (std::getline(lines, line)) {
        // The name must be followed by a space, a quote or the end of the line; otherwise the
        // entry for rmdir would also pass as one for rm.
        for (const std::string macro : {".BI \"", ".B \"", ".BI ", ".B "})
            if (line.rfind(macro + command + " ", 0) == 0 || line.rfind(macro + command + "\"", 0) == 0 ||
                line == macro + command)
                return true;
    }
    return false;
}

TEST(PakProgramTest, ManualPageCoversEveryCommandAndOption) {
    TempDir dir;
    const std::string manual = ReadManualText();
    // Stops here when the page has no text, rather than reporting each command and option in turn.
    ASSERT_FALSE(manual.empty());
    const std::vector<std::string> commands = ListCommands(dir);
    ASSERT_GE(commands.size(), 16u);
    for (const std::string& option : HelpColumn(RunPak(dir, {"--help"}).out, "Options:"))
        EXPECT_TRUE(NamesOption(manual, option)) << "pak " << option;
    for (const std::string& command : commands) {
        EXPECT_TRUE(HasCommandEntry(manual, command)) << command;
        const std::vector<std::string> options = HelpColumn(RunPak(dir, {command, "--help"}).out, "Options:");
        // An empty list would let the loop below pass without checking anything.
        EXPECT_FALSE(options.empty()) << command;
        for (const std::string& option : options)
            EXPECT_TRUE(NamesOption(manual, option)) << command << " " << option;
    }
    // diff's 1 is no failure, unlike every other command's.
    EXPECT_NE(manual.find("differ"), std::string::npos);
}

}  // namespace
