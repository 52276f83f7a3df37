// Whether the desktop program finds a display it can use before the toolkit starts.
#include "app/DisplaySession.h"
#include "tests/TestSupport.h"
#include "tests/core/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The five strings of the environment are, in order, the platform, the X11 display, the Wayland
// display, the Wayland socket and the runtime directory.
struct DisplayCase {
    const char* label;
    DisplayEnvironment environment;
    bool canShow;
};

TEST(DisplaySessionTest, NeedsADisplayThePlatformCanUse) {
    // No probe is passed here, so a name that is set counts as a display. A chosen platform needs
    // its own kind of display: xcb with just wayland-0 fails. A list such as wayland;xcb works as
    // soon as one of its members does, so :0 is enough, and text after a colon, as in xcb:nograb,
    // does not change the platform.
    const DisplayCase cases[] = {
        {"nothing set", {"", "", "", "", ""}, false},
        {"X11 display", {"", ":0", "", "", ""}, true},
        {"Wayland display", {"", "", "wayland-0", "", ""}, true},
        {"Wayland socket handed over", {"", "", "", "5", ""}, true},
        {"offscreen without display", {"offscreen", "", "", "", ""}, true},
        {"minimal without display", {"minimal", "", "", "", ""}, true},
        {"xcb chosen, only Wayland running", {"xcb", "", "wayland-0", "", ""}, false},
        {"wayland chosen, only X11 running", {"wayland", ":0", "", "", ""}, false},
        {"wayland-egl chosen with Wayland", {"wayland-egl", "", "wayland-0", "", ""}, true},
        {"xcb with options and display", {"xcb:nograb", ":1", "", "", ""}, true},
        {"fallback list reaches xcb", {"wayland;xcb", ":0", "", "", ""}, true},
        {"fallback list finds nothing", {"wayland;xcb", "", "", "", ""}, false},
        {"fallback list ends in offscreen", {"xcb;offscreen", "", "", "", ""}, true},
        {"only separators", {";;", "", "", "", ""}, false},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CanShowWindows(c.environment), c.canShow);
    }
}

TEST(DisplaySessionTest, PlatformArgumentWinsOverTheEnvironment) {
    ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
    // The display variables are unset for the length of the test, so the desktop it happens to run
    // on cannot change the answer.
    ScopedEnvironment display("DISPLAY", std::nullopt);
    ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnvironment socket("WAYLAND_SOCKET", std::nullopt);

    const char* plain[] = {"tolvane", "a.pak"};
    EXPECT_EQ(ReadDisplayEnvironment(2, plain).platform, "xcb");
    EXPECT_FALSE(CanShowWindows(ReadDisplayEnvironment(2, plain)));

    // The count passed below is 4, so the empty string at the end is not one of the arguments.
    const char* offscreen[] = {"tolvane", "-platform", "offscreen", "a.pak", ""};
    EXPECT_EQ(ReadDisplayEnvironment(4, offscreen).platform, "offscreen");
    EXPECT_TRUE(CanShowWindows(ReadDisplayEnvironment(4, offscreen)));

    // After "--" every word is a file name.
    const char* afterDashes[] = {"tolvane", "--", "-platform", "offscreen", ""};
    EXPECT_EQ(ReadDisplayEnvironment(4, afterDashes).platform, "xcb");
}

// Answers as told and records what was asked.
struct FakeProbe : DisplayProbe {
    bool x11 = false;
    bool wayland = false;
    std::vector<std::string> asked;
    // The question is recorded before the answer is given, so a test can check both which servers
    // were tried and in which order.
    bool ReachesX11(const std::string& display) override {
        asked.push_back("x11 " + display);
        return x11;
    }
    bool ReachesWayland(const std::string& display, const std::string& runtimeDir) override {
        asked.push_back("wayland " + runtimeDir + " " + display);
        return wayland;
    }
};

TEST(DisplaySessionTest, ADisplayCountsOnlyWhenItsServerAnswers) {
    struct Case {
        const char* label;
        DisplayEnvironment environment;
        bool x11, wayland, canShow;
    };
    // With a probe, a name alone is no longer enough. A handed-over socket and the offscreen
    // platform pass although the probe answers no to everything. A chosen xcb does not fall back
    // to a running Wayland, but with no platform chosen either server will do.
    const Case cases[] = {
        {"X11 named, not running", {"", ":7", "", "", ""}, false, false, false},
        {"X11 named and running", {"", ":7", "", "", ""}, true, false, true},
        {"Wayland named, not running", {"", "", "wayland-7", "", "/run/user/1"}, false, false, false},
        {"Wayland not running, X11 running", {"", ":7", "wayland-7", "", "/run/user/1"}, true, false, true},
        {"fallback list skips the Wayland that is gone",
         {"wayland;xcb", ":7", "wayland-7", "", ""},
         true,
         false,
         true},
        {"chosen xcb not running though Wayland is", {"xcb", ":7", "wayland-7", "", ""}, false, true, false},
        {"socket handed over needs no probe", {"wayland", "", "", "5", ""}, false, false, true},
        {"offscreen needs no server", {"offscreen", ":7", "", "", ""}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProbe probe;
        probe.x11 = c.x11;
        probe.wayland = c.wayland;
        EXPECT_EQ(CanShowWindows(c.environment, &probe), c.canShow);
    }
    FakeProbe probe;
    // Both servers say no, so the search has to go through both, X11 first. A yes from X11 could
    // end it early and would not show the full order.
    EXPECT_FALSE(CanShowWindows({"", ":7", "wayland-7", "", "/run/user/1"}, &probe));
    EXPECT_EQ(probe.asked, (std::vector<std::string>{"x11 :7", "wayland /run/user/1 wayland-7"}));
}

TEST(DisplaySessionTest, ReadsWhereAnX11DisplayNamePoints) {
    using Kind = X11Address::Kind;
    struct Case {
        const char* display;
        Kind kind;
        const char* where;  // the socket's path, or the TCP host
        int port;
    };
    // A local display number is appended to the given directory: :1.0 drops the screen and becomes
    // /x/X1. A TCP display adds its number to 6000, so localhost:10.0 is port 6010. A path is
    // taken as the socket itself, without a trailing :0. Host names other than localhost stay
    // Unknown, as do a missing colon, a non-digit and the six-digit number.
    const Case cases[] = {
        {":0", Kind::Local, "/x/X0", 0},
        {":1.0", Kind::Local, "/x/X1", 0},
        {"unix:12", Kind::Local, "/x/X12", 0},
        {"unix/host:3", Kind::Local, "/x/X3", 0},
        {"/tmp/launch-x/org.x:0", Kind::Local, "/tmp/launch-x/org.x", 0},
        {"/tmp/.X11-unix/X4", Kind::Local, "/tmp/.X11-unix/X4", 0},
        {"localhost:10.0", Kind::Tcp, "127.0.0.1", 6010},
        {"tcp/localhost:2", Kind::Tcp, "127.0.0.1", 6002},
        {"127.0.0.1:1", Kind::Tcp, "127.0.0.1", 6001},
        {"[::1]:3", Kind::Tcp, "::1", 6003},
        {"buildhost:0", Kind::Unknown, "", 0},
        {"host::0", Kind::Unknown, "", 0},
        {"", Kind::Unknown, "", 0},
        {"0", Kind::Unknown, "", 0},
        {":x", Kind::Unknown, "", 0},
        {":123456", Kind::Unknown, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        const X11Address address = ParseX11Display(c.display, "/x");
        EXPECT_EQ(address.kind, c.kind);
        // Just the fields that belong to the kind are compared. The empty texts and zero ports of
        // the other rows are fillers.
        if (c.kind == Kind::Local) {
            EXPECT_EQ(address.socketPath, c.where);
        }
        if (c.kind == Kind::Tcp) {
            EXPECT_EQ(address.host, c.where);
            EXPECT_EQ(address.port, c.port);
        }
    }
}

TEST(DisplaySessionTest, WaylandSocketIsInTheRuntimeDirectoryUnlessAbsolute) {
    // An absolute name ignores the runtime directory, so it works without one. A relative name
    // without a directory, or an empty name, gives an empty path, which stands for no socket.
    EXPECT_EQ(WaylandSocketPath("wayland-0", "/run/user/5"), "/run/user/5/wayland-0");
    EXPECT_EQ(WaylandSocketPath("/tmp/w/wayland-1", "/run/user/5"), "/tmp/w/wayland-1");
    EXPECT_EQ(WaylandSocketPath("/tmp/w/wayland-1", ""), "/tmp/w/wayland-1");
    EXPECT_EQ(WaylandSocketPath("wayland-0", ""), "");
    EXPECT_EQ(WaylandSocketPath("", "/run/user/5"), "");
}

// A listening socket, closed at the end of the scope.
class Listener {
public:
    // The address starts zeroed and one byte less than the field is copied, so the path stays
    // terminated. It has to fit into sun_path, which is short, so the directory must not be deeply
    // nested.
    explicit Listener(const std::filesystem::path& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // The chain stops at the first step that fails and leaves m_ok false. Nothing ever
        // accepts: the kernel completes a connection to a listening socket from its backlog, and
        // that is enough for the probe.
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 4) == 0;
    }
    // The port is left at 0, so the system picks a free one. getsockname then reads back which one
    // it was, and ntohs turns it into host byte order.
    Listener() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 4) == 0 &&
               ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        m_port = ntohs(address.sin_port);
    }
    // A copy would close the same descriptor a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { Close(); }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        // Resetting the descriptor lets a test close early and the destructor run afterwards
        // without closing a number that may by then belong to something else.
        m_fd = -1;
    }
    bool Ok() const { return m_ok; }
    int Port() const { return m_port; }

private:
    int m_fd;
    bool m_ok = false;
    int m_port = 0;
};

TEST(DisplaySessionTest, ProbeConnectsToTheServersSocket) {
    TempDir dir;
    // The temporary directory takes the place of the system's X11 socket directory, so display :5
    // means the file X5 in it.
    SocketDisplayProbe probe(dir.path().string());
    {
        Listener x11(dir / "X5");
        ASSERT_TRUE(x11.Ok());
        EXPECT_TRUE(probe.ReachesX11(":5"));
        EXPECT_TRUE(probe.ReachesX11("unix:5.0"));
        EXPECT_FALSE(probe.ReachesX11(":6"));
        // The socket file of a server that has gone refuses the connection.
        x11.Close();
        EXPECT_FALSE(probe.ReachesX11(":5"));
    }
    {
        Listener wayland(dir / "wayland-5");
        ASSERT_TRUE(wayland.Ok());
        EXPECT_TRUE(probe.ReachesWayland("wayland-5", dir.path().string()));
        // The full path needs no runtime directory, while the bare name further down fails without
        // one.
        EXPECT_TRUE(probe.ReachesWayland((dir / "wayland-5").string(), ""));
        EXPECT_FALSE(probe.ReachesWayland("wayland-6", dir.path().string()));
        EXPECT_FALSE(probe.ReachesWayland("wayland-5", ""));
        wayland.Close();
        EXPECT_FALSE(probe.ReachesWayland("wayland-5", dir.path().string()));
    }
    {
        Listener tcp;
        ASSERT_TRUE(tcp.Ok());
        ASSERT_GT(tcp.Port(), 6000);
        const std::string display = "127.0.0.1:" + std::to_string(tcp.Port() - 6000);
        EXPECT_TRUE(probe.ReachesX11(display));
        tcp.Close();
        EXPECT_FALSE(probe.ReachesX11(display));
    }
    // A name the probe cannot follow is left to the toolkit.
    EXPECT_TRUE(probe.ReachesX11("buildhost:0"));
}

TEST(DisplaySessionTest, MessageIsOneLineNamingPak) {
    const std::string message = DescribeMissingDisplay();
    // A line break anywhere, even at the end, fails this.
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_NE(message.find("desktop session"), std::string::npos);
    EXPECT_NE(message.find("pak"), std::string::npos);
}

}  // namespace
