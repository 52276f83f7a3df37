// Converts archive names (bytes in a code page) to UTF-8 for display and disk names, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The code page archive names use unless a setting names another.
inline constexpr const char* kDefaultCodePage = "windows-1252";

class NameCodec {
public:
    explicit NameCodec(std::string codePage = kDefaultCodePage);

    const std::string& GetCodePage() const { return m_codePage; }
    // Bytes that the code page cannot map come out as U+FFFD; ASCII comes out unchanged. In
    // windows-1252 every byte value maps to a character of its own and back.
    std::string ToUtf8(std::string_view archiveBytes) const;
    // None when the text is not valid UTF-8 or holds a character the code page cannot hold.
    std::optional<std::string> FromUtf8(std::string_view utf8) const;

private:
    std::string m_codePage;
    bool m_usesTable = false;  // windows-1252 by its own table
};
