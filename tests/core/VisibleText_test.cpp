// Control characters become visible stand-ins; all other text passes unchanged.
#include "document/VisibleText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct VisibleCase {
    std::string text;
    std::string shown;
};

TEST(VisibleTextTest, ControlCharactersBecomeStandIns) {
    const VisibleCase cases[] = {
        {"plain\\path/name.txt", "plain\\path/name.txt"},
        {std::string("nul\0end", 7),
         "nul\xE2\x90\x80"
         "end"},
        {"\x1B[2J", "\xE2\x90\x9B[2J"},
        {"a\nb\rc\td",
         "a\xE2\x90\x8A"
         "b\xE2\x90\x8D"
         "c\xE2\x90\x89"
         "d"},
        {"\x1F\x7F", "\xE2\x90\x9F\xE2\x90\xA1"},
        // C1 controls in UTF-8; the characters around them are letters and stay.
        {"\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0\xC3\xA9", "<U+0080><U+009B><U+009F>\xC2\xA0\xC3\xA9"},
        // Bytes that are not UTF-8 (a raw CSI, a cut sequence, an overlong slash).
        {"x\x9B"
         "y",
         "x<0x9B>y"},
        {"\xE2\x82", "<0xE2><0x82>"},
        {"\xC0\xAF", "<0xC0><0xAF>"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        // The pictures themselves, typed into a name, must not read as the controls.
        {"\xE2\x90\x9B \xE2\x90\xA1 \xE2\x90\xA0", "<U+241B> <U+2421> \xE2\x90\xA0"},
        {"", ""},
    };
    for (const VisibleCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EscapeControlCharacters(c.text), c.shown);
    }
}

}  // namespace
