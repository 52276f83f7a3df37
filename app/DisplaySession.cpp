/*
 * Gathers the display settings from the environment and the arguments into one struct, then judges
 * from that struct alone whether a window can open. CanShowWindows walks the platform list and is
 * satisfied by the first usable name; only the settings are looked at, and no connection is tried.
 */
#include "app/DisplaySession.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

std::string GetVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool CanUsePlatform(std::string_view name, const DisplayEnvironment& environment) {
    // Options may follow the name: "xcb:nograb".
    name = name.substr(0, name.find(':'));
    if (name == "xcb") return !environment.x11Display.empty();
    // The prefix also takes names such as "wayland-egl".
    if (name.substr(0, 7) == "wayland")
        return !environment.waylandDisplay.empty() || !environment.waylandSocket.empty();
    return true;
}

}  // namespace

DisplayEnvironment ReadDisplayEnvironment(int argc, const char* const* argv) {
    DisplayEnvironment environment;
    environment.platform = GetVariable("QT_QPA_PLATFORM");
    environment.x11Display = GetVariable("DISPLAY");
    environment.waylandDisplay = GetVariable("WAYLAND_DISPLAY");
    environment.waylandSocket = GetVariable("WAYLAND_SOCKET");
    // The bound keeps argv[i + 1] inside the array, so a last -platform without a value is passed
    // over. Of several, the last one counts.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            environment.platform = argv[i + 1];
    }
    return environment;
}

bool CanShowWindows(const DisplayEnvironment& environment) {
    std::string_view platforms = environment.platform;
    bool anyNamed = false;
    while (!platforms.empty()) {
        const std::size_t end = platforms.find(';');
        const std::string_view name = platforms.substr(0, end);
        if (!name.empty()) {
            anyNamed = true;
            if (CanUsePlatform(name, environment)) return true;
        }
        // For "wayland;xcb", end is 7 and "xcb" remains for the next round.
        platforms = end == std::string_view::npos ? std::string_view() : platforms.substr(end + 1);
    }
    // A list of nothing but semicolons names no platform and gets the default check below.
    if (anyNamed) return false;
    return CanUsePlatform("xcb", environment) || CanUsePlatform("wayland", environment);
}

std::string DescribeMissingDisplay() {
    return "tolvane: needs a desktop session (X11 or Wayland) and found none; use `pak` to read and change "
           "archives without one (see `pak --help`)";
}
