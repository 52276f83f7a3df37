// The record operations of the in-memory archive: adding, naming, removing, walking, kinds.
#include "archive/PakArchive.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Each add links the record in at the front of the list, so the walk gives second, then first,
// then null. Of two folders with the same name, FindFolder returns the newer one; the older is
// then reached only by walking.
TEST(ArchiveModel, NewRecordsGoToTheHeadAndDuplicateNamesAreAllowed) {
    PakArchive archive;
    PakFolder* first = archive.AddFolder("x");
    PakFolder* second = archive.AddFolder("x");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(archive.GetFolderCount(), 2u);
    EXPECT_EQ(archive.GetFirstFolder(), second);
    EXPECT_EQ(archive.GetNextFolder(second), first);
    EXPECT_EQ(archive.GetNextFolder(first), nullptr);
    EXPECT_EQ(archive.FindFolder("X"), second);
    // The index is the position in list order, so the newest folder has 0 and every later add
    // shifts the older ones up by one.
    EXPECT_EQ(archive.GetFolderIndex(second), 0u);
}

// Null and the empty string are refused alike, with a null result and no record made. The null
// second argument of AddFile is valid in itself, as it means the root, so the refusal comes from
// the name.
TEST(ArchiveModel, EmptyOrMissingNamesAddNothing) {
    PakArchive archive;
    EXPECT_EQ(archive.AddFolder(nullptr), nullptr);
    EXPECT_EQ(archive.AddFolder(""), nullptr);
    EXPECT_EQ(archive.AddFile(nullptr, nullptr), nullptr);
    EXPECT_EQ(archive.AddFile("", nullptr), nullptr);
    EXPECT_TRUE(archive.IsEmpty());
}

TEST(ArchiveModel, NamesAreCutTo255BytesAndTheExtensionFollowsTheLastDot) {
    PakArchive archive;
    PakFile* file = archive.AddFile("start", nullptr);
    EXPECT_EQ(file->GetExtension(), "");
    // 300 bytes is 45 over the limit. A long name is shortened and SetFileName still returns true;
    // a caller who needs the whole name has to compare it afterwards.
    const std::string longName(300, 'n');
    ASSERT_TRUE(archive.SetFileName(file, longName.c_str()));
    EXPECT_EQ(file->GetName(), longName.substr(0, 255));
    // GetFileName returns a C string, so building a std::string from it also checks that a
    // terminator follows the 255th byte.
    EXPECT_EQ(std::string(archive.GetFileName(file)), longName.substr(0, 255));
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {{"archive.tar.gz", "gz"}, {"README", ""}, {"trailing.", ""}, {".hidden", "hidden"}};
    // One file is renamed through all the cases, so the extension must be worked out anew each
    // time: "trailing." has nothing after its dot and must not keep an earlier extension, and a
    // leading dot counts like any other, which makes "hidden" the extension of ".hidden".
    for (const Case& c : cases) {
        ASSERT_TRUE(archive.SetFileName(file, c.name));
        EXPECT_EQ(file->GetExtension(), c.extension) << c.name;
    }
    // A refused rename leaves the record as it was, so the name from the last case, ".hidden", is
    // still there.
    EXPECT_FALSE(archive.SetFileName(file, ""));
    EXPECT_FALSE(archive.SetFileName(file, nullptr));
    EXPECT_EQ(file->GetName(), ".hidden");
}

TEST(ArchiveModel, ReferencesThatAreNotLiveRecordsAreRejectedWithoutEffect) {
    PakArchive archive;
    PakArchive other;
    PakFolder* folder = archive.AddFolder("a");
    PakFile* file = archive.AddFile("f", folder);
    // The foreign records bear the same names as the local ones. A check by name would let them
    // through; only a check of the record itself can tell them apart.
    PakFolder* foreignFolder = other.AddFolder("a");
    PakFile* foreignFile = other.AddFile("f", nullptr);
    PakFolder* notFolders[] = {nullptr, PathOnlyFolderMarker(), foreignFolder};
    for (PakFolder* bad : notFolders) {
        EXPECT_FALSE(archive.IsLiveFolder(bad));
        EXPECT_FALSE(archive.SetFolderName(bad, "renamed"));
        EXPECT_EQ(archive.GetFolderName(bad), nullptr);
        // The result 0 is also the index of the newest live folder, so it does not show by itself
        // whether the reference was accepted. IsLiveFolder does.
        EXPECT_EQ(archive.GetFolderIndex(bad), 0u);
        EXPECT_EQ(archive.GetNextFolder(bad), nullptr);
        EXPECT_EQ(archive.RemoveFolder(bad), 0u);
        // For these three calls a null folder is a valid argument that stands for the root.
        // AddFile("g", nullptr) would really add a file and upset the file count checked below.
        if (bad) {
            EXPECT_EQ(archive.AddFile("g", bad), nullptr);
            EXPECT_EQ(archive.GetFirstFileInFolder(bad), nullptr);
            EXPECT_EQ(archive.FindFileInFolder("f", bad), nullptr);
        }
    }
    // The cast gives both list elements the type PakFile*; with a bare nullptr the element type of
    // the braced list could not be deduced.
    for (PakFile* bad : {static_cast<PakFile*>(nullptr), foreignFile}) {
        EXPECT_FALSE(archive.IsLiveFile(bad));
        EXPECT_FALSE(archive.SetFileName(bad, "renamed"));
        EXPECT_EQ(archive.GetFileName(bad), nullptr);
        EXPECT_EQ(archive.GetNextFile(bad), nullptr);
        EXPECT_EQ(archive.GetNextFileInFolder(bad), nullptr);
        EXPECT_EQ(archive.RemoveFile(bad), 0u);
        // The buffer is a good one, so the refusals below can only come from the file reference.
        PakBufferHandle buffer(archive.CreateBuffer());
        EXPECT_FALSE(archive.ReadFileData(bad, buffer.get()));
        EXPECT_FALSE(archive.SetFileData(bad, buffer.get()));
        EXPECT_EQ(archive.GetFileData(bad), nullptr);
    }
    // The folder and file added at the start are still the only ones, under their first names. The
    // foreign folder is checked too, because a rename through the wrong archive would show there
    // and not in this one.
    EXPECT_EQ(archive.GetFolderCount(), 1u);
    EXPECT_EQ(archive.GetFileCount(), 1u);
    EXPECT_EQ(folder->GetName(), "a");
    EXPECT_EQ(file->GetName(), "f");
    EXPECT_EQ(foreignFolder->GetName(), "a");

    // A removed record is no longer live, though its address is still at hand.
    archive.RemoveFile(file);
    EXPECT_FALSE(archive.IsLiveFile(file));
    archive.RemoveFolder(folder);
    EXPECT_FALSE(archive.IsLiveFolder(folder));
}

// The pools hand out a slab's slots front to back; the slots after the last one handed out
// hold no record, whether the slab was made for a load or for records added later.
TEST(ArchiveModel, SlotsNotHandedOutYetAreNotLive) {
    TempDir dir;
    const auto path = dir / "three.pak";
    WriteBytes(path,
               BuildArchive(ArchiveKind::Docp(), {"d"}, {{1, "a", "1"}, {1, "b", "2"}, {0, "c", "3"}}).bytes);
    // The first pass works on slabs made by AddFolder and AddFile alone, the second after a load
    // of one folder and three files. The expectations are the same for both.
    for (bool opened : {false, true}) {
        PakArchive archive;
        if (opened) {
            ASSERT_TRUE(archive.Open(path.c_str())) << archive.GetLastError();
        }
        // Gives the address one record further on. The step is done on an integer because no
        // record need exist there yet; the result is only compared or passed to the live checks,
        // never read through. Removing const from the type lets one lambda serve folders and
        // files.
        auto after = [](const auto* record) {
            using Record = std::remove_cv_t<std::remove_pointer_t<decltype(record)>>;
            return reinterpret_cast<const Record*>(reinterpret_cast<std::uintptr_t>(record) + sizeof(Record));
        };
        PakFolder* folder = archive.AddFolder("new");
        PakFile* file = archive.AddFile("new", folder);
        ASSERT_TRUE(folder && file);
        EXPECT_FALSE(archive.IsLiveFolder(after(folder))) << opened;
        EXPECT_FALSE(archive.IsLiveFolder(after(after(folder)))) << opened;
        EXPECT_FALSE(archive.IsLiveFile(after(file))) << opened;
        EXPECT_FALSE(archive.IsLiveFile(after(after(file)))) << opened;
        // The next records take exactly those slots, and then they are live.
        PakFolder* nextFolder = archive.AddFolder("next");
        PakFile* nextFile = archive.AddFile("next", nullptr);
        // This gives the checks above their meaning: the addresses that were not live were really
        // the next slots of the pool, and not some place outside it.
        ASSERT_EQ(nextFolder, after(folder)) << opened;
        ASSERT_EQ(nextFile, after(file)) << opened;
        EXPECT_TRUE(archive.IsLiveFolder(after(folder))) << opened;
        EXPECT_TRUE(archive.IsLiveFile(after(file))) << opened;
        // Handing out one slot must move the boundary by one record only, so the slot behind it is
        // still not live.
        EXPECT_FALSE(archive.IsLiveFile(after(after(file)))) << opened;
    }
}

TEST(ArchiveModel, RemovingAFolderTakesOnlyTheFilesDirectlyInIt) {
    PakArchive archive;
    PakFolder* sounds = archive.AddFolder("sounds");
    // The backslash is just part of the name: this is a record of its own and not a child of
    // "sounds", which is why it outlives the removal below.
    PakFolder* voice = archive.AddFolder("sounds\\voice");
    archive.AddFile("a.wav", sounds);
    archive.AddFile("root.txt", nullptr);
    // The file list now runs b.wav, root.txt, a.wav, with c.wav put in front next. The two files
    // to be removed are not neighbours, so the removal has to unlink records on both sides of one
    // that stays.
    archive.AddFile("b.wav", sounds);
    PakFile* kept = archive.AddFile("c.wav", voice);
    // Two files go with the folder, so the result 1 is not a count of the removed files.
    EXPECT_EQ(archive.RemoveFolder(sounds), 1u);
    EXPECT_EQ(archive.GetFileCount(), 2u);
    EXPECT_EQ(archive.GetFirstFolder(), voice);
    EXPECT_EQ(archive.FindFile("a.wav"), nullptr);
    EXPECT_EQ(archive.FindFile("b.wav"), nullptr);
    EXPECT_EQ(archive.FindFile("c.wav"), kept);
    EXPECT_EQ(FileNamesIn(archive, nullptr), std::vector<std::string>{"root.txt"});
}

// Files of all folders share one list, here 5, 4, 3, 2, 1 from the head. A folder's listing walks
// it and passes over the files of other folders, so folder a gives 5, 3, 1.
TEST(ArchiveModel, FolderListingsFollowListOrderAndSkipOtherFolders) {
    PakArchive archive;
    PakFolder* a = archive.AddFolder("a");
    PakFolder* b = archive.AddFolder("b");
    archive.AddFile("1", a);
    archive.AddFile("2", b);
    archive.AddFile("3", a);
    archive.AddFile("4", nullptr);
    archive.AddFile("5", a);
    EXPECT_EQ(FileNamesIn(archive, a), (std::vector<std::string>{"5", "3", "1"}));
    EXPECT_EQ(FileNamesIn(archive, b), std::vector<std::string>{"2"});
    EXPECT_EQ(FileNamesIn(archive, nullptr), std::vector<std::string>{"4"});
    // The file taken out stands in the middle of the listing for a, so the walk from 5 has to
    // arrive at 1 directly.
    archive.RemoveFile(archive.FindFile("3"));
    EXPECT_EQ(FileNamesIn(archive, a), (std::vector<std::string>{"5", "1"}));
}

TEST(ArchiveModel, FindFileByPathSplitsAtTheLastBackslash) {
    PakArchive archive;
    PakFolder* voice = archive.AddFolder("sounds\\voice");
    PakFile* inVoice = archive.AddFile("hello.wav", voice);
    PakFile* inRoot = archive.AddFile("readme", nullptr);
    // A path without a backslash is looked up in all folders, so "hello.wav" finds the file in
    // sounds\voice. With a backslash, the part before the last one must be the whole name of a
    // folder: "sounds" alone is none here. An empty folder part does not mean the root, so
    // "\readme" finds nothing although readme is there.
    struct Case {
        const char* path;
        PakFile* expected;
    } cases[] = {{"SOUNDS\\Voice\\HELLO.WAV", inVoice},
                 {"hello.wav", inVoice},
                 {"readme", inRoot},
                 {"sounds\\hello.wav", nullptr},
                 {"nowhere\\readme", nullptr},
                 {"", nullptr},
                 {"\\readme", nullptr},
                 {"sounds\\voice\\", nullptr}};
    for (const Case& c : cases) EXPECT_EQ(archive.FindFileByPath(c.path), c.expected) << c.path;
    EXPECT_EQ(archive.FindFileByPath(nullptr), nullptr);
    // Only the first 510 bytes of a path count.
    std::string longPath = "sounds\\voice\\hello.wav";
    // The real path is 22 bytes long and 578 z's follow it. After the cut 488 of them are still on
    // the file name, so there is no match; the lookup does not fall back to hello.wav.
    longPath += std::string(600 - longPath.size(), 'z');
    EXPECT_EQ(archive.FindFileByPath(longPath.c_str()), nullptr);
    // With a 255-byte folder name the cut falls inside the file name: 511 bytes become 510.
    PakFolder* deep = archive.AddFolder(std::string(255, 'd').c_str());
    archive.AddFile(std::string(255, 'f').c_str(), deep);
    // Both names exist in the folder, so the result tells which bytes were compared. 255 + 1 + 255
    // is 511 bytes; the cut drops the last f, and the file with 254 of them is found instead of
    // the one the path spells out.
    PakFile* shorter = archive.AddFile(std::string(254, 'f').c_str(), deep);
    const std::string full = std::string(255, 'd') + "\\" + std::string(255, 'f');
    EXPECT_EQ(archive.FindFileByPath(full.c_str()), shorter);
}

TEST(ArchiveModel, LookupsIgnoreOnlyAsciiCase) {
    PakArchive archive;
    // The bytes C9 and E9 are the capital and small form of the same accented letter. The first
    // hex escape ends before the t, because t is not a hex digit.
    PakFile* accented = archive.AddFile("\xC9t\xE9", nullptr);  // windows-1252 bytes
    EXPECT_EQ(archive.FindFile("\xC9T\xE9"), accented);
    EXPECT_EQ(archive.FindFile("\xE9t\xE9"), nullptr);  // no case folding beyond A-Z
    PakFolder* folder = archive.AddFolder("Data_1");
    EXPECT_EQ(archive.FindFolder("dATA_1"), folder);
    EXPECT_EQ(archive.FindFolder("Data-1"), nullptr);
    EXPECT_EQ(archive.FindFolder(""), nullptr);
    EXPECT_EQ(archive.FindFolder(nullptr), nullptr);
}

TEST(ArchiveModel, KindChangesOnlyWhileEmptyAndCloseResets) {
    PakArchive archive;
    EXPECT_EQ(archive.GetKind(), ArchiveKind::Docp());
    // The archive is still empty, so this refusal is about the kind itself: a tag can be turned
    // into a kind that SetKind will not take.
    EXPECT_FALSE(archive.SetKind(ArchiveKind::FromTag("ABCD")));
    EXPECT_TRUE(archive.SetKind(ArchiveKind::Nork()));
    EXPECT_EQ(archive.GetKind(), ArchiveKind::Nork());
    archive.AddFolder("f");
    // One folder without any file is enough to fix the kind.
    EXPECT_FALSE(archive.SetKind(ArchiveKind::Lsdp()));
    EXPECT_EQ(archive.GetKind(), ArchiveKind::Nork());
    // Close does more than drop the records: the kind goes back to Docp, so a caller who reuses
    // the archive for another kind has to set it again.
    archive.Close();
    EXPECT_TRUE(archive.IsEmpty());
    EXPECT_EQ(archive.GetKind(), ArchiveKind::Docp());
    EXPECT_EQ(archive.GetFirstFolder(), nullptr);
    EXPECT_EQ(archive.GetFirstFileInFolder(nullptr), nullptr);
    EXPECT_EQ(archive.FindFolder("f"), nullptr);
}

TEST(ArchiveModel, ReferenceCountsOfArchiveAndBuffer) {
    // An archive starts with a count of 0. This is what allows one on the stack: a Release without
    // an AddRef before it must not delete the object or take the count below zero.
    PakArchive embedded;
    EXPECT_EQ(embedded.Release(), 0u);  // the count stays 0; nothing is destroyed
    auto* counted = new PakArchive;
    // A new archive holds no reference for its creator, so the owner has to call AddRef before the
    // matching Release can destroy it.
    EXPECT_EQ(counted->AddRef(), 1u);
    EXPECT_EQ(counted->AddRef(), 2u);
    EXPECT_EQ(counted->Release(), 1u);
    EXPECT_EQ(counted->Release(), 0u);  // destroyed here; the sanitizer build sees a leak otherwise

    // Unlike a new archive, a buffer from CreateBuffer arrives with one reference already held for
    // the caller; the first AddRef therefore gives 2, and one Release for each reference frees it.
    PakBuffer* buffer = embedded.CreateBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->IsEmpty());
    EXPECT_EQ(buffer->AddRef(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 0u);
    // A buffer made directly starts at 0 like the archive, so Release leaves it to its scope.
    PakBuffer local;
    EXPECT_EQ(local.Release(), 0u);
}

TEST(ArchiveModel, ScratchFileComesWithTheFirstDataHasNoNameAndIsPrivateToTheOwner) {
    TempDir dir;
    // Declared before the archive, so the archive is destroyed while the directory setting is
    // still in force.
    ScopedTempDirectory scratchHere(dir / "scratch");
    PakArchive archive;
    PakFile* file = archive.AddFile("a", nullptr);
    // Records alone, and data that is empty, need no scratch file.
    ASSERT_TRUE(SetEntryBytes(archive, file, ""));
    EXPECT_TRUE(OpenFilesIn(dir / "scratch").empty());

    ASSERT_TRUE(SetEntryBytes(archive, file, "first"));
    ASSERT_TRUE(SetEntryBytes(archive, file, "second"));
    const auto open = OpenFilesIn(dir / "scratch");
    // Two stores went before this, yet there is one file: the second store appends to the scratch
    // file that the first one made.
    ASSERT_EQ(open.size(), 1u);
    // Nothing in the directory names it, so nothing of it can outlive the process.
    EXPECT_EQ(ListDirectory(dir / "scratch"), std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::status(open[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Replaced data stays; the entry points at the newer copy.
    EXPECT_EQ(ReadBytes(open[0]), "firstsecond");
    EXPECT_EQ(file->GetSource(), PakDataSource::ScratchFile);
    // "first" takes bytes 0 to 4, so "second" starts at 5. The scratch file grows with every
    // replacement.
    EXPECT_EQ(file->GetOffset(), 5u);
    EXPECT_EQ(EntryBytes(archive, file), "second");

    archive.Close();
    EXPECT_TRUE(OpenFilesIn(dir / "scratch").empty());
    // After a close the next data starts a scratch file of its own, from offset 0.
    file = archive.AddFile("b", nullptr);
    ASSERT_TRUE(SetEntryBytes(archive, file, "again"));
    EXPECT_EQ(file->GetOffset(), 0u);
    EXPECT_EQ(EntryBytes(archive, file), "again");
    EXPECT_EQ(OpenFilesIn(dir / "scratch").size(), 1u);
}

// Both archives use the same directory and the same entry name. With a shared file, two stores of
// three bytes at offset 0 would overwrite each other.
TEST(ArchiveModel, ArchivesMadeAtOnceHaveSeparateScratchFiles) {
    TempDir dir;
    ScopedTempDirectory scratchHere(dir / "scratch");
    PakArchive one;
    PakArchive two;
    PakFile* first = one.AddFile("a", nullptr);
    PakFile* second = two.AddFile("a", nullptr);
    ASSERT_TRUE(SetEntryBytes(one, first, "one"));
    ASSERT_TRUE(SetEntryBytes(two, second, "two"));
    EXPECT_EQ(OpenFilesIn(dir / "scratch").size(), 2u);
    EXPECT_EQ(EntryBytes(one, first), "one");
    EXPECT_EQ(EntryBytes(two, second), "two");
}

TEST(ArchiveModel, WithoutAScratchFileSettingDataFails) {
    TempDir dir;
    ScopedTempDirectory scratchHere(dir / "missing" / "deeper");
    // The directory is removed after the scope is set up, so the setting points to a place that is
    // gone by the time the first data needs a scratch file.
    std::filesystem::remove_all(dir / "missing");
    PakArchive archive;
    PakFile* file = archive.AddFile("a", nullptr);
    EXPECT_FALSE(SetEntryBytes(archive, file, "data"));
    // The entry is as it was when added. It must not point to data that was never stored, since a
    // later read or save would rely on the size and source.
    EXPECT_EQ(file->GetStoredSize(), 0u);
    EXPECT_EQ(file->GetSource(), PakDataSource::None);
}

}  // namespace

TEST(ArchiveModel, ReadingAnEntrysStartGivesAtMostTheBytesAskedFor) {
    TempDir dir;
    const std::filesystem::path path = dir / "start.pak";
    {
        PakArchive archive;
        PakFile* file = archive.AddFile("a.txt", nullptr);
        PakBufferHandle buffer(archive.CreateBuffer());
        ASSERT_TRUE(buffer->Allocate(10, false));
        std::memcpy(buffer->GetData(), "0123456789", 10);
        // The unpacked size is set to the same 10 as the allocated size; it is a separate value
        // that the filler of the buffer sets.
        buffer->SetUnpackedSize(10);
        ASSERT_TRUE(archive.SetFileData(file, buffer.get()));
        archive.AddFile("empty", nullptr);
        // Read from the scratch file before the save, from the archive file after it.
        std::vector<std::uint8_t> bytes{1, 2, 3};
        // The vector starts with three other bytes to show that the result replaces the contents
        // and is not appended to them.
        ASSERT_TRUE(archive.ReadFileDataStart(file, 4, bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123");
        // The writing archive ends with this block, and its scratch data with it, so the reads
        // below can only be served from the saved file.
        ASSERT_TRUE(archive.Save(path.c_str(), nullptr, nullptr));
    }
    PakArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    std::vector<std::uint8_t> bytes;
    struct Case {
        const char* name;
        std::uint32_t count;
        bool ok;
        std::string start;
    };
    // The count is an upper limit: asking for 100 of 10 bytes gives the 10 and is no error. Asking
    // for 0 bytes, or reading an entry without data, succeeds with an empty result.
    const Case cases[] = {{"a.txt", 4, true, "0123"},
                          {"a.txt", 100, true, "0123456789"},
                          {"a.txt", 0, true, ""},
                          {"empty", 16, true, ""}};
    // All cases share one vector, so the call with count 0 also has to clear the ten bytes left by
    // the case before it.
    for (const Case& c : cases) {
        EXPECT_EQ(archive.ReadFileDataStart(archive.FindFile(c.name), c.count, bytes), c.ok) << c.name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.start) << c.name << " " << c.count;
    }
    // A failed call empties the vector as well, so a caller who overlooks the result does not go
    // on with bytes from an earlier entry.
    bytes.assign(3, 0);
    EXPECT_FALSE(archive.ReadFileDataStart(nullptr, 4, bytes));
    EXPECT_TRUE(bytes.empty());
}
