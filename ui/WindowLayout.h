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

struct WindowLayout {
    // The window's frame-less position and size when not maximised; none when never stored.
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

// The stored rectangle moved and shrunk onto the screen it overlaps most (the first screen when
// it overlaps none; screens are their available areas, the first one the primary), no larger
// than that screen and at least minimum in size as far as the screen allows. Unchanged when no
// screen is given.
WindowRect FitToScreens(const WindowRect& stored, const std::vector<WindowRect>& screens, int minimumWidth,
                        int minimumHeight);
