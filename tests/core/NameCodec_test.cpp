// The converter between archive names in a code page and UTF-8.
#include "document/NameCodec.h"

#include "document/VisibleText.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

struct ToUtf8Case {
    const char* codePage;
    std::string bytes;
    std::string expected;
};

TEST(NameCodecTest, ToUtf8ConvertsFromTheCodePage) {
    const ToUtf8Case cases[] = {
        {"windows-1252", "maps\\level1.bmp", "maps\\level1.bmp"},
        {"windows-1252", "caf\xE9", "caf\xC3\xA9"},
        {"windows-1252", "\x80", "\xE2\x82\xAC"},
        {"CP1252", "\xFC", "\xC3\xBC"},
        {"CP437", "\x82", "\xC3\xA9"},
        {"CP437", "\xDB", "\xE2\x96\x88"},
        // The five bytes windows-1252 leaves undefined stand for the C1 controls of their value.
        {"windows-1252",
         "a\x81"
         "b\xE9",
         "a\xC2\x81"
         "b\xC3\xA9"},
        {"windows-1252", "\x8D\x8F\x90\x9D", "\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"cp1252", "\x9D\x9E", "\xC2\x9D\xC5\xBE"},
        // A code page iconv does not know maps nothing beyond ASCII.
        {"no-such-code-page", "ab\xE9", "ab<0xE9>"},
        {"no-such-code-page", "plain.txt", "plain.txt"},
        {"windows-1252", "", ""},
        // A double-byte code page: a lead byte without its second byte is unmappable.
        {"CP932", "\x82\xA0.txt", "\xE3\x81\x82.txt"},
        {"CP932", "a\x82", "a<0x82>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.bytes);
        EXPECT_EQ(NameCodec(c.codePage).ToUtf8(c.bytes), c.expected);
    }
}

struct FromUtf8Case {
    const char* codePage;
    std::string utf8;
    std::optional<std::string> expected;
};

TEST(NameCodecTest, FromUtf8ConvertsOrRefuses) {
    const FromUtf8Case cases[] = {
        {"windows-1252", "maps\\a.txt", std::string("maps\\a.txt")},
        {"windows-1252", "caf\xC3\xA9", std::string("caf\xE9")},
        {"windows-1252", "\xE2\x82\xAC", std::string("\x80")},
        {"windows-1252", "\xC2\x81\xC2\x90", std::string("\x81\x90")},
        // C1 controls that windows-1252 gives letters to have no byte of their own.
        {"windows-1252", "\xC2\x80", std::nullopt},
        {"windows-1252", "\xC2\x9F", std::nullopt},
        {"CP437", "\xC3\xA9", std::string("\x82")},
        // Characters the code page cannot hold: refused, never replaced or dropped.
        {"windows-1252", "\xD0\x96", std::nullopt},
        {"windows-1252", "a\xC3\xA9\xE4\xB8\xAD", std::nullopt},
        {"CP437", "\xE2\x82\xAC", std::nullopt},
        // Not UTF-8 at all.
        {"windows-1252", "caf\xE9", std::nullopt},
        {"windows-1252", "\xC3", std::nullopt},
        {"windows-1252", "\xC0\xAF", std::nullopt},
        {"windows-1252", "\xE0\x80\xAF", std::nullopt},
        {"windows-1252", "\xED\xA0\x80", std::nullopt},
        {"windows-1252", "\xF4\x90\x80\x80", std::nullopt},
        {"windows-1252", "\xC3\xA9\x80", std::nullopt},
        // U+FFFD itself is not in windows-1252, so a name shown with it cannot go back.
        {"windows-1252", kReplacement, std::nullopt},
        {"no-such-code-page", "ab\xC3\xA9", std::nullopt},
        {"no-such-code-page", "plain.txt", std::string("plain.txt")},
        {"windows-1252", "", std::string("")},
        {"CP932", "\xE3\x81\x82.txt", std::string("\x82\xA0.txt")},
        // Stand-ins go back to the bytes they stand for, and only the form ToUtf8 gives does.
        {"utf-8", "<0x81>.txt", std::string("\x81.txt")},
        {"utf-8", "<U+003C>0x81>.txt", std::string("<0x81>.txt")},
        {"windows-1252", "<U+003C>U+0081>", std::string("<U+0081>")},
        {"utf-8", "<0x41>", std::nullopt},
        {"utf-8", "<0xc3><0xa9>", std::nullopt},
        {"windows-1252", "<U+0041>", std::nullopt},
        {"windows-1252", "<U+D800>", std::nullopt},
        {"windows-1252", "<U+110000>", std::nullopt},
        {"utf-8", "<0x8>", std::string("<0x8>")},
        // A character whose second byte is a "\\" cannot be one level of a name.
        {"shift_jis", "\xE8\xA1\xA8", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.utf8);
        EXPECT_EQ(NameCodec(c.codePage).FromUtf8(c.utf8), c.expected);
    }
}

TEST(NameCodecTest, EveryWindows1252ByteRoundTrips) {
    const NameCodec codec;
    EXPECT_EQ(codec.GetCodePage(), "windows-1252");
    std::set<std::string> shown;
    std::string all;
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = codec.ToUtf8(byte);
        EXPECT_EQ(utf8.find("<0x"), std::string::npos) << b;
        EXPECT_TRUE(shown.insert(utf8).second) << "byte " << b << " shows like another one";
        EXPECT_EQ(codec.FromUtf8(utf8), byte) << b;
        all += byte;
    }
    // The same characters as the system's converter gives for the bytes it knows (the suffix
    // keeps the name from being taken for the table's).
    const NameCodec system("CP1252//");
    for (int b = 0x80; b < 0x100; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string expected = system.ToUtf8(byte);
        if (expected.rfind("<0x", 0) != 0) {  // a byte the converter refuses
            EXPECT_EQ(codec.ToUtf8(byte), expected) << b;
        }
    }
    // A long name crosses any internal chunk size.
    std::string longName;
    for (int i = 0; i < 4; ++i) longName += all;
    EXPECT_EQ(codec.FromUtf8(codec.ToUtf8(longName)), longName);
}

struct ShownCase {
    const char* codePage;
    std::string bytes;
    std::string shown;  // as ToUtf8 gives it
};

TEST(NameCodecTest, UndecodableBytesAndLookAlikeTextShowAsStandIns) {
    const ShownCase cases[] = {
        {"utf-8", "\x81.txt", "<0x81>.txt"},
        {"utf-8", "\xC3\xA9\xFF", "\xC3\xA9<0xFF>"},
        {"utf-8", "<0x81>.txt", "<U+003C>0x81>.txt"},
        {"utf-8", "<U+0081>", "<U+003C>U+0081>"},
        {"utf-8", "a<b>c<0x1>", "a<b>c<0x1>"},
        // shift_jis is the platform's code page 932: 0x5C and 0x7E are "\" and "~".
        {"shift_jis", "\x82\xA0~", "\xE3\x81\x82~"},
        {"Shift_JIS", "\x82\xA0\\b", "\xE3\x81\x82\\b"},
        {"shift_jis", "\x80\xA0\xFD", "<0x80><0xA0><0xFD>"},
        // The archive splits levels at every "\" byte, the second byte of 0x95 0x5C too.
        {"shift_jis", "\x95\\b.txt", "<0x95>\\b.txt"},
        {"iso-8859-7", "\xE1\xAE.txt", "\xCE\xB1<0xAE>.txt"},
        {"iso-8859-7", "\xD2", "<0xD2>"},
        {"windows-1252", "\x81", "\xC2\x81"},
        {"windows-1252", "<U+0081>", "<U+003C>U+0081>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.bytes);
        const NameCodec codec(c.codePage);
        EXPECT_EQ(codec.ToUtf8(c.bytes), c.shown);
        EXPECT_EQ(codec.FromUtf8(c.shown), c.bytes);
    }
}

TEST(NameCodecTest, DistinctNamesNeverShowAlikeInAnyCodePage) {
    // Names that collapsed before: undecodable bytes, their stand-ins as literal text, control
    // characters and the pictures a terminal shows for them.
    const std::string names[] = {
        "\x81.txt",         "\x82.txt",     "\xAE.txt",
        "\xD2.txt",         "\xFF.txt",     "\x80\xA0.txt",
        "<0x81>.txt",       "<U+0081>.txt", "<U+003C>0x81>.txt",
        "\xC2\x81.txt",     "\x1B.txt",     "\xE2\x90\x9B.txt",
        "<U+241B>.txt",     "\x95\\b.txt",  "\x95/b.txt",
        "\xEF\xBF\xBD.txt", "?.txt",
    };
    for (const char* codePage : {"utf-8", "shift_jis", "iso-8859-7", "windows-1252"}) {
        SCOPED_TRACE(codePage);
        const NameCodec codec(codePage);
        std::set<std::string> shown;
        std::set<std::string> escaped;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::string utf8 = codec.ToUtf8(name);
            EXPECT_TRUE(shown.insert(utf8).second) << "shows like another name: " << utf8;
            EXPECT_TRUE(escaped.insert(EscapeControlCharacters(utf8)).second)
                << "prints like another name: " << EscapeControlCharacters(utf8);
            EXPECT_EQ(codec.FromUtf8(utf8), name);
        }
    }
}

TEST(NameCodecTest, RunningTextIsDecodedWholeWithoutStandIns) {
    const ShownCase cases[] = {
        {"utf-8", "a<0x81>\x81", "a<0x81>" + kReplacement},
        {"shift_jis", "\x95\\\x82\xA0", "\xE8\xA1\xA8\xE3\x81\x82"},
        {"windows-1252", "<U+0081>\x81", "<U+0081>\xC2\x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codePage) + " " + c.bytes);
        EXPECT_EQ(NameCodec(c.codePage).TextToUtf8(c.bytes), c.shown);
    }
}

}  // namespace
