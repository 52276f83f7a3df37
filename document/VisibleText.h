// Text for a terminal or a log made harmless: control characters from archive names become
// visible stand-ins, so a name can neither move the cursor nor fake a line of output.
#pragma once

#include <string>
#include <string_view>

// C0 controls (below U+0020) become their control pictures (U+2400 + c: "␛" for ESC, "␊" for
// a line feed), DEL becomes "␡" (U+2421), C1 controls (U+0080 to U+009F) become "<U+0085>"
// and the like, a control picture of the text itself becomes "<U+241B>" and the like, and a
// byte that is not part of valid UTF-8 becomes "<0xNN>". Nothing else changes; no stand-in
// holds a "\" or a "/". Names from NameCodec::ToUtf8 write a "<" that reads as a stand-in as
// "<U+003C>", so two names never print alike.
std::string EscapeControlCharacters(std::string_view utf8);
