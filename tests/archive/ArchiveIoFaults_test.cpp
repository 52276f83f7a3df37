// Failing reads and writes outside a save: loading the tables, reading an entry, and appending
// entry data to the scratch file each fail cleanly and leave things as they were.
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>

namespace {

class ArchiveIoFaults : public ::testing::Test {
protected:
    void TearDown() override { FileFaults::Get().Reset(); }
};

TEST_F(ArchiveIoFaults, AFailedTableReadRefusesTheArchive) {
    TempDir dir;
    const auto path = dir / "in.pak";
    WriteBytes(path, BuildArchive(ArchiveKind::Docp(), {"f"}, {{1, "a", "A"}}).bytes);
    // Read 1 is the header, 2 the folder table, 3 the file table.
    const char* reasons[] = {"cannot read the archive header", "cannot read the folder table",
                             "cannot read the file table"};
    for (unsigned nth = 1; nth <= 3; ++nth) {
        PakArchive archive;
        FileFaults::Get().Arm(FileOperation::Read, nth);
        EXPECT_FALSE(archive.Open(path.c_str())) << nth;
        EXPECT_TRUE(archive.IsEmpty()) << nth;
        EXPECT_NE(archive.GetLastError().find(reasons[nth - 1]), std::string::npos) << archive.GetLastError();
        FileFaults::Get().Reset();
        EXPECT_TRUE(archive.Open(path.c_str())) << nth;
    }
}

TEST_F(ArchiveIoFaults, AFailedEntryReadLeavesTheBufferEmpty) {
    TempDir dir;
    const auto path = dir / "in.pak";
    WriteBytes(path, BuildArchive(ArchiveKind::Docp(), {}, {{0, "a", "AAAA"}}).bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    PakBufferHandle buffer(archive.CreateBuffer());
    FileFaults::Get().Arm(FileOperation::Read, 1);
    EXPECT_FALSE(archive.ReadFileData(archive.GetFirstFile(), buffer.get()));
    EXPECT_TRUE(buffer->IsEmpty());
    EXPECT_EQ(EntryBytes(archive, archive.GetFirstFile()), "AAAA");  // the fault fired once only
}

TEST_F(ArchiveIoFaults, AFailedAppendLeavesTheEntryAndTheScratchFileAsTheyWere) {
    TempDir dir;
    ScopedTempDirectory scratchHere(dir / "scratch");
    PakArchive archive;
    PakFile* file = archive.AddFile("a", nullptr);
    ASSERT_TRUE(SetEntryBytes(archive, file, "first"));
    const auto scratch = OpenFilesIn(dir / "scratch").at(0);
    FileFaults::Get().Arm(FileOperation::Write, 1);
    EXPECT_FALSE(SetEntryBytes(archive, file, "second"));
    EXPECT_EQ(file->GetOffset(), 0u);
    EXPECT_EQ(file->GetStoredSize(), 5u);
    EXPECT_EQ(EntryBytes(archive, file), "first");
    EXPECT_EQ(ReadBytes(scratch), "first");
    // The next append lands right after the first one.
    ASSERT_TRUE(SetEntryBytes(archive, file, "third"));
    EXPECT_EQ(file->GetOffset(), 5u);
    EXPECT_EQ(ReadBytes(scratch), "firstthird");
}

}  // namespace
