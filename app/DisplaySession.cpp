/*
 * Decides from environment values and the command line whether a window could be opened, and can
 * try the display server's socket to make sure. CanShowWindows walks the platform names that
 * ReadDisplayEnvironment gathered and asks CanUsePlatform about each, which turns to the probe
 * only when an address is set. SocketDisplayProbe resolves that address to a socket path or a
 * numeric TCP address, connects, and closes the socket without sending anything. No result is
 * kept, so a later call with a probe connects again.
 */
#include "app/DisplaySession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// An unset variable and an empty one both give an empty string, so one empty() test covers both.
// The null check is needed because a std::string cannot be built from a null pointer.
std::string GetVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// With a null probe only the variables are looked at and nothing is connected.
bool CanUsePlatform(std::string_view name, const DisplayEnvironment& environment, DisplayProbe* probe) {
    // Options may follow the name: "xcb:nograb".
    name = name.substr(0, name.find(':'));
    if (name == "xcb")
        return !environment.x11Display.empty() && (!probe || probe->ReachesX11(environment.x11Display));
    // The prefix test also takes longer names such as "wayland-egl"; substr simply yields less for
    // a shorter name.
    if (name.substr(0, 7) == "wayland") {
        // A socket handed over by the compositor is open already.
        if (!environment.waylandSocket.empty()) return true;
        return !environment.waylandDisplay.empty() &&
               (!probe || probe->ReachesWayland(environment.waylandDisplay, environment.runtimeDir));
    }
    return true;
}

bool AllDigits(std::string_view text) {
    // Without this an empty number, as in the display ":", would pass the loop and reach
    // std::stoi, which throws when there are no digits.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A descriptor closed when it goes out of scope.
struct Socket {
    int fd;
    // Non-blocking, so that connect returns at once and the wait can be bounded by poll. A failed
    // socket call leaves -1, which Connects tests first.
    explicit Socket(int domain) : fd(::socket(domain, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Connects without blocking for longer than a second (a local server that accepts at once,
// a remote one that may take a moment).
bool Connects(Socket& socket, const sockaddr* address, socklen_t length) {
    if (socket.fd < 0) return false;
    if (::connect(socket.fd, address, length) == 0) return true;
    // EINPROGRESS means a connection still being set up; an error such as ECONNREFUSED is final
    // and needs no wait.
    if (errno != EINPROGRESS && errno != EAGAIN) return false;
    pollfd waiting{socket.fd, POLLOUT, 0};
    int ready;
    do ready = ::poll(&waiting, 1, 1000);
    while (ready < 0 && errno == EINTR);
    // Zero is a timeout and a negative value a failed poll; both count as no answer.
    if (ready <= 0) return false;
    // A socket becomes ready when its connection attempt fails too, so only SO_ERROR tells success
    // from refusal.
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// An abstract name starts with a zero byte, which the zeroed address already supplies; the path is
// then copied in one byte later.
bool ConnectsToUnixSocket(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    // Keeps a spare byte for the terminating zero. With Linux's 108-byte sun_path, a file path may
    // have 107 characters and an abstract one 106.
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // Every byte counts in an abstract name, so its length must leave out a trailing zero, while a
    // file path includes it. "/tmp/.X11-unix/X0" has 17 characters and adds 18 either way: 1 + 17
    // or 17 + 1.
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    Socket socket(AF_UNIX);
    return Connects(socket, reinterpret_cast<const sockaddr*>(&address), length);
}

// Takes numeric addresses only, trying IPv4 and then IPv6; any other host gives false without a
// lookup.
bool ConnectsOverTcp(const std::string& host, int port) {
    sockaddr_in v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        Socket socket(AF_INET);
        return Connects(socket, reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    }
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        Socket socket(AF_INET6);
        return Connects(socket, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    }
    return false;
}

}  // namespace

DisplayEnvironment ReadDisplayEnvironment(int argc, const char* const* argv) {
    DisplayEnvironment environment;
    environment.platform = GetVariable("QT_QPA_PLATFORM");
    environment.x11Display = GetVariable("DISPLAY");
    environment.waylandDisplay = GetVariable("WAYLAND_DISPLAY");
    environment.waylandSocket = GetVariable("WAYLAND_SOCKET");
    environment.runtimeDir = GetVariable("XDG_RUNTIME_DIR");
    // The bound keeps argv[i + 1] valid, so a final "-platform" without a value is ignored. The
    // loop runs on after a match, so the last one given wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            environment.platform = argv[i + 1];
    }
    return environment;
}

X11Address ParseX11Display(const std::string& display, const std::string& socketDirectory) {
    X11Address address;
    // A path to the socket itself, as some launchers give it.
    if (!display.empty() && display.front() == '/') {
        address.kind = X11Address::Kind::Local;
        // A ":0" after the last "/" is the display number, not part of the path.
        const std::size_t colon = display.rfind(':');
        // "/tmp/.X11-unix/X0:0" loses its ":0", but a colon inside a directory name comes before
        // the last "/" and stays.
        const bool numbered = colon != std::string::npos && colon > display.rfind('/');
        address.socketPath = numbered ? display.substr(0, colon) : display;
        return address;
    }
    // The last colon is the separator, because an IPv6 host has colons of its own: "[::1]:0"
    // splits into "[::1]" and "0".
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return address;
    std::string host = display.substr(0, colon);
    std::string_view number = std::string_view(display).substr(colon + 1);
    number = number.substr(0, number.find('.'));  // the screen
    // "host::0" is DECnet, which nothing speaks any more; the toolkit may say so itself.
    if (!AllDigits(number) || number.size() > 5 || (!host.empty() && host.back() == ':')) return address;
    // "tcp/host:0" and "unix/host:0" name the transport.
    bool tcp = false;
    if (host.rfind("tcp/", 0) == 0) {
        tcp = true;
        host.erase(0, 4);
    } else if (host.rfind("unix/", 0) == 0) {
        host.clear();
    }
    // An explicit "tcp/" keeps an empty host out of this branch, so "tcp/:0" fails the numeric
    // check below and stays Unknown.
    if (!tcp && (host.empty() || host == "unix")) {
        address.kind = X11Address::Kind::Local;
        address.socketPath = socketDirectory + "/X" + std::string(number);
        return address;
    }
    if (host == "localhost") host = "127.0.0.1";
    // inet_pton does not accept the brackets, so "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Only the validity of the text matters here; in6_addr is large enough to receive either form.
    in6_addr ignored{};
    if (::inet_pton(AF_INET, host.c_str(), &ignored) != 1 &&
        ::inet_pton(AF_INET6, host.c_str(), &ignored) != 1)
        return address;
    address.kind = X11Address::Kind::Tcp;
    address.host = host;
    // The number has one to five digits by now, so stoi can neither throw nor overflow.
    address.port = 6000 + std::stoi(std::string(number));
    return address;
}

std::string WaylandSocketPath(const std::string& display, const std::string& runtimeDir) {
    if (!display.empty() && display.front() == '/') return display;
    if (runtimeDir.empty() || display.empty()) return {};
    return runtimeDir + "/" + display;
}

bool SocketDisplayProbe::ReachesX11(const std::string& display) {
    const X11Address address = ParseX11Display(display, m_x11SocketDirectory);
    switch (address.kind) {
        case X11Address::Kind::Local:
            // The X server listens on the abstract name and on the file of the same path.
            return ConnectsToUnixSocket(address.socketPath, true) ||
                   ConnectsToUnixSocket(address.socketPath, false);
        case X11Address::Kind::Tcp:
            return ConnectsOverTcp(address.host, address.port);
        case X11Address::Kind::Unknown:
            break;
    }
    return true;
}

bool SocketDisplayProbe::ReachesWayland(const std::string& display, const std::string& runtimeDir) {
    const std::string path = WaylandSocketPath(display, runtimeDir);
    // An empty path means there is no address to try, which counts as unreachable.
    return !path.empty() && ConnectsToUnixSocket(path, false);
}

// Stops at the first usable name. For "wayland;xcb" with only DISPLAY set, "wayland" fails, the
// rest becomes "xcb", and that decides the answer.
bool CanShowWindows(const DisplayEnvironment& environment, DisplayProbe* probe) {
    std::string_view platforms = environment.platform;
    bool anyNamed = false;
    while (!platforms.empty()) {
        const std::size_t end = platforms.find(';');
        const std::string_view name = platforms.substr(0, end);
        if (!name.empty()) {
            anyNamed = true;
            if (CanUsePlatform(name, environment, probe)) return true;
        }
        // npos needs its own case: npos + 1 wraps to 0, and the loop would see the same text for
        // ever.
        platforms = end == std::string_view::npos ? std::string_view() : platforms.substr(end + 1);
    }
    // A named platform that fails is not replaced by the defaults. An empty list, or one of
    // separators only such as ";", names nothing and falls through to them.
    if (anyNamed) return false;
    return CanUsePlatform("xcb", environment, probe) || CanUsePlatform("wayland", environment, probe);
}

std::string DescribeMissingDisplay() {
    return "tolvane: needs a desktop session (X11 or Wayland) and found none; use `pak` to read and change "
           "archives without one (see `pak --help`)";
}
