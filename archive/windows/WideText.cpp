#include "archive/windows/WideText.h"

#include <windows.h>

#include <climits>

namespace WideText {

std::optional<std::wstring> FromUtf8(std::string_view utf8) {
    // The system call treats a zero length as an error, so empty text is answered here and stays
    // distinct from invalid text.
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(utf8.size());
    // The first call only measures; the second fills a string of exactly that size.
    const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), units);
    return wide;
}

std::string ToUtf8(std::wstring_view wide) {
    // Empty also stands for failure here, so callers that must tell the two apart have to look at
    // the input.
    if (wide.empty() || wide.size() > INT_MAX) return std::string();
    const int length = static_cast<int>(wide.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

namespace {

// A path widened byte by byte from UTF-8, read again as UTF-8; the path itself otherwise.
std::wstring RepairNarrowed(const std::wstring& native) {
    bool multiByte = false;
    std::string bytes;
    bytes.reserve(native.size());
    for (wchar_t unit : native) {
        // A unit above 0xFF cannot come from a single byte, so the path was real UTF-16 already.
        if (unit > 0xFF) return native;
        if (unit >= 0x80) multiByte = true;
        bytes.push_back(static_cast<char>(unit));
    }
    if (!multiByte) return native;
    std::optional<std::wstring> wide = FromUtf8(bytes);
    // The units 00C3 00A9 become the bytes C3 A9 and so the one unit 00E9. A lone 00E9 is not
    // valid UTF-8 as a byte, so such a path is kept.
    return wide ? *wide : native;
}

std::wstring ToLongForm(std::wstring path) {
    for (wchar_t& unit : path) {
        if (unit == L'/') unit = L'\\';
    }
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    // Relative paths keep their form: the \\?\ prefix needs a full path, which the system makes.
    const bool driveAbsolute = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    const bool unc = path.rfind(L"\\\\", 0) == 0;
    if (!driveAbsolute && !unc) {
        // Relative paths shorter than 248 units are left to the system as they are; longer ones
        // are made full.
        if (path.size() < MAX_PATH - 12) return path;
        const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
        if (needed == 0) return path;
        std::wstring full(needed, L'\0');
        const DWORD written = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
        // `needed` counts the terminator and `written` does not, so a result of `needed` or more
        // means it did not fit, as when the current directory changed between the calls.
        if (written == 0 || written >= needed) return path;
        full.resize(written);
        // Now that the path is full, a second pass takes the absolute branch and adds the prefix.
        return ToLongForm(full);
    }
    // "." and ".." levels are not resolved under \\?\, so they are resolved here first.
    std::wstring resolved;
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    resolved.resize(needed);
    const DWORD written = ::GetFullPathNameW(path.c_str(), needed, resolved.data(), nullptr);
    if (written == 0 || written >= needed) return path;
    resolved.resize(written);
    // The two leading backslashes give way to the prefix: \\server\share becomes
    // \\?\UNC\server\share.
    if (unc) return L"\\\\?\\UNC\\" + resolved.substr(2);
    return L"\\\\?\\" + resolved;
}

}  // namespace

std::wstring ToSystemPath(const std::filesystem::path& path) {
    return ToLongForm(RepairNarrowed(path.native()));
}

std::wstring ToSystemPath(std::string_view utf8) {
    std::optional<std::wstring> wide = FromUtf8(utf8);
    if (!wide) {
        // Not UTF-8: byte for byte, so that the name is refused by the system rather than changed.
        wide.emplace();
        for (unsigned char c : utf8) wide->push_back(static_cast<wchar_t>(c));
    }
    return ToLongForm(*wide);
}

}  // namespace WideText
