// pak's editing commands with --in-place: they append their change, say when they saved in full
// instead, and a pak killed at any write or sync leaves the old archive or the new one.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>

namespace {

using ::testing::HasSubstr;
using Entries = std::map<std::string, std::string>;

// Twelve entries in two folders and the root, so that a change of one or two is small.
std::string TwelveEntryArchive() {
    std::vector<RawEntry> files;
    for (int i = 0; i < 12; ++i)
        files.push_back({static_cast<std::uint32_t>(i % 3), "f" + std::to_string(i) + ".bin",
                         "entry " + std::to_string(i) + std::string(500 + i * 91, 'a' + i)});
    return BuildArchive(ArchiveKind::Docp(), {"maps", "sounds"}, files).bytes;
}

std::optional<Entries> EntriesOnDisk(const std::filesystem::path& path) {
    PakArchive archive;
    if (!archive.Open(path.c_str())) return std::nullopt;
    Entries entries;
    for (PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f)) {
        PakBufferHandle buffer(archive.GetFileData(f));
        if (!buffer) return std::nullopt;
        const std::string folder = f->GetFolder() ? std::string(f->GetFolder()->GetName()) + "\\" : "";
        entries[folder + std::string(f->GetName())] =
            std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
    }
    return entries;
}

// Sets a variable for the programs the test starts, for the life of the object, then puts back
// what it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        const char* old = std::getenv(name);
        if (old) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(PakInPlaceTest, EachEditingCommandAppendsItsChange) {
    TempDir dir;
    const std::filesystem::path archive = dir / "a.pak";
    WriteBytes(archive, TwelveEntryArchive());
    WriteBytes(dir / "new.txt", std::string(10240, 'n'));
    const std::vector<std::vector<std::string>> edits = {
        {"add", "--in-place", "--level", "0", archive.string(), (dir / "new.txt").string()},
        {"rm", "--in-place", archive.string(), "maps/f1.bin"},
        {"mv", "--in-place", archive.string(), "f0.bin", "g0.bin"},
        {"mkdir", "--in-place", archive.string(), "textures"},
        {"rmdir", "--in-place", archive.string(), "textures"},
    };
    for (const std::vector<std::string>& edit : edits) {
        const std::string before = ReadBytes(archive);
        const PakResult result = RunPak(dir, edit);
        EXPECT_EQ(result.exitCode, 0) << edit[0] << ": " << result.err;
        EXPECT_EQ(result.err, "") << edit[0];
        const std::string after = ReadBytes(archive);
        // Appended: every old byte but the header's counts and offsets is where it was.
        ASSERT_GT(after.size(), before.size()) << edit[0];
        EXPECT_EQ(after.substr(24, before.size() - 24), before.substr(24)) << edit[0];
    }
    const std::optional<Entries> entries = EntriesOnDisk(archive);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->count("maps\\f1.bin"), 0u);
    EXPECT_EQ(entries->count("g0.bin"), 1u);
    EXPECT_TRUE(entries->at("new.txt") == std::string(10240, 'n'));

    const PakResult info = RunPak(dir, {"info", archive.string()});
    EXPECT_THAT(info.out, ::testing::Not(HasSubstr("Unreferenced bytes: 0\n")));
    const PakResult verify = RunPak(dir, {"verify", archive.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    EXPECT_THAT(verify.out, HasSubstr("note: "));
    EXPECT_THAT(verify.out, HasSubstr("no table or entry refers to"));

    // repack reclaims the space.
    ASSERT_EQ(RunPak(dir, {"repack", archive.string()}).exitCode, 0);
    EXPECT_THAT(RunPak(dir, {"info", archive.string()}).out, HasSubstr("Unreferenced bytes: 0\n"));
}

TEST(PakInPlaceTest, SaysInOneLineWhenItSavedInFull) {
    TempDir dir;
    const std::filesystem::path archive = dir / "a.pak";
    WriteBytes(archive, TwelveEntryArchive());
    const PakResult result = RunPak(dir, {"rm", "--in-place", archive.string(), "maps/*", "sounds/*"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err,
              "pak: " + archive.string() + ": saved in full: more than half of the entries change\n");
    EXPECT_THAT(RunPak(dir, {"info", archive.string()}).out, HasSubstr("Files:              4\n"));
}

// A real pak, killed with SIGKILL before each of its writes, copies, cuts and syncs in turn,
// until it runs to the end.
TEST(PakInPlaceTest, AKillAtEveryStepLeavesTheOldArchiveOrTheNewOne) {
    TempDir dir;
    const std::filesystem::path archive = dir / "a.pak";
    const std::string original = TwelveEntryArchive();
    WriteBytes(archive, original);
    WriteBytes(dir / "new.txt", std::string(10240, 'n'));
    const Entries oldEntries = *EntriesOnDisk(archive);
    // The sanitizers' runtime would refuse to start after the preloaded library.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    const ScopedVariable asan("ASAN_OPTIONS", std::string(asanOptions && *asanOptions ? asanOptions : "") +
                                                  (asanOptions && *asanOptions ? ":" : "") +
                                                  "verify_asan_link_order=0");
    int killed = 0;
    std::optional<Entries> newEntries;
    for (int call = 1; call < 100 && !newEntries; ++call) {
        WriteBytes(archive, original);
        PakResult result;
        {
            const ScopedVariable preload("LD_PRELOAD", KILL_AT_CALL_LIBRARY);
            const ScopedVariable at("TOLVANE_KILL_AT_CALL", std::to_string(call));
            result = RunPak(dir, {"-q", "add", "--in-place", "--level", "0", archive.string(),
                                  (dir / "new.txt").string()});
        }
        const std::string context = "killed before call " + std::to_string(call);
        const PakResult verify = RunPak(dir, {"verify", archive.string()});
        EXPECT_EQ(verify.exitCode, 0) << context << ": " << verify.out << verify.err;
        const std::optional<Entries> entries = EntriesOnDisk(archive);
        ASSERT_TRUE(entries) << context;
        if (result.exitCode == 0) {
            newEntries = entries;
            break;
        }
        ASSERT_EQ(result.exitCode, 128 + SIGKILL) << context << ": " << result.err;
        ++killed;
        Entries added = oldEntries;
        added["new.txt"] = std::string(10240, 'n');
        EXPECT_TRUE(*entries == oldEntries || *entries == added) << context;
    }
    ASSERT_TRUE(newEntries);
    EXPECT_TRUE(newEntries->at("new.txt") == std::string(10240, 'n'));
    // The scratch data, the entry data, the tables, their sync, the header and its sync.
    EXPECT_GE(killed, 5);
}

}  // namespace
