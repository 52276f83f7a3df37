// Archive names <-> UTF-8: windows-1252 through a table of our own, every other code page
// through glibc's iconv.
#include "document/NameCodec.h"

#include "document/Utf8.h"

#include <iconv.h>
#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

// windows-1252 from 0x80 to 0x9F; 0xA0 to 0xFF are U+00A0 to U+00FF. The five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same
// value, as the platform that writes these archives maps them, so that every byte value has a
// character and back. iconv refuses those five.
constexpr char32_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsWindows1252(const std::string& codePage) {
    for (const char* alias : {"windows-1252", "cp1252", "ms-ansi"}) {
        if (strcasecmp(codePage.c_str(), alias) == 0) return true;
    }
    return false;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80)
            result.push_back(static_cast<char>(c));
        else
            AppendUtf8(result, c < 0xA0 ? kWindows1252High[c - 0x80] : char32_t{c});
    }
    return result;
}

// `utf8` must be valid UTF-8.
std::optional<std::string> Windows1252FromUtf8(std::string_view utf8) {
    std::string result;
    result.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Character character = *DecodeUtf8At(utf8, at);
        at += character.length;
        const char32_t c = character.codePoint;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            result.push_back(static_cast<char>(c));
            continue;
        }
        const char32_t* found = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), c);
        if (found == std::end(kWindows1252High)) return std::nullopt;
        result.push_back(static_cast<char>(0x80 + (found - std::begin(kWindows1252High))));
    }
    return result;
}

bool IsAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// The names glibc gives the JIS code page without the platform's own mapping, where 0x5C
// and 0x7E are the yen sign and the overline and some bytes are refused.
bool IsShiftJis(const std::string& codePage) {
    for (const char* alias : {"shift_jis", "shift-jis", "sjis", "ms_kanji", "csshiftjis"}) {
        if (strcasecmp(codePage.c_str(), alias) == 0) return true;
    }
    return false;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

unsigned HexValue(std::string_view digits) {
    unsigned value = 0;
    for (char c : digits)
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return value;
}

// Decoded text, with every "<" that would read as a stand-in written as one itself.
void AppendLiteral(std::string& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '<' && IsStandInAt(text, at))
            out += "<U+003C>";
        else
            out.push_back(text[at]);
    }
}

void AppendUndecodable(std::string& out, unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "<0x%02X>", byte);
    out += text;
}

void AppendAsciiOrUndecodable(std::string& out, std::string_view bytes) {
    std::string run;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            run.push_back(static_cast<char>(c));
            continue;
        }
        AppendLiteral(out, run);
        run.clear();
        AppendUndecodable(out, c);
    }
    AppendLiteral(out, run);
}

// One conversion descriptor for one call; closing on every path keeps the codec thread-safe.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    ~IconvHandle() {
        if (IsOpen()) iconv_close(m_handle);
    }
    bool IsOpen() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_handle; }

private:
    iconv_t m_handle;
};

enum class ConvertResult { Done, Unmappable, Failed };

// Converts all of `input`; on a byte sequence the target cannot take, calls `onUnmappable`,
// which may skip input and append a substitute, or refuse (returns false).
template <typename OnUnmappable>
ConvertResult Convert(const IconvHandle& handle, std::string_view input, std::string& output,
                      OnUnmappable onUnmappable) {
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char chunk[256];
    while (inLeft > 0) {
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t result = iconv(handle.Get(), &in, &inLeft, &out, &outLeft);
        output.append(chunk, static_cast<std::size_t>(out - chunk));
        if (result != static_cast<std::size_t>(-1)) {
            // A non-zero count means iconv substituted something: the text was altered.
            if (result != 0) return ConvertResult::Unmappable;
            continue;
        }
        if (errno == E2BIG) continue;
        if (errno != EILSEQ && errno != EINVAL) return ConvertResult::Failed;
        if (!onUnmappable(in, inLeft, output)) return ConvertResult::Unmappable;
    }
    // Flush any shift state the target keeps.
    char* out = chunk;
    std::size_t outLeft = sizeof chunk;
    if (iconv(handle.Get(), nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
        return ConvertResult::Failed;
    output.append(chunk, static_cast<std::size_t>(out - chunk));
    return ConvertResult::Done;
}

// Appends one level decoded, every byte the code page cannot decode as a stand-in; false (and
// nothing appended) when the converter fails otherwise.
bool DecodeLevel(const IconvHandle& handle, std::string_view bytes, std::string& out) {
    std::string decoded;
    std::string run;
    const ConvertResult outcome =
        Convert(handle, bytes, run, [&](char*& in, std::size_t& inLeft, std::string& converted) {
            AppendLiteral(decoded, converted);
            converted.clear();
            AppendUndecodable(decoded, static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
            return true;
        });
    if (outcome != ConvertResult::Done) return false;
    AppendLiteral(decoded, run);
    out += decoded;
    return true;
}

}  // namespace

bool IsStandInAt(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '<') return false;
    const std::string_view rest = text.substr(at + 1);
    if (rest.size() >= 5 && rest[0] == '0' && rest[1] == 'x')
        return IsHexDigit(rest[2]) && IsHexDigit(rest[3]) && rest[4] == '>';
    if (rest.size() < 7 || rest[0] != 'U' || rest[1] != '+') return false;
    std::size_t digits = 0;
    while (2 + digits < rest.size() && digits < 6 && IsHexDigit(rest[2 + digits])) ++digits;
    return digits >= 4 && 2 + digits < rest.size() && rest[2 + digits] == '>';
}

bool ShowsUndecodableBytes(std::string_view shown) {
    for (std::size_t at = shown.find("<0x"); at != std::string_view::npos; at = shown.find("<0x", at + 1))
        if (IsStandInAt(shown, at)) return true;
    return false;
}

NameCodec::NameCodec(std::string codePage)
    : m_codePage(std::move(codePage)),
      m_converterName(IsShiftJis(m_codePage) ? "CP932" : m_codePage),
      m_usesTable(IsWindows1252(m_codePage)) {}

std::string NameCodec::ToUtf8(std::string_view archiveBytes) const {
    std::string result;
    result.reserve(archiveBytes.size());
    // No byte of these ever stands for a part of a character, so the levels need no splitting.
    if (IsAscii(archiveBytes)) {
        AppendLiteral(result, archiveBytes);
        return result;
    }
    if (m_usesTable) {
        AppendLiteral(result, Windows1252ToUtf8(archiveBytes));
        return result;
    }
    IconvHandle handle("UTF-8", m_converterName.c_str());
    for (std::size_t start = 0;;) {
        const std::size_t end = archiveBytes.find('\\', start);
        const std::string_view level =
            archiveBytes.substr(start, end == std::string_view::npos ? end : end - start);
        // An unknown code page decodes nothing beyond ASCII.
        if (!handle.IsOpen() || !DecodeLevel(handle, level, result)) AppendAsciiOrUndecodable(result, level);
        if (end == std::string_view::npos) break;
        result.push_back('\\');
        start = end + 1;
    }
    return result;
}

std::string NameCodec::TextToUtf8(std::string_view bytes) const {
    static constexpr const char* kReplacement = "\xEF\xBF\xBD";
    if (IsAscii(bytes)) return std::string(bytes);
    if (m_usesTable) return Windows1252ToUtf8(bytes);
    auto replaceNonAscii = [&] {
        std::string result;
        for (unsigned char c : bytes) {
            if (c < 0x80)
                result.push_back(static_cast<char>(c));
            else
                result += kReplacement;
        }
        return result;
    };
    IconvHandle handle("UTF-8", m_converterName.c_str());
    if (!handle.IsOpen()) return replaceNonAscii();
    std::string result;
    const ConvertResult outcome =
        Convert(handle, bytes, result, [](char*& in, std::size_t& inLeft, std::string& output) {
            ++in;
            --inLeft;
            output += kReplacement;
            return true;
        });
    return outcome == ConvertResult::Done ? result : replaceNonAscii();
}

std::optional<std::string> NameCodec::TextFromUtf8(std::string_view utf8) const {
    if (!IsValidUtf8(utf8)) return std::nullopt;
    if (IsAscii(utf8)) return std::string(utf8);
    if (m_usesTable) return Windows1252FromUtf8(utf8);

    IconvHandle handle(m_converterName.c_str(), "UTF-8");
    if (!handle.IsOpen()) return std::nullopt;
    std::string result;
    const ConvertResult outcome =
        Convert(handle, utf8, result, [](char*&, std::size_t&, std::string&) { return false; });
    if (outcome != ConvertResult::Done) return std::nullopt;
    return result;
}

std::optional<std::string> NameCodec::FromUtf8(std::string_view utf8) const {
    if (!IsValidUtf8(utf8)) return std::nullopt;
    std::string result;
    std::string text;  // decoded characters waiting to be encoded
    auto flush = [&] {
        const std::optional<std::string> bytes = TextFromUtf8(text);
        if (!bytes) return false;
        result += *bytes;
        text.clear();
        return true;
    };
    for (std::size_t at = 0; at < utf8.size();) {
        if (!IsStandInAt(utf8, at)) {
            text.push_back(utf8[at++]);
            continue;
        }
        const std::size_t close = utf8.find('>', at);
        if (utf8[at + 1] == '0') {
            if (!flush()) return std::nullopt;
            result.push_back(static_cast<char>(HexValue(utf8.substr(at + 3, 2))));
        } else {
            const unsigned codePoint = HexValue(utf8.substr(at + 3, close - at - 3));
            if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return std::nullopt;
            AppendUtf8(text, static_cast<char32_t>(codePoint));
        }
        at = close + 1;
    }
    if (!flush()) return std::nullopt;
    // Some code pages map several characters onto one byte, and a stand-in may be written for
    // a byte that decodes: only the form ToUtf8 gives comes back.
    if (ToUtf8(result) != utf8) return std::nullopt;
    return result;
}
