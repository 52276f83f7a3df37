// The one walk over a path's levels that archive, disk and typed paths share.
#include "archive/PathLevels.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs SplitLevels, ForEachLevel and JoinDiskPath on literal paths and compares what they give
// with expected levels or a joined path.
TEST(PathLevels, SplitsAtEverySeparatorKeepingOrSkippingEmptyLevels) {
    struct Case {
        std::string_view path;
        std::string_view separators;
        EmptyLevels empty;
        std::vector<std::string_view> levels;
    };
    // The separators are a set of characters: "\\/" cuts a/b\c into three, while kDiskSeparator
    // leaves b\c whole. With Keep, n separators give n + 1 levels, so even an empty path has one.
    const Case cases[] = {
        {"", kArchiveSeparator, EmptyLevels::Keep, {""}},
        {"", kArchiveSeparator, EmptyLevels::Skip, {}},
        {"maps\\city\\", kArchiveSeparator, EmptyLevels::Keep, {"maps", "city", ""}},
        {"\\maps\\\\city", kArchiveSeparator, EmptyLevels::Keep, {"", "maps", "", "city"}},
        {"/out//maps/", kDiskSeparator, EmptyLevels::Skip, {"out", "maps"}},
        {"a/b\\c", kDiskSeparator, EmptyLevels::Skip, {"a", "b\\c"}},
        {"a/b\\c", "\\/", EmptyLevels::Skip, {"a", "b", "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitLevels(c.path, c.separators, c.empty), c.levels) << c.path;
}

TEST(PathLevels, AVisitThatGivesFalseStopsTheWalk) {
    std::vector<std::string_view> seen;
    // The visitor stores the level before it decides, so "b" is in the result although it ends the
    // walk, and "c" is not visited.
    ForEachLevel("a\\b\\c", kArchiveSeparator, EmptyLevels::Keep, [&](std::string_view level) {
        seen.push_back(level);
        return level != "b";
    });
    EXPECT_EQ(seen, (std::vector<std::string_view>{"a", "b"}));
}

TEST(PathLevels, JoinsWithOneSlash) {
    EXPECT_EQ(JoinDiskPath("out", "a.txt"), "out/a.txt");
    // A slash already at the end of the folder is not doubled.
    EXPECT_EQ(JoinDiskPath("out/", "a.txt"), "out/a.txt");
    EXPECT_EQ(JoinDiskPath("/", "a.txt"), "/a.txt");
}

}  // namespace
