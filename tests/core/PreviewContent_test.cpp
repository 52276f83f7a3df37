// What the preview pane shows for an entry, and its hex view.
#include "ui/PreviewContent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each char is converted to an unsigned byte, so '\xFF' arrives as 0xFF even where char is signed.
// NUL bytes survive when a std::string is passed, because the view takes its length; a bare
// literal is cut at its first NUL.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Kinds are compared by name so that a failed case prints "Text" and "Image" rather than raw enum
// values. The switch has no default, which lets a compiler warn when a new kind is left out.
const char* KindName(PreviewKind kind) {
    switch (kind) {
        case PreviewKind::Image:
            return "Image";
        case PreviewKind::Text:
            return "Text";
        case PreviewKind::Sound:
            return "Sound";
        case PreviewKind::Binary:
            return "Binary";
    }
    // Reached only by a value that matches none of the four enumerators.
    return "?";
}

TEST(PreviewContentTest, ClassifiesByNameAndBytes) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL bytes inside the string; without it the header would end before
    // "WAVE".
    const std::string wave = "RIFF\x24\x08\0\0WAVEfmt "s;
    // The NUL at index 3 alone is enough to rule this out as text.
    const std::string binary = "\x01\x02\x03\0\xFF\x10"s;
    // There is no NUL here: four of the six bytes are controls, so this one is Binary for its
    // share of controls.
    const std::string mostlyControls = "ab\x01\x02\x03\x04"s;
    const struct {
        const char* name;
        bool typeIsText;
        // A std::string, not a pointer, so that a row can hold NUL bytes. Rows that contain one
        // need the s suffix.
        std::string head;
        PreviewKind expected;
    } cases[] = {
        // Image by extension, whatever the bytes (a damaged image shows its decoder's error).
        {"tank.tga", false, binary, PreviewKind::Image},
        {"maps\\SKY.PNG", false, binary, PreviewKind::Image},
        {"photo.JpEg", false, "", PreviewKind::Image},
        {"icon.xpm", false, "/* XPM */", PreviewKind::Image},
        // The last dot of the last level is the extension.
        {"maps.png\\readme", false, "hello", PreviewKind::Text},
        {"archive.png.bak", false, binary, PreviewKind::Binary},
        {"png", false, binary, PreviewKind::Binary},
        // Images the toolkit cannot read are not images.
        {"face.pic", false, binary, PreviewKind::Binary},
        // Image by signature under any name.
        {"data.bin", false, "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, PreviewKind::Image},
        {"data.bin", false, "\xFF\xD8\xFF\xE0"s, PreviewKind::Image},
        {"data.bin", false, "GIF89a\x01\0"s, PreviewKind::Image},
        {"data.bin", false, "RIFF\0\0\0\0WEBPVP8 "s, PreviewKind::Image},
        // Sound needs a WAVE header; a .wav without one is judged by its bytes.
        {"boom.wav", false, wave, PreviewKind::Sound},
        {"boom.snd", false, wave, PreviewKind::Sound},
        {"boom.wav", false, binary, PreviewKind::Binary},
        {"boom.wav", false, "RIFF\0\0\0\0AVI "s, PreviewKind::Binary},
        {"boom.wav", false, "RIFF", PreviewKind::Text},
        // Text when the type table says so, or when the bytes read as text.
        {"mission.otf", true, binary, PreviewKind::Text},
        {"tank.odf", false, "[GameObjectClass]\r\nclassLabel = \"wingman\"\r\n", PreviewKind::Text},
        {"readme", false, "caf\xE9 \x93quoted\x94\tand\ftabs\x1A", PreviewKind::Text},
        {"utf8.x", false, "na\xC3\xAFve", PreviewKind::Text},
        {"empty.dat", false, "", PreviewKind::Text},
        {"tank.msh", false, binary, PreviewKind::Binary},
        {"utf16.txt", false, "h\0i\0"s, PreviewKind::Binary},
        {"noise.dat", false, mostlyControls, PreviewKind::Binary},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> head = Bytes(c.head);
        // Several rows share a name such as boom.wav, so the name in the message may not single
        // out the row; the two kinds printed with it help.
        EXPECT_STREQ(KindName(ClassifyPreview(c.name, c.typeIsText, head)), KindName(c.expected)) << c.name;
    }
}

TEST(PreviewContentTest, TheCallerMayNameTheImageExtensions) {
    const std::string_view readable[] = {"pcx"};
    // No byte is NUL, so the bare literal arrives whole. The bytes are mostly controls, so without
    // a match on the extension the answer is Binary.
    const std::vector<std::uint8_t> head = Bytes("\x0A\x05\x01\x08");
    EXPECT_EQ(ClassifyPreview("skin.PCX", false, head, readable), PreviewKind::Image);
    // The given list replaces the default one rather than adding to it: tga counts as an image in
    // the table above, but not here. The match ignores case, as skin.PCX shows.
    EXPECT_EQ(ClassifyPreview("skin.tga", false, head, readable), PreviewKind::Binary);
}

// One control character in 32 bytes is text; more, or a NUL anywhere in the looked-at start,
// is not; what lies after that start is not looked at.
TEST(PreviewContentTest, TextNeedsFewControlsAndNoNul) {
    std::string text(31, 'a');
    // 31 letters and one control make 32 bytes, exactly the share that is still allowed.
    text += '\x01';
    EXPECT_TRUE(LooksLikeText(Bytes(text)));
    // Now two controls in the same 32 bytes, one too many.
    text[0] = '\x02';
    EXPECT_FALSE(LooksLikeText(Bytes(text)));
    text[0] = 'a';
    // Index 0 is a letter again, so the count is back to one before DEL is added. DEL therefore
    // counts as a control, although it lies above the printable range.
    text[5] = '\x7F';
    EXPECT_FALSE(LooksLikeText(Bytes(text)));

    std::string large(kPreviewSniffBytes, 'x');
    // The last byte that is looked at; a NUL here still decides the answer.
    large[kPreviewSniffBytes - 1] = '\0';
    EXPECT_FALSE(LooksLikeText(Bytes(large)));
    // The NUL has to go first, or it would still fail the check. The 100 NULs then begin at index
    // kPreviewSniffBytes, one past the end of what is looked at.
    large[kPreviewSniffBytes - 1] = 'x';
    large += std::string(100, '\0');
    EXPECT_TRUE(LooksLikeText(Bytes(large)));
}

// The extension comes back in the case it was written in, and both kinds of slash end a level. A
// leading dot counts too: ".hidden" gives "hidden", where std::filesystem would give no extension.
TEST(PreviewContentTest, ExtensionIsAfterTheLastDotOfTheLastLevel) {
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {
        {"tank.odf", "odf"},   {"a.b.TGA", "TGA"},  {"noext", ""},         {"trailing.", ""},
        {".hidden", "hidden"}, {"dir.x\\file", ""}, {"dir.x/file.y", "y"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetPreviewExtension(c.name), c.extension) << c.name;
}

TEST(PreviewContentTest, HexDumpHasOffsetsHexAndCharacters) {
    using namespace std::string_literals;
    // The long literal is split after \xff because a hex escape takes in all hex digits that
    // follow, and "abcdef" would be read as part of it. Its 34 bytes make two full lines and one
    // of two bytes.
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"Hi\n", "00000000  48 69 0a                                          |Hi.|\n"},
        {"Hello world\n\0\0\0\0\x01\x7f\x80\xff"
         "abcdefghijklmn"s,
         "00000000  48 65 6c 6c 6f 20 77 6f  72 6c 64 0a 00 00 00 00  |Hello world.....|\n"
         "00000010  01 7f 80 ff 61 62 63 64  65 66 67 68 69 6a 6b 6c  |....abcdefghijkl|\n"
         "00000020  6d 6e                                             |mn|\n"},
        {"0123456789abcdef",
         "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"},
        {"012345678", "00000000  30 31 32 33 34 35 36 37  38                       |012345678|\n"},
    };
    // Hex columns are padded on a short line so that the first bar stays at column 60, while the
    // closing bar follows the last character at once. Bytes outside printable ASCII show as dots.
    for (const auto& c : cases) EXPECT_EQ(FormatHexDump(Bytes(c.bytes)), c.expected);
}

TEST(PreviewContentTest, HexDumpStopsAtItsLimit) {
    std::vector<std::uint8_t> bytes(kPreviewHexBytes + 100, 0x41);
    const std::string dump = FormatHexDump(bytes);
    const std::size_t lines = kPreviewHexBytes / 16;
    // A full line has 79 characters: 10 for the offset and its gap, 50 for the hex columns, 18 for
    // the barred text and one line feed.
    EXPECT_EQ(dump.size(), lines * 79);
    const std::string lastLine = dump.substr(dump.size() - 79);
    // The last offset is the limit less 16: 0x10000 - 0x10 = 0xfff0. The 100 bytes beyond the
    // limit add no line.
    EXPECT_EQ(lastLine.substr(0, 10), "0000fff0  ");
    EXPECT_EQ(lastLine.substr(60), "|AAAAAAAAAAAAAAAA|\n");
}

}  // namespace
