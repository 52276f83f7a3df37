// The indexed lookups must give exactly what a scan of the lists from their heads gives, after
// any sequence of adds, renames, removals, saves (which sort) and loads (table order).
#include "archive/PakArchive.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// Checks the archive's lookups against a plain model: walk the lists from their heads and take the
// first record whose name matches. The scan functions here are that model, and LookupChecker
// compares it with each lookup for every name in a fixed pool, along with folder listings and live
// checks. RunRandomOperations changes one archive step by step from a seed and calls the checker
// at a chosen interval. The suite runs it per seed with checks after every step and with checks
// far apart, and a last test covers thousands of duplicates with fixed expectations.
bool SameName(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::vector<PakFolder*> ScanFolders(const PakArchive& archive) {
    std::vector<PakFolder*> folders;
    for (PakFolder* f = archive.GetFirstFolder(); f; f = archive.GetNextFolder(f)) folders.push_back(f);
    return folders;
}

std::vector<PakFile*> ScanFiles(const PakArchive& archive) {
    std::vector<PakFile*> files;
    for (PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f)) files.push_back(f);
    return files;
}

PakFolder* ScanFindFolder(const std::vector<PakFolder*>& folders, std::string_view name) {
    for (PakFolder* f : folders)
        if (SameName(f->GetName(), name)) return f;
    return nullptr;
}

// A null folder means the root, so it cannot also mean "anywhere"; anyFolder carries that case and
// makes the folder argument irrelevant.
PakFile* ScanFindFile(const std::vector<PakFile*>& files, std::string_view name, bool anyFolder,
                      const PakFolder* folder) {
    for (PakFile* f : files)
        if ((anyFolder || f->GetFolder() == folder) && SameName(f->GetName(), name)) return f;
    return nullptr;
}

// Pairs that differ only in A to Z must match, the others must not. "[" and "{" are 32 apart just
// like a letter pair, so folding by flipping that bit would join them, and the names with bytes C9
// and E9 stay different because only ASCII letters fold. A small pool also makes duplicates
// frequent.
const std::vector<std::string> kNames = {"a",
                                         "A",
                                         "b.txt",
                                         "B.TXT",
                                         "readme",
                                         "ReadMe",
                                         "x_y",
                                         "X_Y",
                                         "sounds",
                                         "Sounds\\Voice",
                                         "sounds\\voice",
                                         "z",
                                         "_",
                                         "[",
                                         "{",
                                         "@",
                                         "LongerThanEight.TXT",
                                         "longerthaneight.txt",
                                         "\xC9t\xE9",
                                         "\xE9t\xE9"};

class LookupChecker {
public:
    explicit LookupChecker(const PakArchive& archive) : m_archive(archive) {}

    // The ASSERT macros return from this function only, so a caller that loops has to ask for a
    // fatal failure itself.
    void Check(const std::string& context) {
        const auto folders = ScanFolders(m_archive);
        const auto files = ScanFiles(m_archive);
        ASSERT_EQ(folders.size(), m_archive.GetFolderCount()) << context;
        ASSERT_EQ(files.size(), m_archive.GetFileCount()) << context;
        // The null entry adds the root to the places that are searched and listed.
        std::vector<const PakFolder*> places(folders.begin(), folders.end());
        places.push_back(nullptr);
        for (const std::string& name : kNames) {
            ASSERT_EQ(m_archive.FindFolder(name.c_str()), ScanFindFolder(folders, name))
                << context << " " << name;
            ASSERT_EQ(m_archive.FindFile(name.c_str()), ScanFindFile(files, name, true, nullptr))
                << context << " " << name;
            for (const PakFolder* place : places) {
                ASSERT_EQ(m_archive.FindFileInFolder(name.c_str(), place),
                          ScanFindFile(files, name, false, place))
                    << context << " " << name;
            }
            for (const std::string& folderName : kNames) {
                // Names may hold backslashes too; the path splits at its last one.
                const std::string path = folderName + "\\" + name;
                // Folder "a" with file "Sounds\Voice" gives the path "a\Sounds\Voice", which
                // splits into folder "a\Sounds" and file "Voice", so the expected result may be a
                // different record or none.
                const std::size_t cut = path.rfind('\\');
                PakFolder* folder = ScanFindFolder(folders, path.substr(0, cut));
                // Only the first folder with a matching name is searched. If both "a" and "A"
                // exist and just the later one holds the file, the answer is null, and a missing
                // folder does not fall back to the root.
                PakFile* expected =
                    folder ? ScanFindFile(files, path.substr(cut + 1), false, folder) : nullptr;
                ASSERT_EQ(m_archive.FindFileByPath(path.c_str()), expected) << context << " " << path;
            }
        }
        // A folder's own list must be the whole file list with the other folders' files left out,
        // in the same order.
        for (const PakFolder* place : places) {
            std::vector<PakFile*> expected;
            for (PakFile* f : files)
                if (f->GetFolder() == place) expected.push_back(f);
            std::vector<PakFile*> listed;
            for (PakFile* f = m_archive.GetFirstFileInFolder(place); f; f = m_archive.GetNextFileInFolder(f))
                listed.push_back(f);
            ASSERT_EQ(listed, expected) << context;
        }
        const std::set<const void*> live(folders.begin(), folders.end());
        const std::set<const void*> liveFiles(files.begin(), files.end());
        for (PakFolder* f : folders) ASSERT_TRUE(m_archive.IsLiveFolder(f)) << context;
        for (PakFile* f : files) ASSERT_TRUE(m_archive.IsLiveFile(f)) << context;
        // An address may come back for a new record; only addresses not in the lists must be dead.
        for (const PakFolder* gone : m_goneFolders) {
            if (!live.count(gone)) {
                ASSERT_FALSE(m_archive.IsLiveFolder(gone)) << context;
            }
        }
        for (const PakFile* gone : m_goneFiles) {
            if (!liveFiles.count(gone)) {
                ASSERT_FALSE(m_archive.IsLiveFile(gone)) << context;
            }
        }
    }

    // The Forget calls belong before the removal, while the pointers still belong to live records.
    // Afterwards they are only compared as addresses and not read through.
    void ForgetFolder(const PakFolder* folder) { m_goneFolders.push_back(folder); }
    void ForgetFile(const PakFile* file) { m_goneFiles.push_back(file); }
    void ForgetAll() {
        for (PakFolder* f : ScanFolders(m_archive)) m_goneFolders.push_back(f);
        for (PakFile* f : ScanFiles(m_archive)) m_goneFiles.push_back(f);
    }

private:
    // Held by reference, so the archive has to outlive the checker.
    const PakArchive& m_archive;
    std::vector<const PakFolder*> m_goneFolders;
    std::vector<const PakFile*> m_goneFiles;
};

// Runs 300 random operations, comparing every lookup with a scan after every `checkEvery`-th.
// The name index is built by the first lookup after an open (or on an archive never looked up
// in), so with checks far apart the operations in between run before the index exists.
void RunRandomOperations(unsigned seed, int checkEvery) {
    TempDir dir;
    std::mt19937 random(seed);
    // The count must be at least 1, since 0 - 1 wraps round to the largest size and the index
    // would run past the list. That is why the branches below test for empty lists before they
    // pick.
    auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    auto name = [&] { return kNames[pick(kNames.size())]; };
    PakArchive archive;
    LookupChecker checker(archive);
    const auto saved = dir / "saved.pak";
    for (int step = 0; step < 300; ++step) {
        // Taken afresh in each step, as removals and reopening leave older pointers dangling.
        const auto folders = ScanFolders(archive);
        const auto files = ScanFiles(archive);
        // The bounds are shares of 100: 25 for adding a folder, 35 for adding a file and so on
        // down to 3 for reopening. A branch whose list is empty passes its number on, so 65 on an
        // empty archive falls through both renames and both removals and ends up as a save.
        const std::size_t op = pick(100);
        std::string what;
        if (op < 25) {
            what = "add folder";
            ASSERT_NE(archive.AddFolder(name().c_str()), nullptr);
        } else if (op < 60) {
            what = "add file";
            PakFolder* folder = folders.empty() || pick(4) == 0 ? nullptr : folders[pick(folders.size())];
            ASSERT_NE(archive.AddFile(name().c_str(), folder), nullptr);
        } else if (op < 70 && !folders.empty()) {
            what = "rename folder";
            ASSERT_TRUE(archive.SetFolderName(folders[pick(folders.size())], name().c_str()));
        } else if (op < 82 && !files.empty()) {
            what = "rename file";
            ASSERT_TRUE(archive.SetFileName(files[pick(files.size())], name().c_str()));
        } else if (op < 90 && !files.empty()) {
            what = "remove file";
            PakFile* file = files[pick(files.size())];
            checker.ForgetFile(file);
            ASSERT_EQ(archive.RemoveFile(file), files.size() - 1);
        } else if (op < 94 && !folders.empty()) {
            what = "remove folder";
            PakFolder* folder = folders[pick(folders.size())];
            // Removing a folder takes its files with it, so they are noted as gone too.
            for (PakFile* f : files)
                if (f->GetFolder() == folder) checker.ForgetFile(f);
            checker.ForgetFolder(folder);
            ASSERT_EQ(archive.RemoveFolder(folder), folders.size() - 1);
        } else if (op < 97) {
            what = "save";
            ASSERT_TRUE(archive.Save(saved.c_str(), nullptr, nullptr)) << archive.GetLastError();
        } else {
            what = "save and reopen";
            ASSERT_TRUE(archive.Save(saved.c_str(), nullptr, nullptr)) << archive.GetLastError();
            // Open replaces all records, even though the names that come back are the same, so
            // every current address is noted first.
            checker.ForgetAll();
            ASSERT_TRUE(archive.Open(saved.c_str())) << archive.GetLastError();
        }
        // With 1 this checks after each step. With 9 it checks after steps 8, 17 and so on up to
        // 296, and eight operations in between go unchecked.
        if (step % checkEvery != checkEvery - 1) continue;
        checker.Check("step " + std::to_string(step) + " after " + what);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

class ArchiveLookup : public ::testing::TestWithParam<unsigned> {};

TEST_P(ArchiveLookup, IndexedResultsMatchAScanAfterRandomOperations) { RunRandomOperations(GetParam(), 1); }

TEST_P(ArchiveLookup, IndexedResultsMatchAScanWhenTheIndexIsBuiltAfterChanges) {
    RunRandomOperations(GetParam(), 9);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ArchiveLookup, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

TEST(ArchiveLookupScale, ManyDuplicatesStillGiveTheFirstInListOrder) {
    PakArchive archive;
    PakFolder* folder = archive.AddFolder("f");
    std::vector<PakFile*> added;
    for (int i = 0; i < 5000; ++i)
        added.push_back(archive.AddFile(i % 2 ? "Same" : "same", i % 3 ? folder : nullptr));
    // New files go to the head, so the last one added is the first match whatever its case or
    // folder.
    EXPECT_EQ(archive.FindFile("SAME"), added.back());
    // Every third file is in the root. 4999 leaves 1 when divided by 3, so it is in the folder and
    // is the answer here as well.
    EXPECT_EQ(archive.FindFileInFolder("same", folder), added[4999 % 3 ? 4999 : 4998]);
    // Renaming an older record into the name does not make it the first match.
    PakFile* old = archive.AddFile("other", nullptr);
    archive.RemoveFile(added.back());
    EXPECT_EQ(archive.FindFile("same"), added[4998]);
    // A rename keeps the record's place in the list. added[0] is the oldest and stays behind old,
    // which therefore still wins for "other".
    ASSERT_TRUE(archive.SetFileName(added[0], "other"));
    EXPECT_EQ(archive.FindFile("other"), old);
    ASSERT_TRUE(archive.SetFileName(old, "SAME"));
    // old was added after all 5000, so once it takes the name it stands in front of added[4998].
    EXPECT_EQ(archive.FindFile("same"), old);
}

}  // namespace
