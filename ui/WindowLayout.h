// The main window's remembered layout: what the settings file keeps of it, and how a stored
// position is fitted to the screens there are now.
#pragma once

#include "ui/FileColumns.h"

#include <array>
#include <optional>
#include <vector>

class SettingsStore;

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// What the window system's frame adds around the window's own area on each side.
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct WindowLayout {
    // When not maximised: the position of the window's frame (its title bar's top left corner)
    // and the size of the window without the frame; none when never stored.
    std::optional<WindowRect> geometry;
    bool maximized = false;
    // 0: none stored.
    int treeWidth = 0;
    // 0: the column's own width.
    std::array<int, FileColumnCount> columnWidths{};
    // -1: no sort was chosen (name order).
    int sortColumn = -1;
    bool sortDescending = false;
};

// Values that cannot be a layout (a width below 1, a column outside 0..4) read as none stored.
WindowLayout ReadWindowLayout(SettingsStore& settings);
void WriteWindowLayout(SettingsStore& settings, const WindowLayout& layout);

// The stored rectangle (frame position, size without the frame) moved and shrunk onto the
// screen it overlaps most (the first screen when it overlaps none; screens are their available
// areas, the first one the primary) so that the window with its frame lies on that screen, the
// title bar included, and is at least minimum in size as far as the screen allows. Unchanged
// when no screen is given. A layout kept at another scale factor shrinks this way.
WindowRect FitToScreens(const WindowRect& stored, const std::vector<WindowRect>& screens, int minimumWidth,
                        int minimumHeight, const FrameMargins& frame = {});
