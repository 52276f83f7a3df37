// Runs of pak that a signal ends, or whose reader goes away, leave no temporary or scratch file
// and the archive as it was; commands that only read make no scratch file at all.
#include "tests/cli/PakTestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A pak process started in the background with TMPDIR set and standard error in a file.
class PakProcess {
public:
    // stdoutFd: where standard output goes (-1 for /dev/null); the child closes every other end.
    PakProcess(const std::vector<std::string>& arguments, const fs::path& tmpDir, const fs::path& errPath,
               int stdoutFd = -1, int closeInChild = -1) {
        std::vector<std::string> argv = PakCommandLine(arguments);
        const std::vector<char*> pointers = ToArgv(argv);
        m_pid = fork();
        if (m_pid == 0) {
            if (closeInChild >= 0) close(closeInChild);
            const int in = open("/dev/null", O_RDONLY);
            const int out = stdoutFd >= 0 ? stdoutFd : open("/dev/null", O_WRONLY);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            UseStandardStreams(in, out, err);
            setenv("TMPDIR", tmpDir.c_str(), 1);
            // The signal tests need the signals' default dispositions, whatever ran the tests.
            for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
    }
    PakProcess(const PakProcess&) = delete;
    PakProcess& operator=(const PakProcess&) = delete;
    ~PakProcess() {
        if (m_pid > 0 && !m_waited) {
            kill(m_pid, SIGKILL);
            Wait();
        }
    }

    pid_t GetPid() const { return m_pid; }
    bool IsRunning() {
        if (m_waited) return false;
        const pid_t done = waitpid(m_pid, &m_status, WNOHANG);
        if (done == m_pid) m_waited = true;
        return !m_waited;
    }
    // The raw wait status.
    int Wait() {
        if (!m_waited && waitpid(m_pid, &m_status, 0) == m_pid) m_waited = true;
        return m_status;
    }

    // Where the process's open descriptors lead, for those that lead into `directory`.
    std::vector<fs::path> DescriptorsIn(const fs::path& directory) const {
        std::vector<fs::path> found;
        std::error_code error;
        // The kernel reports each descriptor's path with every link resolved.
        const fs::path resolved = fs::canonical(directory, error);
        if (error) return found;
        for (fs::directory_iterator it("/proc/" + std::to_string(m_pid) + "/fd", error), end;
             !error && it != end; it.increment(error)) {
            const fs::path target = fs::read_symlink(it->path(), error);
            if (error) {
                error.clear();
                continue;
            }
            if (target.parent_path() == resolved) found.push_back(target);
        }
        return found;
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_waited = false;
};

std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

enum class Phase { Import, Save };

// Enough data that importing it and saving it each take a while: the tool is caught in the
// phase named, by what it has open.
class InterruptScene {
public:
    InterruptScene() {
        std::mt19937_64 random(7);
        std::string block(4 << 20, '\0');
        for (int i = 0; i < 12; ++i) {
            for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
                const std::uint64_t value = random();
                std::memcpy(block.data() + at, &value, 8);
            }
            WriteBytes(m_sources / ("part" + std::to_string(i) + ".bin"), block);
        }
        fs::create_directories(m_tmp);
        fs::create_directories(m_work);
        WriteBytes(m_archive, BuildArchive("DOCP", {"old"}, {{1, "kept.txt", "kept entry"}}).bytes);
        m_archiveBytes = ReadBytes(m_archive);
    }

    // Starts `pak add`, waits until it is in `phase` and sends `signal`. False when the run
    // ended before it could be caught there.
    bool InterruptAdd(Phase phase, int signal, int& status) {
        PakProcess pak({"-q", "add", "--level", "0", m_archive.string(), m_sources.string()}, m_tmp,
                       m_dir / "err.txt");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pak.IsRunning() && std::chrono::steady_clock::now() < deadline) {
            const bool caught = phase == Phase::Import ? !pak.DescriptorsIn(m_tmp).empty() : IsSaving(pak);
            if (caught) {
                kill(pak.GetPid(), signal);
                status = pak.Wait();
                return true;
            }
        }
        status = pak.Wait();
        return false;
    }

    // The save's new file is open in the archive's directory, under a name or none.
    bool IsSaving(const PakProcess& pak) const {
        for (const fs::path& open : pak.DescriptorsIn(m_work))
            if (open.filename() != m_archive.filename()) return true;
        return false;
    }

    // Puts the archive back and removes whatever a failed case left, so each case starts alike.
    void Reset() {
        for (const fs::path& directory : {m_tmp, m_work})
            for (const auto& entry : fs::directory_iterator(directory)) fs::remove_all(entry.path());
        WriteBytes(m_archive, m_archiveBytes);
    }

    const fs::path& GetTmp() const { return m_tmp; }
    const fs::path& GetWork() const { return m_work; }
    const fs::path& GetArchive() const { return m_archive; }
    const std::string& GetArchiveBytes() const { return m_archiveBytes; }

private:
    TempDir m_dir;
    fs::path m_sources = m_dir / "sources";
    fs::path m_tmp = m_dir / "tmp";
    fs::path m_work = m_dir / "work";
    fs::path m_archive = m_work / "game.pak";
    std::string m_archiveBytes;
};

TEST(PakInterruptTest, ASignalMidRunLeavesNoFileBehindAndTheArchiveAsItWas) {
    InterruptScene scene;
    struct Case {
        Phase phase;
        int signal;
    };
    // A kill that cannot be caught still leaves no scratch data file: it never has a name.
    const Case cases[] = {{Phase::Import, SIGINT},  {Phase::Import, SIGTERM}, {Phase::Import, SIGHUP},
                          {Phase::Import, SIGKILL}, {Phase::Save, SIGINT},    {Phase::Save, SIGTERM},
                          {Phase::Save, SIGHUP}};
    for (const Case& c : cases) {
        const std::string name =
            std::string(c.phase == Phase::Import ? "import, " : "save, ") + strsignal(c.signal);
        int status = 0;
        bool caught = false;
        // A run that finished before it could be caught is tried again.
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            caught = scene.InterruptAdd(c.phase, c.signal, status);
            if (!caught) scene.Reset();
        }
        ASSERT_TRUE(caught) << name << ": the run was never caught in that phase";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << name << ": " << Describe(status);
        EXPECT_EQ(Names(scene.GetTmp()), std::vector<std::string>{}) << name;
        EXPECT_EQ(Names(scene.GetWork()), std::vector<std::string>{"game.pak"}) << name;
        EXPECT_TRUE(ReadBytes(scene.GetArchive()) == scene.GetArchiveBytes()) << name;
        scene.Reset();
    }
}

TEST(PakInterruptTest, ASignalDuringExtractLeavesOnlyWholeFiles) {
    TempDir dir;
    std::mt19937_64 random(11);
    std::vector<RawEntry> entries;
    for (int i = 0; i < 12; ++i) {
        std::string block(4 << 20, '\0');
        for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
            const std::uint64_t value = random();
            std::memcpy(block.data() + at, &value, 8);
        }
        entries.push_back({1, "part" + std::to_string(i) + ".bin", std::move(block)});
    }
    const fs::path archive = dir / "data.pak";
    WriteBytes(archive, BuildArchive("DOCP", {"data"}, entries).bytes);
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    // SIGKILL too: a file being written has no name until it is whole.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        const std::string name = strsignal(signal);
        const fs::path out = dir / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            PakProcess pak({"-q", "extract", archive.string(), "-C", out.string(), "--overwrite"}, tmp,
                           dir / "err.txt");
            // Caught while it has a file of its own open in the target folder.
            while (pak.IsRunning() && !caught) {
                if (!pak.DescriptorsIn(out / "data").empty()) {
                    kill(pak.GetPid(), signal);
                    caught = true;
                }
            }
            const int status = pak.Wait();
            if (caught) {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
                    << name << ": " << Describe(status);
            }
        }
        ASSERT_TRUE(caught) << name << ": the run was never caught writing";
        // Every file there is an entry, whole; nothing else is.
        for (const std::string& file : Names(out / "data")) {
            const auto entry = std::find_if(entries.begin(), entries.end(),
                                            [&](const RawEntry& e) { return e.name == file; });
            ASSERT_NE(entry, entries.end()) << name << ": " << file;
            EXPECT_TRUE(ReadBytes(out / "data" / file) == entry->stored) << name << ": " << file;
        }
        EXPECT_EQ(Names(tmp), std::vector<std::string>{}) << name;
    }
}

// An archive whose listing and largest entry are each far more than a pipe holds.
std::string LargeListingArchive() {
    std::vector<RawEntry> files;
    for (int i = 0; i < 20000; ++i) files.push_back({1, "entry" + std::to_string(i) + ".txt", "x"});
    files.push_back({0, "big.bin", std::string(1 << 20, 'b')});
    return BuildArchive("DOCP", {"folder"}, files).bytes;
}

TEST(PakInterruptTest, ReadingCommandsMakeNoScratchFileAndEndQuietlyWhenTheirReaderGoes) {
    TempDir dir;
    const fs::path archive = dir / "list.pak";
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    WriteBytes(archive, LargeListingArchive());
    const std::vector<std::vector<std::string>> commands = {
        {"list", archive.string()},
        {"list", "-l", archive.string()},
        {"list", "--json", archive.string()},
        {"cat", archive.string(), "big.bin"},
    };
    for (const auto& command : commands) {
        const std::string name =
            command[0] + (command[1] == "-l" || command[1] == "--json" ? " " + command[1] : "");
        for (const auto& entry : fs::directory_iterator(tmp)) fs::remove_all(entry.path());
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        PakProcess pak(command, tmp, dir / "err.txt", ends[1], ends[0]);
        close(ends[1]);
        // Once the first bytes came, the tool has the archive open and goes on writing until the
        // pipe is full; it makes no scratch file at any point of that.
        char first[64];
        ASSERT_GT(read(ends[0], first, sizeof first), 0) << name;
        EXPECT_TRUE(pak.DescriptorsIn(tmp).empty()) << name;
        // As `pak list | head -1` does: the reader stops after a line and goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(pak.DescriptorsIn(tmp).empty()) << name;
        close(ends[0]);
        const int status = pak.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << name << ": " << Describe(status);
        EXPECT_EQ(ReadBytes(dir / "err.txt"), "") << name;
        EXPECT_EQ(Names(tmp), std::vector<std::string>{}) << name;
    }
}

}  // namespace
