// Archive names <-> UTF-8 through glibc's iconv.
#include "document/NameCodec.h"

#include <iconv.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

bool IsAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

std::string ReplaceNonAscii(std::string_view bytes) {
    std::string result;
    for (unsigned char c : bytes) {
        if (c < 0x80)
            result.push_back(static_cast<char>(c));
        else
            result += kReplacementCharacter;
    }
    return result;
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

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequences.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000)) return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
        if (codePoint > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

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

}  // namespace

NameCodec::NameCodec(std::string codePage) : m_codePage(std::move(codePage)) {}

std::string NameCodec::ToUtf8(std::string_view archiveBytes) const {
    if (IsAscii(archiveBytes)) return std::string(archiveBytes);

    std::string result;
    IconvHandle handle("UTF-8", m_codePage.c_str());
    // An unknown code page maps nothing beyond ASCII.
    if (!handle.IsOpen()) return ReplaceNonAscii(archiveBytes);
    const ConvertResult outcome =
        Convert(handle, archiveBytes, result, [](char*& in, std::size_t& inLeft, std::string& output) {
            ++in;
            --inLeft;
            output += kReplacementCharacter;
            return true;
        });
    return outcome == ConvertResult::Done ? result : ReplaceNonAscii(archiveBytes);
}

std::optional<std::string> NameCodec::FromUtf8(std::string_view utf8) const {
    if (!IsValidUtf8(utf8)) return std::nullopt;
    if (IsAscii(utf8)) return std::string(utf8);

    IconvHandle handle(m_codePage.c_str(), "UTF-8");
    if (!handle.IsOpen()) return std::nullopt;
    std::string result;
    const ConvertResult outcome =
        Convert(handle, utf8, result, [](char*&, std::size_t&, std::string&) { return false; });
    if (outcome != ConvertResult::Done) return std::nullopt;
    // Some code pages map several characters onto one byte; such a name would not come back.
    if (ToUtf8(result) != utf8) return std::nullopt;
    return result;
}
