// pak in scripts: listings that feed back into pak, arguments taken as typed, one meaning for a
// bare name in every command, and several paths of which some find nothing.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::UnorderedElementsAreArray;

// Two folders hold an entry "copyright"; "unique.txt" lies in one folder only; the root holds
// names the argument parser could take apart ("[a,b]") or for an option ("-dash").
ArchiveImage ScriptImage() {
    // The folders count from 1 and 0 is the root. Each entry has its own content, so the output of
    // cat alone shows which entries were read and in what order.
    return BuildArchive("DOCP", {"doc\\a", "doc\\b", "maps"},
                        {{0, "[a,b]", "list"},
                         {0, "a", "A"},
                         {0, "b", "B"},
                         {0, "-dash", "dash"},
                         {1, "copyright", "first"},
                         {2, "copyright", "second"},
                         {3, "unique.txt", "U"}});
}

// The stored paths in table order. The tests take the expected number of entries from here, so it
// has to grow and shrink with ScriptImage.
const std::vector<std::string> kAllEntries = {
    "[a,b]", "a", "b", "-dash", "doc\\a\\copyright", "doc\\b\\copyright", "maps\\unique.txt"};

// One run of pak and all it must give: the exit code and standard output are compared whole,
// standard error by a part.
struct OutputCase {
    std::vector<std::string> arguments;  // the archive is put in after the command's name
    int exitCode;
    std::string out;
    std::string err;  // a part of standard error; empty: standard error is empty
};

class PakScriptingTest : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(m_archive, ScriptImage().bytes); }

    // `arguments` with the archive put in after the command's name.
    PakResult Run(std::vector<std::string> arguments) {
        // The command is taken to be the first argument that does not start with a dash. An option
        // with a separate value can therefore not stand before it: in "--code-page CP437 list" the
        // archive would land after CP437.
        const auto command = std::find_if(arguments.begin(), arguments.end(),
                                          [](const std::string& a) { return a.empty() || a[0] != '-'; });
        // {"--literal", "list", "doc"} becomes --literal list ARCHIVE doc. Without a command the
        // archive goes to the end.
        arguments.insert(command == arguments.end() ? command : command + 1, m_archive.string());
        // Runs inside the scratch directory, so relative paths in the arguments are looked up
        // there.
        return RunPak(m_dir, arguments, m_dir.path());
    }

    void ExpectOutputs(const std::vector<OutputCase>& cases) {
        for (const OutputCase& c : cases) {
            std::string label;
            for (const std::string& a : c.arguments) label += a + " ";
            SCOPED_TRACE(label);
            const PakResult result = Run(c.arguments);
            EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
            EXPECT_EQ(result.out, c.out);
            // An empty expectation is checked as equality, because each text contains the empty
            // string and HasSubstr would accept anything.
            if (c.err.empty())
                EXPECT_EQ(result.err, "");
            else
                EXPECT_THAT(result.err, HasSubstr(c.err));
        }
    }

    TempDir m_dir;
    fs::path m_archive = m_dir / "mod.pak";
};

TEST_F(PakScriptingTest, ListingsUseSlashesUnlessLiteralAndEndLinesWithNulOnRequest) {
    // The strings with NULs need their length given, since the constructor would otherwise stop at
    // the first NUL. Two names of 15 characters with their NULs make 32. The long listing makes 38
    // + 38 + 49 + 38 + 41 = 204.
    ExpectOutputs({
        {{"list", "doc"}, 0, "doc/a/copyright\ndoc/b/copyright\n", ""},
        {{"--literal", "list", "doc"}, 0, "doc\\a\\copyright\ndoc\\b\\copyright\n", ""},
        {{"list", "-0", "doc"}, 0, std::string("doc/a/copyright\0doc/b/copyright\0", 32), ""},
        {{"list", "--null", "--literal", "maps"}, 0, std::string("maps\\unique.txt\0", 16), ""},
        {{"list", "--folders", "doc"}, 0, "doc/a\ndoc/b\n", ""},
        {{"list", "--folders", "-0", "maps"}, 0, std::string("maps\0", 5), ""},
        // Every line of the long listing ends alike.
        {{"list", "-l", "-0", "maps"},
         0,
         std::string("      Stored     Unpacked Ratio  Name\0"
                     "------------ ------------ -----  ----\0"
                     "           1            1   0 %  maps/unique.txt\0"
                     "------------ ------------ -----  ----\0"
                     "           1            1   0 %  1 entry\0",
                     204),
         ""},
    });
}

TEST_F(PakScriptingTest, EveryListedLineNamesItsEntryWhenTypedBack) {
    const PakResult listed = Run({"list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The "--" is needed because one of the listed names is "-dash". Run puts the archive between
    // "cat" and "--".
    std::vector<std::string> arguments = {"cat", "--"};
    for (std::size_t start = 0; start < listed.out.size();) {
        const std::size_t end = listed.out.find('\n', start);
        arguments.push_back(listed.out.substr(start, end - start));
        start = end + 1;
    }
    // Two leading words and seven names: a name that was split or lost would show here, before cat
    // runs.
    ASSERT_EQ(arguments.size(), 2 + kAllEntries.size());
    const PakResult cat = Run(arguments);
    EXPECT_EQ(cat.exitCode, 0) << cat.err;
    // The contents joined in the order of the listing, which shows that each line led to its own
    // entry.
    EXPECT_EQ(cat.out, "listABdashfirstsecondU");
}

TEST_F(PakScriptingTest, ArgumentsAreTakenAsTyped) {
    // In the row with two "--" only the first ends the options. The second is a path that finds
    // nothing, so -dash is still printed but the exit code is 1.
    ExpectOutputs({
        // A bracketed argument is one path, not a list of two.
        {{"cat", "[a,b]"}, 0, "list", ""},
        {{"--literal", "cat", "[a,b]", "a"}, 0, "listA", ""},
        {{"list", "[a,b]"}, 0, "[a,b]\n", ""},
        // "--" ends the options after a first path as well as before it.
        {{"cat", "a", "--", "-dash"}, 0, "Adash", ""},
        {{"cat", "--", "-dash", "--"}, 1, "dash", "--: no such entry"},
        {{"list", "--", "--json"}, 1, "", "--json: no such entry or folder"},
    });
}

TEST_F(PakScriptingTest, RmTakesBracketedAndDashedNamesAsTyped) {
    const PakResult removed = Run({"--literal", "rm", "--", "[a,b]", "-dash"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    // Compared without regard to order, since saving sorts the table.
    EXPECT_THAT(
        ReadListing(m_archive).files,
        UnorderedElementsAreArray({"a", "b", "doc\\a\\copyright", "doc\\b\\copyright", "maps\\unique.txt"}));
}

TEST_F(PakScriptingTest, CreateImportsABracketedFileByItsOwnName) {
    WriteBytes(m_dir / "[z]", "bracketed");
    // A decoy: if the brackets were taken off, this file would be imported and the content check
    // below would fail.
    WriteBytes(m_dir / "z", "plain");
    // Calls RunPak directly, since Run would add the fixture's archive. The relative names work
    // because the scratch directory is the working directory.
    const PakResult created = RunPak(m_dir, {"create", "out.pak", "[z]"}, m_dir.path());
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(ReadListing(m_dir / "out.pak").files, std::vector<std::string>{"[z]"});
    EXPECT_EQ(ReadEntry(m_dir / "out.pak", "[z]"), "bracketed");
}

TEST_F(PakScriptingTest, ABareNameMeansTheSameToEveryReadingCommand) {
    // The paths in the message use slashes, as the listing does. With --literal they have
    // backslashes, which a row below checks.
    const std::string ambiguous =
        "copyright: 2 entries have this name; give one of their paths: doc/a/copyright doc/b/copyright";
    ExpectOutputs({
        {{"list", "unique.txt"}, 0, "maps/unique.txt\n", ""},
        {{"cat", "unique.txt"}, 0, "U", ""},
        {{"cat", "UNIQUE.TXT"}, 0, "U", ""},
        // Several entries of the name: none is picked, and all are named.
        {{"list", "copyright"}, 1, "", ambiguous},
        {{"cat", "copyright"}, 1, "", ambiguous},
        {{"cat", "doc/b/copyright"}, 0, "second", ""},
        {{"--literal", "cat", "copyright"},
         1,
         "",
         "give one of their paths: doc\\a\\copyright doc\\b\\copyright"},
    });
    const PakResult extracted = Run({"extract", "-C", (m_dir / "out").string(), "unique.txt"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    // The entry is found by its bare name but is still written below its folder.
    EXPECT_EQ(ReadBytes(m_dir / "out" / "maps" / "unique.txt"), "U");
    const PakResult refused = Run({"extract", "-C", (m_dir / "none").string(), "copyright"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr(ambiguous));
    // The refusal has to come before anything is extracted, so not even the folder of the
    // candidates may exist.
    EXPECT_FALSE(fs::exists(m_dir / "none" / "doc"));
}

TEST_F(PakScriptingTest, RmTakesABareNameAsTheOtherCommandsDo) {
    const std::string before = ReadBytes(m_archive);
    const PakResult ambiguous = Run({"rm", "copyright"});
    EXPECT_EQ(ambiguous.exitCode, 1);
    EXPECT_THAT(ambiguous.err, HasSubstr("doc/a/copyright doc/b/copyright"));
    // Removing either of the two candidates, or merely saving the archive in sorted order, would
    // change these bytes.
    EXPECT_EQ(ReadBytes(m_archive), before);

    const PakResult removed = Run({"rm", "unique.txt"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(ReadListing(m_archive).files.size(), kAllEntries.size() - 1);
    EXPECT_FALSE(ReadEntry(m_archive, "maps\\unique.txt"));
}

TEST_F(PakScriptingTest, MvTakesABareNameAsTheOtherCommandsDo) {
    const std::string before = ReadBytes(m_archive);
    const PakResult ambiguous = Run({"mv", "copyright", "licence"});
    EXPECT_EQ(ambiguous.exitCode, 1);
    EXPECT_THAT(ambiguous.err, HasSubstr("doc/a/copyright doc/b/copyright"));
    EXPECT_EQ(ReadBytes(m_archive), before);

    const PakResult moved = Run({"mv", "unique.txt", "renamed.txt"});
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    // A bare target name renames the entry within its folder; it does not move it to the root.
    EXPECT_EQ(ReadEntry(m_archive, "maps\\renamed.txt"), "U");
}

TEST_F(PakScriptingTest, ReadingCommandsActOnWhatMatchedAndNameEachPathThatDidNot) {
    // What matched is printed although the exit code is 1, and the messages follow the order of
    // the arguments. A folder given to cat gets a message of its own.
    ExpectOutputs({
        {{"list", "nothing", "maps", "*.zz"},
         1,
         "maps/unique.txt\n",
         "pak: nothing: no such entry or folder\npak: *.zz: the pattern matches nothing\n"},
        {{"cat", "a", "nothing", "b", "doc"},
         1,
         "AB",
         "pak: nothing: no such entry\npak: doc: a folder, not an entry\n"},
    });
    // No shell is meant to expand the patterns here: pak gets them as typed. The one path that
    // matches stands between two that do not, so an early stop at the first would leave "a"
    // unextracted.
    const PakResult extracted = Run({"extract", "-C", (m_dir / "out").string(), "zz*", "a", "yy*"});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_EQ(ReadBytes(m_dir / "out" / "a"), "A");
    EXPECT_THAT(extracted.err, HasSubstr("pak: zz*: the pattern matches nothing\n"));
    EXPECT_THAT(extracted.err, HasSubstr("pak: yy*: the pattern matches nothing\n"));
}

TEST_F(PakScriptingTest, RmChangesNothingWhenAnyPathFindsNothingAndNamesEach) {
    const std::string before = ReadBytes(m_archive);
    const PakResult result = Run({"rm", "a", "nothing", "b", "zz*"});
    EXPECT_EQ(result.exitCode, 1);
    // Unlike the reading commands, rm is all or nothing: "a" and "b" exist but stay, and both
    // failing paths are named in one run.
    EXPECT_EQ(result.err, "pak: nothing: no such entry\npak: zz*: the pattern matches nothing\n");
    EXPECT_EQ(ReadBytes(m_archive), before);
}

// Runs the tool in `dir` with `input` written into a pipe on its standard input.
PakResult RunPakFromPipe(const TempDir& dir, const std::vector<std::string>& arguments,
                         const std::string& input) {
    // The output goes to files, not pipes: the parent is busy writing the input and could not
    // empty a pipe, so both sides might wait for each other.
    const fs::path outPath = dir / ".pipe-stdout";
    const fs::path errPath = dir / ".pipe-stderr";
    // Kept in a variable because the pointers refer to its strings until execv has run.
    std::vector<std::string> argv = PakCommandLine(arguments);
    const std::vector<char*> pointers = ToArgv(argv);
    int pipeEnds[2];
    PakResult result;
    if (pipe(pipeEnds) != 0) return result;
    // Forks before SIGPIPE is ignored below, since an ignored signal stays ignored across execv
    // and would change how the tool behaves.
    const pid_t child = fork();
    if (child == 0) {
        // While the child holds a writing end of its own, it would never see the end of its input.
        close(pipeEnds[1]);
        UseStandardStreams(pipeEnds[0], open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                           open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        execv(pointers[0], pointers.data());
        // Reached only when execv fails. _exit ends the child at once, without running the test
        // program's exit handlers a second time.
        _exit(127);
    }
    // Leaves the child as the only reader, so that a write fails once the child is gone instead of
    // waiting for room in the pipe.
    close(pipeEnds[0]);
    // A tool that refuses before it reads closes the pipe: that is no failure of the test.
    void (*oldHandler)(int) = signal(SIGPIPE, SIG_IGN);
    // Larger than a pipe's buffer: the tool has to read while this writes.
    for (std::size_t at = 0; at < input.size();) {
        // A write may take only a part of the data, so the loop goes on from where it stopped.
        const ssize_t wrote = write(pipeEnds[1], input.data() + at, input.size() - at);
        // With SIGPIPE ignored, a pipe without a reader gives -1 here. That also ends the loop
        // when fork has failed.
        if (wrote <= 0) break;
        at += static_cast<std::size_t>(wrote);
    }
    // Marks the end of the input. It has to come before waitpid, or a tool reading to the end
    // would wait for more while this waits for the tool.
    close(pipeEnds[1]);
    signal(SIGPIPE, oldHandler);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return result;
    result.exitCode = ExitCodeOf(status);
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    return result;
}

TEST_F(PakScriptingTest, ADashReadsTheArchiveFromStandardInput) {
    // Large enough that the pipe cannot hold it at once.
    const std::string big(200000, 'b');
    // The folder's entry stands first in the table, so the listing below shows table order from a
    // pipe too.
    WriteBytes(m_archive, BuildArchive("DOCP", {"maps"}, {{1, "big.bin", big}, {0, "a", "A"}}).bytes);
    const std::string archive = ReadBytes(m_archive);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string err;  // a part of standard error; empty: none
    };
    // The arguments are complete here: "-" takes the archive's place, so these runs do not go
    // through Run. The diff row compares the piped bytes with the same archive on disk and expects
    // no output.
    const Case cases[] = {
        {{"list", "-"}, 0, "maps/big.bin\na\n", ""},
        {{"cat", "-", "a"}, 0, "A", ""},
        {{"info", "--json", "-"}, 0, "", ""},
        {{"verify", "-"}, 0, "-: no problems found\n", ""},
        {{"diff", "-", m_archive.string()}, 0, "", ""},
        {{"rm", "-", "a"}, 1, "", "-: an archive read from standard input cannot be changed in place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        // A pipe cannot seek and a file can, so both kinds of standard input have to give the same
        // results.
        for (const bool piped : {true, false}) {
            SCOPED_TRACE(piped ? "pipe" : "file");
            const PakResult result = piped ? RunPakFromPipe(m_dir, c.arguments, archive)
                                           : RunPak(m_dir, c.arguments, {}, 0, archive);
            EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
            // For info only the file count is compared, so the empty output in its row is not
            // used.
            if (c.arguments[0] == "info")
                EXPECT_EQ(nlohmann::json::parse(result.out)["files"], 2);
            else
                EXPECT_EQ(result.out, c.out);
            if (c.err.empty())
                EXPECT_EQ(result.err, "");
            else
                EXPECT_THAT(result.err, HasSubstr(c.err));
        }
    }
    // RunPakFromPipe changes into the scratch directory, so "out" is made there.
    const PakResult extracted = RunPakFromPipe(m_dir, {"extract", "-", "-C", "out", "maps"}, archive);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(ReadBytes(m_dir / "out" / "maps" / "big.bin"), big);
    const PakResult copied = RunPakFromPipe(m_dir, {"repack", "-", "-o", "copy.pak"}, archive);
    EXPECT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_EQ(ReadEntry(m_dir / "copy.pak", "maps\\big.bin"), big);
    const PakResult junk = RunPakFromPipe(m_dir, {"list", "-"}, "not an archive");
    EXPECT_EQ(junk.exitCode, 1);
    EXPECT_THAT(junk.err, testing::StartsWith("pak: cannot open -: "));
}

TEST_F(PakScriptingTest, ADashOnATerminalSaysWhyItIsNoArchive) {
    // Standard input is the test's own when it is a terminal; a pseudo-terminal makes sure.
    int terminal = -1;
    int childSide = -1;
    // Gives two connected descriptors: the child gets one end as its terminal and the test keeps
    // the other.
    ASSERT_EQ(openpty(&terminal, &childSide, nullptr, nullptr, nullptr), 0);
    const fs::path errPath = m_dir / ".tty-stderr";
    std::vector<std::string> argv = PakCommandLine({"list", "-"});
    const std::vector<char*> pointers = ToArgv(argv);
    const pid_t child = fork();
    if (child == 0) {
        close(terminal);
        UseStandardStreams(childSide, open("/dev/null", O_WRONLY),
                           open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(childSide);
    int status = 0;
    // Nothing is typed on this terminal, so pak has to refuse without reading; a read would leave
    // this waiting. The test's end stays open until then, because closing it would hang up the
    // child's terminal.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(terminal);
    EXPECT_EQ(ExitCodeOf(status), 1);
    EXPECT_THAT(ReadBytes(errPath), HasSubstr("-: standard input is a terminal, not an archive"));
}

// A terminal that TERM says knows no escape sequences gets the line redrawn with a carriage
// return and blanks alone.
TEST_F(PakScriptingTest, ProgressUsesNoEscapeSequencesOnADumbTerminal) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 40; ++i) entries.push_back({0, "f" + std::to_string(i), std::string(50, 'x')});
    WriteBytes(m_archive, BuildArchive("DOCP", {}, entries).bytes);
    // A null term runs with TERM unset and "" with TERM empty. Both count as a terminal without
    // escape sequences, like "dumb".
    const struct {
        const char* term;
        bool escapes;
    } cases[] = {{"dumb", false}, {nullptr, false}, {"", false}, {"xterm", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term ? c.term : "(unset)");
        // Makes each run extract into a new folder instead of meeting the files of the run before.
        fs::remove_all(m_dir / "out");
        const PakResult result = RunPakOnTerminal(
            m_dir, {"extract", m_archive.string(), "-C", (m_dir / "out").string()}, 80, c.term);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.err, HasSubstr("100%"));
        EXPECT_EQ(result.err.find('\033') != std::string::npos, c.escapes) << result.err;
        // The line is gone at the end either way.
        const std::size_t lastReturn = result.err.find_last_of('\r');
        // substr would throw when given npos, so the test stops here if no carriage return was
        // written.
        ASSERT_NE(lastReturn, std::string::npos);
        // After the last return nothing visible may follow: either the sequence that erases to the
        // end of the line, or nothing at all because the blanks were written before it.
        EXPECT_EQ(result.err.substr(lastReturn), c.escapes ? "\r\033[K" : "\r");
    }
}

// Runs `script` with `shell` and gives its standard output.
std::string RunShell(const TempDir& dir, const std::string& shell, const std::string& script) {
    // The script goes through a file, so its quotes and newlines need no escaping on the command
    // line.
    WriteBytes(dir / "run.sh", script);
    // popen passes this line to sh, so `shell` may carry options, as "zsh -f" does.
    const std::string command = shell + " " + (dir / "run.sh").string();
    std::FILE* pipe = popen(command.c_str(), "r");
    // Returned as output, so the caller's comparison fails and shows the reason. A shell that is
    // not installed does not end up here: popen still starts sh, and the output is then empty.
    if (!pipe) return "<" + shell + " did not start>";
    std::string out;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    // The shell's exit status is dropped, so callers can judge a run only by its output.
    pclose(pipe);
    return out;
}

// The words are pasted into a shell script as they are, so '' stands for an empty word.
struct CompletionCase {
    std::string words;  // after the program; the last is the word completed
    std::string offered;
};

// Entries are offered first, then folders with a slash at the end. Options before the archive, and
// the value of -C, must not be mistaken for the archive.
const CompletionCase kPathCompletions[] = {
    {"cat mod.pak do", "doc/a/copyright doc/b/copyright doc/a/ doc/b/"},
    {"cat mod.pak doc/b", "doc/b/copyright doc/b/"},
    {"-q list --long mod.pak ma", "maps/unique.txt maps/"},
    {"extract -C out mod.pak m", "maps/unique.txt maps/"},
    {"rm mod.pak x", ""},
    // The archive's own word is a disk path, and info takes no paths.
    {"cat mo", ""},
    {"info mod.pak ''", ""},
};

// Each case's offers, one line each, from the shell's run of the completion function.
std::vector<std::string> Offers(const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        // An empty line is kept as an empty string, so a case without offers keeps its place: "a
        // b\n\nc\n" gives "a b", "" and "c".
        lines.push_back(out.substr(start, end - start));
        // Without a final newline find gives npos. The line then runs to the end of the text, and
        // start is set so that the loop stops.
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

TEST_F(PakScriptingTest, BashCompletionOffersTheArchivesPaths) {
    const PakResult script = RunPak(m_dir, {"completion", "bash"});
    ASSERT_EQ(script.exitCode, 0) << script.err;
    WriteBytes(m_dir / "pak.bash", script.out);
    // The function t plays the part of bash: word 0 is the program and COMP_CWORD is the index of
    // the last word. For "t cat mod.pak do", $# is 3 and word 3 is "do". The offers are joined
    // into one line, blank when there are none.
    std::string run = "cd " + m_dir.path().string() + "\nsource pak.bash\n" +
                      "t() { COMP_WORDS=(" PAK_BINARY
                      " \"$@\"); COMP_CWORD=$#; COMPREPLY=(); _pak; "
                      "echo \"${COMPREPLY[*]}\"; }\n";
    for (const CompletionCase& c : kPathCompletions) run += "t " + c.words + "\n";
    const std::vector<std::string> offers = Offers(RunShell(m_dir, "bash", run));
    // One line is expected for each case. This has to hold before the lines are matched to the
    // cases by index.
    ASSERT_EQ(offers.size(), std::size(kPathCompletions));
    for (std::size_t i = 0; i < offers.size(); ++i)
        EXPECT_EQ(offers[i], kPathCompletions[i].offered) << kPathCompletions[i].words;
}

// zsh runs the same function through its bash compatibility, with arrays counted from 0 as
// its completion does.
TEST_F(PakScriptingTest, ZshCompletionOffersTheArchivesPaths) {
    if (!fs::exists("/usr/bin/zsh") && !fs::exists("/bin/zsh")) GTEST_SKIP() << "zsh is not installed";
    const PakResult script = RunPak(m_dir, {"completion", "zsh"});
    ASSERT_EQ(script.exitCode, 0) << script.err;
    WriteBytes(m_dir / "_pak", script.out);
    // compinit has to run first, as it defines what a completion script registers with. -u keeps
    // it from asking about directory permissions, and -d puts its dump file into the scratch
    // directory. ksharrays makes arrays start at 0, so t can count words as in bash.
    std::string run = "cd " + m_dir.path().string() + "\nautoload -U +X compinit && compinit -u -d " +
                      (m_dir / "zcompdump").string() + "\nsource ./_pak\nsetopt ksharrays\n" +
                      "t() { COMP_WORDS=(" PAK_BINARY
                      " \"$@\"); COMP_CWORD=$#; COMPREPLY=(); _pak; "
                      "print -r -- \"${COMPREPLY[*]}\"; }\n";
    for (const CompletionCase& c : kPathCompletions) run += "t " + c.words + "\n";
    // With -f zsh skips the user's startup files, whose settings could change the result.
    const std::vector<std::string> offers = Offers(RunShell(m_dir, "zsh -f", run));
    ASSERT_EQ(offers.size(), std::size(kPathCompletions));
    for (std::size_t i = 0; i < offers.size(); ++i)
        EXPECT_EQ(offers[i], kPathCompletions[i].offered) << kPathCompletions[i].words;
}

// The pipelines of a modder's terminal: the listing through xargs, plain and NUL-ended.
TEST_F(PakScriptingTest, ListingsFeedXargs) {
    const std::string pak = std::string(PAK_BINARY) + " ";
    const std::string archive = m_archive.string() + " ";
    const struct {
        std::string pipeline;
        std::string out;
    } cases[] = {
        {pak + "list " + archive + "'doc/**' | xargs " + pak + "cat " + archive, "firstsecond"},
        {pak + "list -0 " + archive + "maps doc | xargs -0 " + pak + "cat " + archive, "firstsecondU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipeline);
        EXPECT_EQ(RunShell(m_dir, "sh", c.pipeline + "\n"), c.out);
    }
}

TEST(PakScriptingWordingTest, TheNoteOnFilesLeftAloneAgreesWithItsCount) {
    TempDir dir;
    WriteBytes(dir / "src" / "a", "new a");
    WriteBytes(dir / "src" / "b", "new b");
    const struct {
        std::vector<std::string> sources;
        const char* note;
    } cases[] = {
        {{"src/a"}, "pak: 1 file already in the archive was left as it was (--replace replaces them)\n"},
        {{"src/a", "src/b"},
         "pak: 2 files already in the archive were left as they were (--replace replaces them)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sources.size());
        // Written anew for each case, so that both start from the same two old entries.
        WriteBytes(dir / "a.pak", BuildArchive("DOCP", {}, {{0, "a", "old"}, {0, "b", "old"}}).bytes);
        std::vector<std::string> arguments = {"add", "a.pak"};
        arguments.insert(arguments.end(), c.sources.begin(), c.sources.end());
        const PakResult result = RunPak(dir, arguments, dir.path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // The whole of standard error is compared, so the note has to be its only line. It is a
        // note and not a failure, hence the exit code 0 above.
        EXPECT_EQ(result.err, c.note);
    }
}

// What the manual page says of cat holds: an empty entry is no failure.
TEST_F(PakScriptingTest, CatOfAnEmptyEntrySucceedsAsTheManualSays) {
    // The empty entry comes before one with data, so a cat that stopped at it would not print "A".
    WriteBytes(m_archive, BuildArchive("DOCP", {}, {{0, "empty", ""}, {0, "a", "A"}}).bytes);
    const PakResult result = Run({"cat", "empty", "a"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "A");
    EXPECT_EQ(result.err, "");
    const std::string manual = ReadBytes(PAK_MANUAL);
    // Ties the manual's wording to the run above: whoever changes how cat treats an empty entry,
    // or rewords this sentence, has to update both.
    EXPECT_THAT(manual, HasSubstr("An empty entry writes nothing and succeeds"));
    EXPECT_THAT(manual, testing::Not(HasSubstr("An entry without data")));
    EXPECT_THAT(manual, testing::Not(HasSubstr("no name ever stores one")));
}

TEST(PakScriptingUsageTest, PakWithoutACommandGivesItsOwnShortUsage) {
    TempDir dir;
    // Options alone do not make a command: the runs with none, one and two options all have to end
    // in the usage message.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"-q"},
          std::vector<std::string>{"--literal", "-v"}}) {
        SCOPED_TRACE(arguments.size());
        const PakResult result = RunPak(dir, arguments);
        // A wrong call gives 2, whereas the failing commands in the tests above give 1, so scripts
        // can tell the two apart.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, testing::StartsWith("pak: usage: pak [OPTIONS] COMMAND ARCHIVE"));
        EXPECT_THAT(result.err, HasSubstr("commands: list info cat"));
        EXPECT_THAT(result.err, testing::Not(HasSubstr("subcommand")));
    }
}

}  // namespace
