// The remembered window layout: what the settings file keeps, and fitting a stored position to
// the screens there are now.
#include "ui/WindowLayout.h"

#include "tests/core/Fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row gives a stored rectangle, the screens present and the rectangle expected back, all as
// x, y, width, height. The screen with the largest overlap wins, and with no overlap the first in
// the list does. The size is settled against that screen, then the position is moved just far
// enough to fit: x 1500 with width 800 would end at 2300, so on a 1920 wide screen it becomes 1920
// - 800 = 1120.
TEST(WindowLayout, AStoredRectangleIsFittedToTheScreenItOverlapsMost) {
    const WindowRect left{0, 0, 1920, 1040};
    // Starts where the left screen ends, so a window from x 1800 to 2600 has 120 pixels on the
    // left screen and 680 on this one.
    const WindowRect right{1920, 0, 1280, 1024};
    const struct {
        const char* name;
        WindowRect stored;
        std::vector<WindowRect> screens;
        WindowRect fitted;
    } cases[] = {
        {"inside: unchanged", {100, 50, 800, 600}, {left, right}, {100, 50, 800, 600}},
        {"on the second screen", {2000, 100, 800, 600}, {left, right}, {2000, 100, 800, 600}},
        {"mostly on the second screen, pulled onto it",
         {1800, 100, 800, 600},
         {left, right},
         {1920, 100, 800, 600}},
        {"past the bottom right", {1500, 900, 800, 600}, {left}, {1120, 440, 800, 600}},
        {"left of and above the screen", {-300, -200, 800, 600}, {left}, {0, 0, 800, 600}},
        {"a screen that is gone: onto the first",
         {5000, 3000, 800, 600},
         {left, right},
         {1120, 440, 800, 600}},
        {"larger than the screen: shrunk", {0, 0, 2500, 1400}, {right}, {1920, 0, 1280, 1024}},
        {"smaller than the window may be: grown", {10, 10, 100, 50}, {left}, {10, 10, 400, 300}},
        {"a screen smaller than the minimum", {0, 0, 800, 600}, {{0, 0, 320, 240}}, {0, 0, 320, 240}},
        {"a screen with an offset origin", {0, 0, 800, 600}, {{0, 30, 1024, 738}}, {0, 30, 800, 600}},
        {"no screen: unchanged", {-5000, 10, 800, 600}, {}, {-5000, 10, 800, 600}},
    };
    for (const auto& c : cases) {
        // 400 and 300 are the least width and height. They grow a 100 by 50 window, but the
        // screen's size outranks them: on a 320 by 240 screen the result is 320 by 240.
        EXPECT_EQ(FitToScreens(c.stored, c.screens, 400, 300), c.fitted) << c.name;
    }
}

// The position is that of the outer frame, while width and height exclude the margins. The largest
// size on this screen is therefore 800 - 4 - 4 = 792 by 500 - 30 - 4 = 466, and a 400 high window
// can start no lower than 500 - 34 - 400 = 66.
TEST(WindowLayout, TheFrameAndItsTitleBarStayOnTheScreen) {
    // A frame of 4 pixels with a title bar of 30.
    const FrameMargins frame{4, 30, 4, 4};
    const WindowRect screen{0, 0, 800, 500};
    const struct {
        const char* name;
        WindowRect stored;
        WindowRect fitted;
    } cases[] = {
        {"inside: unchanged", {50, 40, 600, 400}, {50, 40, 600, 400}},
        // Kept at scale 1 on a 1600 by 1000 screen, opened at scale 2 where it is 800 by 500.
        {"from another scale factor: shrunk by the frame", {0, 0, 1600, 1000}, {0, 0, 792, 466}},
        {"above the screen: the title bar comes down onto it", {100, -20, 600, 400}, {100, 0, 600, 400}},
        {"past the bottom: up by the frame too", {100, 200, 600, 400}, {100, 66, 600, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitToScreens(c.stored, {screen}, 400, 300, frame), c.fitted) << c.name;
}

TEST(WindowLayout, IsKeptInItsOwnSectionAndReadBack) {
    FakeSettingsStore settings;
    WindowLayout layout;
    // A negative x is a valid position and must survive the round trip; only the size has to be
    // positive.
    layout.geometry = WindowRect{-20, 40, 1000, 700};
    layout.maximized = true;
    layout.treeWidth = 260;
    layout.columnWidths = {210, 0, 90, 40, 120};
    layout.sortColumn = 2;
    layout.sortDescending = true;
    WriteWindowLayout(settings, layout);
    // rfind with position 0 matches only at the start of the string, so this is a prefix test.
    for (const std::string& write : settings.writes)
        EXPECT_EQ(write.rfind("Settings.Window/", 0), 0u) << write;

    const WindowLayout read = ReadWindowLayout(settings);
    EXPECT_EQ(read.geometry, layout.geometry);
    EXPECT_TRUE(read.maximized);
    EXPECT_EQ(read.treeWidth, 260);
    EXPECT_EQ(read.columnWidths, layout.columnWidths);
    EXPECT_EQ(read.sortColumn, 2);
    EXPECT_TRUE(read.sortDescending);
}

TEST(WindowLayout, NothingStoredOrNonsenseReadsAsNoLayout) {
    FakeSettingsStore settings;
    WindowLayout read = ReadWindowLayout(settings);
    EXPECT_FALSE(read.geometry);
    EXPECT_FALSE(read.maximized);
    EXPECT_EQ(read.treeWidth, 0);
    // Zero means no stored width, so a column kept with width 0 reads the same as one never
    // stored.
    EXPECT_EQ(read.columnWidths, (std::array<int, FileColumnCount>{}));
    EXPECT_EQ(read.sortColumn, -1);

    // A zero width voids the whole geometry, even beside a usable height.
    settings.WriteProfileString("Settings.Window", "Width", "0");
    settings.WriteProfileString("Settings.Window", "Height", "500");
    settings.WriteProfileString("Settings.Window", "TreeWidth", "-40");
    settings.WriteProfileString("Settings.Window", "ColumnWidth3", "-1");
    // Valid columns run from 0 to 4. With the column refused, the stored descending flag is
    // dropped too.
    settings.WriteProfileString("Settings.Window", "SortColumn", "5");
    settings.WriteProfileString("Settings.Window", "SortDescending", "1");
    read = ReadWindowLayout(settings);
    EXPECT_FALSE(read.geometry);
    EXPECT_EQ(read.treeWidth, 0);
    EXPECT_EQ(read.columnWidths[3], 0);
    EXPECT_EQ(read.sortColumn, -1);
    EXPECT_FALSE(read.sortDescending);
}

}  // namespace
