// The preview's reading of an entry (bounded) and what it makes of the bytes.
#include "ui/PreviewJob.h"

#include "archive/PakArchive.h"
#include "tests/core/UiFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The archive comes from the base fixture. Preview runs the two stages in order: ReadPreviewSource
// reads from the archive, then BuildPreview works from that source and a codec, without the
// archive.
class PreviewJobTest : public UiTest {
protected:
    // An entry whose record claims `unpacked` bytes while it stores `stored` as if compressed.
    PakFile* AddClaimedFile(const char* name, const std::string& stored, std::uint32_t unpacked) {
        PakFile* file = archive->AddFile(name, nullptr);
        PakBufferHandle buffer(archive->CreateBuffer());
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a pointer.
        EXPECT_TRUE(buffer->Allocate(static_cast<std::uint32_t>(stored.size()), false));
        std::memcpy(buffer->GetData(), stored.data(), stored.size());
        // The claimed size is set apart from the stored size, so the two can disagree; the error
        // cases depend on that.
        buffer->SetUnpackedSize(unpacked);
        EXPECT_TRUE(archive->SetFileData(file, buffer.get()));
        return file;
    }
    PreviewResult Preview(const PakFile* file) {
        return BuildPreview(ReadPreviewSource(*archive, file), NameCodec());
    }
};

TEST_F(PreviewJobTest, EntriesShowAsTextHexOrImageWithTheirBytesExpanded) {
    // The 300 equal letters give compression something to shrink. The check of IsCompressed below
    // makes sure that the expanding path is really taken.
    const std::string text = "[Game]\nname = caf\xE9\n" + std::string(300, 'x');
    PakFile* config = AddStoredFile(*archive, nullptr, "tank.odf", text, 9);
    // The explicit length keeps the NUL, which would otherwise end the string after one byte.
    PakFile* binary = AddStoredFile(*archive, nullptr, "data.bin", std::string("\x01\x00\x02", 3));
    // An 18-byte TGA header, zero except for the fields set here, followed by the single pixel.
    std::string tga(18, '\0');
    tga[2] = 3;                // grey, uncompressed
    tga[12] = 1, tga[14] = 1;  // 1 x 1
    tga[16] = 8;               // 8 bits
    tga.push_back('\x80');
    PakFile* image = AddStoredFile(*archive, nullptr, "dot.TGA", tga);
    ASSERT_TRUE(config && binary && image);
    ASSERT_TRUE(config->IsCompressed());

    PreviewResult result = Preview(config);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.kind, PreviewKind::Text);
    // The one byte \xE9 becomes the two bytes C3 A9, so the first 20 bytes of the text reach just
    // past the second line feed.
    EXPECT_EQ(result.text.substr(0, 20), "[Game]\nname = caf\xC3\xA9\n") << "converted from the code page";
    // The data keeps the expanded bytes as stored in the entry, before the conversion, so its size
    // is that of the original text.
    EXPECT_EQ(result.data.size(), text.size());
    EXPECT_FALSE(result.partial);

    result = Preview(binary);
    EXPECT_EQ(result.kind, PreviewKind::Binary);
    EXPECT_EQ(result.text, FormatHexDump(result.data));
    EXPECT_EQ(result.text.substr(0, 18), "00000000  01 00 02");

    result = Preview(image);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.kind, PreviewKind::Image);
    ASSERT_TRUE(result.isTga);
    EXPECT_EQ(result.tga.width, 1);
    // The grey value 0x80 is repeated in three colour channels, and the alpha is set to opaque.
    EXPECT_EQ(result.tga.pixels, (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0xFF}));
}

TEST_F(PreviewJobTest, DamagedMissingAndHugeEntriesSayWhy) {
    PakFile* damaged = AddClaimedFile("broken.txt", "not zlib at all", 500);
    // One byte over the limit by its claimed size, though only two bytes are stored: the claim
    // alone decides.
    PakFile* huge = AddClaimedFile("huge.wav", "xx", kPreviewMostExpandedBytes + 1);
    PakFile* gone = AddStoredFile(*archive, nullptr, "gone.txt", "x");
    archive->RemoveFile(gone);

    EXPECT_EQ(Preview(damaged).error, "The file's data is damaged: it does not expand to its size.");
    // The stages run separately here, so the test can see that the refusal already happens before
    // any bytes are read.
    const PreviewSource source = ReadPreviewSource(*archive, huge);
    EXPECT_TRUE(source.bytes.empty()) << "nothing is read when it would not be expanded";
    // The size is shown in units of 1000 bytes, with a comma before the decimal.
    EXPECT_EQ(BuildPreview(source, NameCodec()).error,
              "This file is too large to preview: it would have to be expanded to 67108,8 KB.");
    EXPECT_EQ(Preview(gone).error, "The file is no longer in the archive.");
}

TEST_F(PreviewJobTest, ALargeRawEntryReadsOnlyItsStart) {
    std::string big(kPreviewMostStoredBytes + 100, 'a');
    // A NUL in the first byte is enough for the hex view, even though all the rest is letters.
    big[0] = '\0';  // binary
    PakFile* file = AddStoredFile(*archive, nullptr, "big.dat", big);
    ASSERT_NE(file, nullptr);
    const PreviewSource source = ReadPreviewSource(*archive, file);
    EXPECT_EQ(source.bytes.size(), kPreviewMostStoredBytes);
    EXPECT_TRUE(source.truncated);
    const PreviewResult result = BuildPreview(source, NameCodec());
    EXPECT_TRUE(result.partial);
    EXPECT_EQ(result.kind, PreviewKind::Binary);
    // The 100 bytes past the limit show up as the difference of 0,1 KB between the two figures.
    EXPECT_EQ(result.note, "Showing the first 16777,2 KB of 16777,3 KB.");
    // Two limits apply in turn: the read stops at kPreviewMostStoredBytes, and the dump then shows
    // only kPreviewHexBytes of that, in lines of 79 characters.
    EXPECT_EQ(result.text.size(), kPreviewHexBytes / 16 * 79) << "the hex view stops at 64 KiB";
}

}  // namespace
