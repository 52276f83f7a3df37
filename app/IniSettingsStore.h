// The settings store over an INI file: read at each call, each write rewrites the file atomically.
#pragma once

#include "document/SettingsStore.h"

#include <filesystem>
#include <string>

// Windows profile semantics: section and key names match without regard to ASCII case, the
// first of duplicate keys counts, backslashes are literal, keys may hold spaces, a value is
// read with its surrounding blanks and one pair of matching quotes removed. A missing or
// unreadable file reads as the defaults. A write loads the file afresh, changes it and puts it
// in place by writing a temporary file in the same directory, syncing it and renaming it over
// the old one (whose permissions it keeps); a file that exists but cannot be read is left
// alone and the write fails. An empty path reads as the defaults and takes no writes.
class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& GetPath() const { return m_path; }

    // A value that is not a number reads as 0; an empty value reads as the default.
    int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) override;
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) override;
    // Creates the file, its directory, the section and the key as needed.
    bool WriteProfileInt(const std::string& section, const std::string& key, int value) override;
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value) override;
    bool DeleteProfileSection(const std::string& section) override;

private:
    std::filesystem::path m_path;
};
