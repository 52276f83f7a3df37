// The byte layout the saver writes and the loader accepts, for all three layouts.
#include "archive/PakArchive.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>

namespace {

// Compares saved archives with images put together byte by byte, and opens such images to see what
// the loader makes of them. One hand-written image pins the format down; the parameterised suite
// then repeats saving and reading for each kind with its own version and lengths, and the
// remaining tests cover refused headers, size rules, entries without data and large tables. Most
// images are written to a temporary directory first, because Open and Save work on paths. The
// string literals below break after each length byte, since a hex escape would otherwise swallow
// the d or a that follows.
const std::string kWorkedExample = std::string("DOCP") + U32(2) + U32(1) + U32(61) + U32(1) + U32(66) +
                                   std::string(32, '\0') + "hello" +
                                   "\x04"
                                   "data" +
                                   U32(1) +
                                   "\x05"
                                   "a.txt" +
                                   U32(56) + U32(5) + U32(5);

TEST(ArchiveFormat, WritesTheWorkedExampleByteForByte) {
    TempDir dir;
    PakArchive archive;
    PakFolder* folder = archive.AddFolder("data");
    PakFile* file = archive.AddFile("a.txt", folder);
    ASSERT_TRUE(SetEntryBytes(archive, file, "hello"));
    const auto target = dir / "out.pak";
    ASSERT_TRUE(archive.Save(target.c_str(), nullptr, nullptr)) << archive.GetLastError();
    // The header is 56 bytes: a 4-byte tag, five 4-byte numbers and 32 zeros. "hello" ends at 61,
    // where the folder table starts; its record is a length byte plus "data", so the file table
    // starts at 66. The file record takes 4 for the folder index, 6 for the name with its length
    // byte and 12 for offset and sizes, which ends at 88.
    ASSERT_EQ(kWorkedExample.size(), 88u);
    EXPECT_EQ(ReadBytes(target), kWorkedExample);
}

TEST(ArchiveFormat, ReadsTheWorkedExample) {
    TempDir dir;
    WriteBytes(dir / "in.pak", kWorkedExample);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "in.pak").c_str())) << archive.GetLastError();
    EXPECT_EQ(archive.GetKind(), ArchiveKind::Docp());
    PakFolder* folder = archive.GetFirstFolder();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetName(), "data");
    // Folder indexes in file records count from 1, because 0 stands for the root. The 1 in front
    // of "a.txt" therefore means the first folder in the table.
    EXPECT_EQ(archive.GetFolderIndex(folder), 1u);
    PakFile* file = archive.GetFirstFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetName(), "a.txt");
    EXPECT_EQ(file->GetExtension(), "txt");
    EXPECT_EQ(file->GetFolder(), folder);
    EXPECT_EQ(file->GetOffset(), 56u);
    EXPECT_EQ(file->GetStoredSize(), 5u);
    EXPECT_EQ(file->GetUnpackedSize(), 5u);
    EXPECT_EQ(file->GetSource(), PakDataSource::ArchiveFile);
    EXPECT_EQ(EntryBytes(archive, file), "hello");
}

// What differs between the layouts. headerLength is where the saver puts the first data byte;
// tailLength is the part of a file record after its name, 12 bytes for offset, stored size and
// unpacked size, or 8 where the unpacked size is not recorded.
struct LayoutCase {
    ArchiveKind kind;
    std::uint32_t version;
    std::size_t headerLength;
    std::size_t tailLength;
};

class ArchiveLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ArchiveLayout, EmptyArchiveIsJustTheHeader) {
    const LayoutCase& layout = GetParam();
    TempDir dir;
    PakArchive archive;
    ASSERT_TRUE(archive.SetKind(layout.kind));
    const auto target = dir / "empty.pak";
    ASSERT_TRUE(archive.Save(target.c_str(), nullptr, nullptr));
    // With no data and no records both table offsets point just past the header, so they equal the
    // file's length.
    const auto offset = static_cast<std::uint32_t>(layout.headerLength);
    EXPECT_EQ(ReadBytes(target),
              HeaderBytes(layout.kind.ToString(), layout.version, 0, offset, 0, offset, layout.headerLength));
}

TEST_P(ArchiveLayout, SavedRecordsHaveTheLayoutsLengthsAndReadBack) {
    const LayoutCase& layout = GetParam();
    TempDir dir;
    PakArchive archive;
    ASSERT_TRUE(archive.SetKind(layout.kind));
    PakFolder* folder = archive.AddFolder("sounds");
    // b.wav is added first but must be saved second, so the expected bytes depend on the sort that
    // Save does and not on the order of the calls.
    ASSERT_TRUE(SetEntryBytes(archive, archive.AddFile("b.wav", folder), std::string(1000, 'w')));
    ASSERT_TRUE(SetEntryBytes(archive, archive.AddFile("root.txt", nullptr), "rooted"));
    const auto target = dir / "out.pak";
    ASSERT_TRUE(archive.Save(target.c_str(), nullptr, nullptr)) << archive.GetLastError();

    // Root files come first: root.txt at the header's end, then b.wav.
    const std::string bytes = ReadBytes(target);
    // For "DOCP" the data ends at 56 + 6 + 1000 = 1062. The folder record is a length byte plus
    // "sounds", 7 bytes, so the file table starts at 1069.
    const std::size_t dataEnd = layout.headerLength + 6 + 1000;
    const std::size_t fileTable = dataEnd + 7;
    std::string expected =
        HeaderBytes(layout.kind.ToString(), layout.version, 1, static_cast<std::uint32_t>(dataEnd), 2,
                    static_cast<std::uint32_t>(fileTable), layout.headerLength);
    expected += "rooted" + std::string(1000, 'w') + NameRecord("sounds");
    const bool docp = layout.kind == ArchiveKind::Docp();
    const auto first = static_cast<std::uint32_t>(layout.headerLength);
    expected += FileRecord({0, "root.txt", first, 6, 6}, docp);
    expected += FileRecord({1, "b.wav", first + 6, 1000, 1000}, docp);
    EXPECT_EQ(bytes, expected);
    // The 5 in each record is the 4-byte folder index plus the name's length byte. For "DOCP" that
    // gives 1069 + 25 + 22 = 1116 bytes, for "LSDP" 1037 + 21 + 18 = 1076.
    EXPECT_EQ(bytes.size(), fileTable + (8 + 5 + layout.tailLength) + (5 + 5 + layout.tailLength));

    PakArchive reread;
    ASSERT_TRUE(reread.Open(target.c_str())) << reread.GetLastError();
    EXPECT_EQ(reread.GetKind(), layout.kind);
    PakFile* root = reread.FindFileByPath("root.txt");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetFolder(), nullptr);
    EXPECT_EQ(root->GetOffset(), layout.headerLength);
    PakFile* wav = reread.FindFileByPath("sounds\\b.wav");
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(wav->GetUnpackedSize(), 1000u);
    EXPECT_EQ(EntryBytes(reread, wav), std::string(1000, 'w'));
}

TEST_P(ArchiveLayout, HeaderLongerThanTwentyFourBytesIsReadWhateverItHolds) {
    const LayoutCase& layout = GetParam();
    TempDir dir;
    std::string padding = "this header carries junk after byte 24";
    // The padding is 38 characters, so the data starts at 62, the folder table at 65 and the file
    // table, after the 2-byte record for "f", at 67. None of these match a saver's layout, so the
    // loader has to go by the offsets in the header.
    const std::uint32_t dataAt = 24 + static_cast<std::uint32_t>(padding.size());
    const bool docp = layout.kind == ArchiveKind::Docp();
    const std::string tables = NameRecord("f") + FileRecord({1, "x.bin", dataAt, 3, 3}, docp);
    const std::string image =
        HeaderBytes(layout.kind.ToString(), layout.version, 1, dataAt + 3, 1, dataAt + 5, 24) + padding +
        "xyz" + tables;
    WriteBytes(dir / "in.pak", image);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "in.pak").c_str())) << archive.GetLastError();
    EXPECT_EQ(EntryBytes(archive, archive.FindFileByPath("f\\x.bin")), "xyz");
}

// Only the 24-byte header of "LSDP" has no zeros behind the common fields. The last argument names
// each test run after its tag.
INSTANTIATE_TEST_SUITE_P(AllLayouts, ArchiveLayout,
                         ::testing::Values(LayoutCase{ArchiveKind::Docp(), 2, 56, 12},
                                           LayoutCase{ArchiveKind::Nork(), 1, 56, 8},
                                           LayoutCase{ArchiveKind::Lsdp(), 1, 24, 8}),
                         [](const auto& info) { return info.param.kind.ToString(); });

TEST(ArchiveFormat, RejectsTagAndVersionPairsThatAreNotAccepted) {
    struct Case {
        const char* tag;
        std::uint32_t version;
        bool accepted;
    } cases[] = {{"DOCP", 2, true},  {"NORK", 1, true},  {"LSDP", 1, true},  {"DOCP", 1, false},
                 {"NORK", 2, false}, {"LSDP", 2, false}, {"docp", 2, false}, {"PACK", 1, false}};
    TempDir dir;
    for (const Case& c : cases) {
        WriteBytes(dir / "in.pak", HeaderBytes(c.tag, c.version, 0, 56, 0, 56));
        PakArchive archive;
        // Gives the archive something to lose: a refused Open must leave it empty and of the
        // default kind, not holding the earlier folder.
        archive.AddFolder("held before");
        EXPECT_EQ(archive.Open((dir / "in.pak").c_str()), c.accepted) << c.tag << " " << c.version;
        if (!c.accepted) {
            EXPECT_TRUE(archive.IsEmpty());
            EXPECT_EQ(archive.GetKind(), ArchiveKind::Docp());
            EXPECT_FALSE(archive.GetLastError().empty());
        }
    }
}

TEST(ArchiveFormat, RejectsFilesShorterThanTheCommonHeader) {
    TempDir dir;
    const std::string header = HeaderBytes("LSDP", 1, 0, 24, 0, 24, 24);
    // Covers an empty file, one that ends after the tag, and one a single byte short of the 24
    // that are needed.
    for (std::size_t length : {0u, 4u, 23u}) {
        WriteBytes(dir / "short.pak", header.substr(0, length));
        PakArchive archive;
        EXPECT_FALSE(archive.Open((dir / "short.pak").c_str())) << length;
        EXPECT_TRUE(archive.IsEmpty());
    }
    WriteBytes(dir / "exact.pak", header);
    PakArchive archive;
    EXPECT_TRUE(archive.Open((dir / "exact.pak").c_str()));
}

TEST(ArchiveFormat, UnpackedSizeFollowsTheLayout) {
    TempDir dir;
    // In "NORK" and "LSDP" the unpacked size is the stored size; "DOCP" keeps its record's value.
    const std::string data(1000, 'n');
    for (ArchiveKind kind : {ArchiveKind::Nork(), ArchiveKind::Lsdp()}) {
        WriteBytes(dir / "in.pak", BuildArchive(kind, {}, {{0, "n.bin", data}}).bytes);
        PakArchive archive;
        ASSERT_TRUE(archive.Open((dir / "in.pak").c_str())) << kind.ToString();
        EXPECT_EQ(archive.GetFirstFile()->GetUnpackedSize(), 1000u);
        EXPECT_FALSE(archive.GetFirstFile()->IsCompressed());
    }
    // The fourth value declares an unpacked size of 4321 against 1000 stored bytes, and the
    // difference alone marks the entry as compressed. The data is not a real zlib stream, which is
    // fine as nothing here unpacks it.
    WriteBytes(dir / "in.pak", BuildArchive(ArchiveKind::Docp(), {}, {{0, "c.bin", data, 4321}}).bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "in.pak").c_str()));
    EXPECT_EQ(archive.GetFirstFile()->GetUnpackedSize(), 4321u);
    EXPECT_TRUE(archive.GetFirstFile()->IsCompressed());
}

TEST(ArchiveFormat, EqualSizesMeanRawBytesEvenWhenTheyLookLikeZlib) {
    TempDir dir;
    const std::string zlibLooking("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    WriteBytes(dir / "in.pak", BuildArchive(ArchiveKind::Docp(), {}, {{0, "z", zlibLooking}}).bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "in.pak").c_str()));
    PakBufferHandle buffer(archive.GetFileData(archive.GetFirstFile()));
    ASSERT_TRUE(buffer);
    EXPECT_FALSE(buffer->IsCompressed());
    // Uncompress succeeds on raw data and leaves it as it is. If it went by the leading 78 9c
    // instead of the sizes, the comparison below would fail.
    ASSERT_TRUE(buffer->Uncompress());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize()), zlibLooking);
}

TEST(ArchiveFormat, EntryWithoutDataGetsTheNextDataPosition) {
    TempDir dir;
    PakArchive archive;
    // The pointer is kept because Save updates the offsets in the records themselves, which is
    // where the checks read them.
    PakFile* empty = archive.AddFile("b.empty", nullptr);
    ASSERT_TRUE(SetEntryBytes(archive, archive.AddFile("a.bin", nullptr), "AAAA"));
    ASSERT_TRUE(SetEntryBytes(archive, archive.AddFile("c.bin", nullptr), "CC"));
    PakFile* last = archive.AddFile("d.empty", nullptr);
    const auto target = dir / "out.pak";
    ASSERT_TRUE(archive.Save(target.c_str(), nullptr, nullptr));
    // Sorted: a.bin (56..59), b.empty, c.bin (60..61), d.empty; folder table at 62.
    EXPECT_EQ(empty->GetOffset(), 60u);
    EXPECT_EQ(empty->GetStoredSize(), 0u);
    EXPECT_EQ(last->GetOffset(), 62u);
    // Bytes 12 to 15 hold the folder table offset, after the tag, the version and the folder
    // count.
    EXPECT_EQ(ReadBytes(target).substr(12, 4), U32(62));
}

TEST(ArchiveFormat, TablesLargerThanOneReadComeBackWhole) {
    TempDir dir;
    PakArchive archive;
    std::vector<PakFolder*> folders;
    for (int f = 0; f < 300; ++f)
        folders.push_back(archive.AddFolder(("folder\\" + std::to_string(f)).c_str()));
    // About 2 MB of file table, with names of every length so records straddle read windows.
    for (int i = 0; i < 60000; ++i) {
        const std::string name = std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'n');
        archive.AddFile(name.c_str(),
                        i % 7 ? folders[static_cast<std::size_t>(i) % folders.size()] : nullptr);
    }
    const auto target = dir / "large.pak";
    ASSERT_TRUE(archive.Save(target.c_str(), nullptr, nullptr));
    PakArchive reread;
    ASSERT_TRUE(reread.Open(target.c_str())) << reread.GetLastError();
    ASSERT_EQ(reread.GetFileCount(), 60000u);
    PakFile* theirs = reread.GetFirstFile();
    // Save has sorted the list of the first archive too, so both lists are in table order and can
    // be walked in step. The names are distinct, so a record lost or doubled at a read boundary
    // shows up at once.
    for (PakFile* ours = archive.GetFirstFile(); ours; ours = archive.GetNextFile(ours)) {
        ASSERT_NE(theirs, nullptr);
        ASSERT_EQ(theirs->GetName(), ours->GetName());
        ASSERT_EQ(theirs->GetFolder() ? theirs->GetFolder()->GetName() : "",
                  ours->GetFolder() ? ours->GetFolder()->GetName() : "");
        theirs = reread.GetNextFile(theirs);
    }
    // Both walks must end together; a leftover here would be a record the first archive does not
    // have.
    EXPECT_EQ(theirs, nullptr);
}

}  // namespace
