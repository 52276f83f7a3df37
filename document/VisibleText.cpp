#include "document/VisibleText.h"

#include "document/Utf8.h"

#include <cstdio>

std::string EscapeControlCharacters(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::optional<Utf8Character> character = DecodeUtf8At(utf8, at);
        if (!character) {
            char text[8];
            std::snprintf(text, sizeof text, "<0x%02X>", static_cast<unsigned char>(utf8[at]));
            out += text;
            // Skips one byte only, so decoding resumes at the very next one: E2 82 followed by "A"
            // gives "<0xE2><0x82>A", and the "A" is kept.
            ++at;
            continue;
        }
        const char32_t c = character->codePoint;
        if ((c >= 0x2400 && c < 0x2420) || c == 0x2421) {
            // A picture in the text itself would read as the control it pictures.
            char text[12];
            std::snprintf(text, sizeof text, "<U+%04X>", static_cast<unsigned>(c));
            out += text;
        } else if (c < 0x20) {
            AppendUtf8(out, 0x2400 + c);
        } else if (c == 0x7F) {
            AppendUtf8(out, 0x2421);
        } else if (c >= 0x80 && c <= 0x9F) {
            // Reached only by a well-formed pair such as C2 85, which gives "<U+0085>"; a lone
            // byte 85 fails to decode and gives "<0x85>" above.
            char text[12];
            std::snprintf(text, sizeof text, "<U+%04X>", static_cast<unsigned>(c));
            out += text;
        } else {
            out.append(utf8.substr(at, character->length));
        }
        at += character->length;
    }
    return out;
}
