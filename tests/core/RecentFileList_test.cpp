// The recent-file list: its slots in the settings file, move-to-front, and the menu texts.
#include "app/RecentFileList.h"

#include "tests/core/Fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads every slot, empty ones included, so a gap in the list shows up in the comparison.
std::vector<std::string> Slots(const RecentFileList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < RecentFileList::kSize; ++i) names.push_back(list.Get(i));
    return names;
}

// Add puts its path at the front, so the paths are added from last to first to end up in the order
// given: for {"/x", "/y"}, "/y" goes in before "/x".
RecentFileList ListOf(const std::vector<std::string>& paths) {
    RecentFileList list;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) list.Add(*it);
    return list;
}

TEST(RecentFileList, LoadsSlotsFromFile1ToFile8AndSavesTheSectionAnew) {
    FakeSettingsStore settings;
    settings.WriteProfileString("Recent File List", "File1", "/a.pak");
    // Section and key differ in case from the other entries, yet Load has to find them.
    settings.WriteProfileString("recent file list", "file2", "/b.pak");
    settings.WriteProfileString("Recent File List", "File4", "/d.pak");
    settings.WriteProfileString("Recent File List", "File9", "/ignored.pak");
    // Drops the record of the writes made above, so that the later comparison sees only those of
    // Save.
    settings.writes.clear();

    RecentFileList list;
    list.Load(settings);
    EXPECT_EQ(Slots(list), (std::vector<std::string>{"/a.pak", "/b.pak", "", "/d.pak", "", "", "", ""}));
    // Counting stops at the first empty slot: "/d.pak" is loaded but lies behind the gap, so it is
    // not counted.
    EXPECT_EQ(list.GetShownCount(), 2);

    // The section is deleted first, which also clears entries such as File9 that the list does not
    // hold. Empty slots are not written and the others keep their number, so File4 does not become
    // File3.
    list.Save(settings);
    EXPECT_EQ(settings.writes,
              (std::vector<std::string>{"delete Recent File List", "Recent File List/File1=/a.pak",
                                        "Recent File List/File2=/b.pak", "Recent File List/File4=/d.pak"}));
}

TEST(RecentFileList, AddMovesToTheFrontAndDropsTheOldest) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::string added;
        std::vector<std::string> after;
    };
    // Eight paths fill every slot. A new path pushes out "/8", while adding "/8" itself only moves
    // it, so nothing is lost.
    const std::vector<std::string> full{"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"};
    const Case cases[] = {
        {"into an empty list", {}, "/a", {"/a", "", "", "", "", "", "", ""}},
        {"a new path", {"/x", "/y"}, "/a", {"/a", "/x", "/y", "", "", "", "", ""}},
        {"already first", {"/a", "/x"}, "/a", {"/a", "/x", "", "", "", "", "", ""}},
        {"from the middle", {"/x", "/y", "/a", "/z"}, "/a", {"/a", "/x", "/y", "/z", "", "", "", ""}},
        {"into a full list", full, "/a", {"/a", "/1", "/2", "/3", "/4", "/5", "/6", "/7"}},
        {"the last of a full list", full, "/8", {"/8", "/1", "/2", "/3", "/4", "/5", "/6", "/7"}},
        {"paths differ by case", {"/A.pak"}, "/a.pak", {"/a.pak", "/A.pak", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        RecentFileList list = ListOf(c.before);
        list.Add(c.added);
        EXPECT_EQ(Slots(list), c.after) << c.name;
    }
}

TEST(RecentFileList, RemoveMovesTheLaterEntriesUp) {
    RecentFileList list = ListOf({"/a", "/b", "/c"});
    list.Remove(1);
    EXPECT_EQ(Slots(list), (std::vector<std::string>{"/a", "/c", "", "", "", "", "", ""}));
    // Valid indexes run from 0 to 7. Removing outside that range changes nothing, and reading
    // there gives an empty string.
    list.Remove(-1);
    list.Remove(8);
    EXPECT_EQ(list.GetShownCount(), 2);
    EXPECT_EQ(list.Get(8), "");
}

// The first directory stays, "..." replaces the middle, and as many of the last directories are
// kept as fit. For archive/maps.pak the result has 26 characters; keeping "data/" as well would
// make 31. If even the first directory does not fit, the file name stands alone, and a name that
// is too long is cut to 27 characters plus "...".
TEST(RecentFileList, AbbreviatesLongPathsToThirtyCharacters) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/u/maps.pak", "/home/u/maps.pak"},
        {"/home/user/games/data/archive/maps.pak", "/home/.../archive/maps.pak"},
        {"/home/user/games/data/archive/level1.pak", "/home/.../archive/level1.pak"},
        {"/home/user/games/data/archive_of_2026/level1.pak", "/home/.../level1.pak"},
        {"/verylongfirstdirectoryname/a/b/level1.pak", "level1.pak"},
        {"/home/user/x/this_is_a_very_long_archive_name.pak", "this_is_a_very_long_archive..."},
        {"relative/dir/with/many/parts/maps.pak", "relative/.../parts/maps.pak"},
        {"/home/user/spiele/daten/ärger/übersicht.pak", "/home/.../ärger/übersicht.pak"},
    };
    for (const Case& c : cases) {
        // Length is counted in characters, not bytes: the row with umlauts comes out at 29
        // characters but 31 bytes of UTF-8, and still keeps its last directory.
        const std::string shown = AbbreviatePath(c.path, RecentFileList::kMaxDisplayLength);
        EXPECT_EQ(shown, c.expected) << c.path;
    }
}

TEST(RecentFileList, DisplayNameDropsTheCurrentDirectory) {
    RecentFileList list = ListOf({"/home/u/work/maps.pak", "/home/u/other/maps.pak"});
    // The slash after the directory is dropped with it, although the argument has none at its end.
    EXPECT_EQ(list.GetDisplayName(0, "/home/u/work"), "maps.pak");
    EXPECT_EQ(list.GetDisplayName(1, "/home/u/work"), "/home/u/other/maps.pak");
    EXPECT_EQ(list.GetDisplayName(1), "/home/u/other/maps.pak");
    // Slot 2 is empty and gives an empty name.
    EXPECT_EQ(list.GetDisplayName(2), "");
}

}  // namespace
