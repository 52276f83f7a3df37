// The desktop's long operations through the real progress window, side by side with pak doing
// the same job: save (open and save again) of 100,000 and 1,000,000 entries, export of 90,000
// files, import of 10,000 files (import and save). Each desktop run goes through the same engine calls as the
// main window's commands, without their dialogs, on Qt's offscreen platform unless a display is
// named in QT_QPA_PLATFORM. The pak runs start the built program, so they include its start-up.
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "document/CTolvaneDoc.h"
#include "document/NameCodec.h"
#include "document/Prompter.h"
#include "document/qt/CProgressDialog.h"
#include "transfer/ExportEngine.h"
#include "transfer/ImportEngine.h"
#include "ui/DesktopTransfer.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

#ifndef TOLVANE_PAK_PROGRAM
#error "TOLVANE_PAK_PROGRAM names the built pak"
#endif

namespace {

class OkPrompter : public Prompter {
public:
    PromptAnswer Ask(const std::string&, PromptButtons, PromptIcon) override { return PromptAnswer::Ok; }
    void Beep() override {}
};

// The window the progress window disables, as the main window is disabled.
QMainWindow* MainWindow() {
    static QMainWindow* window = [] {
        auto* made = new QMainWindow;
        made->resize(800, 600);
        made->show();
        QCoreApplication::processEvents();
        return made;
    }();
    return window;
}

fs::path WorkDirectory() {
    static const fs::path directory = [] {
        std::string pattern = (fs::temp_directory_path() / "tolvane-desktop-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return directory;
}

// An archive of `count` entries of 64 bytes in 100 folders, written once per size and run.
fs::path EntriesArchive(int count) {
    const fs::path path = WorkDirectory() / ("entries-" + std::to_string(count) + ".pak");
    if (fs::exists(path)) return path;
    PakArchive archive;
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!buffer->Allocate(64, false)) std::abort();
    std::memset(buffer->GetData(), 'x', 64);
    buffer->SetUnpackedSize(64);
    PakFolder* folders[100];
    for (int i = 0; i < 100; ++i) folders[i] = archive.AddFolder(("folder" + std::to_string(i)).c_str());
    for (int i = 0; i < count; ++i) {
        PakFile* file = archive.AddFile(("entry" + std::to_string(i) + ".txt").c_str(), folders[i % 100]);
        if (!file || !archive.SetFileData(file, buffer.get())) std::abort();
    }
    if (!archive.Save(path.c_str(), nullptr, nullptr)) std::abort();
    return path;
}

// `count` disk files of 256 bytes in 100 directories, made once per size.
fs::path DiskFiles(int count) {
    const fs::path root = WorkDirectory() / ("files-" + std::to_string(count));
    if (fs::exists(root)) return root;
    const std::string content(256, 'd');
    for (int i = 0; i < count; ++i) {
        const fs::path path =
            root / ("dir" + std::to_string(i % 100)) / ("file" + std::to_string(i) + ".txt");
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    return root;
}

void RunPak(const std::string& arguments) {
    const std::string command = std::string("'") + TOLVANE_PAK_PROGRAM + "' -q " + arguments + " >/dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// What the document needs of the main window, reduced to the progress window the main window
// makes (CMainFrame::CreateProgressSink).
class BenchHost : public DocumentHost {
public:
    std::optional<std::filesystem::path> AskOpenPath() override { return std::nullopt; }
    std::optional<std::filesystem::path> AskSavePath(const std::filesystem::path&) override {
        return std::nullopt;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    std::unique_ptr<ProgressSink> CreateProgressSink() override {
        return std::make_unique<CProgressDialog>(MainWindow());
    }
    CommandPoster* GetMainWindowPoster() override { return nullptr; }
    void AddToRecentFileList(const std::filesystem::path&) override {}
};

// Open and save again: what "pak repack -o OUT IN" does.
void BM_SaveDesktop(benchmark::State& state) {
    const fs::path in = EntriesArchive(static_cast<int>(state.range(0)));
    const fs::path out = WorkDirectory() / "saved-desktop.pak";
    OkPrompter prompter;
    BenchHost host;
    for (auto _ : state) {
        CTolvaneDoc document(prompter, host);
        if (!document.OnOpenDocument(in) || !document.OnSaveDocument(out)) std::abort();
    }
    state.counters["entries"] = static_cast<double>(state.range(0));
}

void BM_SavePak(benchmark::State& state) {
    const fs::path in = EntriesArchive(static_cast<int>(state.range(0)));
    const fs::path out = WorkDirectory() / "saved-pak.pak";
    for (auto _ : state) RunPak("repack --force -o " + Quoted(out) + " " + Quoted(in));
}

// The whole archive with its folders, over what an earlier run wrote.
void BM_ExportDesktop(benchmark::State& state) {
    const fs::path in = EntriesArchive(static_cast<int>(state.range(0)));
    const fs::path out = WorkDirectory() / "export-desktop";
    fs::create_directories(out);
    OkPrompter prompter;
    NameCodec codec;
    for (auto _ : state) {
        PakArchive archive;
        if (!archive.Open(in.c_str())) std::abort();
        CProgressDialog progress(MainWindow());
        DesktopTransferDecisions decisions(prompter);
        ExportEngine engine(archive, progress, decisions, codec);
        ExportDialogResult choice;
        choice.scope = kExportArchive;
        choice.useFolderNames = true;
        choice.overwrite = true;
        choice.targetPath = out.string();
        const std::optional<ExportReport> report = RunExportCommand(engine, prompter, ExportPanes{}, choice);
        if (!report || !report->completed) std::abort();
    }
}

void BM_ExportPak(benchmark::State& state) {
    const fs::path in = EntriesArchive(static_cast<int>(state.range(0)));
    const fs::path out = WorkDirectory() / "export-pak";
    fs::create_directories(out);
    for (auto _ : state) RunPak("extract --overwrite -C " + Quoted(out) + " " + Quoted(in));
}

// Import into a new archive, then save it: what "pak create OUT DIR" does.
void BM_ImportDesktop(benchmark::State& state) {
    const fs::path source = DiskFiles(static_cast<int>(state.range(0)));
    const fs::path out = WorkDirectory() / "imported-desktop.pak";
    OkPrompter prompter;
    BenchHost host;
    NameCodec codec;
    for (auto _ : state) {
        CTolvaneDoc document(prompter, host);
        if (!document.OnNewDocument()) std::abort();
        {
            CProgressDialog progress(MainWindow());
            DesktopTransferDecisions decisions(prompter);
            ImportEngine engine(document.archive, progress, decisions, codec);
            ImportRequest request;
            request.sources = {source.string()};
            request.includeSubfolders = true;
            request.level = -1;
            const ImportReport report = engine.RunImport(request, nullptr, "");
            if (report.imported != static_cast<std::uint32_t>(state.range(0))) std::abort();
        }
        if (!document.OnSaveDocument(out)) std::abort();
    }
}

void BM_ImportPak(benchmark::State& state) {
    const fs::path source = DiskFiles(static_cast<int>(state.range(0)));
    const fs::path out = WorkDirectory() / "imported-pak.pak";
    for (auto _ : state) RunPak("create --force " + Quoted(out) + " " + Quoted(source));
}

// For contrast: the progress window as it was, painting and pumping at every call.
void BM_SaveDesktopPaintingEveryEntry(benchmark::State& state) {
    const fs::path in = EntriesArchive(static_cast<int>(state.range(0)));
    const fs::path out = WorkDirectory() / "saved-every.pak";
    NameCodec codec;
    for (auto _ : state) {
        PakArchive archive;
        if (!archive.Open(in.c_str())) std::abort();
        CProgressDialog progress(MainWindow());
        // A clock an hour later at each reading makes every Pump due.
        auto now = std::chrono::steady_clock::now();
        progress.SetClock([&now] { return now += std::chrono::hours(1); });
        if (!progress.Create()) std::abort();
        progress.Start("Saving archive", static_cast<int>(archive.GetFileCount() + 4));
        progress.Pump();
        SaveProgressTarget target{progress, codec};
        if (!archive.Save(out.c_str(), SaveProgressCallback, &target)) std::abort();
        progress.Finish();
    }
}

#define DESKTOP_BENCH(name, size) BENCHMARK(name)->Arg(size)->Unit(benchmark::kMillisecond)->UseRealTime()
DESKTOP_BENCH(BM_SaveDesktop, 100000);
DESKTOP_BENCH(BM_SavePak, 100000);
DESKTOP_BENCH(BM_SaveDesktop, 1000000)->Iterations(3);
DESKTOP_BENCH(BM_SavePak, 1000000)->Iterations(3);
DESKTOP_BENCH(BM_ExportDesktop, 90000)->Iterations(3);
DESKTOP_BENCH(BM_ExportPak, 90000)->Iterations(3);
DESKTOP_BENCH(BM_ImportDesktop, 10000);
DESKTOP_BENCH(BM_ImportPak, 10000);
DESKTOP_BENCH(BM_SaveDesktopPaintingEveryEntry, 10000)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes about raising windows would bury the table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete MainWindow();
    fs::remove_all(WorkDirectory());
    return 0;
}
