// A name from an archive as it may be printed: control bytes would move the cursor or change
// the terminal's state, so each is written as \xNN.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline std::string EscapeControlBytes(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}
