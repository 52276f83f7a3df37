// The wildcard matcher over archive paths and the file list's name filter.
#include "document/PathPattern.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

struct MatchCase {
    const char* pattern;
    const char* text;
    bool expected;
};

TEST(PathPatternTest, PathPatternsMatchWholePaths) {
    const MatchCase cases[] = {
        // Either separator in pattern and path, letters without regard to case.
        {"maps\\*.ter", "maps\\level1.ter", true},
        {"maps/*.ter", "maps\\level1.ter", true},
        {"maps\\*.ter", "maps/level1.ter", true},
        {"MAPS/*.TER", "maps\\Level1.ter", true},
        {"maps/*.ter", "maps\\level1.trn", false},
        // `*` and `?` stay within one level.
        {"maps/*.ter", "maps\\sub\\level1.ter", false},
        {"*", "a.txt", true},
        {"*", "maps\\a.txt", false},
        {"*\\*", "maps\\a.txt", true},
        {"maps?a.txt", "maps\\a.txt", false},
        {"level?.ter", "level1.ter", true},
        {"level?.ter", "level.ter", false},
        {"level?.ter", "level12.ter", false},
        // The whole path, not a part of it.
        {"a.txt", "maps\\a.txt", false},
        {"maps", "maps\\a.txt", false},
        {"maps\\a", "maps\\a.txt", false},
        // `**` takes any number of levels, none included.
        {"maps/**/*.tmp", "maps\\a.tmp", true},
        {"maps/**/*.tmp", "maps\\x\\a.tmp", true},
        {"maps/**/*.tmp", "maps\\x\\y\\a.tmp", true},
        {"maps/**/*.tmp", "maps\\x\\y\\a.ter", false},
        {"maps/**/*.tmp", "other\\x\\a.tmp", false},
        {"maps/**/*.tmp", "a.tmp", false},
        {"**/*.tmp", "a.tmp", true},
        {"**/*.tmp", "x\\y\\z\\a.tmp", true},
        {"**", "x\\y\\z\\a.tmp", true},
        {"maps/**", "maps\\x\\a.tmp", true},
        {"maps/**", "other\\a.tmp", false},
        {"**/x/**", "a\\x\\b\\c", true},
        {"**/x/**", "a\\y\\b\\c", false},
        {"**/x/**/y", "a\\x\\b\\c\\y", true},
        {"**/x/**/y", "a\\y\\b\\c\\x", false},
        {"a/**/b/**/b", "a\\b", false},
        {"a/**/b/**/b", "a\\b\\b", true},
        {"**/**/a", "a", true},
        // `**` inside a level is a plain star.
        {"ma**.ter", "maps.ter", true},
        {"ma**.ter", "maps\\x.ter", false},
        // Leading, trailing and doubled separators do not count as levels.
        {"/maps//*.ter/", "maps\\a.ter", true},
        {"maps/*.ter", "\\maps\\\\a.ter", true},
        // Sets, ranges, complements.
        {"level[12].ter", "level1.ter", true},
        {"level[12].ter", "level3.ter", false},
        {"level[0-9].ter", "level7.ter", true},
        {"level[!0-9].ter", "level7.ter", false},
        {"level[^0-9].ter", "levelx.ter", true},
        {"[a-c]*", "B.txt", true},
        {"[A-C]*", "b.txt", true},
        {"[!a-c]*", "B.txt", false},
        {"[]]x", "]x", true},
        {"[!]]x", "]x", false},
        {"[!]]x", "ax", true},
        {"[a-]x", "-x", true},
        // A `[` that is not closed is an ordinary character.
        {"tank[1.odf", "tank[1.odf", true},
        {"tank[1.odf", "tank1.odf", false},
        {"[*", "[abc", true},
        // A set never reaches across a separator: "[/]" splits into two levels.
        {"a[/]b", "a/]b", false},
        // Bytes above 0x7F only match themselves.
        {"caf\xE9*", "caf\xE9.txt", true},
        {"caf\xC9*", "caf\xE9.txt", false},
        {"caf?.txt", "caf\xE9.txt", true},
        // Stars in a row and stars against empty text.
        {"a***b", "ab", true},
        {"*a*", "a", true},
        {"*a*", "bbb", false},
        {"a*b*c", "axxbxxbxxc", true},
        {"a*b*c", "axxbxxcxxb", false},
        {"*ab*ab", "abab", true},
        {"*ab*ab", "aab", false},
    };
    for (const MatchCase& c : cases) {
        const PathPattern pattern = PathPattern::ForPath(c.pattern);
        EXPECT_EQ(pattern.Matches(c.text), c.expected) << c.pattern << " against " << c.text;
    }
}

TEST(PathPatternTest, NamePatternsFilterTheList) {
    const MatchCase cases[] = {
        // Plain text matches anywhere in the name, without regard to case.
        {"ank", "tank.odf", true},
        {"ANK", "tank.odf", true},
        {"tank.odf", "TANK.ODF", true},
        {"odf", "tank.odf", true},
        {"tanks", "tank.odf", false},
        {"", "tank.odf", true},
        {"", "", true},
        {"x", "", false},
        {"aab", "aaab", true},
        // Plain text is taken as it is: no sets, no levels.
        {"[1]", "tank[1].odf", true},
        {"[1]", "tank1.odf", false},
        {"\\", "a\\b", true},
        // With `*` or `?` the pattern covers the whole name.
        {"*.odf", "tank.odf", true},
        {"*.odf", "tank.odf.bak", false},
        {"t*", "tank.odf", true},
        {"a*", "tank.odf", false},
        {"t?nk.odf", "TINK.odf", true},
        {"t?nk", "tank.odf", false},
        {"*[0-9].tga", "tex12.tga", true},
        {"*[0-9].tga", "texa.tga", false},
        // A separator is an ordinary character in a name pattern.
        {"a*b", "a\\x\\b", true},
    };
    for (const MatchCase& c : cases) {
        const PathPattern pattern = PathPattern::ForName(c.pattern);
        EXPECT_EQ(pattern.Matches(c.text), c.expected) << c.pattern << " against " << c.text;
    }
}

TEST(PathPatternTest, IsPatternSeesWildcards) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"maps\\level1.ter", false},
        {"maps/level1.ter", false},
        {"", false},
        {"*.ter", true},
        {"level?.ter", true},
        {"level[12].ter", true},
        {"tank[1.odf", false},
        {"tank]1.odf", false},
        {"[]", false},
        {"[]]", true},
        {"**", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPattern(c.text), c.expected) << c.text;
}

// Patterns that make a naive backtracking matcher take exponential time finish here at once;
// ctest's timeout is what would catch a regression.
TEST(PathPatternTest, ManyStarsAgainstLongTextsFinish) {
    const std::string text(20000, 'a');
    EXPECT_FALSE(PathPattern::ForName("*a*a*a*a*a*a*a*a*a*a*a*a*b").Matches(text));
    EXPECT_TRUE(PathPattern::ForName("*a*a*a*a*a*a*a*a*a*a*a*a*a").Matches(text));
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += "a\\";
    deep += "a";
    EXPECT_FALSE(PathPattern::ForPath("**/a/**/a/**/a/**/a/**/a/**/b").Matches(deep));
    EXPECT_TRUE(PathPattern::ForPath("**/a/**/a/**/a/**/a/**/a/**/a").Matches(deep));
    EXPECT_FALSE(PathPattern::ForPath("**/a/**/b/**").Matches(deep));
    EXPECT_FALSE(PathPattern::ForPath("**/a/a/a/a/a/a/b/**/a").Matches(deep));
    EXPECT_TRUE(PathPattern::ForPath("**/a/a/a/a/a/a/**/a").Matches(deep));
    EXPECT_TRUE(PathPattern::ForPath("a/**/a").Matches(deep));
    EXPECT_FALSE(PathPattern::ForPath("a/**/b").Matches(deep));
}

// Random patterns and names against the C library's matcher, which shares the meaning of `*`,
// `?` and sets within a level; `**` against a small recursive reference over levels.
std::string RandomText(std::mt19937& random, const std::vector<std::string>& pieces, int maxPieces) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, maxPieces)(random);
    for (int i = 0; i < count; ++i)
        text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    return text;
}

bool LevelMatchesReference(const std::string& pattern, const std::string& level) {
    return fnmatch(pattern.c_str(), level.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

bool LevelsMatchReference(const std::vector<std::string>& pattern, std::size_t p,
                          const std::vector<std::string>& path, std::size_t at) {
    if (p == pattern.size()) return at == path.size();
    if (pattern[p] == "**") {
        for (std::size_t skip = at; skip <= path.size(); ++skip)
            if (LevelsMatchReference(pattern, p + 1, path, skip)) return true;
        return false;
    }
    return at < path.size() && LevelMatchesReference(pattern[p], path[at]) &&
           LevelsMatchReference(pattern, p + 1, path, at + 1);
}

std::string Join(const std::vector<std::string>& levels, char separator) {
    std::string joined;
    for (std::size_t i = 0; i < levels.size(); ++i)
        joined += (i ? std::string(1, separator) : "") + levels[i];
    return joined;
}

TEST(PathPatternTest, AgreesWithReferenceMatchers) {
    std::mt19937 random(20261218);
    const std::vector<std::string> patternPieces = {"a", "A",     "b",    ".",    "*",
                                                    "?", "[a-c]", "[!b]", "[Bx]", "**"};
    const std::vector<std::string> textPieces = {"a", "B", "b", ".", "x", "c"};
    for (int round = 0; round < 20000; ++round) {
        std::string pattern = RandomText(random, patternPieces, 6);
        const std::string text = RandomText(random, textPieces, 8);
        // Within a name `**` is a plain star, as it is in the C library; text without `*` or `?`
        // is a plain filter (tested above).
        if (pattern.find_first_of("*?") == std::string::npos) continue;
        const bool expected = LevelMatchesReference(pattern, text);
        ASSERT_EQ(PathPattern::ForName(pattern).Matches(text), expected) << pattern << " against " << text;
    }
    // Plain filter text against a search of the lowered name, at every offset a word-wise search
    // could get wrong: inside a word, across two, in the bytes after the last whole word.
    const std::vector<std::string> namePieces = {"a", "A", "b", "ab", "\xE1", "x"};
    for (int round = 0; round < 20000; ++round) {
        const std::string text = RandomText(random, namePieces, 30);
        const std::string needle = RandomText(random, namePieces, 3);
        std::string lowered = text, loweredNeedle = needle;
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : loweredNeedle) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool expected = lowered.find(loweredNeedle) != std::string::npos;
        ASSERT_EQ(PathPattern::ForName(needle).Matches(text), expected) << needle << " in " << text;
    }
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> patternLevels, pathLevels;
        const int patternCount = std::uniform_int_distribution<int>(1, 4)(random);
        for (int i = 0; i < patternCount; ++i) {
            std::string level = RandomText(random, patternPieces, 3);
            if (level.empty()) level = "a";
            if (level.find("**") != std::string::npos && level != "**") level = "**";
            patternLevels.push_back(level);
        }
        const int pathCount = std::uniform_int_distribution<int>(1, 5)(random);
        for (int i = 0; i < pathCount; ++i) {
            std::string level = RandomText(random, textPieces, 3);
            pathLevels.push_back(level.empty() ? "x" : level);
        }
        const std::string pattern = Join(patternLevels, '/');
        const std::string path = Join(pathLevels, '\\');
        const bool expected = LevelsMatchReference(patternLevels, 0, pathLevels, 0);
        ASSERT_EQ(PathPattern::ForPath(pattern).Matches(path), expected) << pattern << " against " << path;
    }
}

}  // namespace
