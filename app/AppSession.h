// The application's start-up and shutdown in their order, and the state that lives for the run.
#pragma once

#include "app/RecentFileList.h"
#include "app/ScratchDirectory.h"
#include "app/StartupChoice.h"
#include "document/CommandPoster.h"
#include "document/DocumentCommands.h"
#include "document/ScopedWaitCursor.h"
#include "document/SettingsStore.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// What carrying out the start-up choice came to.
enum class ShellCommandResult {
    Done,
    // The archive could not be opened: the document said so and is a new, untitled archive now.
    OpenFailed,
    // No main window, or no new archive could be made.
    Failed,
};

// What the start-up asks of the desktop program.
// The wait cursor (WaitCursorHost) shows throughout the start-up.
class StartupHost : public WaitCursorHost {
public:
    // Whether the main frame may show the splash screen when it is created.
    virtual void SetSplashAllowed(bool allowed) = 0;
    // Creates the document and the main window (the frame shows the splash when allowed and
    // posts its status refresh), then carries out the choice: DocumentCommands::FileNew, or
    // DocumentCommands::TryOpenDocumentFile(choice.path).
    virtual ShellCommandResult ProcessShellCommand(const StartupChoice& choice) = 0;
    // Shows the main window, paints it at once and lets it accept dropped files.
    virtual void ShowMainWindow() = 0;
    // The main window's command queue; null while there is no main window.
    virtual CommandPoster* GetMainWindowPoster() = 0;
};

class AppSession {
public:
    // settings is the store over the settings file (IniSettingsStore at
    // ProgramLocations::SettingsFilePath), kept by reference. The scratch directory is made in
    // scratchParent, or in the system's temporary directory when it is empty.
    AppSession(SettingsStore& settings, std::filesystem::path tipFile,
               std::filesystem::path scratchParent = {});
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;
    // Runs Shutdown when it has not run yet.
    ~AppSession();

    // The start-up, in this order: the recent-file list and "PreviewPages" are read, the
    // command line parsed, the scratch directory made (TMPDIR names it from then on), the
    // start-up choice made and the splash permission given, the choice carried out, the main
    // window shown, and Command::TipOfTheDay posted when "ShowTip" is not 0; the wait cursor shows
    // throughout. False when the choice could not be carried out: the program then ends, after
    // Shutdown. An archive used last that cannot be opened does not end the program, which would
    // then fail at every start: after the document's message it leaves the recent list and the
    // run goes on with a new archive.
    bool Start(const std::vector<std::string>& arguments, StartupHost& host);
    // At exit, after the document was closed: the scratch directory is removed with everything
    // in it, then the recent-file list is written back and "PreviewPages" when it is not 0.
    void Shutdown();

    // The recent-file command of slot index (command Command::FirstRecentFile + index): opens
    // that archive; when the open itself fails the entry leaves the list (a cancelled "Save
    // changes" keeps it). False unless the archive was opened.
    bool OpenRecentFile(int index, DocumentCommands& commands);

    SettingsStore& GetSettings() { return m_settings; }
    RecentFileList& GetRecentFiles() { return m_recentFiles; }
    const std::filesystem::path& GetTipFilePath() const { return m_tipFile; }
    // Null before Start and when no scratch directory could be made.
    const ScratchDirectory* GetScratchDirectory() const { return m_scratch.get(); }

private:
    SettingsStore& m_settings;
    std::filesystem::path m_tipFile;
    std::filesystem::path m_scratchParent;
    RecentFileList m_recentFiles;
    std::unique_ptr<ScratchDirectory> m_scratch;
    int m_previewPages = 0;
    bool m_started = false;
    bool m_shutDown = false;
};
