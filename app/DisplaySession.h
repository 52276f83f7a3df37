// Whether the desktop program can show its windows at all, decided before the toolkit starts:
// without a display the toolkit would abort the process with a message about reinstalling.
#pragma once

#include <string>

struct DisplayEnvironment {
    // The toolkit's platform plug-ins to try, as `-platform NAME` or QT_QPA_PLATFORM give them
    // ("wayland;xcb", "offscreen", "xcb:option=value"); empty for the toolkit's default.
    std::string platform;
    std::string x11Display;      // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string waylandSocket;   // WAYLAND_SOCKET, a descriptor handed over by the compositor
    std::string runtimeDir;      // XDG_RUNTIME_DIR, where a relative WAYLAND_DISPLAY's socket is
};

// Whether a display server answers at the address the environment names. The toolkit aborts
// the process when the server it was pointed to is not there, so the program tries first.
struct DisplayProbe {
    virtual ~DisplayProbe() = default;
    virtual bool ReachesX11(const std::string& display) = 0;
    virtual bool ReachesWayland(const std::string& display, const std::string& runtimeDir) = 0;
};

// Where an X11 display name points: a local socket (":0", "unix:0.1", "/tmp/.X11-unix/X0")
// or TCP ("localhost:10.0", "127.0.0.1:1"). Unknown for names it cannot read, and for host
// names, which it does not look up.
struct X11Address {
    enum class Kind { Local, Tcp, Unknown } kind = Kind::Unknown;
    std::string socketPath;  // Local: the socket's path (also tried as an abstract name)
    std::string host;        // Tcp: the numeric address
    int port = 0;            // Tcp: 6000 plus the display number
};
X11Address ParseX11Display(const std::string& display, const std::string& socketDirectory = "/tmp/.X11-unix");

// The Wayland socket's path: an absolute WAYLAND_DISPLAY as it is, a relative one in the
// runtime directory; empty when it is relative and there is no runtime directory.
std::string WaylandSocketPath(const std::string& display, const std::string& runtimeDir);

// The probe of the running system: connects to the socket (a TCP connection for a remote X11
// display, waiting at most a second) and closes it again. Addresses it cannot read count as
// reachable, so that the toolkit decides.
class SocketDisplayProbe : public DisplayProbe {
public:
    explicit SocketDisplayProbe(std::string x11SocketDirectory = "/tmp/.X11-unix")
        : m_x11SocketDirectory(std::move(x11SocketDirectory)) {}
    bool ReachesX11(const std::string& display) override;
    bool ReachesWayland(const std::string& display, const std::string& runtimeDir) override;

private:
    std::string m_x11SocketDirectory;
};

// From the process's environment and its `-platform NAME` argument (which wins, as in the toolkit).
DisplayEnvironment ReadDisplayEnvironment(int argc, const char* const* argv);

// True when one of the platforms to try can work: X11 with DISPLAY set, Wayland with
// WAYLAND_DISPLAY or WAYLAND_SOCKET set, or any platform that needs no desktop (offscreen, vnc…).
// With a probe, a DISPLAY or WAYLAND_DISPLAY counts only when its server answers.
bool CanShowWindows(const DisplayEnvironment& environment, DisplayProbe* probe = nullptr);

// The one line the program prints when it cannot.
std::string DescribeMissingDisplay();
