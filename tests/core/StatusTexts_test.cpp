// The status bar's three summaries.
#include "ui/StatusTexts.h"

#include "archive/PakArchive.h"
#include "tests/ArchiveImageBuilder.h"
#include "tests/TestSupport.h"
#include "tests/core/UiFixtures.h"

#include <gtest/gtest.h>

namespace {

// These tests check the number formats of the status bar first and then the summary that feeds
// them. ComputeStatusSummary walks an archive, or takes null for no document, and yields two
// counts and a byte total; the summary's text methods put these into words. The format tests use
// bare numbers around the points where the output changes, while the summary tests build archives
// whose totals can be added up by hand.
TEST(StatusTexts, CountsUseOneThousandsSeparatorAtMost) {
    struct Case {
        std::uint32_t count;
        const char* files;
        const char* folders;
    };
    // The number is split once at 1000 and the rest is padded to three digits: 1005 gives 1 and
    // 005, and 1234567 gives 1234 and 567, with no second separator.
    const Case cases[] = {
        {0, "0 Files", "0 Folders"},
        {1, "1 Files", "1 Folders"},
        {999, "999 Files", "999 Folders"},
        {1000, "1,000 Files", "1,000 Folders"},
        {1005, "1,005 Files", "1,005 Folders"},
        {1234567, "1234,567 Files", "1234,567 Folders"},
        {1001000, "1001,000 Files", "1001,000 Folders"},
        {4294967295u, "4294967,295 Files", "4294967,295 Folders"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFileCount(c.count), c.files);
        EXPECT_EQ(FormatFolderCount(c.count), c.folders);
    }
}

TEST(StatusTexts, BytesBelow64KiBInBytesAboveInWholeKiB) {
    struct Case {
        std::uint64_t total;
        const char* text;
    };
    // KiB are cut, not rounded: 1025023 is one byte short of 1001 * 1024 and still shows 1,000.
    // The separator is then placed in the KiB figure as in the counts.
    const Case cases[] = {
        {0, "0 Byte"},
        {999, "999 Byte"},
        {1000, "1,000 Byte"},
        {65535, "65,535 Byte"},
        {65536, "64 KByte"},
        {1023999, "999 KByte"},
        {1024000, "1,000 KByte"},
        {1025023, "1,000 KByte"},
        {1025024, "1,001 KByte"},
        {4294967295u, "4194,303 KByte"},
        {4294967296u, "4194,304 KByte"},
        {19327352832u, "18874,368 KByte"},  // six entries of 3 GiB
    };
    for (const Case& c : cases) EXPECT_EQ(FormatByteTotal(c.total), c.text) << c.total;
}

// The empty class gives these tests a suite name of their own, since one suite cannot mix TEST_F
// with plain TEST.
class StatusSummaryTest : public UiTest {};

TEST_F(StatusSummaryTest, WithoutADocumentAllAreZero) {
    StatusSummary summary = ComputeStatusSummary(nullptr);
    EXPECT_EQ(summary.FilesText(), "0 Files");
    EXPECT_EQ(summary.FoldersText(), "0 Folders");
    EXPECT_EQ(summary.BytesText(), "0 Byte");
}

TEST_F(StatusSummaryTest, AnEmptyArchiveShowsZeros) {
    StatusSummary summary = ComputeStatusSummary(archive.get());
    EXPECT_EQ(summary.FilesText(), "0 Files");
    EXPECT_EQ(summary.FoldersText(), "0 Folders");
    EXPECT_EQ(summary.BytesText(), "0 Byte");
}

TEST_F(StatusSummaryTest, CountsRecordsAndSumsUnpackedSizesOfAllFolders) {
    // a\b\c implies nodes a and a\b in the tree; only the record counts.
    PakFolder* deep = archive->AddFolder("a\\b\\c");
    PakFolder* other = archive->AddFolder("d");
    ASSERT_NE(AddStoredFile(*archive, nullptr, "root.bin", std::string(1000, 'r')), nullptr);
    // Packed, these 70000 equal bytes take far less room, so a sum of stored sizes would miss the
    // expected total clearly.
    ASSERT_NE(AddStoredFile(*archive, deep, "packed.bin", std::string(70000, 'p'), 9), nullptr);
    ASSERT_NE(AddStoredFile(*archive, other, "empty.bin", ""), nullptr);

    StatusSummary summary = ComputeStatusSummary(archive.get());
    EXPECT_EQ(summary.fileCount, 3u);
    // Counting tree nodes would give 4: a, a\b, a\b\c and d.
    EXPECT_EQ(summary.folderCount, 2u);
    EXPECT_EQ(summary.byteTotal, 71000u) << "unpacked, not stored sizes";
    EXPECT_EQ(summary.FilesText(), "3 Files");
    EXPECT_EQ(summary.FoldersText(), "2 Folders");
    // 71000 / 1024 is 69.3, cut to 69.
    EXPECT_EQ(summary.BytesText(), "69 KByte");
}

TEST(StatusSummary, TotalPast4GiBIsTheRealSumNotAWrappedOne) {
    // Two entries that each claim 3 GiB unpacked: a 32-bit sum would show 2 GiB.
    TempDir dir;
    const std::string stored = "stand-in for compressed bytes";
    // The records claim 3 GiB each over a few stored bytes, which is enough because the summary
    // needs the claimed sizes and not the data. The LL suffix matters, as 3 << 30 does not fit an
    // int.
    WriteBytes(
        dir / "big.pak",
        BuildArchive("DOCP", {}, {{0, "a.bin", stored, 3LL << 30}, {0, "b.bin", stored, 3LL << 30}}).bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "big.pak").c_str()));
    const StatusSummary summary = ComputeStatusSummary(&archive);
    EXPECT_EQ(summary.byteTotal, 6ull << 30);
    // 6 GiB is 6291456 KiB; a sum wrapped at 32 bits would have shown 2097,152.
    EXPECT_EQ(summary.BytesText(), "6291,456 KByte");
}

}  // namespace
