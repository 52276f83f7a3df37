// The byte layout the saver writes and the loader accepts, for all three layouts.
#include "tests/archive/ArchiveImages.h"
#include "tests/TestSupport.h"
#include "archive/PakArchive.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveFormat, WritesTheWorkedExampleByteForByte) {
    TempDir dir;
    WriteBytes(dir / "a.txt", "hello");
    PakArchive archive;
    PakFolder* folder = archive.AddFolder("data");
    PakFile* file = archive.AddFile("a.txt", folder);
    ASSERT_TRUE(SetEntryBytes(archive, file, "hello"));
    const auto target = dir / "out.pak";
    ASSERT_TRUE(archive.Save(target.c_str(), nullptr, nullptr));

    const std::string expected = std::string("DOCP") + U32(2) + U32(1) + U32(61) + U32(1) + U32(66) +
                                 std::string(32, '\0') + "hello" + "\x04" "data" + U32(1) + "\x05" "a.txt" +
                                 U32(56) + U32(5) + U32(5);
    ASSERT_EQ(expected.size(), 88u);
    EXPECT_EQ(ReadBytes(target), expected);
}

TEST(ArchiveFormat, ReadsTheWorkedExample) {
    TempDir dir;
    const std::string image = std::string("DOCP") + U32(2) + U32(1) + U32(61) + U32(1) + U32(66) +
                              std::string(32, '\0') + "hello" + "\x04" "data" + U32(1) + "\x05" "a.txt" + U32(56) +
                              U32(5) + U32(5);
    WriteBytes(dir / "in.pak", image);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "in.pak").c_str())) << archive.GetLastError();
    PakFolder* folder = archive.GetFirstFolder();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetName(), "data");
    EXPECT_EQ(archive.GetFolderIndex(folder), 1u);
    PakFile* file = archive.GetFirstFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetName(), "a.txt");
    EXPECT_EQ(file->GetExtension(), "txt");
    EXPECT_EQ(file->GetFolder(), folder);
    EXPECT_EQ(file->GetOffset(), 56u);
    EXPECT_EQ(file->GetSource(), PakDataSource::ArchiveFile);
    EXPECT_EQ(EntryBytes(archive, file), "hello");
}

}  // namespace
