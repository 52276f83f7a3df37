// Every key of the settings file, declared once with its section and default.
#pragma once

#include "document/NameCodec.h"
#include "document/SettingsStore.h"

#include <string>

struct IntSetting {
    const char* section;
    const char* key;
    int defaultValue;

    int Read(SettingsStore& store) const { return store.GetProfileInt(section, key, defaultValue); }
    // Flags read as 1 for any non-zero value.
    bool ReadFlag(SettingsStore& store) const { return Read(store) != 0; }
    void Write(SettingsStore& store, int value) const { store.WriteProfileInt(section, key, value); }
    void WriteFlag(SettingsStore& store, bool value) const { Write(store, value ? 1 : 0); }
};

struct StringSetting {
    const char* section;
    const char* key;
    const char* defaultValue;

    std::string Read(SettingsStore& store) const {
        return store.GetProfileString(section, key, defaultValue);
    }
    void Write(SettingsStore& store, const std::string& value) const {
        store.WriteProfileString(section, key, value);
    }
};

namespace Settings {
inline constexpr IntSetting OpenLastArchive{"Settings", "OpenLastArchive", 1};
inline constexpr IntSetting ShowTip{"Settings", "ShowTip", 1};
inline constexpr IntSetting NextTip{"Settings", "NextTip", 0};
inline constexpr IntSetting ConfirmFolderDelete{"Settings", "ConfirmFolderDelete", 1};
inline constexpr IntSetting ConfirmFileDelete{"Settings", "ConfirmFileDelete", 1};
// Whether Save appends a change to the archive file instead of writing the archive anew.
inline constexpr IntSetting SaveInPlace{"Settings", "SaveInPlace", 0};
// 0 large icons, 1 details, 2 small icons, 3 list; any other stored value counts as 1.
inline constexpr IntSetting ViewStyle{"Settings", "View Style", 1};
inline constexpr IntSetting PreviewPages{"Settings", "PreviewPages", 0};
// The code page archive names are stored in (a name the converter knows).
inline constexpr StringSetting CodePage{"Settings", "CodePage", kDefaultCodePage};

inline constexpr StringSetting ExportTargetPath{"Settings.Export", "TargetPath", ""};
inline constexpr IntSetting ExportUseFolderNames{"Settings.Export", "UseFolderNames", 0};
inline constexpr IntSetting ExportOverwriteExisting{"Settings.Export", "OverwriteExisting", 0};
// Empty counts as "bmp" where the export dialog reads it.
inline constexpr StringSetting ExportFileType{"Settings.Export", "FileType", ""};

// The main window's layout as it was left: its frame-less position and size (Width 0: none
// stored), maximised or not, the folder tree's width, the file list's column widths (0: the
// column's own) and the sort chosen last (SortColumn -1: none).
inline constexpr IntSetting WindowLeft{"Settings.Window", "Left", 0};
inline constexpr IntSetting WindowTop{"Settings.Window", "Top", 0};
inline constexpr IntSetting WindowWidth{"Settings.Window", "Width", 0};
inline constexpr IntSetting WindowHeight{"Settings.Window", "Height", 0};
inline constexpr IntSetting WindowMaximized{"Settings.Window", "Maximized", 0};
inline constexpr IntSetting WindowTreeWidth{"Settings.Window", "TreeWidth", 0};
// Keys ColumnWidth0 to ColumnWidth4.
inline constexpr const char* WindowSection = "Settings.Window";
inline constexpr const char* WindowColumnWidthKeyFormat = "ColumnWidth%d";
inline constexpr IntSetting WindowSortColumn{"Settings.Window", "SortColumn", -1};
inline constexpr IntSetting WindowSortDescending{"Settings.Window", "SortDescending", 0};
// The preview pane beside the file list: shown (1) or hidden (0), and its width in pixels.
inline constexpr IntSetting PreviewVisible{"Settings.Preview", "Visible", 0};
inline constexpr IntSetting PreviewWidth{"Settings.Preview", "Width", 300};

inline constexpr const char* RecentFileSection = "Recent File List";
inline constexpr const char* RecentFileKeyFormat = "File%d";
// The slots of the File menu's recent-file list, keys File1 to File8.
inline constexpr int RecentFileCount = 8;
}  // namespace Settings
