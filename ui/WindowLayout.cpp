/*
 * Loads and saves the main window's placement, pane and column widths and sort order, and moves a
 * stored rectangle onto a screen that exists now. Reading replaces unusable values, and writing
 * skips widths of 0 and an absent rectangle, so what was stored for them before stays.
 * FitToScreens works apart from the settings: it picks a screen, then fixes the size, then the
 * position.
 */
#include "ui/WindowLayout.h"

#include "document/SettingsKeys.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string ColumnWidthKey(int column) {
    char key[32];
    std::snprintf(key, sizeof key, Settings::WindowColumnWidthKeyFormat, column);
    return key;
}

std::int64_t OverlapArea(const WindowRect& a, const WindowRect& b) {
    const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
    const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
    // Both sides are tested before multiplying, since two negative differences would give a
    // positive area. Rectangles that only touch count as 0.
    return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// The start of a span of length within [start, start + room).
int ClampStart(int value, int length, int start, int room) {
    // The last start at which the span still fits: length 800 in a room of 1920 from 0 gives 1120,
    // so a value of 1500 becomes 1120. A span longer than the room would put last before start;
    // the max then pins it to start and keeps the bounds in the order std::clamp requires.
    const std::int64_t last = std::int64_t{start} + room - length;
    return static_cast<int>(std::clamp<std::int64_t>(value, start, std::max<std::int64_t>(start, last)));
}

}  // namespace

WindowLayout ReadWindowLayout(SettingsStore& settings) {
    WindowLayout layout;
    const int width = Settings::WindowWidth.Read(settings);
    const int height = Settings::WindowHeight.Read(settings);
    // Only the size decides whether a rectangle is stored; the position is taken as it is,
    // negative values included.
    if (width > 0 && height > 0)
        layout.geometry = WindowRect{Settings::WindowLeft.Read(settings), Settings::WindowTop.Read(settings),
                                     width, height};
    layout.maximized = Settings::WindowMaximized.ReadFlag(settings);
    layout.treeWidth = std::max(0, Settings::WindowTreeWidth.Read(settings));
    for (int column = 0; column < FileColumnCount; ++column) {
        const int stored = settings.GetProfileInt(Settings::WindowSection, ColumnWidthKey(column), 0);
        layout.columnWidths[std::size_t(column)] = std::max(0, stored);
    }
    const int sortColumn = Settings::WindowSortColumn.Read(settings);
    // The direction is read only along with a usable column; otherwise both keep the layout's
    // defaults.
    if (sortColumn >= 0 && sortColumn < FileColumnCount) {
        layout.sortColumn = sortColumn;
        layout.sortDescending = Settings::WindowSortDescending.ReadFlag(settings);
    }
    return layout;
}

void WriteWindowLayout(SettingsStore& settings, const WindowLayout& layout) {
    if (layout.geometry) {
        Settings::WindowLeft.Write(settings, layout.geometry->x);
        Settings::WindowTop.Write(settings, layout.geometry->y);
        Settings::WindowWidth.Write(settings, layout.geometry->width);
        Settings::WindowHeight.Write(settings, layout.geometry->height);
    }
    Settings::WindowMaximized.WriteFlag(settings, layout.maximized);
    if (layout.treeWidth > 0) Settings::WindowTreeWidth.Write(settings, layout.treeWidth);
    for (int column = 0; column < FileColumnCount; ++column) {
        const int width = layout.columnWidths[std::size_t(column)];
        if (width > 0) settings.WriteProfileInt(Settings::WindowSection, ColumnWidthKey(column), width);
    }
    // Written even when negative, so that an earlier sort column does not come back; reading
    // ignores such a value.
    Settings::WindowSortColumn.Write(settings, layout.sortColumn);
    Settings::WindowSortDescending.WriteFlag(settings, layout.sortColumn >= 0 && layout.sortDescending);
}

WindowRect FitToScreens(const WindowRect& stored, const std::vector<WindowRect>& screens, int minimumWidth,
                        int minimumHeight, const FrameMargins& frame) {
    // With no screen known there is nothing to fit to, and front() below needs at least one.
    if (screens.empty()) return stored;
    const int frameWidth = std::max(frame.left, 0) + std::max(frame.right, 0);
    const int frameHeight = std::max(frame.top, 0) + std::max(frame.bottom, 0);
    // The whole window, frame and all, is what has to lie on the screen.
    const WindowRect outer{stored.x, stored.y, stored.width + frameWidth, stored.height + frameHeight};
    const WindowRect* screen = &screens.front();
    std::int64_t best = 0;
    for (const WindowRect& candidate : screens) {
        const std::int64_t area = OverlapArea(outer, candidate);
        // On a tie the earlier screen wins, and a window that overlaps none goes to the first.
        if (area > best) {
            best = area;
            screen = &candidate;
        }
    }
    WindowRect fitted = stored;
    // The screen limit is applied after the minimum and wins over it: with a screen 1920 wide and
    // a frame of 16, a stored 2500 becomes 1904.
    fitted.width = std::min(std::max(stored.width, minimumWidth), std::max(screen->width - frameWidth, 1));
    fitted.height =
        std::min(std::max(stored.height, minimumHeight), std::max(screen->height - frameHeight, 1));
    // Uses the fitted size, so it has to follow the lines above; the frame is added because the
    // whole window must fit.
    fitted.x = ClampStart(stored.x, fitted.width + frameWidth, screen->x, screen->width);
    fitted.y = ClampStart(stored.y, fitted.height + frameHeight, screen->y, screen->height);
    return fitted;
}
