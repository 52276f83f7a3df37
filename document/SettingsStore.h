// The settings file as the program sees it: Windows INI calls, read at each call, written at once.
#pragma once

#include <string>

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Section and key names match without regard to case; a missing file, section or key gives
    // the default.
    virtual int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) = 0;
    virtual std::string GetProfileString(const std::string& section, const std::string& key,
                                         const std::string& defaultValue) = 0;
    // False when the file could not be written (the caller usually ignores it).
    virtual bool WriteProfileInt(const std::string& section, const std::string& key, int value) = 0;
    virtual bool WriteProfileString(const std::string& section, const std::string& key,
                                    const std::string& value) = 0;
    // Removes a whole section.
    virtual bool DeleteProfileSection(const std::string& section) = 0;
};
