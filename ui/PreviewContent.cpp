/*
 * Picks how an entry is previewed from its name and leading bytes, and lays bytes out as a hex
 * dump. ClassifyPreview runs the firm tests first (extension, then signatures) and leaves the text
 * estimate for last, so a guess cannot override a match. The functions keep no state between
 * calls. They work on spans and views of the caller's data, and the extension returned by
 * GetPreviewExtension points into the name passed in.
 */
#include "ui/PreviewContent.h"

#include <algorithm>
#include <cstring>

#include "archive/AsciiCase.h"

namespace {

constexpr std::string_view kImageExtensions[] = {
    "bmp", "cur", "gif",  "icns", "ico", "jpeg", "jpg",  "pbm",  "pgm", "png",
    "ppm", "svg", "svgz", "tga",  "tif", "tiff", "wbmp", "webp", "xbm", "xpm",
};

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    // The length is checked first so that memcmp stays inside a short head: "WEBP" at 8 needs 12
    // bytes.
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

bool HasImageSignature(std::span<const std::uint8_t> head) {
    return StartsWith(head, 0, "\x89PNG\r\n\x1a\n") || StartsWith(head, 0, "\xFF\xD8\xFF") ||
           StartsWith(head, 0, "GIF87a") || StartsWith(head, 0, "GIF89a") ||
           (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WEBP"));
}

// The parameter is unsigned because a signed byte from 0x80 up would be negative and count as
// below 0x20.
constexpr bool IsTextControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1A) ||
           c == 0x7F;
}

}  // namespace

std::span<const std::string_view> GetDefaultImageExtensions() { return kImageExtensions; }

std::string_view GetPreviewExtension(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::size_t separator = fileName.find_last_of("\\/");
    // This dot belongs to a folder, as in "maps.old\readme", which has no extension.
    if (separator != std::string_view::npos && separator > dot) return {};
    return fileName.substr(dot + 1);
}

bool IsWaveHeader(std::span<const std::uint8_t> head) {
    return StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WAVE");
}

bool LooksLikeText(std::span<const std::uint8_t> head) {
    const std::span<const std::uint8_t> sample = head.first(std::min(head.size(), kPreviewSniffBytes));
    std::size_t controls = 0;
    for (const std::uint8_t c : sample) {
        if (c == 0) return false;
        if (IsTextControl(c)) ++controls;
    }
    // Multiplying avoids the rounding of a division: one control character in 31 bytes fails (32 >
    // 31), one in 32 passes.
    return controls * 32 <= sample.size();
}

PreviewKind ClassifyPreview(std::string_view fileName, bool typeIsText, std::span<const std::uint8_t> head,
                            std::span<const std::string_view> imageExtensions) {
    const std::string_view extension = GetPreviewExtension(fileName);
    if (!extension.empty()) {
        for (const std::string_view image : imageExtensions)
            if (EqualsNoCase(extension, image)) return PreviewKind::Image;
    }
    if (IsWaveHeader(head)) return PreviewKind::Sound;
    if (HasImageSignature(head)) return PreviewKind::Image;
    if (typeIsText || LooksLikeText(head)) return PreviewKind::Text;
    return PreviewKind::Binary;
}

std::string FormatHexDump(std::span<const std::uint8_t> bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    constexpr std::size_t kLineLength = 79;  // offset, hex columns, bars around 16 characters, newline
    const std::span<const std::uint8_t> shown = bytes.first(std::min(bytes.size(), kPreviewHexBytes));
    std::string text;
    // Rounds up to whole lines: 17 bytes reserve two lines, 158 characters.
    text.reserve((shown.size() + 15) / 16 * kLineLength);
    char line[kLineLength];
    for (std::size_t offset = 0; offset < shown.size(); offset += 16) {
        const std::size_t count = std::min<std::size_t>(16, shown.size() - offset);
        std::memset(line, ' ', sizeof line);
        // Digit 0 takes the top four of 32 bits, digit 7 the lowest.
        for (int digit = 0; digit < 8; ++digit) line[digit] = kDigits[(offset >> (28 - 4 * digit)) & 15];
        char* ascii = line + 60;
        *ascii++ = '|';
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t byte = shown[offset + i];
            // Byte 7 starts at column 31 and byte 8 at 35, the extra space parting the groups;
            // byte 15 ends at 57, short of the bar at 60.
            char* hex = line + 10 + i * 3 + (i >= 8 ? 1 : 0);
            hex[0] = kDigits[byte >> 4];
            hex[1] = kDigits[byte & 15];
            *ascii++ = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
        }
        *ascii++ = '|';
        *ascii++ = '\n';
        // Only the part written is appended: a line of 3 bytes has 66 characters, a full one 79.
        text.append(line, static_cast<std::size_t>(ascii - line));
    }
    return text;
}
