// What pak says when the system refuses: each message names the path and the system's own reason,
// worded from the engines' typed problems (permission denied, a missing or full TMPDIR, a file
// where a folder should be).
#include "tests/OtherUser.h"
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// One row: what is set up in the scratch directory, how pak is run and what it must say.
struct ProblemCase {
    const char* name;
    // Prepares the scratch directory and gives pak's arguments; sets `skip` to a reason when the
    // row cannot run here.
    std::function<std::vector<std::string>(const fs::path& dir, std::string& skip)> prepare;
    // TMPDIR for the run, below the scratch directory; empty keeps the environment's.
    const char* tmpDir;
    // Run as another user, so that permissions hold even for root.
    bool otherUser;
    // Standard input, when the run reads it.
    const char* input;
    // What standard error must hold, with "@" standing for the scratch directory.
    const char* expected;
};

// Test names carry the row's name, not its bytes.
void PrintTo(const ProblemCase& c, std::ostream* out) { *out << c.name; }

std::string Expand(const std::string& text, const fs::path& dir) {
    std::string result;
    for (char c : text) result += c == '@' ? dir.string() : std::string(1, c);
    return result;
}

// Runs `program` with the arguments and TMPDIR given, standard input from `inputPath` (or empty),
// standard error into the result; as user 2000 when `otherUser` and this process is root.
PakResult RunPakWith(const fs::path& dir, const std::string& program,
                     const std::vector<std::string>& arguments, const std::string& tmpDir, bool otherUser,
                     const fs::path& inputPath) {
    std::vector<std::string> argv{program, "-q"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers = ToArgv(argv);
    std::vector<std::string> environment;
    for (char** item = environ; *item; ++item) {
        if (std::strncmp(*item, "TMPDIR=", 7) != 0) environment.emplace_back(*item);
    }
    if (!tmpDir.empty()) environment.push_back("TMPDIR=" + tmpDir);
    std::vector<char*> envp = ToArgv(environment);
    const std::string errPath = (dir / ".err").string();
    const std::string in = inputPath.empty() ? std::string("/dev/null") : inputPath.string();
    const bool switchUser = otherUser && CanSwitchUser();
    const gid_t groups[] = {2000};
    const pid_t child = fork();
    if (child == 0) {
        UseStandardStreams(open(in.c_str(), O_RDONLY), open("/dev/null", O_WRONLY),
                           open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
        if (switchUser && (setgroups(1, groups) != 0 || setresgid(2000, 2000, 2000) != 0 ||
                           setresuid(2000, 2000, 2000) != 0))
            _exit(126);
        execve(pointers[0], pointers.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    PakResult result;
    if (child > 0 && waitpid(child, &status, 0) == child) result.exitCode = ExitCodeOf(status);
    result.err = ReadBytes(dir / ".err");
    return result;
}

// A directory no one but root may write to.
void MakeReadOnlyDirectory(const fs::path& path) {
    fs::create_directories(path);
    ::chmod(path.c_str(), 0555);
}

std::vector<std::string> AddFileArguments(const fs::path& dir) {
    WriteBytes(dir / "a.pak", BuildArchive("DOCP", {}, {}).bytes);
    ::chmod((dir / "a.pak").c_str(), 0666);
    WriteBytes(dir / "file.txt", std::string(4096, 'f'));
    return {"add", (dir / "a.pak").string(), (dir / "file.txt").string()};
}

std::vector<std::string> ExtractArguments(const fs::path& dir, const fs::path& target) {
    WriteBytes(dir / "a.pak", BuildArchive("DOCP", {"maps"}, {{1, "m.txt", "m"}}).bytes);
    return {"extract", (dir / "a.pak").string(), "-C", target.string()};
}

const ProblemCase kCases[] = {
    {"FolderPermissionDenied",
     [](const fs::path& dir, std::string&) {
         MakeReadOnlyDirectory(dir / "ro");
         return ExtractArguments(dir, dir / "ro" / "maps");
     },
     "", true, nullptr, "pak: @/ro/maps: cannot make the folder: Permission denied\n"},
    {"ReadPermissionDenied",
     [](const fs::path& dir, std::string&) {
         WriteBytes(dir / "src" / "secret.txt", "s");
         ::chmod((dir / "src" / "secret.txt").c_str(), 0);
         std::vector<std::string> arguments = AddFileArguments(dir);
         arguments.back() = (dir / "src").string();
         arguments.insert(arguments.begin() + 1, "--keep-going");
         return arguments;
     },
     "", true, nullptr, "pak: skipped @/src/secret.txt: cannot read it: Permission denied\n"},
    {"TmpDirMissing", [](const fs::path& dir, std::string&) { return AddFileArguments(dir); }, "missing",
     false, nullptr, "pak: cannot store entry data in @/missing: No such file or directory (set TMPDIR)"},
    {"TmpDirMissingForStandardInput",
     [](const fs::path& dir, std::string&) {
         std::vector<std::string> arguments = AddFileArguments(dir);
         arguments.back() = "-";
         arguments.insert(arguments.end(), {"--as", "notes/in.txt"});
         return arguments;
     },
     "missing", false, "from standard input",
     "pak: cannot store entry data in @/missing: No such file or directory (set TMPDIR)"},
    {"TmpDirPermissionDenied",
     [](const fs::path& dir, std::string&) {
         MakeReadOnlyDirectory(dir / "rotmp");
         return AddFileArguments(dir);
     },
     "rotmp", true, nullptr, "pak: cannot store entry data in @/rotmp: Permission denied (set TMPDIR)"},
    {"TmpDirFull",
     [](const fs::path& dir, std::string& skip) {
         fs::create_directories(dir / "small");
         if (!CanSwitchUser()) {
             skip = "a full TMPDIR needs a small tmpfs, which only root can mount";
         } else if (::mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=16k,mode=0777") != 0) {
             skip = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
         }
         std::vector<std::string> arguments = AddFileArguments(dir);
         // Incompressible and stored as is: far more than the tmpfs holds.
         std::string noise(1 << 20, '\0');
         std::uint32_t state = 1;
         for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
         WriteBytes(dir / "file.txt", noise);
         arguments.insert(arguments.begin() + 1, {"--level", "0"});
         return arguments;
     },
     "small", false, nullptr,
     "pak: cannot store entry data in @/small: No space left on device (set TMPDIR)"},
    {"TargetIsAFile",
     [](const fs::path& dir, std::string&) {
         WriteBytes(dir / "blocker", "a file where the target's folder should be");
         return ExtractArguments(dir, dir / "blocker" / "x");
     },
     "", false, nullptr, "pak: @/blocker/x: cannot make the folder: Not a directory"},
    {"FolderIsAFile",
     [](const fs::path& dir, std::string&) {
         WriteBytes(dir / "out" / "maps", "a file where the folder's directory should be");
         return ExtractArguments(dir, dir / "out");
     },
     "", false, nullptr, "pak: @/out/maps: cannot make the folder: Not a directory"},
};

class PakProblemsTest : public ::testing::TestWithParam<ProblemCase> {
protected:
    void SetUp() override {
        // Another user must reach the scratch directory and a copy of the tool (the build's copy
        // may lie in a directory only its owner may enter).
        ::chmod(m_dir.path().c_str(), 0777);
        m_program = (m_dir / "pak").string();
        fs::copy_file(PAK_BINARY, m_program);
        ::chmod(m_program.c_str(), 0755);
    }
    void TearDown() override { ::umount2((m_dir / "small").c_str(), MNT_DETACH); }

    TempDir m_dir;
    std::string m_program;
};

TEST_P(PakProblemsTest, NamesThePathAndTheSystemsReason) {
    const ProblemCase& c = GetParam();
    std::string skip;
    const std::vector<std::string> arguments = c.prepare(m_dir.path(), skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    fs::path input;
    if (c.input) {
        input = m_dir / "input.txt";
        WriteBytes(input, c.input);
    }
    const std::string before = ReadBytes(m_dir / "a.pak");
    const std::string tmpDir = *c.tmpDir ? (m_dir / c.tmpDir).string() : std::string();
    const PakResult result = RunPakWith(m_dir.path(), m_program, arguments, tmpDir, c.otherUser, input);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr(Expand(c.expected, m_dir.path())));
    // Nothing of a failed import is saved; a failed extract leaves the archive alone anyway.
    if (arguments.front() == "add" && !c.otherUser) {
        EXPECT_EQ(ReadBytes(m_dir / "a.pak"), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PakProblemsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProblemCase>& info) { return info.param.name; });

}  // namespace
