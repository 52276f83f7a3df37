// The save in place: what it appends and switches, when it saves in full instead, and that a
// fault, a kill or a full disk at any step leaves the old archive or the new one, never a mix.
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakLayout.h"
#include "archive/PakVerifier.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace {

using Entries = std::map<std::string, std::string>;

Entries AllEntries(PakArchive& archive) {
    Entries entries;
    for (PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f)) {
        const std::string folder = f->GetFolder() ? std::string(f->GetFolder()->GetName()) + "\\" : "";
        entries[folder + std::string(f->GetName())] = EntryBytes(archive, f);
    }
    return entries;
}

// Opens `path` as a new reader: the entries it gives, or none when it does not open.
std::optional<Entries> EntriesOnDisk(const std::filesystem::path& path) {
    PakArchive archive;
    if (!archive.Open(path.c_str())) return std::nullopt;
    return AllEntries(archive);
}

std::uint64_t ProblemsFound(const std::filesystem::path& path) {
    const PakVerifyReport report = PakVerifier(path).Run();
    return report.opened ? report.problemCount : 1;
}

// Twelve entries in two folders and the root; the data of one is larger than the copier gathers.
std::string TwelveEntryArchive(const ArchiveKind& kind) {
    std::vector<RawEntry> files;
    for (int i = 0; i < 12; ++i) {
        const std::uint32_t folder = static_cast<std::uint32_t>(i % 3);
        std::string data = "entry " + std::to_string(i) + " " + std::string(100 + i * 37, 'a' + i);
        if (i == 5) data = std::string(200000, 'L');
        files.push_back({folder, "f" + std::to_string(i) + ".bin", data});
    }
    return BuildArchive(kind, {"maps", "sounds"}, files).bytes;
}

// A small change: one entry added, one replaced, one removed, one renamed, one folder added.
void MakeSmallChange(PakArchive& archive) {
    SetEntryBytes(archive, archive.AddFile("new.txt", archive.FindFolder("maps")), std::string(10240, 'n'));
    SetEntryBytes(archive, archive.FindFile("f1.bin"), "replaced data");
    archive.RemoveFile(archive.FindFile("f2.bin"));
    archive.SetFileName(archive.FindFile("f4.bin"), "renamed.bin");
    archive.AddFolder("textures");
}

PakSaveOptions InPlace() {
    PakSaveOptions options;
    options.inPlace = true;
    return options;
}

// An archive on disk, opened, with the small change made; what the old and the new archive hold.
class InPlaceScene {
public:
    explicit InPlaceScene(const TempDir& dir, const ArchiveKind& kind = ArchiveKind::Docp())
        : m_tmp(dir / "scratch"), path(dir / "a.pak") {
        WriteBytes(path, TwelveEntryArchive(kind));
        oldBytes = ReadWhole(path);
        oldEntries = *EntriesOnDisk(path);
        archive = std::make_unique<PakArchive>();
        if (!archive->Open(path.c_str())) throw std::runtime_error(archive->GetLastError());
        MakeSmallChange(*archive);
        newEntries = AllEntries(*archive);
    }

    // Old entries or new ones, whole, and the verifier finds nothing wrong.
    void ExpectOldOrNew(const std::filesystem::path& file, const std::string& context) const {
        const std::optional<Entries> entries = EntriesOnDisk(file);
        ASSERT_TRUE(entries) << context;
        EXPECT_TRUE(*entries == oldEntries || *entries == newEntries) << context;
        EXPECT_EQ(ProblemsFound(file), 0u) << context;
    }

private:
    ScopedTempDirectory m_tmp;

public:
    std::filesystem::path path;
    std::string oldBytes;
    Entries oldEntries;
    Entries newEntries;
    std::unique_ptr<PakArchive> archive;
};

class FaultReset : public ::testing::Test {
protected:
    void SetUp() override { FileFaults::Get().Reset(); }
    void TearDown() override { FileFaults::Get().Reset(); }
};

using InPlaceSaveTest = FaultReset;

TEST_F(InPlaceSaveTest, AppendsTheChangeAndSwitchesOnlyTheHeaderFields) {
    for (const ArchiveKind& kind : {ArchiveKind::Docp(), ArchiveKind::Nork(), ArchiveKind::Lsdp()}) {
        TempDir dir;
        InPlaceScene scene(dir, kind);
        FileFaults::Get().Reset();
        ASSERT_TRUE(scene.archive->Save(scene.path.c_str(), nullptr, nullptr, InPlace()))
            << scene.archive->GetLastError();
        EXPECT_TRUE(scene.archive->WasLastSaveInPlace());
        EXPECT_EQ(scene.archive->GetLastSaveNote(), "");

        const std::string now = ReadWhole(scene.path);
        ASSERT_GT(now.size(), scene.oldBytes.size());
        // Every old byte stays but the counts and table offsets.
        EXPECT_EQ(now.substr(0, 8), scene.oldBytes.substr(0, 8)) << kind.ToString();
        EXPECT_EQ(now.substr(24, scene.oldBytes.size() - 24), scene.oldBytes.substr(24)) << kind.ToString();
        // Written: the appended data and tables and the header's 16 bytes of counts and offsets.
        EXPECT_EQ(FileFaults::Get().GetBytesWritten(), now.size() - scene.oldBytes.size() + 16);

        // The new tables start where the old file ended and the file ends with the last record.
        const auto fields = PakLayout::ReadHeaderFields(reinterpret_cast<const unsigned char*>(now.data()));
        EXPECT_EQ(fields.folderCount, 3u);
        EXPECT_EQ(fields.fileCount, 12u);
        EXPECT_GE(fields.folderTableOffset, scene.oldBytes.size());
        EXPECT_EQ(AllEntries(*scene.archive), scene.newEntries);
        EXPECT_EQ(EntriesOnDisk(scene.path), scene.newEntries);
        EXPECT_EQ(ProblemsFound(scene.path), 0u);

        // The records are in the order a whole save writes them.
        const std::filesystem::path whole = dir / "whole.pak";
        ASSERT_TRUE(scene.archive->Save(whole.c_str(), nullptr, nullptr));
        PakArchive inPlace;
        PakArchive full;
        ASSERT_TRUE(inPlace.Open(scene.path.c_str()));
        ASSERT_TRUE(full.Open(whole.c_str()));
        const PakFile* a = inPlace.GetFirstFile();
        const PakFile* b = full.GetFirstFile();
        for (; a && b; a = inPlace.GetNextFile(a), b = full.GetNextFile(b))
            EXPECT_EQ(a->GetName(), b->GetName());
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
    }
}

TEST_F(InPlaceSaveTest, ReportsTheBytesNoTableRefersTo) {
    TempDir dir;
    InPlaceScene scene(dir);
    {
        PakArchive fresh;
        ASSERT_TRUE(fresh.Open(scene.path.c_str()));
        EXPECT_EQ(fresh.GetUnreferencedBytes(), 0u);
    }
    ASSERT_TRUE(scene.archive->Save(scene.path.c_str(), nullptr, nullptr, InPlace()));
    // The old tables, the replaced data of f1 and the removed data of f2.
    PakArchive reader;
    ASSERT_TRUE(reader.Open(scene.path.c_str()));
    const std::optional<std::uint64_t> dead = reader.GetUnreferencedBytes();
    ASSERT_TRUE(dead);
    EXPECT_EQ(dead, scene.archive->GetUnreferencedBytes());
    const std::string old = scene.oldBytes;
    const auto fields = PakLayout::ReadHeaderFields(reinterpret_cast<const unsigned char*>(old.data()));
    const std::uint64_t oldTables = old.size() - fields.folderTableOffset;
    EXPECT_EQ(*dead, oldTables + scene.oldEntries.at("maps\\f1.bin").size() +
                         scene.oldEntries.at("sounds\\f2.bin").size());

    const PakVerifyReport report = PakVerifier(scene.path).Run();
    EXPECT_EQ(report.problemCount, 0u);
    ASSERT_EQ(report.noteCount, 1u);
    EXPECT_NE(report.findings[0].description.find(std::to_string(*dead) + " bytes in 2 ranges"),
              std::string::npos)
        << report.findings[0].description;
}

TEST_F(InPlaceSaveTest, AReaderThatOpenedBeforeStillReadsEveryEntry) {
    TempDir dir;
    InPlaceScene scene(dir);
    PakArchive before;
    ASSERT_TRUE(before.Open(scene.path.c_str()));
    // Three saves in place, each over the last.
    for (int round = 0; round < 3; ++round) {
        SetEntryBytes(*scene.archive,
                      scene.archive->AddFile(("more" + std::to_string(round)).c_str(), nullptr),
                      "round " + std::to_string(round));
        ASSERT_TRUE(scene.archive->Save(scene.path.c_str(), nullptr, nullptr, InPlace()))
            << scene.archive->GetLastError();
        ASSERT_TRUE(scene.archive->WasLastSaveInPlace()) << scene.archive->GetLastSaveNote();
    }
    EXPECT_EQ(AllEntries(before), scene.oldEntries);
    EXPECT_EQ(EntriesOnDisk(scene.path), AllEntries(*scene.archive));
}

TEST_F(InPlaceSaveTest, SavesInFullWhenThatIsBetterOrTheFileCannotBeWrittenInPlace) {
    struct Case {
        const char* name;
        std::function<void(PakArchive&, const std::filesystem::path&)> change;
        const char* note;
    };
    const std::vector<Case> cases = {
        {"more than half change",
         [](PakArchive& archive, const std::filesystem::path&) {
             for (int i = 0; i < 7; ++i)
                 SetEntryBytes(archive, archive.FindFile(("f" + std::to_string(i) + ".bin").c_str()), "x");
         },
         "more than half of the entries change"},
        {"dead space past a quarter",
         [](PakArchive& archive, const std::filesystem::path&) {
             archive.RemoveFile(archive.FindFile("f5.bin"));
         },
         "would pass a quarter of the file"},
        {"changed by another program",
         [](PakArchive&, const std::filesystem::path& path) {
             std::ofstream(path, std::ios::binary | std::ios::app) << "appended by someone else";
         },
         "changed by another program"},
        {"replaced by another program",
         [](PakArchive&, const std::filesystem::path& path) {
             const std::string bytes = ReadWhole(path);
             std::filesystem::remove(path);
             WriteBytes(path, bytes);
         },
         "not the file the archive was read from"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        InPlaceScene scene(dir);
        // Fewer changes than the scene's, so that only the case's reason holds.
        PakArchive archive;
        ASSERT_TRUE(archive.Open(scene.path.c_str()));
        SetEntryBytes(archive, archive.AddFile("one.txt", nullptr), "one");
        c.change(archive, scene.path);
        const Entries expected = AllEntries(archive);
        ASSERT_TRUE(archive.Save(scene.path.c_str(), nullptr, nullptr, InPlace())) << c.name;
        EXPECT_FALSE(archive.WasLastSaveInPlace()) << c.name;
        EXPECT_NE(archive.GetLastSaveNote().find(c.note), std::string::npos)
            << c.name << ": " << archive.GetLastSaveNote();
        EXPECT_EQ(archive.GetLastSaveNote().rfind("saved in full: ", 0), 0u) << c.name;
        EXPECT_EQ(EntriesOnDisk(scene.path), expected) << c.name;
        EXPECT_EQ(archive.GetUnreferencedBytes(), 0u) << c.name;
    }
}

TEST_F(InPlaceSaveTest, KeepsTheRefusalsOfTheWholeSave) {
    {
        TempDir dir;
        InPlaceScene scene(dir);
        std::filesystem::create_hard_link(scene.path, dir / "backup.pak");
        EXPECT_FALSE(scene.archive->Save(scene.path.c_str(), nullptr, nullptr, InPlace()));
        EXPECT_EQ(scene.archive->GetLastSaveRefusal(), PakSaveRefusal::MultipleLinks);
        EXPECT_EQ(ReadWhole(scene.path), scene.oldBytes);
    }
    {
        TempDir dir;
        InPlaceScene scene(dir);
        // No write permission at all, which even root honours.
        std::filesystem::permissions(scene.path, std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
        EXPECT_FALSE(scene.archive->Save(scene.path.c_str(), nullptr, nullptr, InPlace()));
        EXPECT_EQ(scene.archive->GetLastSaveRefusal(), PakSaveRefusal::WriteProtected);
        EXPECT_EQ(scene.archive->GetLastSaveNote(), "");
        EXPECT_EQ(ReadWhole(scene.path), scene.oldBytes);
        // Told to, the save replaces the file, as the whole save does.
        PakSaveOptions options = InPlace();
        options.overrideWriteProtection = true;
        ASSERT_TRUE(scene.archive->Save(scene.path.c_str(), nullptr, nullptr, options));
        EXPECT_FALSE(scene.archive->WasLastSaveInPlace());
        EXPECT_EQ(EntriesOnDisk(scene.path), scene.newEntries);
    }
}

TEST_F(InPlaceSaveTest, SavesInFullWhenAnEntrysDataOverlapsTheHeader) {
    TempDir dir;
    ScopedTempDirectory scratch(dir.path());
    // A hand-made archive whose one entry is the whole header and its own record.
    std::string bytes = "DOCP" + U32(2) + U32(0) + U32(24) + U32(1) + U32(24);
    bytes += U32(0) + std::string(1, '\1') + "h" + U32(0) + U32(24) + U32(24);
    const std::filesystem::path path = dir / "odd.pak";
    WriteBytes(path, bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str())) << archive.GetLastError();
    const std::string header = EntryBytes(archive, archive.FindFile("h"));
    ASSERT_TRUE(archive.SetFileName(archive.FindFile("h"), "g"));
    ASSERT_TRUE(archive.Save(path.c_str(), nullptr, nullptr, InPlace())) << archive.GetLastError();
    EXPECT_NE(archive.GetLastSaveNote().find("overlaps the archive header"), std::string::npos)
        << archive.GetLastSaveNote();
    EXPECT_EQ(EntryBytes(archive, archive.FindFile("g")), header);
}

TEST_F(InPlaceSaveTest, SavesInFullRatherThanPassFourGiB) {
    TempDir dir;
    // One entry whose data ends 100 bytes short of 4 GiB, in a sparse file.
    const std::uint64_t dataAt = 0xFFFFFFFFull - 100 - 4;
    const std::string record =
        U32(0) + std::string(1, '\1') + "x" + U32(static_cast<std::uint32_t>(dataAt)) + U32(4) + U32(4);
    const std::uint64_t tableAt = dataAt + 4;
    std::string header = "DOCP" + U32(2) + U32(0) + U32(static_cast<std::uint32_t>(tableAt)) + U32(1) +
                         U32(static_cast<std::uint32_t>(tableAt));
    header.resize(56, '\0');
    const std::filesystem::path path = dir / "big.pak";
    {
        std::ofstream out(path, std::ios::binary);
        out << header;
        out.seekp(static_cast<std::streamoff>(dataAt));
        out << "data" << record;
        ASSERT_TRUE(out);
    }
    ScopedTempDirectory scratch(dir.path());
    PakArchive archive;
    ASSERT_TRUE(archive.Open(path.c_str())) << archive.GetLastError();
    SetEntryBytes(archive, archive.AddFile("y", nullptr), std::string(1000, 'y'));
    // The whole save leaves the unreferenced gap out and fits.
    ASSERT_TRUE(archive.Save(path.c_str(), nullptr, nullptr, InPlace())) << archive.GetLastError();
    EXPECT_NE(archive.GetLastSaveNote().find("past 4 GiB"), std::string::npos) << archive.GetLastSaveNote();
    EXPECT_LT(std::filesystem::file_size(path), 2000u);
    EXPECT_EQ(EntriesOnDisk(path), (Entries{{"x", "data"}, {"y", std::string(1000, 'y')}}));
}

// Stops the save at each stage it reports; before the header switch the file stays exactly as it
// was, after it the save completes.
TEST_F(InPlaceSaveTest, ACancelBeforeTheHeaderSwitchCutsOffWhatWasAppended) {
    struct Stop {
        int stage;
        bool saved;
    };
    for (const Stop stop : {Stop{1, false}, Stop{2, false}, Stop{3, false}, Stop{4, false}, Stop{5, true}}) {
        TempDir dir;
        InPlaceScene scene(dir);
        auto callback = [](int stage, const char*, void* user) {
            return stage == *static_cast<int*>(user) ? 1 : 0;
        };
        int stage = stop.stage;
        EXPECT_EQ(scene.archive->Save(scene.path.c_str(), callback, &stage, InPlace()), stop.saved)
            << "stage " << stop.stage;
        if (stop.saved) {
            EXPECT_EQ(EntriesOnDisk(scene.path), scene.newEntries);
        } else {
            EXPECT_EQ(ReadWhole(scene.path), scene.oldBytes) << "stage " << stop.stage;
            EXPECT_EQ(scene.archive->GetLastError(), "the save was cancelled");
            EXPECT_EQ(AllEntries(*scene.archive), scene.newEntries);
        }
    }
}

// Every write, sync and open the save makes fails in turn. A save that fails leaves the file as
// it was, byte for byte, and the archive in memory as it was; one that succeeds is whole.
TEST_F(InPlaceSaveTest, AFaultAtAnyStepLeavesTheOldArchiveOrTheNewOne) {
    for (const FileOperation operation : {FileOperation::Open, FileOperation::Write, FileOperation::Flush}) {
        for (unsigned nth = 1;; ++nth) {
            TempDir dir;
            InPlaceScene scene(dir);
            FileFaults::Get().Reset();
            FileFaults::Get().Arm(operation, nth);
            const bool saved = scene.archive->Save(scene.path.c_str(), nullptr, nullptr, InPlace());
            const bool fired = FileFaults::Get().GetCount(operation) >= nth;
            FileFaults::Get().Reset();
            const std::string context = "operation " + std::to_string(static_cast<int>(operation)) + " #" +
                                        std::to_string(nth) + ": " + scene.archive->GetLastError();
            scene.ExpectOldOrNew(scene.path, context);
            EXPECT_EQ(AllEntries(*scene.archive), scene.newEntries) << context;
            if (saved) {
                EXPECT_EQ(EntriesOnDisk(scene.path), scene.newEntries) << context;
            } else {
                EXPECT_EQ(ReadWhole(scene.path), scene.oldBytes) << context;
            }
            if (!fired) {
                EXPECT_TRUE(saved) << context;
                break;
            }
        }
    }
}

// The file as a kill just before each write, sync and open would leave it: a copy taken there.
TEST_F(InPlaceSaveTest, AKillAtAnyStepLeavesTheOldArchiveOrTheNewOne) {
    TempDir dir;
    InPlaceScene scene(dir);
    std::vector<std::string> images;
    FileFaults::Get().SetBeforeOperation([&](FileOperation) { images.push_back(ReadWhole(scene.path)); });
    ASSERT_TRUE(scene.archive->Save(scene.path.c_str(), nullptr, nullptr, InPlace()));
    FileFaults::Get().Reset();
    images.push_back(ReadWhole(scene.path));
    // The data, the tables, their sync, the header and its sync at the least.
    ASSERT_GE(images.size(), 5u);
    bool sawOld = false;
    bool sawNew = false;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::filesystem::path image = dir / ("image" + std::to_string(i) + ".pak");
        WriteBytes(image, images[i]);
        scene.ExpectOldOrNew(image, "step " + std::to_string(i));
        const std::optional<Entries> entries = EntriesOnDisk(image);
        sawOld = sawOld || entries == scene.oldEntries;
        sawNew = sawNew || entries == scene.newEntries;
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

// A disk that fills during the append: the write fails part way, and the file is cut back to
// what it was. The file-size limit stands in for the full disk.
TEST_F(InPlaceSaveTest, AFullDiskDuringTheAppendLeavesTheOldArchive) {
    TempDir dir;
    InPlaceScene scene(dir);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = scene.oldBytes.size() + 4000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = scene.archive->Save(scene.path.c_str(), nullptr, nullptr, InPlace());
    const std::string reason = scene.archive->GetLastError();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_NE(reason.find("cannot append"), std::string::npos) << reason;
    EXPECT_EQ(ReadWhole(scene.path), scene.oldBytes);
    EXPECT_EQ(AllEntries(*scene.archive), scene.newEntries);
    // With room again, the next save in place goes through.
    ASSERT_TRUE(scene.archive->Save(scene.path.c_str(), nullptr, nullptr, InPlace()))
        << scene.archive->GetLastError();
    EXPECT_TRUE(scene.archive->WasLastSaveInPlace());
    EXPECT_EQ(EntriesOnDisk(scene.path), scene.newEntries);
}

}  // namespace
