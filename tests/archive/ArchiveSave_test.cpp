// Saving: the sort, the progress stages, binding to the written file, and a target that is a
// link, keeps its permissions, or is the very file the archive was loaded from.
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Drives saves through a progress callback that records, inspects or cancels, and checks the
// reports, the order and bytes of the written file, and what remains after a stopped save. The
// callback receives a stage number, a text that may be null and a user pointer, which it casts
// back to the type the test passed, so the two must match. Stage 1 comes first, stage 2 once per
// entry in sorted order, then 3, 4 with the target path, and 5 once the target is replaced. A
// non-zero return cancels the save up to stage 4 and is too late at stage 5. The later tests build
// large entries with AddEntries to watch the copy itself, where a separate keep-alive callback can
// also cancel.
struct Stage {
    int stage;
    std::string text;
    bool operator==(const Stage&) const = default;
};

// A std::string must not be built from a null pointer, so a missing text is stored as a marker,
// which also keeps it distinct from an empty text.
int RecordStage(int stage, const char* text, void* user) {
    static_cast<std::vector<Stage>*>(user)->push_back({stage, text ? text : "<none>"});
    return 0;
}

// Follows the archive's own list, so the result shows the current order: that of adding before a
// save, the sorted one after it.
std::vector<std::string> FolderNames(const PakArchive& archive) {
    std::vector<std::string> names;
    for (PakFolder* f = archive.GetFirstFolder(); f; f = archive.GetNextFolder(f))
        names.emplace_back(f->GetName());
    return names;
}

// Root entries have a null folder and get no prefix, so they cannot be confused with a file of the
// same name inside a folder.
std::vector<std::string> FilePaths(const PakArchive& archive) {
    std::vector<std::string> paths;
    for (PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f))
        paths.push_back((f->GetFolder() ? std::string(f->GetFolder()->GetName()) + "\\" : "") +
                        std::string(f->GetName()));
    return paths;
}

TEST(ArchiveSave, ReportsEveryStageInOrderWithItsText) {
    TempDir dir;
    PakArchive archive;
    PakFolder* folder = archive.AddFolder("b");
    // The files are added out of order on purpose. The reports follow the sort: y.txt first
    // because it lies in the root, then a.txt and z.txt from folder b.
    archive.AddFile("z.txt", folder);
    archive.AddFile("y.txt", nullptr);
    archive.AddFile("a.txt", folder);
    std::vector<Stage> stages;
    const std::string target = (dir / "out.pak").string();
    ASSERT_TRUE(archive.Save(target.c_str(), RecordStage, &stages));
    const std::vector<Stage> expected = {{1, "<none>"}, {2, "y.txt"}, {2, "a.txt"}, {2, "z.txt"},
                                         {3, "<none>"}, {4, target},  {5, "<none>"}};
    EXPECT_EQ(stages, expected);

    // Without entries there is no stage 2 at all, while the other four stages are still reported.
    PakArchive empty;
    stages.clear();
    ASSERT_TRUE(empty.Save(target.c_str(), RecordStage, &stages));
    EXPECT_EQ(stages, (std::vector<Stage>{{1, "<none>"}, {3, "<none>"}, {4, target}, {5, "<none>"}}));
    // With no data and empty tables, the file is the 56-byte header alone.
    EXPECT_EQ(ReadBytes(target).size(), 56u);

    stages.clear();
    // An empty or null path is turned down before stage 1, so the callback never runs.
    EXPECT_FALSE(empty.Save("", RecordStage, &stages));
    EXPECT_FALSE(empty.Save(nullptr, RecordStage, &stages));
    EXPECT_TRUE(stages.empty());
}

struct TargetWatch {
    std::filesystem::path target;
    std::vector<std::string> seen;  // the target's bytes at each stage
};

// Reads the target from disk at each report, so the test sees what another program would see at
// that moment.
int WatchTarget(int, const char*, void* user) {
    auto* watch = static_cast<TargetWatch*>(user);
    watch->seen.push_back(ReadBytes(watch->target));
    return 0;
}

TEST(ArchiveSave, TheTargetChangesOnlyAfterStageFour) {
    TempDir dir;
    TargetWatch watch{dir / "out.pak", {}};
    WriteBytes(watch.target, "previous");
    PakArchive archive;
    archive.AddFile("f", nullptr);
    ASSERT_TRUE(archive.Save(watch.target.c_str(), WatchTarget, &watch));
    ASSERT_EQ(watch.seen.size(), 5u);  // stages 1, 2, 3, 4, 5
    for (int stage = 0; stage < 4; ++stage) EXPECT_EQ(watch.seen[stage], "previous") << "stage " << stage + 1;
    // By stage 5 the new file is already in place, while the report of stage 4 still found the old
    // one.
    EXPECT_EQ(watch.seen[4].substr(0, 4), "DOCP");
}

TEST(ArchiveSave, SortsFoldersByNameAndFilesByFolderThenName) {
    TempDir dir;
    PakArchive archive;
    // The names tell sort rules apart. By raw bytes the order would be Alpha, B, _under, beta,
    // because _ (0x5F) lies between Z (0x5A) and a (0x61); with letters raised to upper case,
    // _under would come last.
    PakFolder* beta = archive.AddFolder("beta");
    PakFolder* alpha = archive.AddFolder("Alpha");
    PakFolder* under = archive.AddFolder("_under");
    PakFolder* bee = archive.AddFolder("B");
    // Each folder gets the same three names, so the sort has to look at the folder first to keep
    // the groups together.
    for (PakFolder* folder : {beta, alpha, under, bee}) {
        archive.AddFile("b", folder);
        archive.AddFile("_x", folder);
        archive.AddFile("A", folder);
    }
    // Root files are added last and still come before those of the first folder.
    archive.AddFile("root2", nullptr);
    archive.AddFile("ROOT1", nullptr);
    ASSERT_TRUE(archive.Save((dir / "out.pak").c_str(), nullptr, nullptr));
    // Compared with A-Z lowered: "_" (0x5F) sorts before every letter, "B" after "alpha".
    EXPECT_EQ(FolderNames(archive), (std::vector<std::string>{"_under", "Alpha", "B", "beta"}));
    const std::vector<std::string> files = {"ROOT1",     "root2",    "_under\\_x", "_under\\A", "_under\\b",
                                            "Alpha\\_x", "Alpha\\A", "Alpha\\b",   "B\\_x",     "B\\A",
                                            "B\\b",      "beta\\_x", "beta\\A",    "beta\\b"};
    EXPECT_EQ(FilePaths(archive), files);
    // Folder pointers stay usable across the sort, and the index follows the new order, counting
    // from 1: under was added third and is now 1, beta was first and is now 4.
    EXPECT_EQ(archive.GetFolderIndex(under), 1u);
    EXPECT_EQ(archive.GetFolderIndex(beta), 4u);

    // A fresh load shows that the sorted order is in the file too, not only in the archive that
    // was saved.
    PakArchive reread;
    ASSERT_TRUE(reread.Open((dir / "out.pak").c_str()));
    EXPECT_EQ(FolderNames(reread), FolderNames(archive));
    EXPECT_EQ(FilePaths(reread), files);
}

TEST(ArchiveSave, BindsEntriesToTheSavedFileAndEmptiesTheScratchFile) {
    TempDir dir;
    ScopedTempDirectory scratchHere(dir / "scratch");
    const auto original = dir / "original.pak";
    // In these lists the first number is the folder, counting from 1, and 0 stands for the root:
    // m1 lies in maps and r in the root.
    WriteBytes(original,
               BuildArchive(ArchiveKind::Lsdp(), {"maps"}, {{1, "m1", "map one"}, {0, "r", "root"}}).bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open(original.c_str()));
    PakFile* added = archive.AddFile("new.txt", archive.FindFolder("maps"));
    ASSERT_TRUE(SetEntryBytes(archive, added, "imported"));
    ASSERT_TRUE(SetEntryBytes(archive, archive.FindFile("r"), "replaced"));
    const auto scratch = OpenFilesIn(dir / "scratch").at(0);
    // Imported data is laid end to end in the order it was set: 8 bytes of "imported", then 8 of
    // "replaced".
    EXPECT_EQ(ReadBytes(scratch), "importedreplaced");

    const auto copy = dir / "copy.pak";
    ASSERT_TRUE(archive.Save(copy.c_str(), nullptr, nullptr)) << archive.GetLastError();
    EXPECT_EQ(ReadBytes(scratch), "");
    // The entry's data now comes from the saved file, which is what allows the scratch file to be
    // emptied.
    EXPECT_EQ(added->GetSource(), PakDataSource::ArchiveFile);
    EXPECT_EQ(archive.GetKind(), ArchiveKind::Lsdp());
    // Bound to the copy only: the original can go and every entry still reads.
    std::filesystem::remove(original);
    EXPECT_EQ(EntryBytes(archive, added), "imported");
    EXPECT_EQ(EntryBytes(archive, archive.FindFile("r")), "replaced");
    EXPECT_EQ(EntryBytes(archive, archive.FindFile("m1")), "map one");
    EXPECT_EQ(ReadBytes(copy).substr(0, 4), "LSDP");
    // The original was removed above, so only the copy and the scratch directory remain, with no
    // temporary file between them.
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"copy.pak", "scratch"}));
}

TEST(ArchiveSave, SavesOverTheFileItWasLoadedFrom) {
    TempDir dir;
    const auto path = dir / "game.pak";
    WriteBytes(path, BuildArchive(ArchiveKind::Nork(), {"d"}, {{1, "z", "zzz"}, {1, "a", "a"}}).bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str()));
    archive.RemoveFile(archive.FindFile("z"));
    ASSERT_TRUE(SetEntryBytes(archive, archive.AddFile("b", nullptr), "bb"));
    // The first round replaces the file the archive was opened from; the second one reads from the
    // file that the first round wrote and has to arrive at the same bytes.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(archive.Save(path.c_str(), nullptr, nullptr)) << archive.GetLastError();
        EXPECT_EQ(EntryBytes(archive, archive.FindFile("a")), "a");
        EXPECT_EQ(EntryBytes(archive, archive.FindFile("b")), "bb");
    }
    // After the 56-byte header, "bb" fills offsets 56 and 57 and "a" offset 58. The folder table
    // starts at 59, and its one record takes 2 bytes, so the file table starts at 61. b was added
    // last but is stored first because it lies in the root.
    const std::string expected = HeaderBytes("NORK", 1, 1, 59, 2, 61) +
                                 "bb"
                                 "a" +
                                 NameRecord("d") + FileRecord({0, "b", 56, 2, 0}, false) +
                                 FileRecord({1, "a", 58, 1, 0}, false);
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"game.pak"});
}

TEST(ArchiveSave, ReplacesTheFileALinkNamesAndKeepsItsPermissions) {
    TempDir dir;
    std::filesystem::create_directories(dir / "real");
    const auto real = dir / "real" / "data.pak";
    WriteBytes(real, "old contents");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // The link text is relative, so it has to be resolved from the directory that holds the link,
    // not from the working directory.
    std::filesystem::create_symlink("real/data.pak", dir / "link.pak");
    PakArchive archive;
    ASSERT_TRUE(SetEntryBytes(archive, archive.AddFile("f", nullptr), "new"));
    ASSERT_TRUE(archive.Save((dir / "link.pak").c_str(), nullptr, nullptr)) << archive.GetLastError();
    // A rename onto the link's own path would have replaced the link and left data.pak as it was.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.pak"));
    EXPECT_EQ(ReadBytes(real).substr(0, 4), "DOCP");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ListDirectory(dir / "real"), std::vector<std::string>{"data.pak"});
    // A new file gets the permissions any new file would.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(archive.Save((dir / "fresh.pak").c_str(), nullptr, nullptr));
    ::umask(mask);
    ASSERT_EQ(::stat((dir / "fresh.pak").c_str(), &info), 0);
    // A new file starts from 0666, and the umask 022 takes the write bits of group and others
    // away, which leaves 0644. Fixing the umask keeps the result independent of the environment.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(ArchiveSave, AMissingDirectoryFailsWithAReason) {
    TempDir dir;
    PakArchive archive;
    archive.AddFile("f", nullptr);
    EXPECT_FALSE(archive.Save((dir / "no" / "such" / "x.pak").c_str(), nullptr, nullptr));
    // The temporary file belongs in the target's directory, so a missing directory shows up when
    // that file is made.
    EXPECT_NE(archive.GetLastError().find("temporary file"), std::string::npos) << archive.GetLastError();
    EXPECT_EQ(archive.GetFileCount(), 1u);
}

}  // namespace

namespace {

// Adds `count` entries of `size` bytes each, byte i of entry k being (k + i) mod 251.
void AddEntries(PakArchive& archive, int count, std::uint32_t size, const std::string& prefix = "e") {
    for (int k = 0; k < count; ++k) {
        PakFile* file = archive.AddFile((prefix + std::to_string(k) + ".dat").c_str(), nullptr);
        // A fatal assertion returns only from this helper, and the calling test runs on with fewer
        // entries.
        ASSERT_NE(file, nullptr);
        PakBufferHandle buffer(archive.CreateBuffer());
        ASSERT_TRUE(buffer->Allocate(size, false));
        // The pattern is shifted by one per entry: entry 0 starts 0, 1, 2 and entry 1 starts 1, 2,
        // 3, so swapped entries would show in a comparison of bytes.
        for (std::uint32_t i = 0; i < size; ++i)
            buffer->GetData()[i] = static_cast<unsigned char>((k + i) % 251);
        buffer->SetUnpackedSize(size);
        ASSERT_TRUE(archive.SetFileData(file, buffer.get()));
    }
}

// At each report, how much the file being written in `directory` holds. The save may write it
// without a name, so it is found among the process's open files.
struct CopyWatch {
    std::filesystem::path directory;
    std::vector<std::pair<int, std::uintmax_t>> seen;
};

int WatchCopy(int stage, const char*, void* user) {
    auto* watch = static_cast<CopyWatch*>(user);
    std::uintmax_t size = 0;
    // The closing slash keeps out a sibling directory whose name merely starts the same way.
    const std::string prefix = watch->directory.string() + "/";
    // Each name here is a descriptor number, linked to what it has open. Linux shows a file
    // without a name under the directory it was made in, so the prefix finds that as well.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error code form does not throw when a descriptor cannot be resolved; that entry is
        // skipped.
        const std::string opened = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || opened.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat info {};
        // Asks through the descriptor, because the path shown for an unnamed file cannot be opened
        // or examined.
        if (::fstat(std::stoi(entry.path().filename().string()), &info) == 0)
            size += static_cast<std::uintmax_t>(info.st_size);
    }
    watch->seen.emplace_back(stage, size);
    return 0;
}

TEST(ArchiveSave, ReportsEachEntryAsTheCopyReachesItsData) {
    TempDir dir;
    const std::filesystem::path source = dir / "source.pak";
    {
        PakArchive archive;
        AddEntries(archive, 12, 3u << 20);
        ASSERT_TRUE(archive.Save(source.c_str(), nullptr, nullptr));
    }
    // The copy gets a directory of its own, so that the source file, also open during the save, is
    // not added to the measured size.
    std::filesystem::create_directory(dir / "out");
    PakArchive archive;
    ASSERT_TRUE(archive.Open(source.c_str()));
    // The entries lie back to back in the source: one run of 36 MiB.
    CopyWatch watch{dir / "out", {}};
    ASSERT_TRUE(archive.Save((dir / "out" / "copy.pak").c_str(), WatchCopy, &watch));
    std::vector<std::uintmax_t> atEntries;
    for (const auto& [stage, size] : watch.seen) {
        if (stage == 2) atEntries.push_back(size);
    }
    ASSERT_EQ(atEntries.size(), 12u);
    // Nothing of the data is there when the first entry is reported; by the last one most of it
    // is, and the amount never goes back.
    EXPECT_LT(atEntries.front(), 1u << 20);
    // The last entry starts 11 * 3 = 33 MiB into the data. Asking for 24 MiB leaves slack for a
    // copy that moves in large pieces and reports an entry before the bytes ahead of it are
    // written.
    EXPECT_GE(atEntries.back(), 24u << 20);
    EXPECT_TRUE(std::is_sorted(atEntries.begin(), atEntries.end()));
    // Needed beside the sort check, which would also accept a size that stays the same throughout.
    EXPECT_LT(atEntries[3], atEntries[11]);
    PakArchive reread;
    ASSERT_TRUE(reread.Open((dir / "out" / "copy.pak").c_str()));
    EXPECT_EQ(reread.GetFileCount(), 12u);
}

TEST(ArchiveSave, KeepsTheCallerAliveThroughTheCopyOfOneLargeEntry) {
    TempDir dir;
    PakArchive archive;
    AddEntries(archive, 1, 20u << 20);
    std::vector<Stage> stages;
    std::vector<std::size_t> reportsAtKeepAlive;
    PakSaveOptions options;
    // With an interval of 0 no piece is skipped for coming too soon, so the number of calls
    // depends on the pieces and not on the speed of the disk.
    options.keepAliveInterval = std::chrono::milliseconds(0);
    options.keepAlive = [&] {
        // Notes how many stages had been reported at this moment. The value 2 means stage 1 and
        // the single stage 2 were out and stage 3 was not; two such values mean that 20 MiB moved
        // in three pieces.
        reportsAtKeepAlive.push_back(stages.size());
        return 0;
    };
    const std::string target = (dir / "big.pak").string();
    ASSERT_TRUE(archive.Save(target.c_str(), RecordStage, &stages, options));
    std::vector<int> order;
    for (const Stage& stage : stages) order.push_back(stage.stage);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    // The entry is reported with its first piece; each further piece of its copy keeps the
    // caller alive, between the entry and stage 3.
    EXPECT_EQ(reportsAtKeepAlive, (std::vector<std::size_t>{2, 2}));
}

TEST(ArchiveSave, ReportsExactlyFileCountPlusFourTimes) {
    struct Case {
        const char* name;
        int count;
        std::uint32_t size;
    };
    const Case cases[] = {
        {"no files", 0, 0},
        {"empty files", 3, 0},
        {"small files", 40, 1000},
        {"one entry of many pieces", 1, 20u << 20},
        {"a run of many pieces", 5, 5u << 20},
    };
    for (const Case& c : cases) {
        TempDir dir;
        PakArchive archive;
        // These entries never get data set, unlike those AddEntries makes.
        if (c.size == 0) {
            for (int k = 0; k < c.count; ++k) archive.AddFile(("empty" + std::to_string(k)).c_str(), nullptr);
        } else {
            AddEntries(archive, c.count, c.size);
        }
        // Reloaded, so that the entries lie back to back in one source and are copied as a run.
        const std::string first = (dir / "first.pak").string();
        ASSERT_TRUE(archive.Save(first.c_str(), nullptr, nullptr)) << c.name;
        PakArchive loaded;
        ASSERT_TRUE(loaded.Open(first.c_str())) << c.name;
        std::vector<Stage> stages;
        int keepAlives = 0;
        PakSaveOptions options;
        options.keepAliveInterval = std::chrono::milliseconds(0);
        // The comma expression counts the call and yields 0, which lets the save go on.
        options.keepAlive = [&] { return ++keepAlives, 0; };
        ASSERT_TRUE(loaded.Save((dir / "second.pak").c_str(), RecordStage, &stages, options)) << c.name;
        // The four extra reports are stages 1, 3, 4 and 5. Keep-alive calls are counted apart and
        // must not add to them.
        EXPECT_EQ(stages.size(), static_cast<std::size_t>(c.count) + 4) << c.name;
        // Holds for the last two cases, 20 MiB and 5 * 5 = 25 MiB. The small files come to 40,000
        // bytes, too little to expect a second piece. The product is formed in 64 bits so that
        // larger cases would not wrap.
        if (std::uint64_t{c.size} * c.count > (8u << 20)) {
            EXPECT_GT(keepAlives, 0) << c.name;
        }
    }
}

// One entry of 1 GiB whose data is a hole in the source file, so that the test writes little.
TEST(ArchiveSave, CanBeCancelledDuringTheCopyOfAGigabyteEntry) {
    TempDir dir;
    const std::filesystem::path source = dir / "huge.pak";
    const std::uint32_t size = 1u << 30;
    const std::uint32_t headerLength = ArchiveKind::Lsdp().HeaderLength();
    // The header plus 2^30 bytes stays well within the 32-bit offsets of the format.
    const std::uint32_t tableOffset = headerLength + size;
    {
        // The inner block closes the stream, so the file is complete on disk before the archive
        // opens it.
        std::ofstream out(source, std::ios::binary);
        out << HeaderBytes("LSDP", 1, 0, tableOffset, 1, tableOffset, headerLength);
        // Seeking past the end and writing there leaves the gap unwritten; it reads back as zeros.
        out.seekp(tableOffset);
        out << FileRecord({0, "huge.dat", headerLength, size, size}, false);
        ASSERT_TRUE(out.good());
    }
    PakArchive archive;
    ASSERT_TRUE(archive.Open(source.c_str()));
    ASSERT_EQ(archive.GetFileCount(), 1u);

    std::vector<Stage> stages;
    std::chrono::steady_clock::time_point entryReported;
    std::chrono::steady_clock::duration untilKeepAlive{};
    PakSaveOptions options;  // the interval the desktop uses
    options.keepAlive = [&] {
        untilKeepAlive = std::chrono::steady_clock::now() - entryReported;
        // A non-zero return cancels, so the first keep-alive call ends the save in the middle of
        // the copy.
        return 1;
    };
    // The callback has a single user pointer, and this gathers the two things it has to fill
    // behind it.
    struct Recorder {
        std::vector<Stage>& stages;
        std::chrono::steady_clock::time_point& entryReported;
    } recorder{stages, entryReported};
    // A lambda without captures converts to the plain function pointer that Save takes, so its
    // state has to come in through user.
    const auto record = [](int stage, const char* text, void* user) {
        auto* r = static_cast<Recorder*>(user);
        r->stages.push_back({stage, text ? text : "<none>"});
        if (stage == 2) r->entryReported = std::chrono::steady_clock::now();
        return 0;
    };
    const std::filesystem::path target = dir / "copy.pak";
    EXPECT_FALSE(archive.Save(target.c_str(), record, &recorder, options));
    EXPECT_EQ(archive.GetLastError(), "the save was cancelled");
    // The save stopped inside the data of the only entry: stage 3 was never reported.
    EXPECT_EQ(stages, (std::vector<Stage>{{1, "<none>"}, {2, "huge.dat"}}));
    EXPECT_GE(untilKeepAlive, std::chrono::milliseconds(50)) << "the keep-alive comes at most every 50 ms";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Neither a partial copy nor a temporary file is left beside the source.
    EXPECT_EQ(names, std::vector<std::string>{"huge.pak"});
}

struct CancelAt {
    int stage;
    int occurrence;  // the how-many-th report of that stage cancels
    int seen = 0;
};

int CancelWhenReached(int stage, const char*, void* user) {
    auto* at = static_cast<CancelAt*>(user);
    // The count rises only at the matching stage, because && stops at the first false part. For
    // {2, 4} the first three stage 2 reports return 0 and the fourth returns 1.
    return stage == at->stage && ++at->seen == at->occurrence ? 1 : 0;
}

TEST(ArchiveSave, ACancelLeavesTheTargetExactlyAsItWas) {
    TempDir dir;
    const std::filesystem::path target = dir / "kept.pak";
    PakArchive archive;
    AddEntries(archive, 5, 3u << 20);
    ASSERT_TRUE(archive.Save(target.c_str(), nullptr, nullptr));
    const std::string before = ReadBytes(target);
    // Makes the archive differ from the file on disk, so that a cancelled save which still
    // replaced the target would show in its bytes.
    AddEntries(archive, 2, 100, "small");
    // With seven entries, {2, 7} is the last one. {4, 1} is the last report before the target is
    // replaced, when the new file has already been written.
    const CancelAt points[] = {{1, 1}, {2, 1}, {2, 4}, {2, 7}, {3, 1}, {4, 1}};
    // Copied by value, so each run starts with seen at 0.
    for (CancelAt at : points) {
        EXPECT_FALSE(archive.Save(target.c_str(), CancelWhenReached, &at))
            << at.stage << "/" << at.occurrence;
        EXPECT_EQ(archive.GetLastError(), "the save was cancelled");
        // Compared inside EXPECT_TRUE, so that a failure does not print two strings of 15 MiB.
        EXPECT_TRUE(ReadBytes(target) == before) << at.stage << "/" << at.occurrence;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"kept.pak"}) << at.stage << "/" << at.occurrence;
    }
    // Still whole: a save that is let through writes every entry.
    ASSERT_TRUE(archive.Save(target.c_str(), nullptr, nullptr));
    PakArchive reread;
    ASSERT_TRUE(reread.Open(target.c_str()));
    EXPECT_EQ(reread.GetFileCount(), 7u);
    // Cancelling after the target was replaced is too late: the save stands.
    const std::string saved = ReadBytes(target);
    // Stage 5 comes after the rename, so the non-zero return changes nothing and Save still
    // reports success.
    CancelAt late{5, 1};
    EXPECT_TRUE(archive.Save((dir / "other.pak").c_str(), CancelWhenReached, &late));
    // Saving the same entries to another path gives the same bytes, so a complete file can be
    // recognised by comparison with the earlier one.
    EXPECT_TRUE(ReadBytes(dir / "other.pak") == saved);
}

}  // namespace
