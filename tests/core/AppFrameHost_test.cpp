// The application's side of the main frame: the recent-file list and the websites' labels.
#include "app/AppFrameHost.h"

#include "app/RecentFileList.h"
#include "ui/CommandIds.h"

#include <gtest/gtest.h>

// Checks that an AppFrameHost reads and changes the very RecentFileList it was given, and that it
// labels the website commands. Additions go through the host and are then read from the list,
// where the newest takes slot 0 and pushes the older entry to slot 1.
TEST(AppFrameHost, ShowsAndAddsToTheApplicationsRecentFileList) {
    RecentFileList recent;
    recent.Add("/data/maps/a.pak");
    AppFrameHost host(recent);
    EXPECT_EQ(host.GetRecentFileCount(), 1);

    host.AddToRecentFileList("/data/maps/b.pak");
    EXPECT_EQ(recent.Get(0), "/data/maps/b.pak");
    EXPECT_EQ(recent.Get(1), "/data/maps/a.pak");
    EXPECT_EQ(host.GetRecentFileCount(), 2);
    EXPECT_EQ(host.GetRecentFileDisplayName(1, "/data/maps"), "a.pak");
    EXPECT_EQ(host.GetRecentFileDisplayName(0, "/elsewhere"), recent.GetDisplayName(0, "/elsewhere"));
}

TEST(AppFrameHost, LabelsTheFourWebsiteCommandsOnly) {
    RecentFileList recent;
    const AppFrameHost host(recent);
    EXPECT_EQ(host.GetWebsiteMenuLabel(Command::WebsiteMaker), "Tolvane &Project Site");
    EXPECT_EQ(host.GetWebsiteMenuLabel(Command::WebsiteAuthor), "The &Author's Site");
    EXPECT_EQ(host.GetWebsiteMenuLabel(Command::WebsiteDeveloper), "The Game's &Developer");
    EXPECT_EQ(host.GetWebsiteMenuLabel(Command::WebsitePublisher), "The Game's P&ublisher");
    // Settings stands for a command that is no website, and the answer is an empty string rather
    // than a failure.
    EXPECT_EQ(host.GetWebsiteMenuLabel(Command::Settings), "");
}
