#include "ui/LineComparison.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rows as "=a|a" (same), "~a|b" (changed), "-a|" (only left), "+|b" (only right).
std::string Rows(const std::string& leftText, const std::string& rightText, std::size_t mostCells = 1 << 22) {
    const auto left = SplitLines(leftText);
    const auto right = SplitLines(rightText);
    std::string shown;
    for (const SideBySideRow& row : CompareLines(left, right, mostCells)) {
        const char marks[] = {'=', '~', '-', '+'};
        shown += marks[int(row.mark)];
        if (row.left != SideBySideRow::kNoLine) shown += std::string(left.at(row.left));
        shown += '|';
        if (row.right != SideBySideRow::kNoLine) shown += std::string(right.at(row.right));
        shown += ' ';
    }
    return shown;
}

TEST(LineComparisonTest, SplitsAtEitherLineEnd) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {"a\rb\n", {"a\rb"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

TEST(LineComparisonTest, MarksWhatChangedBetweenTheSides) {
    struct Case {
        const char* left;
        const char* right;
        const char* rows;
    };
    const Case cases[] = {
        {"a\nb\nc\n", "a\nb\nc\n", "=a|a =b|b =c|c "},
        {"a\nb\nc\n", "a\nB\nc\n", "=a|a ~b|B =c|c "},
        {"a\nc\n", "a\nb\nc\n", "=a|a +|b =c|c "},
        {"a\nb\nc\n", "a\nc\n", "=a|a -b| =c|c "},
        {"", "x\n", "+|x "},
        {"x\n", "", "-x| "},
        // Removed and added lines of one stretch face each other; the rest stay on their side.
        {"h\nx\ny\nz\nt\n", "h\nX\nt\n", "=h|h ~x|X -y| -z| =t|t "},
        // The common lines in the middle are found, not just the common start and end.
        {"a\nk\nb\nk2\nc\n", "k\nz\nk2\n", "-a| =k|k ~b|z =k2|k2 -c| "},
        {"[Unit]\nhp = 10\narmor = 2\n", "[Unit]\narmor = 2\nhp = 12\n",
         "=[Unit]|[Unit] -hp = 10| =armor = 2|armor = 2 +|hp = 12 "},
        // Line ends do not count.
        {"a\r\nb\r\n", "a\nb", "=a|a =b|b "},
    };
    for (const Case& c : cases) EXPECT_EQ(Rows(c.left, c.right), c.rows) << c.left << " / " << c.right;
}

TEST(LineComparisonTest, ATooLargeMiddleIsShownChangedThroughout) {
    // Nine by nine lines between a common start and end take 100 cells; 99 are too few.
    std::string left = "top\n";
    std::string right = "top\n";
    for (int i = 0; i < 9; ++i) {
        left += "l" + std::to_string(i) + "\n";
        right += (i == 4 ? std::string("l4") : "r" + std::to_string(i)) + "\n";
    }
    left += "end\n";
    right += "end\n";
    const std::string compared = Rows(left, right, 100);
    EXPECT_NE(compared.find("=l4|l4"), std::string::npos) << compared;
    const std::string bounded = Rows(left, right, 99);
    EXPECT_EQ(bounded.find("=l4|l4"), std::string::npos) << bounded;
    EXPECT_NE(bounded.find("~l4|l4"), std::string::npos) << bounded;
    EXPECT_EQ(bounded.substr(0, 8), "=top|top");
    EXPECT_EQ(bounded.substr(bounded.size() - 9), "=end|end ");
}

}  // namespace
