// The file list's four view styles: command ids, the stored "View Style" values and their reading.
#pragma once

class SettingsStore;

// The list control's own view-type codes, as written to the settings.
enum ViewStyleValue : int {
    ViewStyleLargeIcons = 0,
    ViewStyleDetails = 1,
    ViewStyleSmallIcons = 2,
    ViewStyleList = 3,
};

// -1 for an id that is not a view-style command.
int GetViewStyleForCommand(int commandId);
// 0 for a value outside 0..3.
int GetCommandForViewStyle(int style);
// A stored value outside 0..3 counts as details.
int NormalizeViewStyle(int value);
// The style the list is created with.
int ReadViewStyle(SettingsStore& settings);
// A view-style command: writes its value and returns it (the caller restyles the list);
// -1 and no write for any other id.
int ApplyViewStyleCommand(int commandId, SettingsStore& settings);

// A colour as the toolkit's red, green and blue parts (0..255).
struct Rgb {
    int red;
    int green;
    int blue;
    bool operator==(const Rgb&) const = default;
};
// The hint text of an empty text box: halfway between the colour typed text has and the box's
// own, so that it reads dimmer than typed text in a light style and a dark one alike (some dark
// themes give hints the text colour itself).
Rgb GetPlaceholderColor(Rgb text, Rgb base);
