/*
 * Runs the program's start and end around one recent-file list, a page count and a scratch
 * directory. Start fills them from the settings and hands the chosen action to the host; Shutdown
 * writes the list and the count back, from an explicit call or from the destructor. Two flags make
 * Shutdown do its work once at most, and only after Start.
 */
#include "app/AppSession.h"

#include "document/ScopedWaitCursor.h"
#include "document/SettingsKeys.h"
#include "ui/CommandIds.h"

AppSession::AppSession(SettingsStore& settings, std::filesystem::path tipFile,
                       std::filesystem::path scratchParent)
    : m_settings(settings), m_tipFile(std::move(tipFile)), m_scratchParent(std::move(scratchParent)) {}

AppSession::~AppSession() {
    if (m_started && !m_shutDown) Shutdown();
}

bool AppSession::Start(const std::vector<std::string>& arguments, StartupHost& host) {
    // Set before anything can fail, so a Start that returns false is still followed by Shutdown.
    m_started = true;
    ScopedWaitCursor waitCursor(host);

    m_recentFiles.Load(m_settings);
    m_previewPages = Settings::PreviewPages.Read(m_settings);

    const CommandLineInfo commandLine = ParseCommandLine(arguments);

    // Before the document exists: its archive makes its scratch data file at once.
    m_scratch =
        m_scratchParent.empty() ? ScratchDirectory::Create() : ScratchDirectory::CreateIn(m_scratchParent);

    const StartupChoice choice = ChooseStartup(commandLine, m_settings, m_recentFiles);
    host.SetSplashAllowed(choice.splashAllowed);
    const ShellCommandResult result = host.ProcessShellCommand(choice);
    // Only a failed reopening is forgiven; an OpenFailed for any other choice falls to the next
    // branch and ends the start.
    if (result == ShellCommandResult::OpenFailed && choice.reopensLastArchive)
        m_recentFiles.Remove(0);
    else if (result != ShellCommandResult::Done)
        return false;

    host.ShowMainWindow();
    if (Settings::ShowTip.ReadFlag(m_settings)) {
        if (CommandPoster* poster = host.GetMainWindowPoster()) poster->PostCommand(Command::TipOfTheDay);
    }
    return true;
}

void AppSession::Shutdown() {
    if (m_shutDown || !m_started) return;
    m_shutDown = true;
    m_scratch.reset();
    m_recentFiles.Save(m_settings);
    if (m_previewPages != 0) Settings::PreviewPages.Write(m_settings, m_previewPages);
}

bool AppSession::OpenRecentFile(int index, DocumentCommands& commands) {
    // A copy, because Get returns a reference into the list, which a change to the list would
    // overwrite.
    const std::string path = m_recentFiles.Get(index);
    if (path.empty()) return false;
    switch (commands.TryOpenDocumentFile(path)) {
        case DocumentCommands::OpenOutcome::Opened:
            return true;
        case DocumentCommands::OpenOutcome::Failed:
            m_recentFiles.Remove(index);
            return false;
        default:
            return false;
    }
}
