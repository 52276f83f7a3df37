// The start-up choice, the start-up and shutdown order, and the recent-file commands.
#include "app/AppSession.h"

#include "tests/TestSupport.h"
#include "tests/core/DocumentFakes.h"
#include "tests/core/ScopedEnvironment.h"
#include "ui/CommandIds.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Strings = std::vector<std::string>;

// Dashes are stripped from a switch, and "--" alone ends the switches, so "-odd.pak" after it is a
// file name. A lone "-" is a file name too, while "---" gives a switch with an empty name. Only
// the first file name is kept, and an empty argument counts as neither.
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
        // The path is turned into a string inside an optional, so that no file name stays distinct
        // from an empty one.
        EXPECT_EQ(info.fileName ? std::optional<std::string>(info.fileName->string()) : std::nullopt,
                  c.fileName);
        EXPECT_EQ(info.switches, c.switches);
    }
}

// A file on the command line wins, and it alone turns the splash off. Next comes the first recent
// entry, provided the setting is missing or non-zero and the file still exists. Otherwise the
// program starts with a new archive.
TEST(StartupChoice, CommandLineThenLastArchiveThenNew) {
    TempDir dir;
    // Only last.pak is created, so the "deleted since" row finds nothing at gone.pak. One byte of
    // content is enough, because the choice depends on the file being there and not on its being
    // an archive.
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
        // True only when the path came from the recent list. The second row opens the very same
        // file but expects false, because the user named it. The difference matters after a failed
        // open: a named archive ends the program, while a reopened one only leaves the list.
        bool reopensLast;
    };
    const Case cases[] = {
        {"command line wins", "/x/given.pak", "1", last, StartupAction::OpenArchive, "/x/given.pak", false,
         false},
        {"command line naming the last archive", last, "1", last, StartupAction::OpenArchive, last, false,
         false},
        {"command line with OpenLastArchive 0", "/x/given.pak", "0", "", StartupAction::OpenArchive,
         "/x/given.pak", false, false},
        {"last archive by default", std::nullopt, std::nullopt, last, StartupAction::OpenArchive, last, true,
         true},
        {"last archive, any non-zero", std::nullopt, "3", last, StartupAction::OpenArchive, last, true, true},
        {"OpenLastArchive 0", std::nullopt, "0", last, StartupAction::NewArchive, "", true, false},
        {"last archive deleted since", std::nullopt, "1", gone, StartupAction::NewArchive, "", true, false},
        {"empty list", std::nullopt, "1", "", StartupAction::NewArchive, "", true, false},
    };
    for (const Case& c : cases) {
        FakeSettingsStore settings;
        // Left unwritten for nullopt, so that the default for a missing setting is tested and not
        // a stored value.
        if (c.openLast) settings.WriteProfileString("Settings", "OpenLastArchive", *c.openLast);
        RecentFileList recent;
        if (!c.slot1.empty()) recent.Add(c.slot1);
        CommandLineInfo commandLine;
        if (c.commandLine) commandLine.fileName = *c.commandLine;

        StartupChoice choice = ChooseStartup(commandLine, settings, recent);
        EXPECT_EQ(choice.action, c.action) << c.name;
        EXPECT_EQ(choice.path.string(), c.path) << c.name;
        EXPECT_EQ(choice.splashAllowed, c.splash) << c.name;
        EXPECT_EQ(choice.reopensLastArchive, c.reopensLast) << c.name;
    }
}

// Stands in for the desktop side of a start. It logs each call in one list, so a test can compare
// the whole order at once, and it answers the shell command with a result chosen beforehand.
class FakeStartupHost : public StartupHost {
public:
    ShellCommandResult result = ShellCommandResult::Done;
    bool hasMainWindow = true;
    Strings events;
    std::optional<StartupChoice> choice;
    std::string tmpdirWhileProcessing;
    FakeCommandPoster poster;

    void BeginWaitCursor() override { events.push_back("BeginWait"); }
    void EndWaitCursor() override { events.push_back("EndWait"); }
    void SetSplashAllowed(bool allowed) override { events.push_back(allowed ? "Splash on" : "Splash off"); }
    ShellCommandResult ProcessShellCommand(const StartupChoice& made) override {
        events.push_back(made.action == StartupAction::NewArchive ? "New" : "Open " + made.path.string());
        choice = made;
        // Read during the call, because Shutdown puts the old value back and a later look would
        // miss the scratch directory. getenv returns null for an unset variable, which must not
        // reach a std::string.
        const char* tmpdir = std::getenv("TMPDIR");
        tmpdirWhileProcessing = tmpdir ? tmpdir : "";
        return result;
    }
    void ShowMainWindow() override { events.push_back("Show"); }
    // The poster is a member of the fake, so what was posted can still be read after Start has
    // returned.
    CommandPoster* GetMainWindowPoster() override { return hasMainWindow ? &poster : nullptr; }
};

TEST(AppSession, StartRunsItsStepsInOrderWithTheScratchDirectoryInPlace) {
    TempDir dir;
    // A known outer value, so the end of the test can tell that Shutdown restored TMPDIR and did
    // not merely unset it.
    ScopedEnvironment tmpdir("TMPDIR", "/outer");
    FakeSettingsStore settings;
    FakeStartupHost host;
    AppSession session(settings, dir / "Tolvane.tip", dir.path());

    ASSERT_TRUE(session.Start({}, host));
    EXPECT_EQ(host.events, (Strings{"BeginWait", "Splash on", "New", "Show", "EndWait"}));
    // "ShowTip" is not stored here, and a missing value counts as on. The tip is posted to the
    // main window as a command, so it does not appear among the host's events.
    EXPECT_EQ(host.poster.posted, std::vector<int>{Command::TipOfTheDay});
    // TMPDIR must already name the scratch directory while the command is processed, since an
    // archive places its scratch data file there.
    EXPECT_EQ(host.tmpdirWhileProcessing, (dir / "Pak2").string());
    ASSERT_NE(session.GetScratchDirectory(), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Pak2"));
    EXPECT_EQ(session.GetTipFilePath(), dir / "Tolvane.tip");

    // Forgets the writes made so far, so that the comparison below sees those of Shutdown alone.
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
    // The switch is passed over and the second argument is taken as the file. That file need not
    // exist, as the fake host reports success without opening anything.
    ASSERT_TRUE(session.Start({"-nologo", "/data/given.pak"}, host));
    EXPECT_EQ(host.events, (Strings{"BeginWait", "Splash off", "Open /data/given.pak", "Show", "EndWait"}));
    EXPECT_TRUE(host.poster.posted.empty());
}

// Two starts that must return false. In the first the user named the archive, so OpenFailed is
// final. In the second the last archive was chosen, where OpenFailed would let the run go on, but
// Failed still ends it.
TEST(AppSession, AFailedStartEndsTheProgramAndShutdownStillCleansUp) {
    TempDir dir;
    WriteBytes(dir / "last.pak", "x");
    const std::string given = (dir / "given.pak").string();
    const std::string last = (dir / "last.pak").string();
    struct Case {
        const char* name;
        Strings arguments;
        ShellCommandResult result;
        std::string opened;
    };
    // An archive the user named that cannot be opened ends the program, as does a start without
    // a main window; the recent list keeps its entries either way.
    const Case cases[] = {
        {"named archive fails to open", {given}, ShellCommandResult::OpenFailed, given},
        {"no main window for the last archive", {}, ShellCommandResult::Failed, last},
    };
    for (const Case& c : cases) {
        FakeSettingsStore settings;
        settings.WriteProfileString("Recent File List", "File1", last);
        // A non-zero value is needed here, because a zero is not written back at shutdown and
        // would leave nothing to check.
        settings.WriteProfileString("Settings", "PreviewPages", "2");
        FakeStartupHost host;
        host.result = c.result;
        {
            AppSession session(settings, dir / "Tolvane.tip", dir.path());
            EXPECT_FALSE(session.Start(c.arguments, host)) << c.name;
            // The wait cursor has to be ended on the failing path too, or it would outlast the
            // start.
            EXPECT_EQ(host.events.back(), "EndWait") << c.name;
            // The shell command is the third event, after the wait cursor and the splash setting.
            EXPECT_EQ(host.events.at(2), "Open " + c.opened) << c.name;
            EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "Show"), 0) << c.name;
            EXPECT_TRUE(host.poster.posted.empty()) << c.name;
            // Cleared inside the block, so that what remains afterwards was written by the
            // destructor.
            settings.writes.clear();
        }  // the session goes without an explicit Shutdown
        EXPECT_FALSE(std::filesystem::exists(dir / "Pak2")) << c.name;
        // "PreviewPages" goes back as it was read.
        EXPECT_EQ(settings.writes, (Strings{"delete Recent File List", "Recent File List/File1=" + last,
                                            "Settings/PreviewPages=2"}))
            << c.name;
    }
}

// The list starts as broken.pak, older.pak. When the first cannot be opened it is dropped,
// older.pak moves up to slot 0 and one entry is left. The window is still shown and the tip still
// posted, as in a good start.
TEST(AppSession, ALastArchiveThatCannotBeOpenedLeavesTheListAndTheRunGoesOnWithANewArchive) {
    TempDir dir;
    WriteBytes(dir / "broken.pak", "not an archive");
    const std::string broken = (dir / "broken.pak").string();
    FakeSettingsStore settings;
    settings.WriteProfileString("Recent File List", "File1", broken);
    settings.WriteProfileString("Recent File List", "File2", "/data/older.pak");
    FakeStartupHost host;
    host.result = ShellCommandResult::OpenFailed;  // the document showed its message
    AppSession session(settings, dir / "Tolvane.tip", dir.path());

    ASSERT_TRUE(session.Start({}, host));
    // No "New" follows the failed open: the shell command is processed once, and the run goes on
    // from there.
    EXPECT_EQ(host.events, (Strings{"BeginWait", "Splash on", "Open " + broken, "Show", "EndWait"}));
    EXPECT_EQ(host.poster.posted, std::vector<int>{Command::TipOfTheDay});
    EXPECT_EQ(session.GetRecentFiles().Get(0), "/data/older.pak");
    EXPECT_EQ(session.GetRecentFiles().GetShownCount(), 1);

    // Only the list as Shutdown writes it is of interest, without the entries stored for the
    // set-up.
    settings.writes.clear();
    session.Shutdown();
    // The next start does not try it again.
    EXPECT_EQ(settings.writes,
              (Strings{"delete Recent File List", "Recent File List/File1=/data/older.pak"}));
    // The second session shares the settings store and so reads what the first one wrote. It gets
    // a host of its own, whose result is success and whose event list is empty.
    FakeStartupHost nextHost;
    AppSession next(settings, dir / "Tolvane.tip", dir.path());
    ASSERT_TRUE(next.Start({}, nextHost));
    // The remaining entry names a file that is not on the disk, so it is not tried either and a
    // new archive is chosen.
    EXPECT_EQ(nextHost.events.at(2), "New");
}

// Shutdown after a start deletes the stored section before writing the list back. In a session
// that never started this would wipe the user's entries, so nothing may be written at all.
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

// Follows the order of three entries through a good open, a cancelled one, a failed one and an
// empty slot. Only the failed open may shorten the list.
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
    // The host needs the session's own list, not a copy, or the reordering checked below would not
    // show.
    host.list = &session.GetRecentFiles();
    FakePrompter prompter;
    ScriptedDocument document(prompter, host);
    DocumentCommands commands(document, host);

    // Slot 2 is c.pak. Its open succeeds and the host adds it again, which moves it to the front
    // instead of listing it twice: a, b, c becomes c, a, b.
    ASSERT_TRUE(session.OpenRecentFile(2, commands));
    EXPECT_EQ(session.GetRecentFiles().Get(0), "/data/c.pak");
    EXPECT_EQ(session.GetRecentFiles().Get(1), "/data/a.pak");

    // Cancel at "Save changes" keeps the entry.
    document.SetModifiedFlag(true);
    // The user's refusal also makes the call return false, so the return value alone does not mean
    // that the entry is bad.
    prompter.answers = {PromptAnswer::Cancel};
    EXPECT_FALSE(session.OpenRecentFile(2, commands));
    EXPECT_EQ(session.GetRecentFiles().Get(2), "/data/b.pak");

    // Now b.pak in slot 2 really fails to open. It is removed, which leaves c.pak and a.pak in
    // their places.
    document.openSucceeds = false;
    EXPECT_FALSE(session.OpenRecentFile(2, commands));
    EXPECT_EQ(session.GetRecentFiles().GetShownCount(), 2);
    EXPECT_EQ(session.GetRecentFiles().Get(1), "/data/a.pak");

    // Two entries are left, so slot 5 is empty. An unchanged number of calls shows that the
    // document was not even asked about saving.
    const std::size_t callsBefore = document.calls.size();
    EXPECT_FALSE(session.OpenRecentFile(5, commands));  // an empty slot does nothing
    EXPECT_EQ(document.calls.size(), callsBefore);
}

}  // namespace
