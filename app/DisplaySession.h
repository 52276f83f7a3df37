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
};

// From the process's environment and its `-platform NAME` argument (which wins, as in the toolkit).
DisplayEnvironment ReadDisplayEnvironment(int argc, const char* const* argv);

// True when one of the platforms to try can work: X11 with DISPLAY set, Wayland with
// WAYLAND_DISPLAY or WAYLAND_SOCKET set, or any platform that needs no desktop (offscreen, vnc…).
bool CanShowWindows(const DisplayEnvironment& environment);

// The one line the program prints when it cannot.
std::string DescribeMissingDisplay();
