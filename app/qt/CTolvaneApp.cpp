/*
 * Owns the program's long-lived services, the main window and the document, and ties their
 * lifetimes together. The constructor builds the services; InitInstance then passes this object to
 * the session as its start-up host, and ProcessShellCommand creates the frame and document and
 * carries out the chosen start action. The frame, document and command handlers borrow the
 * services by reference or pointer, so ExitInstance takes the window and document down before the
 * session shuts down. The exit code is kept here, so it can still be asked for after shutdown.
 */
#include "app/qt/CTolvaneApp.h"

#include "app/AppFrameHost.h"
#include "app/IniSettingsStore.h"
#include "app/ProgramLocations.h"
#include "app/qt/ShellWindows.h"
#include "document/CTolvaneDoc.h"
#include "document/NameCodec.h"
#include "document/SettingsKeys.h"
#include "document/qt/ApplicationWaitCursor.h"
#include "ui/CommandIds.h"
#include "ui/qt/CMainFrame.h"
#include "ui/qt/DesktopFileOpener.h"
#include "ui/qt/MessageBoxPrompter.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

// The first window is 800 by 600, but never larger than the screen's available area (at a
// high scale factor 800 by 600 can be taller than the whole screen): shrunk, it keeps a
// tenth of the area free for the window frame and is centred in the area.
void FitFirstWindow(QWidget& window) {
    const QSize wanted(800, 600);
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    // With no screen to measure against, the wanted size is used unchecked.
    if (!screen) {
        window.resize(wanted);
        return;
    }
    const QRect area = screen->availableGeometry();
    // On a 1920 by 1080 area the limits are 1728 by 972, so 800 by 600 fits and the position is
    // left alone. On 1024 by 600 the height limit is 540, so the window is shrunk below.
    if (wanted.width() <= area.width() * 9 / 10 && wanted.height() <= area.height() * 9 / 10) {
        window.resize(wanted);
        return;
    }
    // The order of the clamps decides which limit wins: the window's minimum size overrides the
    // free tenth, and the area overrides the minimum. An area of 1024 by 600 gives 800 by 540,
    // placed 112 from the left and 30 from the top, if the minimum size is no larger.
    const QSize size =
        wanted.boundedTo(area.size() * 9 / 10).expandedTo(window.minimumSize()).boundedTo(area.size());
    window.resize(size);
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(area.center());
    window.move(placed.topLeft());
}

// Only an empty path counts as not given; whether a given path exists is not checked.
std::filesystem::path OrDefault(const std::filesystem::path& given, std::filesystem::path fallback) {
    return given.empty() ? std::move(fallback) : given;
}

}  // namespace

CTolvaneApp::CTolvaneApp() : CTolvaneApp(Options{}) {}

// The settings store comes first because the session and the codec's code page need it, and the
// session precedes the frame host, which takes its recent-file list.
CTolvaneApp::CTolvaneApp(Options options) {
    const std::filesystem::path program = ProgramLocations::GetProgramFilePath();
    m_settings = std::make_unique<IniSettingsStore>(
        OrDefault(options.settingsFile, ProgramLocations::SettingsFilePath(program)));
    m_session = std::make_unique<AppSession>(
        *m_settings, OrDefault(options.tipFile, ProgramLocations::TipFilePath(program)),
        options.scratchParent);
    m_frameHost = std::make_unique<AppFrameHost>(m_session->GetRecentFiles());
    m_codec = std::make_unique<NameCodec>(Settings::CodePage.Read(*m_settings));
    // A prompter or opener passed in is borrowed and must outlive this object. Otherwise one is
    // made and owned here, and the plain pointer refers to it.
    if (!options.prompter) m_ownPrompter = std::make_unique<MessageBoxPrompter>();
    m_prompter = options.prompter ? options.prompter : m_ownPrompter.get();
    if (!options.opener) m_ownOpener = std::make_unique<DesktopFileOpener>();
    m_opener = options.opener ? options.opener : m_ownOpener.get();
}

CTolvaneApp::~CTolvaneApp() { ExitInstance(); }

SettingsStore& CTolvaneApp::GetSettings() { return *m_settings; }

// On failure the exit code becomes 1, which the caller collects through ExitInstance.
bool CTolvaneApp::InitInstance(const std::vector<std::string>& arguments) {
    if (m_session->Start(arguments, *this)) return true;
    m_exitCode = 1;
    return false;
}

int CTolvaneApp::ExitInstance() {
    if (m_exited) return m_exitCode;
    // Set before the teardown, so a later call, such as the destructor's after main's, only
    // returns the code.
    m_exited = true;
    // The views leave the document before it goes, and the document's archive closes its
    // scratch data file before the scratch directory is removed.
    m_frame.reset();
    m_document.reset();
    m_session->Shutdown();
    return m_exitCode;
}

void CTolvaneApp::BeginWaitCursor() { ApplicationWaitCursor().BeginWaitCursor(); }

void CTolvaneApp::EndWaitCursor() { ApplicationWaitCursor().EndWaitCursor(); }

// The frame is made first because the document takes it, and the document gets its codec and
// settings before the frame is attached to it.
ShellCommandResult CTolvaneApp::ProcessShellCommand(const StartupChoice& choice) {
    m_frame = std::make_unique<CMainFrame>(
        CMainFrame::Services{*m_settings, *m_prompter, *m_frameHost, *m_codec, *m_opener});
    // Only the objects made here are given the frame as parent; ones passed in through Options are
    // left as they are.
    if (m_ownPrompter) m_ownPrompter->SetParent(m_frame.get());
    if (m_ownOpener) m_ownOpener->SetParent(m_frame.get());
    FitFirstWindow(*m_frame);
    m_document = std::make_unique<CTolvaneDoc>(*m_prompter, *m_frame);
    m_document->SetNameCodec(*m_codec);
    m_document->SetSettings(m_settings.get());
    m_frame->AttachDocument(*m_document);
    SetApplicationHandlers();
    // While the frame is not yet visible, the splash is centred on the screen's available area
    // instead of over the window.
    if (m_splashAllowed) ShellWindows::ShowSplash(m_frame.get());
    m_frame->InitialUpdateViews();

    DocumentCommands& commands = m_frame->GetDocumentCommands();
    ShellCommandResult result = ShellCommandResult::Done;
    if (choice.action == StartupAction::NewArchive) {
        if (!commands.FileNew()) result = ShellCommandResult::Failed;
    } else {
        // A cancelled open reports the same Failed as an unsuccessful FileNew; OpenFailed is kept
        // for an archive that could not be opened.
        switch (commands.TryOpenDocumentFile(choice.path)) {
            case DocumentCommands::OpenOutcome::Opened:
                break;
            case DocumentCommands::OpenOutcome::Failed:
                result = ShellCommandResult::OpenFailed;
                break;
            case DocumentCommands::OpenOutcome::Cancelled:
                result = ShellCommandResult::Failed;
                break;
        }
    }
    m_frame->UpdateTitle();
    return result;
}

// The frame must exist, so ProcessShellCommand has to come first. repaint draws the window at
// once, without waiting for the event loop.
void CTolvaneApp::ShowMainWindow() {
    m_frame->show();
    m_frame->repaint();
}

CommandPoster* CTolvaneApp::GetMainWindowPoster() { return m_frame ? &m_frame->GetPoster() : nullptr; }

// The handlers capture the raw frame pointer and most also capture this, so none may run once
// ExitInstance has reset the frame.
void CTolvaneApp::SetApplicationHandlers() {
    CMainFrame* frame = m_frame.get();
    CommandDispatcher& dispatcher = frame->GetDispatcher();
    dispatcher.SetHandler(Command::TipOfTheDay, [this, frame] {
        ShellWindows::ShowTipOfTheDay(frame, *m_settings, m_session->GetTipFilePath());
    });
    dispatcher.SetHandler(Command::AppAbout, [frame] { ShellWindows::ShowAboutBox(frame); });
    dispatcher.SetHandler(Command::Settings,
                          [this, frame] { ShellWindows::ShowSettingsDialog(frame, *m_settings); });
    // Both ends are included, so the website command ids must stay consecutive. Capturing id by
    // value gives each handler its own site.
    for (int id = Command::WebsiteMaker; id <= Command::WebsitePublisher; ++id) {
        dispatcher.SetHandler(id, [frame, id] { ShellWindows::OpenWebsite(frame, id); });
    }
    // Slots count from 0, so the command FirstRecentFile + 2 opens slot 2. The title is refreshed
    // whatever the outcome of the open.
    for (int slot = 0; slot < Settings::RecentFileCount; ++slot) {
        dispatcher.SetHandler(Command::FirstRecentFile + slot, [this, frame, slot] {
            m_session->OpenRecentFile(slot, frame->GetDocumentCommands());
            frame->UpdateTitle();
        });
    }
}
