// The preview's reading of an entry (bounded) and what it makes of the bytes.
#include "ui/PreviewJob.h"

#include "archive/PakArchive.h"
#include "tests/core/TransferFixtures.h"
#include "tests/core/UiFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {

// These tests put small made-up entries into the fixture's archive, run them through reading and
// then building, and compare the kind, text, bytes and messages that come out. The two steps are
// split on purpose: ReadPreviewSource decides how much of an entry is fetched, and BuildPreview
// turns that into text, a hex dump, an image or an error. Preview runs both in a row, while the
// tests about limits call them one by one to look at the source in between.
class PreviewJobTest : public UiTest {
protected:
    // An entry whose record claims `unpacked` bytes while it stores `stored` as if compressed.
    PakFile* AddClaimedFile(const char* name, const std::string& stored, std::uint32_t unpacked) {
        PakFile* file = archive->AddFile(name, nullptr);
        PakBufferHandle buffer(archive->CreateBuffer());
        // A function that returns a value cannot use ASSERT_TRUE, so a failure here is recorded
        // and the code runs on.
        EXPECT_TRUE(buffer->Allocate(static_cast<std::uint32_t>(stored.size()), false));
        std::memcpy(buffer->GetData(), stored.data(), stored.size());
        // The claim is independent of the bytes copied above: 15 stored bytes can say that they
        // expand to 500.
        buffer->SetUnpackedSize(unpacked);
        EXPECT_TRUE(archive->SetFileData(file, buffer.get()));
        return file;
    }
    PreviewResult Preview(const PakFile* file) {
        return BuildPreview(ReadPreviewSource(*archive, file), NameCodec());
    }
};

TEST_F(PreviewJobTest, EntriesShowAsTextHexOrImageWithTheirBytesExpanded) {
    // The long run of x makes the entry worth compressing, which the assertion on IsCompressed
    // relies on.
    const std::string text = "[Game]\nname = caf\xE9\n" + std::string(300, 'x');
    PakFile* config = AddStoredFile(*archive, nullptr, "tank.odf", text, 9);
    // The explicit length 3 keeps the zero byte, which would otherwise end the string after its
    // first byte.
    PakFile* binary = AddStoredFile(*archive, nullptr, "data.bin", std::string("\x01\x00\x02", 3));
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
    // The 19 stored bytes up to the second line break become 20, because E9 turns into the two
    // bytes C3 A9.
    EXPECT_EQ(result.text.substr(0, 20), "[Game]\nname = caf\xC3\xA9\n") << "converted from the code page";
    // The data stays the expanded entry, 319 bytes, and does not follow the converted text in
    // length.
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
    // The one grey byte 80 is spread over three colour channels and gets an opaque fourth one.
    EXPECT_EQ(result.tga.pixels, (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0xFF}));
}

TEST_F(PreviewJobTest, DamagedMissingAndHugeEntriesSayWhy) {
    PakFile* damaged = AddClaimedFile("broken.txt", "not zlib at all", 500);
    PakFile* huge = AddClaimedFile("huge.wav", "xx", kPreviewMostExpandedBytes + 1);
    PakFile* gone = AddStoredFile(*archive, nullptr, "gone.txt", "x");
    archive->RemoveFile(gone);

    EXPECT_EQ(Preview(damaged).error, "The file's data is damaged: it does not expand to its size.");
    // Reading already refuses on the claimed size, and the message is made later from the empty
    // source.
    const PreviewSource source = ReadPreviewSource(*archive, huge);
    EXPECT_TRUE(source.bytes.empty()) << "nothing is read when it would not be expanded";
    EXPECT_EQ(BuildPreview(source, NameCodec()).error,
              "This file is too large to preview: it would have to be expanded to 67108,8 KB.");
    EXPECT_EQ(Preview(gone).error, "The file is no longer in the archive.");
}

TEST_F(PreviewJobTest, ALargeRawEntryReadsOnlyItsStart) {
    std::string big(kPreviewMostStoredBytes + 100, 'a');
    big[0] = '\0';  // binary
    PakFile* file = AddStoredFile(*archive, nullptr, "big.dat", big);
    ASSERT_NE(file, nullptr);
    const PreviewSource source = ReadPreviewSource(*archive, file);
    EXPECT_EQ(source.bytes.size(), kPreviewMostStoredBytes);
    EXPECT_TRUE(source.truncated);
    const PreviewResult result = BuildPreview(source, NameCodec());
    EXPECT_TRUE(result.partial);
    EXPECT_EQ(result.kind, PreviewKind::Binary);
    // The 100 bytes beyond the limit are what moves the second figure from 16777,2 to 16777,3.
    EXPECT_EQ(result.note, "Showing the first 16777,2 KB of 16777,3 KB.");
    // With 64 KiB at 16 bytes a row this is 4096 rows of 79 characters, 323584 in all, far less
    // than the bytes read.
    EXPECT_EQ(result.text.size(), kPreviewHexBytes / 16 * 79) << "the hex view stops at 64 KiB";
}

std::string Gzip(const std::string& raw) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets the single deflate call with Z_FINISH complete; the resize
    // below then cuts the string to what was written.
    std::string out(deflateBound(&stream, static_cast<uLong>(raw.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST_F(PreviewJobTest, ACompressedImageExpandsOnlyWithinThePanesLimit) {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
    PreviewResult small = Preview(AddEntry(*archive, nullptr, "small.svgz", Gzip(svg)));
    EXPECT_EQ(small.kind, PreviewKind::Image);
    EXPECT_EQ(small.error, "");
    EXPECT_EQ(std::string(small.data.begin(), small.data.end()), svg);

    // A few hundred kilobytes that would expand to 80 MiB.
    std::string bomb = svg;
    // The spaces go in front of the closing "/>", inside the tag, so the image stays well formed
    // and its size is the one reason to refuse it.
    bomb.insert(bomb.size() - 2, std::string(std::size_t{80} << 20, ' '));
    const PakFile* bombFile = AddEntry(*archive, nullptr, "bomb.svgz", Gzip(bomb));
    // Clearing alone may keep the 80 MiB allocated, so the memory is given back before the preview
    // starts expanding.
    bomb.clear();
    bomb.shrink_to_fit();
    const PreviewResult refused = Preview(bombFile);
    EXPECT_EQ(refused.error, "This image is too large to preview: it expands to more than 64 MiB.");
    EXPECT_TRUE(refused.data.empty());

    // Twenty bytes cover the 10-byte gzip header and a piece of the deflate stream, so the failure
    // comes while expanding and not from an unknown format.
    EXPECT_EQ(Preview(AddEntry(*archive, nullptr, "cut.svgz", Gzip(svg).substr(0, 20))).error,
              "The image cannot be read: its compressed data is damaged.");
}

}  // namespace
