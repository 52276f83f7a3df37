#include "app/IniSettingsStore.h"
#include "archive/CleanupOnSignal.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Duplicate keys are kept so that the first one counts, as the Windows profile calls have it.
struct IniFile {
    IniFile() { ini.SetSpaces(false); }
    CSimpleIniA ini{false, true, false};
    bool existed = false;
};

// A line break in a name or value would end the line and let the rest read as other keys.
bool IsWritableName(const std::string& text, char forbidden) {
    return !text.empty() && text.find_first_of(std::string("\r\n") + forbidden) == std::string::npos;
}
bool IsWritableValue(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

// Reads the whole file; none when it exists but cannot be read.
std::optional<std::string> ReadFileText(const std::filesystem::path& path, bool& existed) {
    existed = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::string();
        existed = true;
        return std::nullopt;
    }
    existed = true;
    std::string text;
    char block[8192];
    for (;;) {
        ssize_t count = ::read(fd, block, sizeof block);
        if (count < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) break;
        text.append(block, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

// Loads the file for reading; a missing or unreadable file loads as empty.
void LoadForReading(const std::filesystem::path& path, IniFile& file) {
    std::optional<std::string> text = ReadFileText(path, file.existed);
    if (text && !text->empty()) file.ini.LoadData(text->data(), text->size());
}

// Loads the file for changing it; false when it exists but cannot be read or parsed, so that a
// write never replaces settings it could not see.
bool LoadForWriting(const std::filesystem::path& path, IniFile& file) {
    std::optional<std::string> text = ReadFileText(path, file.existed);
    if (!text) return false;
    if (text->empty()) return true;
    return file.ini.LoadData(text->data(), text->size()) >= 0;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes text beside path under a temporary name, syncs it and renames it over path.
bool ReplaceFileAtomically(const std::filesystem::path& path, const std::string& text) {
    // No settings file could be placed (no home directory): nothing is written anywhere.
    if (path.filename().empty()) return false;
    std::error_code error;
    const std::filesystem::path directory = path.parent_path().empty() ? "." : path.parent_path();
    std::filesystem::create_directories(directory, error);

    struct stat existing {};
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();

    std::string tempName = ".";
    tempName += path.filename().string();
    tempName += ".XXXXXX";
    std::string pattern = (directory / tempName).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // A signal that ends the program at once still takes the temporary file with it.
    CleanupOnSignal::Registration onSignal;
    int fd;
    {
        const CleanupOnSignal::CreationScope creating;
        fd = ::mkstemp(name.data());
        if (fd >= 0) onSignal.Assign(name.data());
    }
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool SaveFile(const std::filesystem::path& path, const CSimpleIniA& ini) {
    std::string text;
    if (ini.Save(text) < 0) return false;
    return ReplaceFileAtomically(path, text);
}

std::string_view Trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Surrounding blanks go, then one pair of matching quotes.
std::string CleanValue(std::string_view raw) {
    std::string_view value = Trim(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Leading blanks, an optional sign, then decimal digits up to the first other character;
// no digits give 0, values beyond the int range are clamped.
int ParseProfileInt(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

std::string IniSettingsStore::GetProfileString(const std::string& section, const std::string& key,
                                               const std::string& defaultValue) {
    IniFile file;
    LoadForReading(m_path, file);
    const char* value = file.ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return value ? CleanValue(value) : defaultValue;
}

int IniSettingsStore::GetProfileInt(const std::string& section, const std::string& key, int defaultValue) {
    IniFile file;
    LoadForReading(m_path, file);
    const char* value = file.ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (!value) return defaultValue;
    std::string cleaned = CleanValue(value);
    if (cleaned.empty()) return defaultValue;
    return ParseProfileInt(cleaned);
}

bool IniSettingsStore::WriteProfileString(const std::string& section, const std::string& key,
                                          const std::string& value) {
    if (!IsWritableName(section, ']') || !IsWritableName(key, '=') || !IsWritableValue(value)) return false;
    IniFile file;
    if (!LoadForWriting(m_path, file)) return false;
    if (file.ini.SetValue(section.c_str(), key.c_str(), value.c_str(), nullptr, true) < 0) return false;
    return SaveFile(m_path, file.ini);
}

bool IniSettingsStore::WriteProfileInt(const std::string& section, const std::string& key, int value) {
    return WriteProfileString(section, key, std::to_string(value));
}

bool IniSettingsStore::DeleteProfileSection(const std::string& section) {
    IniFile file;
    if (!LoadForWriting(m_path, file)) return false;
    if (!file.ini.Delete(section.c_str(), nullptr)) return true;
    return SaveFile(m_path, file.ini);
}
