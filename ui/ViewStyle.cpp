/*
 * Translates between view-style command ids and the style values kept in the settings, and blends
 * the hint colour. The two switches mirror each other, so a new style needs a case in both and a
 * wider range in NormalizeViewStyle, which would otherwise read it back as details.
 */
#include "ui/ViewStyle.h"

#include "document/SettingsKeys.h"
#include "ui/CommandIds.h"

int GetViewStyleForCommand(int commandId) {
    switch (commandId) {
        case Command::ViewLargeIcons:
            return ViewStyleLargeIcons;
        case Command::ViewDetails:
            return ViewStyleDetails;
        case Command::ViewSmallIcons:
            return ViewStyleSmallIcons;
        case Command::ViewList:
            return ViewStyleList;
        default:
            return -1;
    }
}

int GetCommandForViewStyle(int style) {
    switch (style) {
        case ViewStyleLargeIcons:
            return Command::ViewLargeIcons;
        case ViewStyleDetails:
            return Command::ViewDetails;
        case ViewStyleSmallIcons:
            return Command::ViewSmallIcons;
        case ViewStyleList:
            return Command::ViewList;
        default:
            return 0;
    }
}

int NormalizeViewStyle(int value) { return value >= 0 && value <= 3 ? value : ViewStyleDetails; }

int ReadViewStyle(SettingsStore& settings) { return NormalizeViewStyle(Settings::ViewStyle.Read(settings)); }

int ApplyViewStyleCommand(int commandId, SettingsStore& settings) {
    int style = GetViewStyleForCommand(commandId);
    // Style 0 is large icons, a real style, so only negative values mean no match.
    if (style >= 0) Settings::ViewStyle.Write(settings, style);
    return style;
}

Rgb GetPlaceholderColor(Rgb text, Rgb base) {
    // Adding 1 rounds halves up: 0 and 255 give 128.
    const auto half = [](int a, int b) { return (a + b + 1) / 2; };
    return {half(text.red, base.red), half(text.green, base.green), half(text.blue, base.blue)};
}
