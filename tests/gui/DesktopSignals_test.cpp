// The desktop program told to end by a signal: its scratch directory goes, and it ends as the
// signal says; the directory that a killed run left goes at the next start.
#include "TestSupport.h"

#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Whether some program holds the directory's lock.
bool IsLocked(const fs::path& directory) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return locked;
}

// A copy of the program in a directory of its own, so that its settings file lands there.
class DesktopRun {
public:
    explicit DesktopRun(const TempDir& dir) : m_dir(dir) {
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        if (!fs::exists(dir / "bin" / "tolvane")) fs::copy_file(TOLVANE_BINARY, dir / "bin" / "tolvane");
        // The Tip of the Day opens a modal dialog soon after the start.
        WriteBytes(dir / "bin" / "tolvane.cfg", "[Settings]\nShowTip=1\n");
    }

    void Start() {
        const std::string program = (m_dir / "bin" / "tolvane").string();
        m_pid = fork();
        if (m_pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (m_dir / "runtime").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    // Waits until the run holds its scratch directory.
    bool WaitForScratch(const fs::path& scratch) const {
        for (int waited = 0; waited < 30000; waited += 20) {
            if (IsLocked(scratch)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Send(int signal) const { ::kill(m_pid, signal); }

    // The wait status; -1 when the program did not end within the time.
    int Wait() {
        for (int waited = 0; waited < 30000; waited += 20) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    ~DesktopRun() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    const TempDir& m_dir;
    pid_t m_pid = -1;
};

}  // namespace

class DesktopSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void aSignalEndsTheRunInOrderAndTheScratchDirectoryGoes_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("delay");
        // At once: the start-up is still going. Later: the window and the Tip of the Day are up.
        QTest::newRow("SIGINT during the start") << SIGINT << 0;
        QTest::newRow("SIGTERM during the start") << SIGTERM << 0;
        QTest::newRow("SIGHUP during the start") << SIGHUP << 0;
        QTest::newRow("SIGTERM while running") << SIGTERM << 1500;
        QTest::newRow("SIGHUP while running") << SIGHUP << 1500;
    }
    void aSignalEndsTheRunInOrderAndTheScratchDirectoryGoes() {
        QFETCH(int, signal);
        QFETCH(int, delay);
        TempDir dir;
        DesktopRun run(dir);
        run.Start();
        const fs::path scratch = dir / "tmp" / "Pak2";
        QVERIFY(run.WaitForScratch(scratch));
        // As a copy made for viewing would be.
        WriteBytes(scratch / "maps" / "level1.txt", "viewed");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        run.Send(signal);
        const int status = run.Wait();
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signal, std::to_string(status).c_str());
        QVERIFY(!fs::exists(scratch));
        QVERIFY(fs::is_empty(dir / "tmp"));
        // The window's layout is kept as a close keeps it, once the window was up.
        const std::string settings = ReadBytes(dir / "bin" / "tolvane.cfg");
        if (delay > 0) {
            QVERIFY2(settings.find("[Settings.Window]") != std::string::npos, settings.c_str());
            QVERIFY2(settings.find("Width=") != std::string::npos, settings.c_str());
        }
    }

    void theDirectoryOfAKilledRunGoesAtTheNextStart() {
        TempDir dir;
        const fs::path scratch = dir / "tmp" / "Pak2";
        {
            DesktopRun killed(dir);
            killed.Start();
            QVERIFY(killed.WaitForScratch(scratch));
            WriteBytes(scratch / "left.txt", "left behind");
            killed.Send(SIGKILL);
            QVERIFY(WIFSIGNALED(killed.Wait()));
        }
        QVERIFY(fs::exists(scratch / "left.txt"));
        DesktopRun next(dir);
        next.Start();
        // The next start takes the number again, for a directory of its own.
        QVERIFY(next.WaitForScratch(scratch));
        QVERIFY(!fs::exists(scratch / "left.txt"));
        QVERIFY(!fs::exists(dir / "tmp" / "Pak3"));
        next.Send(SIGTERM);
        QVERIFY(WIFSIGNALED(next.Wait()));
        QVERIFY(fs::is_empty(dir / "tmp"));
    }
};

QTEST_GUILESS_MAIN(DesktopSignalsTest)
#include "DesktopSignals_test.moc"
