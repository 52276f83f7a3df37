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

inline constexpr const char* RecentFileSection = "Recent File List";
inline constexpr const char* RecentFileKeyFormat = "File%d";
// The slots of the File menu's recent-file list, keys File1 to File8.
inline constexpr int RecentFileCount = 8;
}  // namespace Settings
