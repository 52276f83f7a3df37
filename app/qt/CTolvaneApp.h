// The application object: start-up in its order, the application's commands, and shutdown.
#pragma once

#include "app/AppSession.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class AppFrameHost;
class CMainFrame;
class CTolvaneDoc;
class DesktopFileOpener;
class FileOpener;
class IniSettingsStore;
class MessageBoxPrompter;
class NameCodec;
class Prompter;

class CTolvaneApp : public StartupHost {
public:
    struct Options {
        // Empty: beside the program, named after it (ProgramLocations::SettingsFilePath).
        std::filesystem::path settingsFile;
        // Empty: ProgramLocations::TipFilePath.
        std::filesystem::path tipFile;
        // Where the scratch directory is made; empty: the system's temporary directory.
        std::filesystem::path scratchParent;
        // Replace the message boxes and the desktop's file opening (tests script them).
        Prompter* prompter = nullptr;
        FileOpener* opener = nullptr;
    };

    // A QApplication must exist.
    CTolvaneApp();
    explicit CTolvaneApp(Options options);
    ~CTolvaneApp() override;
    CTolvaneApp(const CTolvaneApp&) = delete;
    CTolvaneApp& operator=(const CTolvaneApp&) = delete;

    // The start-up; arguments without the program name. False ends the program (after
    // ExitInstance), e.g. when the archive to open could not be opened.
    bool InitInstance(const std::vector<std::string>& arguments);
    // Closes the main window and document, removes the scratch directory and writes the
    // recent-file list; gives the exit code. Runs once.
    int ExitInstance();

    // Null before InitInstance created them and after ExitInstance.
    CMainFrame* GetMainFrame() const { return m_frame.get(); }
    CTolvaneDoc* GetDocument() const { return m_document.get(); }
    AppSession& GetSession() { return *m_session; }
    SettingsStore& GetSettings();

    // StartupHost
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetSplashAllowed(bool allowed) override { m_splashAllowed = allowed; }
    ShellCommandResult ProcessShellCommand(const StartupChoice& choice) override;
    void ShowMainWindow() override;
    CommandPoster* GetMainWindowPoster() override;

private:
    void SetApplicationHandlers();

    std::unique_ptr<IniSettingsStore> m_settings;
    std::unique_ptr<AppSession> m_session;
    std::unique_ptr<AppFrameHost> m_frameHost;
    std::unique_ptr<NameCodec> m_codec;
    std::unique_ptr<MessageBoxPrompter> m_ownPrompter;
    std::unique_ptr<DesktopFileOpener> m_ownOpener;
    Prompter* m_prompter;
    FileOpener* m_opener;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CTolvaneDoc> m_document;
    bool m_splashAllowed = false;
    bool m_exited = false;
    int m_exitCode = 0;
};
