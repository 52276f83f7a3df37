// The desktop program: `tolvane [ARCHIVE]`.
#include "app/DisplaySession.h"
#include "app/ExtractHere.h"
#include "app/IniSettingsStore.h"
#include "app/ProgramLocations.h"
#include "app/TerminationSignals.h"
#include "app/qt/CTolvaneApp.h"
#include "document/NameCodec.h"
#include "document/SettingsKeys.h"
#include "document/qt/CProgressDialog.h"
#include "ui/qt/MessageBoxPrompter.h"

#include <QDialog>

#include <QApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: tolvane [ARCHIVE]\n"
    "       tolvane --extract-here ARCHIVE\n"
    "\n"
    "Opens ARCHIVE (a .pak file) in the archive editor. Without ARCHIVE the program starts\n"
    "with the archive used last (unless the settings say otherwise) or with a new archive.\n"
    "\n"
    "Options:\n"
    "  --extract-here ARCHIVE  extract ARCHIVE into a new folder beside it, named after it\n"
    "                          (\"NAME (2)\" and so on when that exists), and exit\n"
    "  --help                  show this text and exit\n"
    "  --version               show the program's version and exit\n"
    "\n"
    "The program needs a desktop session (X11 or Wayland). The same archives can be\n"
    "read and changed without one with the `pak` command.\n";

// The file managers' Extract Here: the progress window and message boxes, no main window.
int RunExtractHere(const std::string& archive) {
    IniSettingsStore settings(ProgramLocations::SettingsFilePath(ProgramLocations::GetProgramFilePath()));
    const NameCodec codec(Settings::CodePage.Read(settings));
    CProgressDialog progress;
    MessageBoxPrompter prompter;
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(archive, error);
    if (error) path = archive;
    return ExtractHere::Run(path, progress, prompter, codec) == ExtractHere::Result::Extracted ? 0 : 1;
}

int RunDesktop(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationVersion(QStringLiteral(TOLVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tolvane"));

    // Every event loop ends at once, a modal dialog's too, which answers as if closed.
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (TerminationSignals::GetDescriptor() >= 0) {
        signalNotifier =
            std::make_unique<QSocketNotifier>(TerminationSignals::GetDescriptor(), QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [] {
            if (TerminationSignals::TakeSignal()) QCoreApplication::exit(1);
        });
    }

    // The toolkit has taken its own options out of the list by now.
    std::vector<std::string> arguments;
    const QStringList given = QApplication::arguments();
    for (qsizetype i = 1; i < given.size(); ++i) arguments.push_back(given[i].toStdString());

    if (!arguments.empty() && arguments.front() == "--extract-here") {
        if (arguments.size() != 2) {
            std::fputs("tolvane: --extract-here takes one archive\n", stderr);
            return 2;
        }
        return RunExtractHere(arguments[1]);
    }

    CTolvaneApp app;
    if (!app.InitInstance(arguments)) return app.ExitInstance();
    // A signal during the start-up came before the loop that it would have ended.
    if (!TerminationSignals::GetReceived()) QApplication::exec();
    return app.ExitInstance();
}

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before the toolkit starts, so that they work without a desktop session.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tolvane %s\n", TOLVANE_VERSION);
            return 0;
        }
    }

    // Without a display, or with one whose server is not running, the toolkit would abort the
    // whole process.
    SocketDisplayProbe probe;
    if (!CanShowWindows(ReadDisplayEnvironment(argc, argv), &probe)) {
        std::fprintf(stderr, "%s\n", DescribeMissingDisplay().c_str());
        return 1;
    }

    // A signal to end is handled like a quit: the event loop ends, the run shuts down in order
    // (its scratch directory goes), and then the process ends as the signal says.
    TerminationSignals::Install();
    const int status = RunDesktop(argc, argv);
    if (const int signal = TerminationSignals::GetReceived()) TerminationSignals::EndBy(signal);
    return status;
}
