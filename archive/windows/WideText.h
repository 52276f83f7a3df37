// UTF-8 <-> UTF-16 for the Windows side, and the wide form of a path the system calls take.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace WideText {

// UTF-16 of valid UTF-8; nothing for bytes that are no UTF-8.
std::optional<std::wstring> FromUtf8(std::string_view utf8);
// UTF-8 of UTF-16 (an unpaired surrogate becomes U+FFFD).
std::string ToUtf8(std::wstring_view wide);

// The path as the wide API takes it, in the \\?\ form when it is absolute, so that paths longer
// than MAX_PATH work and no level is rewritten (trailing dots and spaces are kept, and refused
// by the name check instead of silently dropped). libstdc++ widens a narrow path one byte to one
// unit; the program's narrow text is UTF-8, so a path whose units are all bytes that form UTF-8
// with at least one multi-byte character is read again as that UTF-8.
std::wstring ToSystemPath(const std::filesystem::path& path);
// The same for a UTF-8 path.
std::wstring ToSystemPath(std::string_view utf8);

}  // namespace WideText
