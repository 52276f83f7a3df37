// How pak's edits treat the archive file they save over: write-protected files need --force,
// files with other hard links are refused, an owner that cannot be kept is warned about, and
// two edits at once take turns instead of losing one.
#include "tests/OtherUser.h"
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <chrono>

namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Starts the tool without waiting for it; standard error goes to errPath. Everything the child
// needs is made before the fork, so it only calls what is safe between fork and exec. `program`
// is the tool to run: another user may not reach the build's copy when the checkout lies in a
// directory only its owner may enter.
pid_t StartPak(const std::vector<std::string>& arguments, const std::filesystem::path& errPath,
               const TestUser* user = nullptr, const std::string& program = PAK_BINARY) {
    std::vector<std::string> argv{program, "-q"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in argv, so argv must not change from here until the exec.
    std::vector<char*> pointers = ToArgv(argv);
    const std::string err = errPath.string();
    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        // Opened before the user switch, so the other user needs no right to create or write this
        // file.
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        UseStandardStreams(in, out, errFd);
        // The order is required: changing groups needs root, so the user id goes last. Setting the
        // real, effective and saved ids together leaves no way back to root. Status 126 tells a
        // failed switch from a failed exec, which gives 127.
        if (user && (setgroups(user->groups.size(), user->groups.data()) != 0 ||
                     setresgid(user->group, user->group, user->group) != 0 ||
                     setresuid(user->user, user->user, user->user) != 0))
            _exit(126);
        // execv returns only on failure. The child then leaves through _exit, which does not flush
        // stdio buffers copied from the test process.
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    return child;
}

// Call it once for each StartPak, since a child can be reaped only once. A failed fork arrives
// here as a negative pid and gives -1, which no real exit status equals.
int WaitPak(pid_t child) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return ExitCodeOf(status);
}

class PakSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(
            m_archive,
            BuildArchive("DOCP", {"maps"}, {{0, "readme.txt", "root readme"}, {1, "old.txt", "old"}}).bytes);
        WriteBytes(m_dir / "src" / "new.txt", "new");
    }

    // Must stay declared before m_archive, whose initializer uses it; members are initialized in
    // declaration order.
    TempDir m_dir;
    std::filesystem::path m_archive = m_dir / "game.pak";
};

TEST_F(PakSaveTest, EditsOfAWriteProtectedArchiveNeedForce) {
    const std::string archive = m_archive.string();
    const std::vector<std::vector<std::string>> edits = {
        {"add", archive, (m_dir / "src" / "new.txt").string()},
        {"rm", archive, "readme.txt"},
        {"rmdir", archive, "maps"},
        {"mkdir", archive, "levels"},
        {"mv", archive, "readme.txt", "intro.txt"},
        {"repack", archive},
    };
    const std::string original = ReadBytes(m_archive);
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit[0]);
        // The previous round left the file at mode 0444, so an ordinary user could not rewrite it
        // without this. Restoring the original bytes keeps the edits independent: "rm" and "mv"
        // both need readme.txt.
        std::filesystem::permissions(m_archive, std::filesystem::perms::owner_all);
        WriteBytes(m_archive, original);
        ASSERT_EQ(::chmod(m_archive.c_str(), 0444), 0);

        const PakResult refused = RunPak(m_dir, edit);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err,
                  "pak: cannot save " + archive + ": the file is write-protected (--force saves over it)\n");
        EXPECT_EQ(ReadBytes(m_archive), original);

        std::vector<std::string> forced = edit;
        // Goes right after the command name, giving for example: rm --force game.pak readme.txt.
        forced.insert(forced.begin() + 1, "--force");
        const PakResult saved = RunPak(m_dir, forced);
        EXPECT_EQ(saved.exitCode, 0) << saved.err;
        EXPECT_TRUE(ReadListing(m_archive).opened);
        // Repacking may reproduce the same bytes, so only the other edits must change the file.
        if (edit[0] != "repack") {
            EXPECT_NE(ReadBytes(m_archive), original);
        }
        struct stat info {};
        ASSERT_EQ(::stat(m_archive.c_str(), &info), 0);
        // The mask drops the file type bits. A forced save has to leave the archive
        // write-protected again, not just writable.
        EXPECT_EQ(info.st_mode & 07777, 0444u);
    }
}

TEST_F(PakSaveTest, AnArchiveWithOtherHardLinksIsNotSavedOver) {
    ASSERT_EQ(::link(m_archive.c_str(), (m_dir / "alias.pak").c_str()), 0);
    const std::string before = ReadBytes(m_archive);
    // "--quiet" fills the option's place for the run without force, so both runs have the same
    // shape. Force does not lift this refusal.
    for (const char* force : {"--quiet", "--force"}) {
        const PakResult result = RunPak(m_dir, {"mkdir", force, m_archive.string(), "levels"});
        EXPECT_EQ(result.exitCode, 1) << force;
        EXPECT_THAT(result.err, HasSubstr("the file has 2 hard links")) << force;
        EXPECT_THAT(result.err, HasSubstr("save under another name instead")) << force;
    }
    EXPECT_EQ(ReadBytes(m_archive), before);
    // Both names are checked because a save that replaced the file would change only one of them,
    // while a write in place would change both.
    EXPECT_EQ(ReadBytes(m_dir / "alias.pak"), before);
    // A copy under another name is what works.
    const PakResult copy = RunPak(m_dir, {"repack", m_archive.string(), "-o", (m_dir / "copy.pak").string()});
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
}

TEST_F(PakSaveTest, AnOwnerThatCannotBeKeptIsAWarning) {
    if (!CanSwitchUser()) GTEST_SKIP() << "needs root to act as two other users";
    // A directory shared by group 3000; the archive belongs to another member.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0777), 0);
    // User 1234 is neither root nor the member who edits. Mode 0664 lets that member write through
    // group 3000 alone.
    ASSERT_EQ(::chown(m_archive.c_str(), 1234, 3000), 0);
    ASSERT_EQ(::chmod(m_archive.c_str(), 0664), 0);
    const TestUser member{2000, 2000, {3000}};
    const std::filesystem::path err = m_dir / "err.txt";
    const std::filesystem::path program = m_dir / "pak";
    std::filesystem::copy_file(PAK_BINARY, program);
    const int status =
        WaitPak(StartPak({"mkdir", m_archive.string(), "levels"}, err, &member, program.string()));
    const std::string text = ReadBytes(err);
    EXPECT_EQ(status, 0) << text;
    EXPECT_THAT(text, HasSubstr("pak: warning: " + m_archive.string() + ": the owner could not be kept"));
    struct stat info {};
    ASSERT_EQ(::stat(m_archive.c_str(), &info), 0);
    // Without root the member cannot give the file back to user 1234, so it ends up owned by 2000.
    // The group survives because the member belongs to it.
    EXPECT_EQ(info.st_uid, 2000u);
    EXPECT_EQ(info.st_gid, 3000u);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_THAT(ReadListing(m_archive).folders, UnorderedElementsAre("maps", "levels"));
}

TEST_F(PakSaveTest, TwoAddsAtOnceBothLand) {
    // Enough data that a save takes a while, so that the two runs overlap.
    WriteBytes(m_archive, BuildArchive("DOCP", {}, {{0, "big.bin", std::string(16 << 20, 'b')}}).bytes);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Each file's content is its own name, so reading an entry back also shows that the two
        // were not mixed up.
        const std::string one = "one" + std::to_string(round) + ".txt";
        const std::string two = "two" + std::to_string(round) + ".txt";
        WriteBytes(m_dir / "src" / one, one);
        WriteBytes(m_dir / "src" / two, two);
        const pid_t first = StartPak(
            {"add", "--level", "0", m_archive.string(), (m_dir / "src" / one).string()}, m_dir / "e1");
        const pid_t second = StartPak(
            {"add", "--level", "0", m_archive.string(), (m_dir / "src" / two).string()}, m_dir / "e2");
        // Without turns, the run that loaded the archive before the other saved would write it
        // back without the other's entry, though both might exit with 0. The entry checks below
        // catch that. EXPECT rather than ASSERT makes sure the second child is reaped too.
        EXPECT_EQ(WaitPak(first), 0) << ReadBytes(m_dir / "e1");
        EXPECT_EQ(WaitPak(second), 0) << ReadBytes(m_dir / "e2");
        EXPECT_EQ(ReadEntry(m_archive, one), one);
        EXPECT_EQ(ReadEntry(m_archive, two), two);
    }
    // big.bin plus two entries in each of four rounds: 1 + 2 * 4 = 9, so later rounds lost nothing
    // from earlier ones.
    EXPECT_EQ(ReadListing(m_archive).files.size(), 9u);
}

TEST_F(PakSaveTest, AnEditWaitsAFewSecondsForAnotherProgramsLockThenGivesUp) {
    const int held = ::open(m_archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, so it conflicts with the tool's own open
    // of the same file, and a read-only descriptor is enough to hold it.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string before = ReadBytes(m_archive);
    const auto start = std::chrono::steady_clock::now();
    const PakResult result = RunPak(m_dir, {"mkdir", m_archive.string(), "levels"});
    const auto waited = std::chrono::steady_clock::now() - start;
    ::close(held);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "pak: " + m_archive.string() + " is being changed by another program\n");
    // The lower bound shows that the edit kept trying instead of failing at once; the upper one is
    // wide to allow for slow machines.
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(ReadBytes(m_archive), before);
    // Released, the edit goes through.
    EXPECT_EQ(RunPak(m_dir, {"mkdir", m_archive.string(), "levels"}).exitCode, 0);
}

}  // namespace
