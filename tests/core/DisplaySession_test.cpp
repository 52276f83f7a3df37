// Whether the desktop program finds a display it can use before the toolkit starts.
#include "app/DisplaySession.h"
#include "tests/core/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The environment is filled by position in the rows below: the chosen platform, the X11 display,
// the Wayland display and the Wayland socket.
struct DisplayCase {
    const char* label;
    DisplayEnvironment environment;
    bool canShow;
};

TEST(DisplaySessionTest, NeedsADisplayThePlatformCanUse) {
    // With no platform chosen, any one display is enough. A chosen platform needs its own kind of
    // display, while offscreen and minimal need none. Semicolons separate fallbacks, of which one
    // usable entry suffices, and "xcb:nograb" counts as xcb with options.
    const DisplayCase cases[] = {
        {"nothing set", {"", "", "", ""}, false},
        {"X11 display", {"", ":0", "", ""}, true},
        {"Wayland display", {"", "", "wayland-0", ""}, true},
        {"Wayland socket handed over", {"", "", "", "5"}, true},
        {"offscreen without display", {"offscreen", "", "", ""}, true},
        {"minimal without display", {"minimal", "", "", ""}, true},
        {"xcb chosen, only Wayland running", {"xcb", "", "wayland-0", ""}, false},
        {"wayland chosen, only X11 running", {"wayland", ":0", "", ""}, false},
        {"wayland-egl chosen with Wayland", {"wayland-egl", "", "wayland-0", ""}, true},
        {"xcb with options and display", {"xcb:nograb", ":1", "", ""}, true},
        {"fallback list reaches xcb", {"wayland;xcb", ":0", "", ""}, true},
        {"fallback list finds nothing", {"wayland;xcb", "", "", ""}, false},
        {"fallback list ends in offscreen", {"xcb;offscreen", "", "", ""}, true},
        {"only separators", {";;", "", "", ""}, false},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CanShowWindows(c.environment), c.canShow);
    }
}

TEST(DisplaySessionTest, PlatformArgumentWinsOverTheEnvironment) {
    // The display variables are unset as well, so the result does not depend on the session in
    // which the tests run.
    ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
    ScopedEnvironment display("DISPLAY", std::nullopt);
    ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnvironment socket("WAYLAND_SOCKET", std::nullopt);

    const char* plain[] = {"tolvane", "a.pak"};
    EXPECT_EQ(ReadDisplayEnvironment(2, plain).platform, "xcb");
    // The platform xcb comes from the environment and there is no X11 display, so no window can be
    // shown.
    EXPECT_FALSE(CanShowWindows(ReadDisplayEnvironment(2, plain)));

    // The platform is the word after "-platform"; it replaces the xcb that is still set in the
    // environment.
    const char* offscreen[] = {"tolvane", "-platform", "offscreen", "a.pak"};
    EXPECT_EQ(ReadDisplayEnvironment(4, offscreen).platform, "offscreen");
    EXPECT_TRUE(CanShowWindows(ReadDisplayEnvironment(4, offscreen)));

    // After "--" every word is a file name.
    const char* afterDashes[] = {"tolvane", "--", "-platform", "offscreen"};
    EXPECT_EQ(ReadDisplayEnvironment(4, afterDashes).platform, "xcb");
}

TEST(DisplaySessionTest, MessageIsOneLineNamingPak) {
    const std::string message = DescribeMissingDisplay();
    // Finding no line break proves that the message is a single line.
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_NE(message.find("desktop session"), std::string::npos);
    EXPECT_NE(message.find("pak"), std::string::npos);
}

}  // namespace
