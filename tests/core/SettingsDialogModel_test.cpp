// What the settings dialog reads when it opens and writes on OK.
#include "app/SettingsDialogModel.h"

#include "tests/core/Fakes.h"

#include <gtest/gtest.h>

namespace {

// These tests drive the dialog's model against a fake store that logs its writes as
// "section/key=value" strings. Read turns stored text into fields holding 0 or 1, with a default
// for a missing key, and Write stores the fields again, folded to 0 or 1. A field therefore has
// three sources that can differ: its start value, the default used by Read, and the stored text.
TEST(SettingsDialogModel, ReadsFourKeysDefaultingToOneAndTakesAnyNonZeroAsOne) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;
        int fileDelete, folderDelete, showTip, startup;
    };
    const Case cases[] = {
        {"no settings file", {}, 1, 1, 1, 1},
        {"all off",
         {{"ConfirmFileDelete", "0"},
          {"ConfirmFolderDelete", "0"},
          {"ShowTip", "0"},
          {"OpenLastArchive", "0"}},
         0,
         0,
         0,
         0},
        {"odd values",
         {{"ConfirmFileDelete", "5"},
          {"ConfirmFolderDelete", "-1"},
          {"ShowTip", "0"},
          {"OpenLastArchive", "2"}},
         1,
         1,
         0,
         1},
        {"only one key", {{"openlastarchive", "0"}}, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        // A new store for each case keeps the keys of the case before from standing in for missing
        // ones. The last case also shows that keys are found without regard to case.
        FakeSettingsStore settings;
        for (const auto& [key, value] : c.stored) settings.WriteProfileString("Settings", key, value);
        SettingsDialogModel model;
        model.Read(settings);
        EXPECT_EQ(model.m_nConfirmFileDelete, c.fileDelete) << c.name;
        EXPECT_EQ(model.m_nConfirmFolderDelete, c.folderDelete) << c.name;
        EXPECT_EQ(model.m_nShowTip, c.showTip) << c.name;
        EXPECT_EQ(model.m_nStartupChoice, c.startup) << c.name;
    }
}

TEST(SettingsDialogModel, WritesAllFiveKeysInOrderAsZeroOrOne) {
    FakeSettingsStore settings;
    settings.WriteProfileString("Settings", "ConfirmFileDelete", "5");
    // This drops the setup's own write from the log, so the comparison below sees what the model
    // wrote.
    settings.writes.clear();

    SettingsDialogModel model;
    model.Read(settings);
    model.m_nConfirmFolderDelete = 0;
    // Set after Read, the 7 can only become 1 if Write does its own folding.
    model.m_nShowTip = 7;
    model.Write(settings);
    // Comparing the whole vector fixes the order and rules out extra writes. The last two values
    // were never stored and come from Read's defaults, 1 and 0.
    EXPECT_EQ(settings.writes,
              (std::vector<std::string>{"Settings/ConfirmFileDelete=1", "Settings/ConfirmFolderDelete=0",
                                        "Settings/ShowTip=1", "Settings/OpenLastArchive=1",
                                        "Settings/SaveInPlace=0"}));
}

TEST(SettingsDialogModel, SaveInPlaceIsOffUnlessStoredAsNonZero) {
    struct Case {
        const char* stored;  // null: no key
        int expected;
    };
    for (const Case c : {Case{nullptr, 0}, Case{"0", 0}, Case{"1", 1}, Case{"5", 1}}) {
        FakeSettingsStore settings;
        if (c.stored) settings.WriteProfileString("Settings", "saveinplace", c.stored);
        SettingsDialogModel model;
        model.Read(settings);
        EXPECT_EQ(model.m_nSaveInPlace, c.expected) << (c.stored ? c.stored : "none");
        settings.writes.clear();
        model.Write(settings);
        // SaveInPlace is the last key written, so back() finds it; a stored 5 comes back as 1.
        EXPECT_EQ(settings.writes.back(), "Settings/SaveInPlace=" + std::to_string(c.expected));
    }
}

TEST(SettingsDialogModel, StartValuesBeforeReading) {
    SettingsDialogModel model;
    EXPECT_EQ(model.m_nConfirmFileDelete, 1);
    EXPECT_EQ(model.m_nConfirmFolderDelete, 1);
    EXPECT_EQ(model.m_nShowTip, 1);
    // This start value differs from Read's default of 1, so a Write without a Read before it would
    // store OpenLastArchive as 0.
    EXPECT_EQ(model.m_nStartupChoice, 0);
}

}  // namespace
