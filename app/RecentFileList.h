// The File menu's list of the archives used last (Settings::RecentFileCount of them), kept in the settings
// section "Recent File List".
#pragma once

#include "document/SettingsKeys.h"
#include "document/SettingsStore.h"

#include <array>
#include <filesystem>
#include <string>

class RecentFileList {
public:
    static constexpr int kSize = Settings::RecentFileCount;
    // The longest text a File menu entry shows.
    static constexpr int kMaxDisplayLength = 30;

    // Slot n (0-based) from key "File<n+1>"; missing keys leave the slot empty.
    void Load(SettingsStore& settings);
    // Deletes the section, then writes File<n+1> for every non-empty slot n in slot order.
    void Save(SettingsStore& settings) const;

    // Moves path to slot 0: an entry with the same path leaves its slot, the entries before it
    // move down one, and when there was none the last slot drops out.
    void Add(const std::filesystem::path& path);
    // Empties slot index; the later slots move up one.
    void Remove(int index);

    // Empty for an empty slot or an index outside 0..kSize-1.
    const std::string& Get(int index) const;
    // The entries the File menu shows: the slots before the first empty one.
    int GetShownCount() const;

    // The menu text of slot index: the file name alone when the file lies in currentDirectory,
    // else the path, shortened to at most kMaxDisplayLength characters by keeping the first
    // directory and as many of the last components as fit ("/home/.../maps/level1.pak"), or
    // the file name alone (itself cut with "..." when even that is too long).
    std::string GetDisplayName(int index, const std::filesystem::path& currentDirectory = {}) const;

private:
    std::array<std::string, kSize> m_names;
};

// Shortens path for a menu as GetDisplayName does.
std::string AbbreviatePath(const std::string& path, int maxLength);
