// The table of files a fatal signal removes: what it removes, what it leaves, and how it ends.
#include "archive/CleanupOnSignal.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process and gives its wait status.
template <typename Body>
int InChild(Body body) {
    // The signals under test end the process, so they are raised in a child. Handlers and
    // registrations made there vanish with it, and each call starts from the parent's untouched
    // state.
    const pid_t child = fork();
    if (child == 0) {
        body();
        // Leaves without running the exit handlers and static destructors inherited from the test
        // program. A body that returns normally gives exit code 0.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(CleanupOnSignal, AFatalSignalRemovesTheRegisteredFilesAndEndsTheProcessAsItSays) {
    TempDir dir;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        const std::string name = strsignal(signal);
        WriteBytes(dir / "registered", "r");
        WriteBytes(dir / "released", "u");
        WriteBytes(dir / "renamed", "n");
        WriteBytes(dir / "unregistered", "x");
        const int status = InChild([&] {
            CleanupOnSignal::InstallHandlers();
            CleanupOnSignal::Register(dir / "registered");
            CleanupOnSignal::Registration released(dir / "released");
            released.Release();
            // The name now belongs to another file, which must be left alone.
            CleanupOnSignal::Register(dir / "renamed");
            // Three renames swap the two files: "renamed" then holds "x" and "unregistered" holds
            // "n". Removal by name alone would delete the wrong file, so the file found there must
            // be the one that was registered.
            fs::rename(dir / "unregistered", dir / "moved");
            fs::rename(dir / "renamed", dir / "unregistered");
            fs::rename(dir / "moved", dir / "renamed");
            raise(signal);
            // Reached only if the signal did not end the process; the parent then sees a normal
            // exit and the check of the wait status fails.
            _exit(0);
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << name;
        EXPECT_FALSE(fs::exists(dir / "registered")) << name;
        EXPECT_TRUE(fs::exists(dir / "released")) << name;
        EXPECT_EQ(ReadBytes(dir / "renamed"), "x") << name;
        EXPECT_EQ(ReadBytes(dir / "unregistered"), "n") << name;
        // Empties the directory so that the next signal starts with newly written files.
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    }
}

// A handler that ran at once would find nothing registered and leave "new" behind. CreationScope
// holds the signal's effect back until the creating thread has registered its file.
TEST(CleanupOnSignal, ASignalWhileAFileIsBeingCreatedWaitsUntilItIsRegistered) {
    TempDir dir;
    const int status = InChild([&] {
        CleanupOnSignal::InstallHandlers();
        std::atomic<bool> created{false};
        std::thread creator([&] {
            const CleanupOnSignal::CreationScope creating;
            WriteBytes(dir / "new", "n");
            created = true;
            // Made but not registered yet: the signal arrives now, in the other thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            CleanupOnSignal::Register(dir / "new");
        });
        while (!created) std::this_thread::yield();
        // raise delivers to the calling thread, so the signal arrives here while the other thread
        // is still inside its scope.
        raise(SIGTERM);
        // If raise returns, the join keeps the process alive until the scope in the other thread
        // has ended.
        creator.join();
        _exit(0);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(fs::exists(dir / "new"));
}

// A name registered by the open file it is to be given: removed once it is that file's link,
// left alone while another file has it.
TEST(CleanupOnSignal, AFileRegisteredByItsDescriptorIsRemovedOnlyAtItsOwnName) {
    TempDir dir;
    WriteBytes(dir / "other", "o");
    const int status = InChild([&] {
        CleanupOnSignal::InstallHandlers();
        WriteBytes(dir / "ours", "n");
        const int ours = ::open((dir / "ours").c_str(), O_RDONLY | O_CLOEXEC);
        CleanupOnSignal::RegisterOpenFile(dir / "linked", ours);
        CleanupOnSignal::RegisterOpenFile(dir / "other", ours);
        CleanupOnSignal::RegisterOpenFile(dir / "not-yet", ours);
        {
            const CleanupOnSignal::LinkScope linking;
            fs::create_hard_link(dir / "ours", dir / "linked");
        }
        raise(SIGTERM);
        _exit(0);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"other", "ours"}));
}

// A link in progress in another thread is waited for; one in the thread the handler runs in is
// not, or the handler would wait for itself.
TEST(CleanupOnSignal, ASignalWaitsForALinkInAnotherThreadOnly) {
    TempDir dir;
    WriteBytes(dir / "ours", "n");
    const int status = InChild([&] {
        CleanupOnSignal::InstallHandlers();
        const int ours = ::open((dir / "ours").c_str(), O_RDONLY | O_CLOEXEC);
        CleanupOnSignal::RegisterOpenFile(dir / "linked", ours);
        std::atomic<bool> linking{false};
        std::thread linker([&] {
            const CleanupOnSignal::LinkScope scope;
            linking = true;
            // The signal arrives now, in the other thread, before the link is there.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            fs::create_hard_link(dir / "ours", dir / "linked");
        });
        while (!linking) std::this_thread::yield();
        raise(SIGTERM);
        linker.join();
        _exit(0);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"ours"});

    const auto start = std::chrono::steady_clock::now();
    const int own = InChild([&] {
        CleanupOnSignal::InstallHandlers();
        const CleanupOnSignal::LinkScope linking;
        raise(SIGTERM);
        _exit(0);
    });
    EXPECT_TRUE(WIFSIGNALED(own) && WTERMSIG(own) == SIGTERM);
    // The handler gives up waiting after 5 s; it must not have waited at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A process started with a signal ignored, as nohup does with SIGHUP, expects that to last.
// Installing the handlers must leave such a signal alone, so raise returns and the child exits
// with 3, a code InChild never gives by itself.
TEST(CleanupOnSignal, ASignalIgnoredAtStartStaysIgnored) {
    TempDir dir;
    WriteBytes(dir / "registered", "r");
    const int status = InChild([&] {
        signal(SIGHUP, SIG_IGN);
        CleanupOnSignal::InstallHandlers();
        CleanupOnSignal::Register(dir / "registered");
        raise(SIGHUP);
        _exit(3);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_TRUE(fs::exists(dir / "registered"));
}

TEST(CleanupOnSignal, RegisterRefusesWhatItCannotKeep) {
    TempDir dir;
    EXPECT_EQ(CleanupOnSignal::Register(dir / "missing"), -1);
    EXPECT_EQ(CleanupOnSignal::Register(dir.path() / std::string(5000, 'n')), -1);
    EXPECT_EQ(CleanupOnSignal::RegisterOpenFile(dir / "name", -1), -1);
    EXPECT_EQ(CleanupOnSignal::RegisterOpenFile(dir.path() / std::string(5000, 'n'), 0), -1);
    WriteBytes(dir / "file", "f");
    std::vector<int> slots;
    for (int i = 0; i < CleanupOnSignal::kSlots; ++i) {
        const int slot = CleanupOnSignal::Register(dir / "file");
        ASSERT_GE(slot, 0) << i;
        slots.push_back(slot);
    }
    EXPECT_EQ(CleanupOnSignal::Register(dir / "file"), -1);
    CleanupOnSignal::Unregister(slots.back());
    EXPECT_EQ(CleanupOnSignal::Register(dir / "file"), slots.back());
    for (int slot : slots) CleanupOnSignal::Unregister(slot);
    CleanupOnSignal::Unregister(-1);
    CleanupOnSignal::Unregister(CleanupOnSignal::kSlots);
}

}  // namespace
