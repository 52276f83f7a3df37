// A save that fails at any file operation returns false and leaves the target file, every
// entry and the scratch data file as they were, with no temporary file left behind.
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace {

// Counts the file operations of one clean save, then repeats that save on freshly built scenes,
// making the first, second and so on up to the last of them fail in turn. SaveScene takes its
// snapshots at the end of its constructor, and ExpectUnchanged holds the archive and the directory
// against them after the failed save. FileFaults keeps its counts and armed fault across calls and
// tests, so it is reset after the setup, so that setup does not count, and again before the
// checks. AllEntries keys entries by folder and name, so a change of order alone does not show as
// a difference.
std::map<std::string, std::string> AllEntries(PakArchive& archive) {
    std::map<std::string, std::string> entries;
    for (PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f)) {
        const std::string folder = f->GetFolder() ? std::string(f->GetFolder()->GetName()) + "\\" : "";
        entries[folder + std::string(f->GetName())] = EntryBytes(archive, f);
    }
    return entries;
}

// An archive loaded from disk with entries in the archive file and in the scratch file, one of
// them larger than the copy step so that its data moves in several pieces.
class SaveScene {
public:
    // The initialisers run in the order the members are declared: the scratch directory is set up
    // before the body creates the archive, and m_loaded exists before m_target may copy it.
    SaveScene(const TempDir& dir, bool overLoadedFile)
        : m_scratch(dir / "scratch"),
          m_loaded(dir / "work" / "loaded.pak"),
          m_target(overLoadedFile ? m_loaded : dir / "work" / "target.pak") {
        WriteBytes(m_loaded, BuildArchive(ArchiveKind::Docp(), {"maps", "sounds"},
                                          {{1, "m1.map", "first map"},
                                           {2, "s.wav", std::string(3 << 19, 's')},
                                           {0, "root.txt", "root text"}})
                                 .bytes);
        if (!overLoadedFile) WriteBytes(m_target, "an older file at the target");
        archive = std::make_unique<PakArchive>();
        if (!archive->Open(m_loaded.c_str())) throw std::runtime_error(archive->GetLastError());
        // After these edits four entries remain: sounds\s.wav still in the loaded file,
        // maps\new.txt and root.txt with data in the scratch file, and empty with no data. A save
        // therefore has to gather from both sources.
        SetEntryBytes(*archive, archive->AddFile("new.txt", archive->FindFolder("maps")), "added");
        SetEntryBytes(*archive, archive->FindFile("root.txt"), "replaced root");
        archive->AddFile("empty", nullptr);
        archive->RemoveFile(archive->FindFile("m1.map"));
        // The snapshots come after the edits, so "unchanged" means the edited archive, not the one
        // on disk. When saving over the loaded file, these bytes are the loaded archive itself.
        m_targetBytes = ReadWhole(m_target);
        m_entries = AllEntries(*archive);
        const auto open = OpenFilesIn(m_scratch);
        // Exactly one open scratch file is required because its path is kept for the later
        // comparison; with several it would be unclear which one to watch.
        if (open.size() != 1) throw std::runtime_error("expected one scratch file");
        m_scratchFile = open[0];
        m_scratchBytes = ReadWhole(m_scratchFile);
        // The loaded file and the target share this directory, so one listing shows a temporary
        // file left by either kind of save.
        m_workFiles = ListDirectory(m_loaded.parent_path());
    }

    void ExpectUnchanged(const std::string& context) {
        EXPECT_EQ(ReadWhole(m_target), m_targetBytes) << context;
        // Reading the entries again also proves that they are still bound to sources that can be
        // read, not merely still listed.
        EXPECT_EQ(AllEntries(*archive), m_entries) << context;
        EXPECT_EQ(ReadWhole(m_scratchFile), m_scratchBytes) << context;
        EXPECT_EQ(ListDirectory(m_loaded.parent_path()), m_workFiles) << context;
    }

    const std::filesystem::path& GetTarget() const { return m_target; }
    const std::map<std::string, std::string>& GetEntries() const { return m_entries; }

    std::unique_ptr<PakArchive> archive;

private:
    class ScratchDirectory {
    public:
        // m_scope is built from m_path, so m_path has to stay declared before it.
        explicit ScratchDirectory(std::filesystem::path path) : m_path(std::move(path)), m_scope(m_path) {}
        const std::filesystem::path& Directory() const { return m_path; }
        operator const std::filesystem::path&() const { return m_path; }

    private:
        std::filesystem::path m_path;
        ScopedTempDirectory m_scope;
    };
    ScratchDirectory m_scratch;
    std::filesystem::path m_loaded;
    // Must stay below m_loaded, which its initialiser copies when the save goes over the loaded
    // file.
    std::filesystem::path m_target;
    std::string m_targetBytes;
    std::map<std::string, std::string> m_entries;
    std::filesystem::path m_scratchFile;
    std::string m_scratchBytes;
    std::vector<std::string> m_workFiles;
};

struct FaultCase {
    FileOperation operation;
    // Also becomes part of the generated test name, where GoogleTest accepts only letters, digits
    // and underscores.
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class ArchiveSaveFaults : public ::testing::TestWithParam<std::tuple<FaultCase, bool>> {
protected:
    // A failed ASSERT leaves the test body at once, possibly with a fault still armed, which would
    // then hit the next test.
    void TearDown() override { FileFaults::Get().Reset(); }
};

TEST_P(ArchiveSaveFaults, EveryFailingStepLeavesEverythingAsItWas) {
    const auto [fault, overLoadedFile] = GetParam();
    unsigned steps = 0;
    {
        TempDir dir;
        SaveScene scene(dir, overLoadedFile);
        // Drops the operations counted while the scene was built, so that steps holds those of the
        // save alone.
        FileFaults::Get().Reset();
        ASSERT_TRUE(scene.archive->Save(scene.GetTarget().c_str(), nullptr, nullptr))
            << scene.archive->GetLastError();
        steps = FileFaults::Get().GetCount(fault.operation);
    }
    // With a count of 0 the loop below would not run and the test would pass without checking a
    // failure.
    ASSERT_GT(steps, 0u) << "a save performs at least one " << fault.name;
    for (unsigned nth = 1; nth <= steps; ++nth) {
        const std::string context =
            std::string(fault.name) + " " + std::to_string(nth) + " of " + std::to_string(steps);
        TempDir dir;
        SaveScene scene(dir, overLoadedFile);
        FileFaults::Get().Reset();
        FileFaults::Get().Arm(fault.operation, nth);
        EXPECT_FALSE(scene.archive->Save(scene.GetTarget().c_str(), nullptr, nullptr)) << context;
        // Disarmed before the checks, whose own reads of the entries must neither fail nor be
        // counted.
        FileFaults::Get().Reset();
        EXPECT_FALSE(scene.archive->GetLastError().empty()) << context;
        scene.ExpectUnchanged(context);
        // The archive is whole after the failure: the next save succeeds and holds every entry.
        ASSERT_TRUE(scene.archive->Save(scene.GetTarget().c_str(), nullptr, nullptr)) << context;
        // Checks the entries through the archive that did the saving; the reread below checks the
        // written file independently of its state.
        EXPECT_EQ(AllEntries(*scene.archive), scene.GetEntries()) << context;
        PakArchive reread;
        ASSERT_TRUE(reread.Open(scene.GetTarget().c_str())) << context;
        EXPECT_EQ(AllEntries(reread), scene.GetEntries()) << context;
    }
}

INSTANTIATE_TEST_SUITE_P(AllSteps, ArchiveSaveFaults,
                         ::testing::Combine(::testing::Values(FaultCase{FileOperation::Open, "open"},
                                                              FaultCase{FileOperation::Read, "read"},
                                                              FaultCase{FileOperation::Write, "write"},
                                                              FaultCase{FileOperation::Flush, "flush"},
                                                              FaultCase{FileOperation::Link, "link"},
                                                              FaultCase{FileOperation::Rename, "rename"}),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             // Six operations times two targets give twelve tests, with names such
                             // as open_OverLoadedFile and rename_ToOtherFile.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_OverLoadedFile" : "_ToOtherFile");
                         });

TEST(ArchiveFileFaults, ArmedFaultsFireOnceAtTheirCount) {
    TempDir dir;
    WriteBytes(dir / "f", "abcdef");
    FileFaults::Get().Reset();
    FileHandle file = OpenForReading(dir / "f");
    ASSERT_TRUE(file.IsOpen());
    char bytes[3];
    FileFaults::Get().Arm(FileOperation::Read, 2);
    EXPECT_TRUE(file.ReadAt(bytes, 3, 0));
    // The fault was armed for the second read, so the same request that worked a line earlier
    // fails here, and the third read works again without a reset.
    EXPECT_FALSE(file.ReadAt(bytes, 3, 0));
    EXPECT_TRUE(file.ReadAt(bytes, 3, 3));
    EXPECT_EQ(std::string(bytes, 3), "def");
    // Offset 4 plus 3 bytes ends at 7, but the file holds 6.
    EXPECT_FALSE(file.ReadAt(bytes, 3, 4));  // past the end: a short read fails
    // Failed reads count too: one made to fail, one past the end and two that succeeded.
    EXPECT_EQ(FileFaults::Get().GetCount(FileOperation::Read), 4u);
    FileFaults::Get().Reset();
    EXPECT_EQ(FileFaults::Get().GetCount(FileOperation::Read), 0u);
}

}  // namespace

// A failed copy names the entry where the run of copied entries starts, in words.
TEST(ArchiveSaveFaultsMessage, AFailedCopyNamesTheEntryItStartedAt) {
    TempDir dir;
    WriteBytes(dir / "a.pak",
               BuildArchive(ArchiveKind::Docp(), {}, {{0, "rnd.bin", std::string(5000, 'r')}}).bytes);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "a.pak").c_str())) << archive.GetLastError();
    // Opening the archive has already read from the file; counting starts afresh here so that the
    // first read is one the save makes.
    FileFaults::Get().Reset();
    FileFaults::Get().Arm(FileOperation::Read, 1);
    EXPECT_FALSE(archive.Save((dir / "b.pak").c_str(), nullptr, nullptr));
    FileFaults::Get().Reset();
    EXPECT_THAT(archive.GetLastError(),
                testing::StartsWith("cannot copy the data of rnd.bin and of the entries stored after it: "));
}
