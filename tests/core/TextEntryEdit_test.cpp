// Editing text entries: the trip through each code page and back, line ends, characters the code
// page cannot hold, and storing the text as one undo step down to the saved bytes.
#include "ui/TextEntryEdit.h"

#include "archive/PakArchive.h"
#include "document/EditHistory.h"
#include "document/NameCodec.h"
#include "tests/ArchiveImageBuilder.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives the bytes the windows-1252 case sends round the trip: tab, CR and LF, then 0x20 to 0xFF
// without 0x7F, which makes 3 + 223 = 226 bytes. The CR stands right before the LF, so the two
// count as one CRLF break and not as a lone CR.
std::string EveryTextByte() {
    std::string bytes = "\t\r\n";
    for (int c = 0x20; c <= 0xFF; ++c)
        if (c != 0x7F) bytes.push_back(static_cast<char>(c));
    return bytes;
}

// Text that is decoded and encoded again without an edit must match the input byte for byte. A
// byte sequence with no character in the code page has to be refused, because a replacement
// character could not be turned back into the original bytes.
TEST(TextEntryEditTest, BytesComeBackUnchangedThroughEachCodePage) {
    struct Case {
        const char* codePage;
        std::string bytes;
        bool editable;
    };
    const Case cases[] = {
        // windows-1252 maps every byte, its five unassigned ones too.
        {"windows-1252", EveryTextByte(), true},
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2 = 1\r\n", true},
        // 0x98 is no character of windows-1251: the entry is not opened for editing.
        {"windows-1251", "a\x98z\n", false},
        {"ISO-8859-2", "\xB1\xE6\xEA\r\n", true},
        {"SHIFT_JIS", "\x93\xFA\x96\x7B = 2\r\n", true},
        // A lead byte without its second half.
        {"SHIFT_JIS", "ab\x93", false},
    };
    for (const Case& c : cases) {
        const NameCodec codec(c.codePage);
        std::string reason;
        const std::optional<EditableText> text = DecodeTextEntry(c.bytes, codec, &reason);
        EXPECT_EQ(text.has_value(), c.editable) << c.codePage;
        if (!text) {
            EXPECT_NE(reason.find(c.codePage), std::string::npos) << reason;
            continue;
        }
        // The text goes in twice: text->utf8 stands for what the editor hands back, while *text
        // supplies what the UTF-8 no longer shows, such as which breaks were CRLF.
        const EncodedText back = EncodeTextEntry(text->utf8, *text, codec);
        ASSERT_TRUE(back.bytes) << c.codePage;
        EXPECT_EQ(*back.bytes, c.bytes) << c.codePage;
    }
}

TEST(TextEntryEditTest, LineEndsAreKeptAndNewLinesTakeTheCommonOne) {
    const NameCodec codec;
    struct Case {
        std::string bytes;
        std::string edited;  // the editor's text after the change
        std::string expected;
    };
    // In the first case the original has two CRLF breaks and the edit three, so the third takes
    // CRLF too. In the mixed case the breaks are CRLF, LF, CRLF, and the fourth takes CRLF because
    // that leads two to one. Text edited to have no final break is stored without one.
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nx\nb\n", "a\r\nx\r\nb\r\n"},
        {"a\nb\n", "a\nb\nc", "a\nb\nc"},
        // Mixed: each break keeps its end by number; a new one takes the most common.
        {"a\r\nb\nc\r\n", "a\nb\nc\nd\n", "a\r\nb\nc\r\nd\r\n"},
        // A lone CR is part of its line, not a break.
        {"a\rb\n", "a\rb!\n", "a\rb!\n"},
        {"", "new", "new"},
    };
    for (const Case& c : cases) {
        const std::optional<EditableText> text = DecodeTextEntry(c.bytes, codec, nullptr);
        ASSERT_TRUE(text);
        // Both sides must agree. CRLF is reduced to LF, so the editor's text has no CR left when
        // the bytes hold CRLF or no CR; the lone CR case has a CR but no CRLF, so there it must
        // survive. A case mixing CRLF with a lone CR would not fit this condition.
        EXPECT_EQ(text->utf8.find('\r') == std::string::npos,
                  c.bytes.find("\r\n") != std::string::npos || c.bytes.find('\r') == std::string::npos);
        const EncodedText back = EncodeTextEntry(c.edited, *text, codec);
        ASSERT_TRUE(back.bytes);
        EXPECT_EQ(*back.bytes, c.expected) << c.edited;
    }
}

TEST(TextEntryEditTest, RefusesCharactersTheCodePageCannotHoldWithLineAndColumn) {
    const NameCodec codec;
    const std::optional<EditableText> text = DecodeTextEntry("[a]\r\nb\r\n", codec, nullptr);
    ASSERT_TRUE(text);
    // "é" and "€" are in windows-1252; "一" is not.
    const EncodedText encoded = EncodeTextEntry("[a]\ncaf\xC3\xA9 \xE2\x82\xAC\xE4\xB8\x80x\n", *text, codec);
    EXPECT_FALSE(encoded.bytes);
    EXPECT_EQ(encoded.line, 2u);
    // Columns count characters from 1, not UTF-8 bytes: c, a, f, é, space and € fill columns 1 to
    // 6, so the refused character is at 7, though it begins at the tenth byte of the line.
    EXPECT_EQ(encoded.column, 7u);
    EXPECT_EQ(encoded.character, "\xE4\xB8\x80");
    EXPECT_EQ(DescribeUnwritable(encoded, codec),
              "Line 2, column 7: \xE4\xB8\x80 cannot be written in the code page windows-1252.");
}

TEST(TextEntryEditTest, OpensTextTypesAndTextBytesUpToTheLimit) {
    // The length is given because the constructor from a plain literal would stop at the NUL and
    // leave only the "a".
    const std::string nul("a\0b", 3);
    const std::span<const std::uint8_t> binary(reinterpret_cast<const std::uint8_t*>(nul.data()), nul.size());
    const std::string plain = "key = 1\r\n";
    const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(plain.data()),
                                             plain.size());
    // A known text type opens even with a NUL in its bytes, while dat is judged by the bytes, so
    // the NUL rules it out. The size is an argument of its own: the last call passes nine bytes
    // but claims one over the limit, and is refused although txt is a text type.
    EXPECT_TRUE(IsEditableTextEntry("ODF", binary, 3));
    EXPECT_TRUE(IsEditableTextEntry("dat", text, 9));
    EXPECT_FALSE(IsEditableTextEntry("dat", binary, 3));
    EXPECT_FALSE(IsEditableTextEntry("txt", text, kMostEditedTextBytes + 1));
}

// Reads an entry back as plain text whether it is stored raw or compressed. Failures come back as
// marker strings in angle brackets, so a comparison in the caller fails and prints which step went
// wrong.
std::string EntryBytes(PakArchive& archive, const char* path) {
    const PakFile* file = archive.FindFileByPath(path);
    if (!file) return "<missing>";
    PakBufferHandle buffer(archive.GetFileData(file));
    if (!buffer) return file->GetStoredSize() == 0 ? "" : "<unreadable>";
    if (!buffer->Uncompress()) return "<damaged>";
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

TEST(TextEntryEditTest, TypeApplyUndoRedoAndSaveGiveTheExpectedBytes) {
    TempDir dir;
    // Long enough that compression shrinks it.
    std::string padding;
    for (int i = 0; i < 20; ++i) padding += "// armour and weapons are set below\r\n";
    const std::string tank = "[GameObjectClass]\r\nmaxHealth = 3000\r\n" + padding;
    const std::string readme = "notes\n";
    WriteBytes(dir / "a.pak",
               BuildArchive("DOCP", {"units"},
                            {{1, "tank.odf", Zlib(tank, 6), static_cast<std::int64_t>(tank.size())},
                             {0, "readme.txt", readme}})
                   .bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "a.pak").c_str()));
    EditHistory history(archive);
    const NameCodec codec;
    PakFile* file = archive.FindFileByPath("units\\tank.odf");
    ASSERT_TRUE(file);

    // The user types on the second line.
    std::optional<EditableText> text = DecodeTextEntry(tank, codec, nullptr);
    ASSERT_TRUE(text);
    std::string edited = text->utf8;
    edited.replace(edited.find("3000"), 4, "4500 // caf\xC3\xA9");
    const EncodedText encoded = EncodeTextEntry(edited, *text, codec);
    ASSERT_TRUE(encoded.bytes);
    const std::string expected = "[GameObjectClass]\r\nmaxHealth = 4500 // caf\xE9\r\n" + padding;
    EXPECT_EQ(*encoded.bytes, expected);
    std::string reason;
    ASSERT_TRUE(
        ApplyTextEntry(archive, history, file, *encoded.bytes, EditedTextCompression().GetLevel(), &reason))
        << reason;
    EXPECT_TRUE(file->IsCompressed());  // compressed again
    EXPECT_EQ(EntryBytes(archive, "units\\tank.odf"), expected);
    EXPECT_TRUE(history.CanUndo());

    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(EntryBytes(archive, "units\\tank.odf"), tank);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(EntryBytes(archive, "units\\tank.odf"), expected);

    // A raw entry stays raw; an empty text is refused and changes nothing.
    PakFile* notes = archive.FindFileByPath("readme.txt");
    ASSERT_TRUE(ApplyTextEntry(archive, history, notes, "notes, more\n", 9, &reason)) << reason;
    EXPECT_FALSE(notes->IsCompressed());
    // The refused call must also leave no undo step. Otherwise the single Undo below would take
    // back that step, and the entry would still read "notes, more" instead of its original text.
    EXPECT_FALSE(ApplyTextEntry(archive, history, notes, "", 9, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(EntryBytes(archive, "readme.txt"), "notes, more\n");
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(EntryBytes(archive, "readme.txt"), readme);

    // Clearing forgets the undo steps but not the edits: the tank entry is saved with its new
    // text, and the readme as the last Undo left it.
    history.Clear();
    ASSERT_TRUE(archive.Save((dir / "a.pak").c_str(), nullptr, nullptr));
    PakArchive saved;
    ASSERT_TRUE(saved.Open((dir / "a.pak").c_str()));
    EXPECT_EQ(EntryBytes(saved, "units\\tank.odf"), expected);
    EXPECT_EQ(EntryBytes(saved, "readme.txt"), readme);
    EXPECT_TRUE(saved.FindFileByPath("units\\tank.odf")->IsCompressed());
}

}  // namespace

namespace {

TEST(TextEntryEditTest, CompressedEntryIsStoredAtTheLastAcceptedImportChoice) {
    // Before any import, the dialog's initial choice; then each accepted dialog's, unless it
    // offered no choice.
    EditedTextCompression compression;
    EXPECT_EQ(compression.GetLevel(), -1);
    struct Step {
        int choice;
        bool allowed;
        int level;
    };
    // One compression object runs through the steps, so their order matters. Choice 6 is
    // remembered as level 9 and choice 1 as 1; the third step offers no choice, so its 6 is
    // ignored and the 1 from the step before stays; 0 is a real level and replaces it.
    for (const Step& step : {Step{6, true, 9}, Step{1, true, 1}, Step{6, false, 1}, Step{0, true, 0}}) {
        ImportDialogModel dialog;
        dialog.m_nCompression = step.choice;
        dialog.m_bCompressionAllowed = step.allowed;
        dialog.OnInitDialog();
        compression.RememberImportChoice(dialog);
        EXPECT_EQ(compression.GetLevel(), step.level) << step.choice << (step.allowed ? "" : " not offered");
    }

    // The level reaches the stored bytes: they are what compressing at it gives.
    TempDir dir;
    std::string text;
    // The numbers run 0, 919, 838 and so on without repeating in 400 lines, which gives the
    // compressor enough variety for levels 1 and 9 to produce different sizes.
    for (int i = 0; i < 400; ++i) text += "unitName = \"tank " + std::to_string(i * 7919 % 1000) + "\"\r\n";
    WriteBytes(
        dir / "a.pak",
        BuildArchive("DOCP", {}, {{0, "tank.odf", Zlib(text, 6), static_cast<std::int64_t>(text.size())}})
            .bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "a.pak").c_str()));
    EditHistory history(archive);
    PakFile* file = archive.FindFileByPath("tank.odf");
    ASSERT_TRUE(file);
    const std::string edited = text + "// edited\r\n";
    std::vector<std::uint32_t> sizes;
    // The second pass applies the same text again, so only the level differs; an apply that
    // skipped unchanged text would leave the level 1 bytes in place and fail at 9.
    for (const int level : {1, 9}) {
        PakBufferHandle expected(archive.CreateBuffer());
        ASSERT_TRUE(expected && expected->Allocate(static_cast<std::uint32_t>(edited.size()), false));
        std::memcpy(expected->GetData(), edited.data(), edited.size());
        expected->SetUnpackedSize(static_cast<std::uint32_t>(edited.size()));
        ASSERT_TRUE(expected->Compress(level));
        std::string reason;
        ASSERT_TRUE(ApplyTextEntry(archive, history, file, edited, level, &reason)) << reason;
        ASSERT_TRUE(file->IsCompressed());
        PakBufferHandle stored(archive.GetFileData(file));
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored->GetData()), stored->GetSize()),
                  std::string(reinterpret_cast<const char*>(expected->GetData()), expected->GetSize()))
            << "level " << level;
        sizes.push_back(stored->GetSize());
    }
    // Else the comparison could not tell the levels apart.
    EXPECT_NE(sizes[0], sizes[1]);
}

TEST(TextEntryEditTest, ColoursSectionsKeysValuesAndComments) {
    using R = TextRole;
    struct Case {
        std::u16string line;
        // Spans give start and length in UTF-16 units. In the maxHealth line the key starts after
        // two spaces at 2 with length 9, and the value covers 14 to 17 without its trailing
        // spaces. A // inside quotes belongs to the value, and a leading ; wins over a later =.
        std::vector<TextSpan> spans;
    };
    const Case cases[] = {
        {u"[GameObjectClass]", {{0, 17, R::Section}}},
        {u"  maxHealth = 3000  ", {{2, 9, R::Key}, {14, 4, R::Value}}},
        {u"classLabel = \"a//b\" // the label", {{0, 10, R::Key}, {13, 6, R::Value}, {20, 12, R::Comment}}},
        {u"// whole line", {{0, 13, R::Comment}}},
        {u"; ini comment = no key", {{0, 22, R::Comment}}},
        {u"[Sec] // note", {{0, 5, R::Section}, {6, 7, R::Comment}}},
        {u"just words", {}},
        {u"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyTextLine(c.line), c.spans) << c.line.size();
}

}  // namespace
