// pak mount, pak which and pak list --overlay, run as a user would: through the kernel's FUSE.
#include "tests/cli/PakTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Why mounting cannot be tried here, or empty when it can.
std::string FuseUnavailableReason() {
    const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    close(device);
    return {};
}

#define SKIP_WITHOUT_FUSE()                                                       \
    do {                                                                          \
        const std::string reason = FuseUnavailableReason();                       \
        if (!reason.empty()) GTEST_SKIP() << "mount tests need FUSE: " << reason; \
    } while (false)

bool IsMountPoint(const std::filesystem::path& path) {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    const std::string wanted = std::filesystem::absolute(path).lexically_normal().string();
    while (mounts >> device >> point && std::getline(mounts, rest))
        if (point == wanted) return true;
    return false;
}

// A running `pak mount`; unmounted (SIGTERM) when it goes out of scope.
class Mount {
public:
    Mount(const TempDir& scratch, const std::vector<std::string>& archives, std::filesystem::path point)
        : m_point(std::move(point)) {
        std::error_code ignored;  // a mount left behind cannot be looked into
        std::filesystem::create_directories(m_point, ignored);
        std::vector<std::string> arguments{"mount"};
        arguments.insert(arguments.end(), archives.begin(), archives.end());
        arguments.push_back(m_point.string());
        std::vector<std::string> argv = PakCommandLine(arguments);
        const std::vector<char*> pointers = ToArgv(argv);
        const std::filesystem::path errPath = scratch / ".mount-stderr";
        m_errPath = errPath;
        m_child = fork();
        if (m_child == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int out = open("/dev/null", O_WRONLY);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            UseStandardStreams(in, out, err);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
        for (int i = 0; i < 500 && !IsUp(); ++i) {
            int status = 0;
            if (waitpid(m_child, &status, WNOHANG) == m_child) {
                m_exitCode = ExitCodeOf(status);
                m_child = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Mount() { Stop(SIGTERM); }

    // Mounted and answering (a mount whose program died is listed too, but cannot be looked into).
    bool IsUp() const {
        struct statvfs fs {};
        return m_child > 0 && IsMountPoint(m_point) && statvfs(m_point.c_str(), &fs) == 0;
    }
    std::filesystem::path operator/(const std::string& relative) const { return m_point / relative; }
    // Sends `signal` and waits for pak to end; its exit code.
    int Stop(int signal) {
        if (m_child > 0) {
            kill(m_child, signal);
            int status = 0;
            waitpid(m_child, &status, 0);
            m_exitCode = ExitCodeOf(status);
            m_child = -1;
        }
        return m_exitCode;
    }
    std::string Errors() const { return ReadBytes(m_errPath); }

private:
    std::filesystem::path m_point;
    std::filesystem::path m_errPath;
    pid_t m_child = -1;
    int m_exitCode = -1;
};

std::string MakeText(std::size_t size) {
    std::string text;
    for (unsigned i = 0; text.size() < size; ++i) text += "value " + std::to_string(i * 7919 % 100003) + "\n";
    text.resize(size);
    return text;
}

std::vector<std::string> Names(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PakMount : public ::testing::Test {
protected:
    TempDir scratch;
    std::string text = MakeText(3 << 20);

    // base.pak: maps\big.txt (compressed), maps\raw.bin (stored), readme.txt; mod.pak hides
    // readme.txt and adds maps\new.ter.
    void SetUp() override {
        WriteBytes(scratch / "base.pak", BuildArchive(ArchiveKind::Docp(), {"maps", "empty"},
                                                      {CompressedEntry(1, "big.txt", text),
                                                       {1, "raw.bin", std::string(70000, 'r')},
                                                       {0, "readme.txt", "base"}})
                                             .bytes);
        WriteBytes(scratch / "mod.pak", BuildArchive(ArchiveKind::Docp(), {"MAPS"},
                                                     {{0, "README.TXT", "modded"}, {1, "new.ter", "n"}})
                                            .bytes);
    }
};

TEST_F(PakMount, ShowsTheMergedTreeReadOnly) {
    SKIP_WITHOUT_FUSE();
    Mount mount(scratch, {(scratch / "base.pak").string(), (scratch / "mod.pak").string()}, scratch / "mnt");
    ASSERT_TRUE(mount.IsUp()) << mount.Errors();

    EXPECT_EQ(Names(mount / ""), (std::vector<std::string>{"empty", "maps", "readme.txt"}));
    EXPECT_EQ(Names(mount / "maps"), (std::vector<std::string>{"big.txt", "new.ter", "raw.bin"}));
    EXPECT_EQ(ReadBytes(mount / "readme.txt"), "modded");
    EXPECT_EQ(ReadBytes(mount / "maps/big.txt"), text);
    EXPECT_EQ(ReadBytes(mount / "maps/raw.bin"), std::string(70000, 'r'));
    EXPECT_EQ(std::filesystem::file_size(mount / "maps/big.txt"), text.size());
    EXPECT_TRUE(std::filesystem::is_empty(mount / "empty"));

    // A read anywhere in a compressed entry, backwards as well.
    const int fd = open((mount / "maps/big.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (std::size_t offset : {std::size_t{3000000}, std::size_t{5}, std::size_t{1500000}}) {
        char buffer[1000];
        ASSERT_EQ(pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset)), 1000);
        EXPECT_EQ(std::string(buffer, 1000), text.substr(offset, 1000));
    }
    close(fd);

    // Every change is refused as the file system being read-only.
    struct Refusal {
        const char* what;
        int result;
    };
    for (const Refusal& refusal :
         {Refusal{"create", open((mount / "new.txt").c_str(), O_WRONLY | O_CREAT, 0644)},
          Refusal{"write", open((mount / "readme.txt").c_str(), O_WRONLY)},
          Refusal{"mkdir", mkdir((mount / "dir").c_str(), 0755)},
          Refusal{"unlink", unlink((mount / "readme.txt").c_str())},
          Refusal{"rename", rename((mount / "readme.txt").c_str(), (mount / "r.txt").c_str())}}) {
        EXPECT_EQ(refusal.result, -1) << refusal.what;
        EXPECT_EQ(errno == EROFS || errno == EACCES, true) << refusal.what << ": " << std::strerror(errno);
    }
    EXPECT_EQ(ReadBytes(mount / "readme.txt"), "modded");
}

// SIGINT, SIGTERM and SIGHUP each end the mount and take it away; exit 0.
TEST_F(PakMount, SignalsUnmountCleanly) {
    SKIP_WITHOUT_FUSE();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        Mount mount(scratch, {(scratch / "base.pak").string()}, scratch / "mnt");
        ASSERT_TRUE(mount.IsUp()) << mount.Errors();
        EXPECT_EQ(mount.Stop(signal), 0) << strsignal(signal);
        EXPECT_FALSE(IsMountPoint(scratch / "mnt")) << strsignal(signal);
    }
}

// After kill -9 the next mount on the same point takes the dead one away first.
TEST_F(PakMount, AStaleMountIsTakenAway) {
    SKIP_WITHOUT_FUSE();
    {
        Mount killed(scratch, {(scratch / "base.pak").string()}, scratch / "mnt");
        ASSERT_TRUE(killed.IsUp());
        killed.Stop(SIGKILL);
    }
    ASSERT_TRUE(IsMountPoint(scratch / "mnt"));
    Mount again(scratch, {(scratch / "mod.pak").string()}, scratch / "mnt");
    // The dead mount stays listed, and may even answer statvfs for a moment, until the new pak
    // takes it away: only the new mount's own bytes tell that it is up.
    std::string readme;
    for (int i = 0; i < 100 && readme != "modded"; ++i) {
        readme = ReadBytes(again / "README.TXT");
        if (readme != "modded") std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(readme, "modded") << again.Errors();
    EXPECT_TRUE(again.IsUp()) << again.Errors();
}

// A save while mounted is seen at the next call; an open file whose entry vanished gives EIO.
TEST_F(PakMount, FollowsChangesOfItsArchive) {
    SKIP_WITHOUT_FUSE();
    Mount mount(scratch, {(scratch / "base.pak").string()}, scratch / "mnt");
    ASSERT_TRUE(mount.IsUp()) << mount.Errors();
    const int fd = open((mount / "maps/raw.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    WriteBytes(scratch / "added.txt", "fresh");
    ASSERT_EQ(RunPak(scratch, {"add", "base.pak", "added.txt"}, scratch.path()).exitCode, 0);
    ASSERT_EQ(RunPak(scratch, {"rm", "base.pak", "maps/raw.bin"}, scratch.path()).exitCode, 0);
    EXPECT_EQ(ReadBytes(mount / "added.txt"), "fresh");
    // The kernel keeps what a lookup found for a second.
    bool gone = false;
    for (int i = 0; i < 40 && !gone; ++i) {
        gone = !std::filesystem::exists(mount / "maps/raw.bin");
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone);
    char buffer[16];
    EXPECT_EQ(pread(fd, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(errno, EIO);
    close(fd);
}

// A save in place appends and then switches the header: the mount reads the new tables, and a
// file opened before keeps reading its entry's bytes.
TEST_F(PakMount, FollowsASaveInPlace) {
    SKIP_WITHOUT_FUSE();
    Mount mount(scratch, {(scratch / "base.pak").string()}, scratch / "mnt");
    ASSERT_TRUE(mount.IsUp()) << mount.Errors();
    const int fd = open((mount / "maps/big.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char head[100];
    ASSERT_EQ(pread(fd, head, sizeof head, 0), 100);

    WriteBytes(scratch / "in-place.txt", "appended");
    const PakResult added =
        RunPak(scratch, {"add", "--in-place", "base.pak", "in-place.txt"}, scratch.path());
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(ReadBytes(mount / "in-place.txt"), "appended");
    std::string rest(text.size() - 100, '\0');
    EXPECT_EQ(pread(fd, rest.data(), rest.size(), 100), static_cast<ssize_t>(rest.size()));
    EXPECT_EQ(std::string(head, 100) + rest, text);
    close(fd);
}

// The kernel keeps names, listings, attributes and pages for long: a save of either kind must
// make it let go of them at once, so that what was read before is not served again.
TEST_F(PakMount, WhatTheKernelKeptFollowsEachSave) {
    SKIP_WITHOUT_FUSE();
    Mount mount(scratch, {(scratch / "base.pak").string()}, scratch / "mnt");
    ASSERT_TRUE(mount.IsUp()) << mount.Errors();
    ASSERT_EQ(ReadBytes(mount / "readme.txt"), "base");
    ASSERT_EQ(Names(mount / "maps"), (std::vector<std::string>{"big.txt", "raw.bin"}));

    struct Save {
        const char* how;
        std::vector<std::string> options;
        std::string readme;
        std::string added;  // a new entry of maps
    };
    for (const Save& save : {Save{"in full", {}, "changed in full", "full.dat"},
                             Save{"in place", {"--in-place"}, "changed in place", "place.dat"}}) {
        WriteBytes(scratch / "readme.txt", save.readme);
        WriteBytes(scratch / save.added, "x");
        std::vector<std::string> arguments{"add", "--replace"};
        arguments.insert(arguments.end(), save.options.begin(), save.options.end());
        arguments.insert(arguments.end(), {"base.pak", "readme.txt"});
        ASSERT_EQ(RunPak(scratch, arguments, scratch.path()).exitCode, 0) << save.how;
        arguments = {"add"};
        arguments.insert(arguments.end(), save.options.begin(), save.options.end());
        arguments.insert(arguments.end(), {"--into", "maps", "base.pak", save.added});
        const PakResult added = RunPak(scratch, arguments, scratch.path());
        ASSERT_EQ(added.exitCode, 0) << save.how << ": " << added.err;

        // The watcher acts within milliseconds; two seconds leave room for a loaded machine.
        bool seen = false;
        for (int i = 0; i < 40 && !seen; ++i) {
            const std::vector<std::string> names = Names(mount / "maps");
            seen = ReadBytes(mount / "readme.txt") == save.readme &&
                   std::find(names.begin(), names.end(), save.added) != names.end();
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(seen) << save.how << ": " << ReadBytes(mount / "readme.txt");
        EXPECT_EQ(std::filesystem::file_size(mount / "readme.txt"), save.readme.size()) << save.how;
        EXPECT_EQ(ReadBytes(mount / "maps/big.txt"), text) << save.how;
    }
}

TEST_F(PakMount, WhichAndOverlayListingNameTheSourceArchive) {
    const std::string base = (scratch / "base.pak").string();
    const std::string mod = (scratch / "mod.pak").string();
    PakResult which = RunPak(scratch, {"which", "Readme.TXT", base, mod});
    EXPECT_EQ(which.exitCode, 0) << which.err;
    EXPECT_EQ(which.out, mod + "\nhides " + base + "\n");
    which = RunPak(scratch, {"which", "maps/big.txt", base, mod});
    EXPECT_EQ(which.out, base + "\n");
    which = RunPak(scratch, {"which", "maps/none.txt", base, mod});
    EXPECT_EQ(which.exitCode, 1);
    EXPECT_NE(which.err.find("no archive holds"), std::string::npos);

    const PakResult listing = RunPak(scratch, {"list", "--overlay", base, mod});
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_EQ(listing.out, "maps/big.txt\t" + base + "\nmaps/raw.bin\t" + base + "\nmaps/new.ter\t" + mod +
                               "\nreadme.txt\t" + mod + "\n");
}

TEST_F(PakMount, SaysWhyItCannotMount) {
    WriteBytes(scratch / "file", "x");
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const std::string base = (scratch / "base.pak").string();
    for (const Case& c :
         {Case{{"mount", base, (scratch / "file").string()}, "not a directory"},
          Case{{"mount", base, (scratch / "missing").string()}, "No such file"},
          Case{{"mount", (scratch / "nope.pak").string(), scratch.path().string()}, "cannot open"}}) {
        const PakResult result = RunPak(scratch, c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.says;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
}

}  // namespace
