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
    // Two different names never give the same text: a byte the code page cannot decode comes
    // out as "<0xNN>", and a "<" of the name that would read as such a stand-in ("<0xNN>" or
    // "<U+NNNN>") as "<U+003C>"; everything else is the decoded text. Each folder level (the
    // bytes between two "\") is decoded on its own, so a "\" byte splits levels exactly where
    // the archive splits them, even as the second byte of a double-byte character. In
    // windows-1252 every byte value maps to a character of its own and back.
    std::string ToUtf8(std::string_view archiveBytes) const;
    // Running text that is no name (a text file's contents): decoded whole, each byte the code
    // page cannot decode as U+FFFD, a "<" as it is.
    std::string TextToUtf8(std::string_view bytes) const;
    // The reverse of ToUtf8, stand-ins included. None when the text is not valid UTF-8, holds
    // a character the code page cannot hold or is not the form ToUtf8 gives for any name.
    std::optional<std::string> FromUtf8(std::string_view utf8) const;
    // The reverse of TextToUtf8 for running text: none when the text is not valid UTF-8 or holds
    // a character the code page cannot hold; "<" is always itself.
    std::optional<std::string> TextFromUtf8(std::string_view utf8) const;

private:
    std::string m_codePage;
    std::string m_converterName;  // the name given to iconv
    bool m_usesTable = false;     // windows-1252 by its own table
};

// True when the "<" at `at` in `text` begins what reads as a stand-in: "<0x" and two hex
// digits and ">", or "<U+" and four to six hex digits and ">".
bool IsStandInAt(std::string_view text, std::size_t at);
// True when a text from ToUtf8 shows a byte the code page could not decode ("<0xNN>").
bool ShowsUndecodableBytes(std::string_view shown);
