// Finding files by name across every folder of the archive.
#include "ui/ArchiveSearch.h"

#include "archive/PakArchive.h"
#include "tests/core/UiFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes each result as "folder|name", so that one comparison covers the place, the spelling and
// the order of the files found. A file at the root has nothing before the bar.
class ArchiveSearchTest : public UiTest {
protected:
    std::vector<std::string> Paths(const ArchiveSearchResult& result) const {
        std::vector<std::string> paths;
        for (const PakFile* file : result.files) {
            // A null folder means the root, so the archive is not asked for its name.
            const char* folder = file->GetFolder() ? archive->GetFolderName(file->GetFolder()) : "";
            paths.push_back(std::string(folder) + "|" + std::string(file->GetName()));
        }
        return paths;
    }
};

// Plain text matches anywhere in a name, whatever the case, while a pattern must fit the whole
// name: "tank.*" leaves out notank.txt. Folder names are not searched, and empty text finds
// nothing.
TEST_F(ArchiveSearchTest, FindsMatchingNamesInEveryFolderAndCountsThoseNotListed) {
    PakFolder* maps = archive->AddFolder("maps\\desert");
    PakFolder* units = archive->AddFolder("units");
    archive->AddFile("Tank.odf", units);
    archive->AddFile("tank.tga", maps);
    archive->AddFile("scout.odf", units);
    archive->AddFile("notank.txt", nullptr);

    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    // New records go to the head of the list, so the last added comes first.
    const std::vector<Case> cases = {
        {"tank", {"|notank.txt", "maps\\desert|tank.tga", "units|Tank.odf"}},
        {"tank.*", {"maps\\desert|tank.tga", "units|Tank.odf"}},
        {"*.odf", {"units|scout.odf", "units|Tank.odf"}},
        {"desert", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Paths(FindFilesByName(*archive, c.text)), c.found) << c.text;

    // All four names contain a "t", so a limit of 2 lists two and counts the other two.
    const ArchiveSearchResult limited = FindFilesByName(*archive, "t", 2);
    EXPECT_EQ(limited.files.size(), 2u);
    EXPECT_EQ(limited.notListed, 2u);
}

}  // namespace
