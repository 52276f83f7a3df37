// The start-up choice, the start-up and shutdown order, and the recent-file commands.
#include "app/AppSession.h"

#include "tests/TestSupport.h"
#include "tests/core/DocumentFakes.h"
#include "tests/core/ScopedEnvironment.h"
#include "ui/CommandIds.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

TEST(StartupChoice, ParsesSwitchesAndTheFirstFileName) {
    struct Case {
        Strings arguments;
        std::optional<std::string> fileName;
        Strings switches;
    };
    const Case cases[] = {
        {{}, std::nullopt, {}},
        {{"/data/a.pak"}, "/data/a.pak", {}},
        {{"a.pak", "b.pak"}, "a.pak", {}},
        {{"-Embedding", "--nologo", "a.pak"}, "a.pak", {"Embedding", "nologo"}},
        {{"--", "-odd.pak"}, "-odd.pak", {}},
        {{"---", "-"}, "-", {""}},
        {{""}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        CommandLineInfo info = ParseCommandLine(c.arguments);
        EXPECT_EQ(info.fileName ? std::optional<std::string>(info.fileName->string()) : std::nullopt,
                  c.fileName);
        EXPECT_EQ(info.switches, c.switches);
    }
}

TEST(StartupChoice, CommandLineThenLastArchiveThenNew) {
    TempDir dir;
    WriteBytes(dir / "last.pak", "x");
    const std::string last = (dir / "last.pak").string();
    const std::string gone = (dir / "gone.pak").string();
    struct Case {
        const char* name;
        std::optional<std::string> commandLine;
        std::optional<std::string> openLast;  // stored "OpenLastArchive", none = missing
        std::string slot1;
        StartupAction action;
        std::string path;
        bool splash;
    };
    const Case cases[] = {
        {"command line wins", "/x/given.pak", "1", last, StartupAction::OpenArchive, "/x/given.pak", false},
        {"command line with OpenLastArchive 0", "/x/given.pak", "0", "", StartupAction::OpenArchive,
         "/x/given.pak", false},
        {"last archive by default", std::nullopt, std::nullopt, last, StartupAction::OpenArchive, last, true},
        {"last archive, any non-zero", std::nullopt, "3", last, StartupAction::OpenArchive, last, true},
        {"OpenLastArchive 0", std::nullopt, "0", last, StartupAction::NewArchive, "", true},
        {"last archive deleted since", std::nullopt, "1", gone, StartupAction::NewArchive, "", true},
        {"empty list", std::nullopt, "1", "", StartupAction::NewArchive, "", true},
    };
    for (const Case& c : cases) {
        FakeSettingsStore settings;
        if (c.openLast) settings.WriteProfileString("Settings", "OpenLastArchive", *c.openLast);
        RecentFileList recent;
        if (!c.slot1.empty()) recent.Add(c.slot1);
        CommandLineInfo commandLine;
        if (c.commandLine) commandLine.fileName = *c.commandLine;

        StartupChoice choice = ChooseStartup(commandLine, settings, recent);
        EXPECT_EQ(choice.action, c.action) << c.name;
        EXPECT_EQ(choice.path.string(), c.path) << c.name;
        EXPECT_EQ(choice.splashAllowed, c.splash) << c.name;
    }
}

class FakeStartupHost : public StartupHost {
public:
    bool processSucceeds = true;
    bool hasMainWindow = true;
    Strings events;
    std::optional<StartupChoice> choice;
    std::string tmpdirWhileProcessing;
    FakeCommandPoster poster;

    void BeginWaitCursor() override { events.push_back("BeginWait"); }
    void EndWaitCursor() override { events.push_back("EndWait"); }
    void SetSplashAllowed(bool allowed) override { events.push_back(allowed ? "Splash on" : "Splash off"); }
    bool ProcessShellCommand(const StartupChoice& made) override {
        events.push_back(made.action == StartupAction::NewArchive ? "New" : "Open " + made.path.string());
        choice = made;
        const char* tmpdir = std::getenv("TMPDIR");
        tmpdirWhileProcessing = tmpdir ? tmpdir : "";
        return processSucceeds;
    }
    void ShowMainWindow() override { events.push_back("Show"); }
    CommandPoster* GetMainWindowPoster() override { return hasMainWindow ? &poster : nullptr; }
};

TEST(AppSession, StartRunsItsStepsInOrderWithTheScratchDirectoryInPlace) {
    TempDir dir;
    ScopedEnvironment tmpdir("TMPDIR", "/outer");
    FakeSettingsStore settings;
    FakeStartupHost host;
    AppSession session(settings, dir / "Tolvane.tip", dir.path());

    ASSERT_TRUE(session.Start({}, host));
    EXPECT_EQ(host.events, (Strings{"BeginWait", "Splash on", "New", "Show", "EndWait"}));
    EXPECT_EQ(host.poster.posted, std::vector<int>{Command::TipOfTheDay});
    EXPECT_EQ(host.tmpdirWhileProcessing, (dir / "Pak2").string());
    ASSERT_NE(session.GetScratchDirectory(), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Pak2"));
    EXPECT_EQ(session.GetTipFilePath(), dir / "Tolvane.tip");

    settings.writes.clear();
    session.Shutdown();
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak2"));
    EXPECT_EQ(std::string(std::getenv("TMPDIR")), "/outer");
    // An empty list still rewrites its section; "PreviewPages" 0 is not written.
    EXPECT_EQ(settings.writes, Strings{"delete Recent File List"});
}

TEST(AppSession, ArchiveOnTheCommandLineForbidsTheSplashAndShowTipZeroPostsNoTip) {
    TempDir dir;
    FakeSettingsStore settings;
    settings.WriteProfileInt("Settings", "ShowTip", 0);
    FakeStartupHost host;
    AppSession session(settings, dir / "Tolvane.tip", dir.path());
    ASSERT_TRUE(session.Start({"-nologo", "/data/given.pak"}, host));
    EXPECT_EQ(host.events, (Strings{"BeginWait", "Splash off", "Open /data/given.pak", "Show", "EndWait"}));
    EXPECT_TRUE(host.poster.posted.empty());
}

TEST(AppSession, AFailedStartEndsTheProgramAndShutdownStillCleansUp) {
    TempDir dir;
    WriteBytes(dir / "last.pak", "not an archive");
    FakeSettingsStore settings;
    settings.WriteProfileString("Recent File List", "File1", (dir / "last.pak").string());
    settings.WriteProfileString("Settings", "PreviewPages", "2");
    FakeStartupHost host;
    host.processSucceeds = false;
    {
        AppSession session(settings, dir / "Tolvane.tip", dir.path());
        EXPECT_FALSE(session.Start({}, host));
        EXPECT_EQ(host.events,
                  (Strings{"BeginWait", "Splash on", "Open " + (dir / "last.pak").string(), "EndWait"}));
        EXPECT_TRUE(host.poster.posted.empty());
        settings.writes.clear();
    }  // the session goes without an explicit Shutdown
    EXPECT_FALSE(std::filesystem::exists(dir / "Pak2"));
    // The entry stays, so the next start tries it again; "PreviewPages" goes back as it was read.
    EXPECT_EQ(settings.writes,
              (Strings{"delete Recent File List", "Recent File List/File1=" + (dir / "last.pak").string(),
                       "Settings/PreviewPages=2"}));
}

TEST(AppSession, ShutdownBeforeStartWritesNothing) {
    TempDir dir;
    FakeSettingsStore settings;
    settings.WriteProfileString("Recent File List", "File1", "/a.pak");
    settings.writes.clear();
    AppSession session(settings, dir / "Tolvane.tip", dir.path());
    session.Shutdown();
    EXPECT_TRUE(settings.writes.empty());
    EXPECT_EQ(settings.GetProfileString("Recent File List", "File1", ""), "/a.pak");
}

TEST(AppSession, RecentFileCommandRemovesAnEntryOnlyWhenItsOpenFails) {
    TempDir dir;
    FakeSettingsStore settings;
    settings.WriteProfileString("Recent File List", "File1", "/data/a.pak");
    settings.WriteProfileString("Recent File List", "File2", "/data/b.pak");
    settings.WriteProfileString("Recent File List", "File3", "/data/c.pak");
    FakeStartupHost startupHost;
    AppSession session(settings, dir / "Tolvane.tip", dir.path());
    ASSERT_TRUE(session.Start({"-x"}, startupHost));  // OpenLastArchive plays no part here

    // The host adds opened archives to the session's list, as the desktop program does.
    struct RecentHost : FakeDocumentHost {
        RecentFileList* list = nullptr;
        void AddToRecentFileList(const std::filesystem::path& path) override { list->Add(path); }
    } host;
    host.list = &session.GetRecentFiles();
    FakePrompter prompter;
    ScriptedDocument document(prompter, host);
    DocumentCommands commands(document, host);

    ASSERT_TRUE(session.OpenRecentFile(2, commands));
    EXPECT_EQ(session.GetRecentFiles().Get(0), "/data/c.pak");
    EXPECT_EQ(session.GetRecentFiles().Get(1), "/data/a.pak");

    // Cancel at "Save changes" keeps the entry.
    document.SetModifiedFlag(true);
    prompter.answers = {PromptAnswer::Cancel};
    EXPECT_FALSE(session.OpenRecentFile(2, commands));
    EXPECT_EQ(session.GetRecentFiles().Get(2), "/data/b.pak");

    document.openSucceeds = false;
    EXPECT_FALSE(session.OpenRecentFile(2, commands));
    EXPECT_EQ(session.GetRecentFiles().GetShownCount(), 2);
    EXPECT_EQ(session.GetRecentFiles().Get(1), "/data/a.pak");

    const std::size_t callsBefore = document.calls.size();
    EXPECT_FALSE(session.OpenRecentFile(5, commands));  // an empty slot does nothing
    EXPECT_EQ(document.calls.size(), callsBefore);
}

}  // namespace
