// Damaged archives: every count, offset and size is checked against the file, and an archive
// that fails a check is refused as a whole, with the reason kept.
#include "archive/PakArchive.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A "DOCP" image: header (56), data "AAAABB" at 56..61, folders at 62, files at 71.
std::string GoodImage() {
    // Folder numbers in the records count from 1, so a.bin lies in "one" and b.bin in "two\x"; 0
    // would mean the root.
    return BuildArchive(ArchiveKind::Docp(), {"one", "two\\x"}, {{1, "a.bin", "AAAA"}, {2, "b.bin", "BB"}})
        .bytes;
}

// Takes the image by value and returns the changed copy, so calls can nest, each overwriting one
// 32-bit field, and the good image stays intact. The four bytes must lie inside the image: near
// the end, replace would lengthen it.
std::string WithU32(std::string image, std::size_t at, std::uint32_t value) {
    image.replace(at, 4, U32(value));
    return image;
}

constexpr std::size_t kFolderTable = 62;
// Each folder record is a length byte and the name: 4 bytes for "one", 6 for "two\x", which puts
// the file table at 72.
constexpr std::size_t kFileTable = 62 + 4 + 6;
// A file record is the folder number (4), length byte and name (6), then data offset, stored size
// and unpacked size (12). The second therefore starts at 94, with those last three fields at +10,
// +14 and +18.
constexpr std::size_t kSecondFile = kFileTable + 4 + 6 + 12;

struct DamageCase {
    const char* what;
    std::string image;
    // Only a part of the expected message, searched for within the whole error text.
    const char* reason;
};

TEST(ArchiveDamage, GoodImageLoads) {
    TempDir dir;
    WriteBytes(dir / "good.pak", GoodImage());
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "good.pak").c_str())) << archive.GetLastError();
    EXPECT_EQ(archive.GetFolderCount(), 2u);
    EXPECT_EQ(archive.GetFileCount(), 2u);
    // The folder's own name holds a backslash, so this lookup fails if the path is split at its
    // first one.
    EXPECT_EQ(EntryBytes(archive, archive.FindFileByPath("two\\x\\b.bin")), "BB");
    EXPECT_EQ(archive.GetLastError(), "");
}

std::vector<DamageCase> DamagedImages() {
    const std::string good = GoodImage();
    // The header keeps the folder count at 8, folder table offset at 12, file count at 16 and file
    // table offset at 20. In the wrapping case, 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would
    // pass as inside the 116-byte file; the sum needs more bits. The name cut short claims 5 bytes
    // where one is left. The zero bytes are added as char '\0', since a "\0" literal would append
    // nothing.
    return {
        {"folder count too large for the file", WithU32(good, 8, 0xFFFFFFFFu),
         "folder table runs past the end"},
        {"file count too large for the file", WithU32(good, 16, 0xFFFFFFFFu), "file table runs past the end"},
        {"folder table beyond the end", WithU32(good, 12, 5000), "folder table runs past the end"},
        {"file table beyond the end", WithU32(good, 20, 5000), "file table runs past the end"},
        {"folder table ends inside a name",
         WithU32(WithU32(good + "\x05"
                                "a",
                         12, static_cast<std::uint32_t>(good.size())),
                 8, 1),
         "folder table runs past the end"},
        {"file table cut in its last record", good.substr(0, good.size() - 3),
         "file table runs past the end"},
        {"folder number past the folder count", WithU32(good, kSecondFile, 3),
         "names folder 3, but there are only 2"},
        {"data past the end of the file", WithU32(good, kSecondFile + 4 + 6 + 4, 100),
         "data of file 2 runs past"},
        {"data offset that wraps around",
         WithU32(WithU32(good, kSecondFile + 10, 0xFFFFFFF0u), kSecondFile + 14, 0x20),
         "data of file 2 runs past"},
        {"empty folder name", good.substr(0, kFolderTable) + '\0' + good.substr(kFolderTable + 1),
         "folder 1 has an empty name"},
        {"empty file name", good.substr(0, kFileTable + 4) + '\0' + good.substr(kFileTable + 5),
         "file 1 has an empty name"},
        {"zero byte in a folder name",
         good.substr(0, kFolderTable + 2) + '\0' + good.substr(kFolderTable + 3),
         "folder 1 has a zero byte in its name"},
        {"zero byte in a file name", good.substr(0, kFileTable + 5) + '\0' + good.substr(kFileTable + 6),
         "file 1 has a zero byte in its name"},
    };
}

TEST(ArchiveDamage, DamagedImagesAreRefusedWithTheirReason) {
    TempDir dir;
    for (const DamageCase& c : DamagedImages()) {
        WriteBytes(dir / "bad.pak", c.image);
        PakArchive archive;
        // Entries present before the failed Open must be gone after it: a refusal leaves an empty
        // archive, not the former contents.
        archive.AddFolder("held before");
        archive.AddFile("held before", nullptr);
        EXPECT_FALSE(archive.Open((dir / "bad.pak").c_str())) << c.what;
        EXPECT_TRUE(archive.IsEmpty()) << c.what;
        EXPECT_EQ(archive.GetFirstFile(), nullptr) << c.what;
        EXPECT_EQ(archive.FindFile("a.bin"), nullptr) << c.what;
        EXPECT_NE(archive.GetLastError().find(c.reason), std::string::npos)
            << c.what << ": " << archive.GetLastError();
    }
}

// The fuzz targets read from memory: what they learn must hold for the file as well.
TEST(ArchiveDamage, BytesInMemoryLoadAndFailAsTheSameFileDoes) {
    const std::string good = GoodImage();
    PakArchive archive;
    ASSERT_TRUE(archive.OpenBytes(good.data(), good.size())) << archive.GetLastError();
    EXPECT_EQ(archive.GetFolderCount(), 2u);
    EXPECT_EQ(archive.GetFileCount(), 2u);
    EXPECT_EQ(EntryBytes(archive, archive.FindFileByPath("one\\a.bin")), "AAAA");
    EXPECT_EQ(EntryBytes(archive, archive.FindFileByPath("two\\x\\b.bin")), "BB");

    TempDir dir;
    std::vector<DamageCase> cases = DamagedImages();
    // Its reason stays unused here, because this test compares the two loaders' messages with each
    // other.
    cases.push_back({"no bytes at all", "", ""});
    for (const DamageCase& c : cases) {
        WriteBytes(dir / "bad.pak", c.image);
        PakArchive fromFile;
        EXPECT_FALSE(fromFile.Open((dir / "bad.pak").c_str())) << c.what;
        PakArchive fromBytes;
        EXPECT_FALSE(fromBytes.OpenBytes(c.image.data(), c.image.size())) << c.what;
        EXPECT_TRUE(fromBytes.IsEmpty()) << c.what;
        // The texts must match exactly, so a message that names the path or the kind of source
        // breaks this.
        EXPECT_EQ(fromBytes.GetLastError(), fromFile.GetLastError()) << c.what;
    }
}

TEST(ArchiveDamage, EntriesWithoutDataMayPointAnywhere) {
    TempDir dir;
    // A record with no stored bytes reads nothing, so its offset is not held against the file.
    const std::string image = WithU32(GoodImage(), kSecondFile + 10, 0xFFFFFFF0u);
    // Stored size becomes 0 here and unpacked size in the next step; both must be 0 for the entry
    // to count as empty.
    const std::string emptied = WithU32(image, kSecondFile + 14, 0);
    WriteBytes(dir / "in.pak", WithU32(emptied, kSecondFile + 18, 0));
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "in.pak").c_str())) << archive.GetLastError();
    PakBufferHandle buffer(archive.CreateBuffer());
    EXPECT_TRUE(archive.ReadFileData(archive.FindFile("b.bin"), buffer.get()));  // an empty entry
    EXPECT_TRUE(buffer->IsEmpty());

    // A record that claims unpacked bytes but stores none is damaged.
    WriteBytes(dir / "claims.pak", WithU32(emptied, kSecondFile + 18, 7));
    PakArchive claims;
    // Opening still succeeds: the mismatch between the two sizes comes out only when the entry is
    // read.
    ASSERT_TRUE(claims.Open((dir / "claims.pak").c_str())) << claims.GetLastError();
    EXPECT_FALSE(claims.ReadFileData(claims.FindFile("b.bin"), buffer.get()));
}

TEST(ArchiveDamage, TablesMayOverlapAndShareBytes) {
    TempDir dir;
    // Both entries share one data range; the loader does not mind, nor does the saver.
    std::string image = GoodImage();
    // Moves b.bin's offset from 60 to 56, so its two bytes come from the start of a.bin's "AAAA".
    image = WithU32(image, kSecondFile + 10, 56);
    PakArchive archive;
    WriteBytes(dir / "in.pak", image);
    ASSERT_TRUE(archive.Open((dir / "in.pak").c_str())) << archive.GetLastError();
    EXPECT_EQ(EntryBytes(archive, archive.FindFile("b.bin")), "AA");
    // Saves over the file the entries are read from; the check below needs the archive to find its
    // data in the new file.
    ASSERT_TRUE(archive.Save((dir / "in.pak").c_str(), nullptr, nullptr));
    EXPECT_EQ(EntryBytes(archive, archive.FindFile("b.bin")), "AA");
}

TEST(ArchiveDamage, NothingThatIsNotARegularFileOpens) {
    TempDir dir;
    PakArchive archive;
    EXPECT_FALSE(archive.Open(dir.path().c_str()));
    EXPECT_FALSE(archive.Open((dir / "missing.pak").c_str()));
    // Must come before the next Open, as the error kept is that of the missing file.
    EXPECT_NE(archive.GetLastError().find("cannot open"), std::string::npos);
    EXPECT_FALSE(archive.Open(""));
    EXPECT_FALSE(archive.Open(nullptr));
}

}  // namespace
