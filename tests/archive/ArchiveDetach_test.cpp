// Records taken out and put back for undo: detached records are not live, and come back in place.
#include "archive/PakArchive.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes files and folders out of small in-memory archives, checks what the archive then answers
// about them, and puts them back. The tests keep the raw record pointers across the detach, since
// the same pointer goes into the reattach call. Expected order comes from walking the file list
// from its head, where new records are put, so a list reads newest first until a save sorts it.
std::vector<std::string> FileOrder(const PakArchive& archive) {
    std::vector<std::string> names;
    for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file))
        names.emplace_back(file->GetName());
    return names;
}

TEST(ArchiveDetach, ADetachedRecordIsNotLiveAndComesBackWhereItWas) {
    for (bool indexNames : {false, true}) {
        SCOPED_TRACE(indexNames ? "names indexed" : "no name index");
        PakArchive archive;
        PakFolder* folder = archive.AddFolder("f");
        // Files are added at the head, so the list reads a, b, c: b is the first match for "same"
        // and hides c, which lookups find only while b is out.
        PakFile* c = archive.AddFile("same", folder);
        PakFile* b = archive.AddFile("same", folder);
        PakFile* a = archive.AddFile("a", folder);
        ASSERT_TRUE(folder && a && b && c);
        // A lookup builds the name index, so in the second round the detach has to update an
        // existing index; in the first round the index is built with b already out.
        if (indexNames) {
            EXPECT_EQ(archive.FindFileInFolder("same", folder), b);
        }
        const std::vector<std::string> order = FileOrder(archive);

        ASSERT_TRUE(archive.DetachFile(b));
        EXPECT_FALSE(archive.IsLiveFile(b));
        EXPECT_TRUE(archive.IsDetachedFile(b));
        EXPECT_EQ(archive.GetFileName(b), nullptr);
        EXPECT_FALSE(archive.DetachFile(b));
        EXPECT_FALSE(archive.SetFileName(b, "x"));
        EXPECT_EQ(archive.GetFileCount(), 2u);
        EXPECT_EQ(archive.FindFileInFolder("same", folder), c);
        EXPECT_EQ(FileNamesIn(archive, folder), (std::vector<std::string>{"a", "same"}));
        // The detached record keeps its data location.
        EXPECT_EQ(archive.GetFileDataLocation(b).source, PakDataSource::None);

        // A folder goes only once it is empty.
        EXPECT_FALSE(archive.DetachFolder(folder));
        ASSERT_TRUE(archive.ReattachFile(b));
        EXPECT_FALSE(archive.ReattachFile(b));
        EXPECT_EQ(FileOrder(archive), order);
        EXPECT_EQ(archive.FindFileInFolder("same", folder), b) << "the first match in list order again";
        EXPECT_EQ(archive.GetFileCount(), 3u);
    }
}

TEST(ArchiveDetach, AFileComesBackOnlyWithItsFolder) {
    PakArchive archive;
    PakFolder* folder = archive.AddFolder("f");
    PakFolder* other = archive.AddFolder("g");
    PakFile* file = archive.AddFile("x", folder);
    ASSERT_TRUE(archive.DetachFile(file));
    // The file has to go first, as a folder that still holds one is refused. The way back is the
    // reverse: folder, then file.
    ASSERT_TRUE(archive.DetachFolder(folder));
    EXPECT_EQ(archive.GetFolderCount(), 1u);
    EXPECT_EQ(archive.FindFolder("f"), nullptr);
    EXPECT_FALSE(archive.ReattachFile(file));
    EXPECT_EQ(archive.AddFile("y", folder), nullptr) << "a detached folder takes no file";
    ASSERT_TRUE(archive.ReattachFolder(folder));
    // f was added before g, so the folder list reads g, f, and f belongs at the end, not at the
    // head where a new folder would go.
    EXPECT_EQ(archive.GetFirstFolder(), other) << "back after its neighbour";
    EXPECT_EQ(archive.GetNextFolder(other), folder);
    ASSERT_TRUE(archive.ReattachFile(file));
    EXPECT_EQ(FileNamesIn(archive, folder), std::vector<std::string>{"x"});
    EXPECT_EQ(archive.FindFolder("F"), folder);
}

TEST(ArchiveDetach, RecordsComeBackInPlaceAfterTheOrderKeysWereRenumbered) {
    TempDir temp;
    PakArchive archive;
    PakFile* z = archive.AddFile("z", nullptr);
    PakFile* y = archive.AddFile("y", nullptr);
    PakFile* x = archive.AddFile("x", nullptr);
    ASSERT_TRUE(x && y && z);
    // Builds the index while y is listed, so the detach, the renumbering and the reattach all have
    // to keep it in step.
    EXPECT_EQ(archive.FindFile("y"), y);
    ASSERT_TRUE(archive.DetachFile(y));
    // A save that fails after sorting leaves the lists renumbered without a gap for y.
    EXPECT_FALSE(archive.Save((temp / "missing/dir/out.pak").c_str(), nullptr, nullptr));
    ASSERT_TRUE(archive.ReattachFile(y));
    EXPECT_EQ(FileOrder(archive), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(FileNamesIn(archive, nullptr), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(archive.FindFile("Y"), y);
    // New records still go to the head, and lookups still follow list order.
    PakFile* second = archive.AddFile("y", nullptr);
    EXPECT_EQ(archive.FindFile("y"), second);
}

TEST(ArchiveDetach, DiscardFreesOnlyDetachedRecordsAndCloseFreesThemAll) {
    PakArchive archive;
    PakFile* live = archive.AddFile("live", nullptr);
    PakFile* gone = archive.AddFile("gone", nullptr);
    ASSERT_TRUE(archive.DetachFile(gone));
    archive.DiscardDetachedFile(live);
    EXPECT_TRUE(archive.IsLiveFile(live));
    // From here gone is only an address: the record is freed, so the test passes the pointer on
    // but reads nothing through it.
    archive.DiscardDetachedFile(gone);
    EXPECT_FALSE(archive.IsDetachedFile(gone));
    EXPECT_FALSE(archive.ReattachFile(gone));
    PakFile* kept = archive.AddFile("kept", nullptr);
    ASSERT_TRUE(archive.DetachFile(kept));
    archive.Close();
    EXPECT_FALSE(archive.IsDetachedFile(kept));
    EXPECT_EQ(archive.GetFileCount(), 0u);
}

TEST(ArchiveDetach, DataLocationsAreSetBackOnlyWithinTheirFiles) {
    PakArchive archive;
    PakFile* file = archive.AddFile("f", nullptr);
    PakBufferHandle buffer(archive.CreateBuffer());
    ASSERT_TRUE(buffer->Allocate(10, false));
    ASSERT_TRUE(archive.SetFileData(file, buffer.get()));
    const PakDataLocation first = archive.GetFileDataLocation(file);
    EXPECT_EQ(first.source, PakDataSource::ScratchFile);
    ASSERT_TRUE(archive.SetFileData(file, buffer.get()));
    // Storing again appends: the first 10 bytes sit at offset 0 and the second copy lands behind
    // them, which makes the scratch file 20 bytes long. The first copy is still there, so its
    // location can be set back.
    EXPECT_EQ(archive.GetFileDataLocation(file).offset, 10u);
    ASSERT_TRUE(archive.SetFileDataLocation(file, first));
    EXPECT_EQ(archive.GetFileDataLocation(file), first);
    // With 20 bytes in the scratch file, offset 10 plus 10 bytes ends exactly at 20 and is taken,
    // while 11 plus 10 makes 21 and is refused.
    const struct {
        const char* name;
        PakDataLocation location;
        bool taken;
    } cases[] = {
        {"no data", {PakDataSource::None, 0, 0, 0}, true},
        {"no data but a size", {PakDataSource::None, 0, 4, 4}, false},
        {"end of the scratch file", {PakDataSource::ScratchFile, 10, 10, 10}, true},
        {"past the scratch file", {PakDataSource::ScratchFile, 11, 10, 10}, false},
        {"no archive file open", {PakDataSource::ArchiveFile, 0, 1, 1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(archive.SetFileDataLocation(file, c.location), c.taken) << c.name;
    }
    EXPECT_FALSE(archive.SetFileDataLocation(nullptr, first));
}

}  // namespace
