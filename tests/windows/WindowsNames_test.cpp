// Entry names from Windows disks: two sources that give one entry.
#include "tests/windows/WindowsSupport.h"

namespace {

// Packs two folders that each hold a readme.txt and checks which bytes the archive keeps: without
// --replace the first source wins and pak exits with 1, with --replace the later one wins and pak
// exits with 0. The second run adds to the archive the first one made, so the runs must stay in
// this order.
TEST(WindowsNamesTest, TwoSourcesOfOneEntryAreNamedAndOneIsKept) {
    ScratchDir scratch;
    WriteFileBytes(scratch / L"a" / L"readme.txt", "from a");
    WriteFileBytes(scratch / L"b" / L"readme.txt", "from b");
    const fs::path archive = scratch / L"two.pak";
    const std::string a = Arg(scratch / L"a");
    const std::string b = Arg(scratch / L"b");
    // The slash after each source packs what the folder holds, not the folder: both give
    // readme.txt rather than a/readme.txt and b/readme.txt.
    const PakRun kept = RunPak(scratch, {"create", Arg(archive), a + "/", b + "/"});
    EXPECT_EQ(kept.exitCode, 1u) << kept.err;
    EXPECT_NE(kept.err.find("pak: skipped " + b), std::string::npos) << kept.err;
    EXPECT_NE(kept.err.find("readme.txt: gives the entry readme.txt that " + a), std::string::npos)
        << kept.err;
    EXPECT_NE(kept.err.find("gave already; the first was kept (--replace keeps the later)"),
              std::string::npos)
        << kept.err;
    EXPECT_EQ(RunPak(scratch, {"cat", Arg(archive), "readme.txt"}).out, "from a");

    const PakRun replaced = RunPak(scratch, {"add", "--replace", Arg(archive), a + "/", b + "/"});
    EXPECT_EQ(replaced.exitCode, 0u) << replaced.err;
    EXPECT_NE(replaced.err.find(" replaced " + a), std::string::npos) << replaced.err;
    EXPECT_NE(replaced.err.find(": both give the entry readme.txt (--replace keeps the later)"),
              std::string::npos)
        << replaced.err;
    EXPECT_EQ(RunPak(scratch, {"cat", Arg(archive), "readme.txt"}).out, "from b");
    EXPECT_TRUE(Leftovers(scratch.path()).empty());
}

}  // namespace
