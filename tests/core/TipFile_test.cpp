// The tip file's pieces and the Tip of the Day's next-tip rules and stored settings.
#include "app/TipFile.h"

#include "tests/TestSupport.h"
#include "tests/core/Fakes.h"

#include <gtest/gtest.h>

namespace {

using Tips = std::vector<std::string>;

TEST(TipFile, ParsesLinesSkippingCommentsTabsAndEmptyLines) {
    struct Case {
        const char* name;
        std::string text;
        Tips expected;
    };
    const Case cases[] = {
        {"plain lines", "A\nB\nC\n", {"A\n", "B\n", "C\n"}},
        {"CR LF reads as LF", "A\r\nB\r\n", {"A\n", "B\n"}},
        {"a lone CR stays", "A\rB\n", {"A\rB\n"}},
        {"last line without newline", "A\nB", {"A\n", "B"}},
        {"comments, tabs, empty lines", "; comment\nA\n\n\tindented\n\r\nB\n", {"A\n", "B\n"}},
        {"a leading blank stays", " A\n", {" A\n"}},
        {"a zero byte at the start skips", std::string("\0x\nA\n", 5), {"A\n"}},
        {"a zero byte inside ends the tip", std::string("ab\0cd\nA\n", 8), {"ab", "A\n"}},
        {"empty file", "", {}},
        {"only skipped lines", ";a\n\n\t\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(TipFile::ParseTips(c.text), c.expected) << c.name;
}

TEST(TipFile, CutsLongLinesEvery1023Characters) {
    const std::string line(2500, 'x');
    Tips tips = TipFile::ParseTips(line + "\nnext\n");
    ASSERT_EQ(tips.size(), 4u);
    EXPECT_EQ(tips[0], std::string(1023, 'x'));
    EXPECT_EQ(tips[1], std::string(1023, 'x'));
    EXPECT_EQ(tips[2], std::string(454, 'x') + "\n");
    EXPECT_EQ(tips[3], "next\n");

    // A line of exactly 1023 characters leaves its newline as an empty piece, which is skipped.
    EXPECT_EQ(TipFile::ParseTips(std::string(1023, 'y') + "\nz\n"), (Tips{std::string(1023, 'y'), "z\n"}));
    // A cut that leaves ";" or a tab at the start of a piece drops that piece.
    EXPECT_EQ(TipFile::ParseTips(std::string(1023, 'a') + ";rest\n" + std::string(1023, 'b') + "\trest\n"),
              (Tips{std::string(1023, 'a'), std::string(1023, 'b')}));
    // CR LF counts as one character when the line is cut.
    EXPECT_EQ(TipFile::ParseTips(std::string(1022, 'c') + "\r\n"), (Tips{std::string(1022, 'c') + "\n"}));
}

TEST(TipFile, ReadsAFileAndTellsAMissingOne) {
    TempDir dir;
    WriteBytes(dir / "Tolvane.tip", "; tips\r\nFirst tip\r\nSecond tip\r\n");
    auto tips = TipFile::ReadTips(dir / "Tolvane.tip");
    ASSERT_TRUE(tips.has_value());
    EXPECT_EQ(*tips, (Tips{"First tip\n", "Second tip\n"}));
    EXPECT_FALSE(TipFile::ReadTips(dir / "missing.tip").has_value());
}

TEST(TipOfDayModel, ShowsTheTipsInTurnWrapsAndStoresThePosition) {
    FakeSettingsStore settings;
    TipOfDayModel model;
    model.Open(settings, Tips{"A", "B", "C"}, true);
    EXPECT_EQ(model.GetTipText(), "A");
    EXPECT_EQ(model.GetNextPosition(), 1);
    EXPECT_TRUE(model.IsNextTipEnabled());
    model.PickNextTip();
    EXPECT_EQ(model.GetTipText(), "B");
    model.PickNextTip();
    EXPECT_EQ(model.GetTipText(), "C");
    model.Store(settings);
    EXPECT_EQ(settings.writes, (std::vector<std::string>{"Settings/ShowTip=1", "Settings/NextTip=3"}));
    model.PickNextTip();
    EXPECT_EQ(model.GetTipText(), "A");

    // The next opening starts past the end and so wraps to the first tip.
    TipOfDayModel again;
    settings.WriteProfileInt("Settings", "NextTip", 3);
    again.Open(settings, Tips{"A", "B", "C"}, true);
    EXPECT_EQ(again.GetTipText(), "A");
    EXPECT_EQ(again.GetNextPosition(), 1);
}

TEST(TipOfDayModel, StartsAtTheFirstTipForAPositionOutsideTheList) {
    const struct {
        const char* stored;
        const char* shown;
        int next;
    } cases[] = {{"1", "B", 2}, {"2", "A", 1}, {"50", "A", 1}, {"-1", "A", 1}, {"-2147483648", "A", 1}};
    for (const auto& c : cases) {
        FakeSettingsStore settings;
        settings.WriteProfileString("Settings", "NextTip", c.stored);
        TipOfDayModel model;
        model.Open(settings, Tips{"A", "B"}, true);
        EXPECT_EQ(model.GetTipText(), c.shown) << c.stored;
        EXPECT_EQ(model.GetNextPosition(), c.next) << c.stored;
    }
}

TEST(TipOfDayModel, WithoutTipsShowsTheMissingFileTextAndKeepsThePosition) {
    TempDir dir;
    FakeSettingsStore settings;
    settings.WriteProfileInt("Settings", "NextTip", 4);

    TipOfDayModel missing;
    missing.Open(settings, dir / "Tolvane.tip");
    EXPECT_EQ(missing.GetTipText(), "Tips file does not exist in the prescribed directory");
    EXPECT_FALSE(missing.IsNextTipEnabled());
    EXPECT_EQ(missing.GetNextPosition(), 4);

    // A file that opens but holds no tip keeps Next Tip enabled; it shows the same text again.
    WriteBytes(dir / "Tolvane.tip", "; nothing but comments\n\n");
    TipOfDayModel empty;
    empty.Open(settings, dir / "Tolvane.tip");
    EXPECT_TRUE(empty.IsNextTipEnabled());
    empty.PickNextTip();
    EXPECT_EQ(empty.GetTipText(), "Tips file does not exist in the prescribed directory");
    settings.writes.clear();
    empty.Store(settings);
    EXPECT_EQ(settings.writes, (std::vector<std::string>{"Settings/ShowTip=1", "Settings/NextTip=4"}));
}

TEST(TipOfDayModel, CloseTakesTheCheckBoxAndEscapeKeepsTheStoredShowTip) {
    FakeSettingsStore settings;
    settings.WriteProfileInt("Settings", "ShowTip", 5);

    TipOfDayModel closed;
    closed.Open(settings, Tips{"A"}, true);
    EXPECT_TRUE(closed.GetShowAtStartup());
    closed.AcceptShowAtStartup(false);
    settings.writes.clear();
    closed.Store(settings);
    EXPECT_EQ(settings.writes, (std::vector<std::string>{"Settings/ShowTip=0", "Settings/NextTip=1"}));

    // Escape: nothing is taken from the check box; the value read at opening is written back.
    TipOfDayModel escaped;
    settings.WriteProfileInt("Settings", "ShowTip", 0);
    escaped.Open(settings, Tips{"A"}, true);
    settings.writes.clear();
    escaped.Store(settings);
    EXPECT_FALSE(escaped.GetShowAtStartup());
    EXPECT_EQ(settings.writes, (std::vector<std::string>{"Settings/ShowTip=0", "Settings/NextTip=1"}));
}

}  // namespace
