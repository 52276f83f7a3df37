// The tree of several archives: later archives hide earlier entries, names as file names.
#include "document/ArchiveOverlay.h"
#include "archive/PakArchive.h"
#include "document/NameCodec.h"
#include "tests/ArchiveImageBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Writes archives to disk and keeps them open for a test. The directory is declared first, so it
// is destroyed last, after the archives in it are closed. The pointers Add returns stay valid as
// the vector grows, because it moves the owners and not the archives.
struct Archives {
    TempDir dir;
    std::vector<std::unique_ptr<PakArchive>> open;

    // The number in each file entry is the 1-based position of its folder in the list, and 0 means
    // the root. Files are named by count: a0.pak, a1.pak and so on.
    const PakArchive* Add(const std::vector<std::string>& folders, const std::vector<RawEntry>& files) {
        const std::filesystem::path path = dir / ("a" + std::to_string(open.size()) + ".pak");
        WriteBytes(path, BuildArchive(ArchiveKind::Docp(), folders, files).bytes);
        auto archive = std::make_unique<PakArchive>();
        EXPECT_TRUE(archive->Open(path.c_str()));
        open.push_back(std::move(archive));
        return open.back().get();
    }
};

// Keeps the order of the overlay's children, so the tests also check that folders come before
// files.
std::vector<std::string> ChildNames(const ArchiveOverlay& overlay, std::uint32_t node) {
    std::vector<std::string> names;
    for (const std::uint32_t child : overlay.Get(node).children) names.emplace_back(overlay.Get(child).name);
    return names;
}

TEST(ArchiveOverlay, LaterArchivesHideTheSamePathWhateverItsCase) {
    Archives archives;
    const PakArchive* first =
        archives.Add({"maps", "maps\\sub"}, {{1, "a.ter", "AAAA"}, {0, "readme.txt", "one"}});
    const PakArchive* second = archives.Add({"MAPS"}, {{1, "A.TER", "bb"}, {1, "new.ter", "n"}});
    const ArchiveOverlay overlay({first, second}, NameCodec());

    EXPECT_EQ(ChildNames(overlay, ArchiveOverlay::kRoot), (std::vector<std::string>{"maps", "readme.txt"}));
    const std::uint32_t maps = overlay.FindByName("maps");
    ASSERT_NE(maps, ArchiveOverlay::kNone);
    // The name shown is the first archive's; the data comes from the later one.
    EXPECT_EQ(ChildNames(overlay, maps), (std::vector<std::string>{"sub", "a.ter", "new.ter"}));
    // The leading and the doubled slash are ignored in the lookup. Source and hidden hold
    // positions in the list of archives: data from 1 ("bb", 2 bytes) covers that of 0 ("AAAA").
    const ArchiveOverlay::Node& entry = overlay.Get(overlay.FindByName("/maps//a.ter"));
    EXPECT_EQ(entry.source, 1u);
    EXPECT_EQ(entry.extent.unpackedSize, 2u);
    EXPECT_EQ(entry.hidden, std::vector<std::uint32_t>{0});
    EXPECT_EQ(overlay.Get(overlay.FindByName("readme.txt")).source, 0u);

    // File-system names match exactly; archive paths ignore case.
    EXPECT_EQ(overlay.FindByName("MAPS/A.TER"), ArchiveOverlay::kNone);
    EXPECT_EQ(overlay.FindByArchivePath("MAPS\\A.TER"), overlay.FindByName("maps/a.ter"));
    EXPECT_EQ(overlay.GetPath(overlay.FindByName("maps/sub")), "maps/sub");
    // Entries covered by a later archive are not counted here; the count is for entries that
    // cannot be shown.
    EXPECT_EQ(overlay.GetHiddenCount(), 0u);
}

TEST(ArchiveOverlay, WithinOneArchiveTheFirstOfTwoCaseVariantsShows) {
    Archives archives;
    const PakArchive* only = archives.Add({}, {{0, "Readme.txt", "first"}, {0, "README.TXT", "second!"}});
    const ArchiveOverlay overlay({only}, NameCodec());
    EXPECT_EQ(ChildNames(overlay, ArchiveOverlay::kRoot), std::vector<std::string>{"Readme.txt"});
    // Five bytes are "first"; the other variant, "second!", would give seven.
    EXPECT_EQ(overlay.Get(overlay.FindByName("Readme.txt")).extent.unpackedSize, 5u);
    EXPECT_TRUE(overlay.Get(overlay.FindByName("Readme.txt")).hidden.empty());
}

// Names that cannot be file names are not shown and are counted; nothing else is lost.
TEST(ArchiveOverlay, HostileNamesAreLeftOutAndCounted) {
    Archives archives;
    const PakArchive* hostile =
        archives.Add({"..", "ok", "a/b", "ok\\."}, {{1, "x", "1"},
                                                    {2, "fine.txt", "2"},
                                                    {0, "..", "3"},
                                                    {0, ".", "4"},
                                                    {0, "s/lash", "5"},
                                                    {3, "y", "6"},
                                                    {0, "ok", "clashes with the folder"}});
    // The folder "ok" wins over the root file of the same name, and its own valid entry stays
    // visible.
    const ArchiveOverlay overlay({hostile}, NameCodec());
    EXPECT_EQ(ChildNames(overlay, ArchiveOverlay::kRoot), std::vector<std::string>{"ok"});
    EXPECT_EQ(ChildNames(overlay, overlay.FindByName("ok")), std::vector<std::string>{"fine.txt"});
    // Folders "..", "a/b" and "ok\." with the entries in them, the three root names, the clash.
    EXPECT_EQ(overlay.GetHiddenCount(), 9u);
}

TEST(ArchiveOverlay, NamesAreDecodedWithTheCodePage) {
    Archives archives;
    const PakArchive* archive = archives.Add({"caf\xe9"}, {{1, "na\xefve.txt", "x"}});
    const ArchiveOverlay overlay({archive}, NameCodec("windows-1252"));
    // Names in the tree are UTF-8: byte E9 becomes C3 A9 and EF becomes C3 AF. An archive path is
    // instead given in the bytes of the code page, as in the last check.
    const std::uint32_t entry = overlay.FindByName("caf\xc3\xa9/na\xc3\xafve.txt");
    ASSERT_NE(entry, ArchiveOverlay::kNone);
    EXPECT_EQ(overlay.FindByArchivePath("CAF\xe9\\NA\xefVE.TXT"), entry);
}

}  // namespace
