// The desktop's long operations through the real progress window, side by side with pak doing
// the same job: save (open and save again) of 100,000 and 1,000,000 entries, export of 90,000
// files, import of 10,000 and 100,000 files and the save (against pak create and pak add).
// Each desktop run goes through the same engine calls as the main window's commands, without
// their dialogs, on Qt's offscreen platform unless a display is named in QT_QPA_PLATFORM. The
// pak runs start the built program, so they include its start-up. With --export it runs one
// export of a given archive instead (ExportOnce).
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "document/CTolvaneDoc.h"
#include "document/NameCodec.h"
#include "document/Prompter.h"
#include "document/SilentProgress.h"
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
#include <vector>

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
// makes (CMainFrame::CreateProgressSink), or to a sink that shows nothing.
class BenchHost : public DocumentHost {
public:
    explicit BenchHost(bool window = true) : m_window(window) {}
    std::optional<std::filesystem::path> AskOpenPath() override { return std::nullopt; }
    std::optional<std::filesystem::path> AskSavePath(const std::filesystem::path&) override {
        return std::nullopt;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    std::unique_ptr<ProgressSink> CreateProgressSink() override {
        if (!m_window) return std::make_unique<SilentProgress>(true);
        return std::make_unique<CProgressDialog>(MainWindow());
    }
    CommandPoster* GetMainWindowPoster() override { return nullptr; }
    void AddToRecentFileList(const std::filesystem::path&) override {}

private:
    bool m_window;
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

// Import into a new archive, then save it: what "pak create OUT DIR" does. With a second
// argument of 0 both go through a sink that shows nothing: what is left is the engine's own
// time in this process, so the difference to the run with the window is what the window costs.
void BM_ImportDesktop(benchmark::State& state) {
    const fs::path source = DiskFiles(static_cast<int>(state.range(0)));
    const fs::path out = WorkDirectory() / "imported-desktop.pak";
    const bool window = state.range(1) != 0;
    OkPrompter prompter;
    BenchHost host(window);
    NameCodec codec;
    std::chrono::steady_clock::duration importTime{};
    std::chrono::steady_clock::duration saveTime{};
    for (auto _ : state) {
        CTolvaneDoc document(prompter, host);
        if (!document.OnNewDocument()) std::abort();
        {
            CProgressDialog dialog(MainWindow());
            SilentProgress silent(true);
            ProgressSink& progress = window ? static_cast<ProgressSink&>(dialog) : silent;
            DesktopTransferDecisions decisions(prompter);
            ImportEngine engine(document.archive, progress, decisions, codec);
            ImportRequest request;
            request.sources = {source.string()};
            request.includeSubfolders = true;
            request.level = -1;
            const auto importStart = std::chrono::steady_clock::now();
            const ImportReport report = engine.RunImport(request, nullptr, "");
            importTime += std::chrono::steady_clock::now() - importStart;
            if (report.imported != static_cast<std::uint32_t>(state.range(0))) std::abort();
        }
        const auto saveStart = std::chrono::steady_clock::now();
        if (!document.OnSaveDocument(out)) std::abort();
        saveTime += std::chrono::steady_clock::now() - saveStart;
    }
    // The two halves apart, in milliseconds per iteration.
    const double iterations = static_cast<double>(state.iterations());
    state.counters["import_ms"] = std::chrono::duration<double, std::milli>(importTime).count() / iterations;
    state.counters["save_ms"] = std::chrono::duration<double, std::milli>(saveTime).count() / iterations;
}

void BM_ImportPak(benchmark::State& state) {
    const fs::path source = DiskFiles(static_cast<int>(state.range(0)));
    const fs::path out = WorkDirectory() / "imported-pak.pak";
    for (auto _ : state) RunPak("create --force " + Quoted(out) + " " + Quoted(source));
}

// pak add of the same tree into an archive that holds nothing yet, copied afresh before each run:
// the command-line counterpart of the desktop's import into an open archive and its save.
void BM_ImportAddPak(benchmark::State& state) {
    const fs::path source = DiskFiles(static_cast<int>(state.range(0)));
    const fs::path empty = WorkDirectory() / "empty.pak";
    if (!fs::exists(empty)) {
        PakArchive archive;
        if (!archive.Save(empty.c_str(), nullptr, nullptr)) std::abort();
    }
    const fs::path out = WorkDirectory() / "added-pak.pak";
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(empty, out, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        RunPak("add " + Quoted(out) + " " + Quoted(source));
    }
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

// The progress window's calls of an import of N files alone, without the files: what the window
// adds to each file.
void BM_ImportWindowCalls(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("file" + std::to_string(i) + ".txt");
    for (auto _ : state) {
        CProgressDialog progress(MainWindow());
        if (!progress.Create()) std::abort();
        progress.Start("Importing", count);
        progress.Pump();
        for (const std::string& name : names) {
            progress.SetActionText(name);
            if (progress.Pump() != 0) std::abort();
            progress.Step();
            if (progress.Pump() != 0) std::abort();
        }
        progress.Finish();
    }
}

#define DESKTOP_BENCH(name, size) BENCHMARK(name)->Arg(size)->Unit(benchmark::kMillisecond)->UseRealTime()
#define DESKTOP_BENCH_ARGS(name, ...) \
    BENCHMARK(name)->Args(__VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()
DESKTOP_BENCH(BM_SaveDesktop, 100000);
DESKTOP_BENCH(BM_SavePak, 100000);
DESKTOP_BENCH(BM_SaveDesktop, 1000000)->Iterations(3);
DESKTOP_BENCH(BM_SavePak, 1000000)->Iterations(3);
DESKTOP_BENCH(BM_ExportDesktop, 90000)->Iterations(3);
DESKTOP_BENCH(BM_ExportPak, 90000)->Iterations(3);
DESKTOP_BENCH_ARGS(BM_ImportDesktop, {10000, 1});
DESKTOP_BENCH(BM_ImportPak, 10000);
DESKTOP_BENCH_ARGS(BM_ImportDesktop, {100000, 1})->Iterations(3);
DESKTOP_BENCH(BM_ImportAddPak, 100000)->Iterations(3);
DESKTOP_BENCH_ARGS(BM_ImportDesktop, {100000, 0})->Iterations(3);
DESKTOP_BENCH(BM_SaveDesktopPaintingEveryEntry, 10000)->Iterations(1);
DESKTOP_BENCH(BM_ImportWindowCalls, 100000);

// `desktop_bench --export ARCHIVE TARGET`: one export of the whole archive with its folders into
// TARGET through the desktop's export command and its progress window, as the main window runs
// it once the dialog is closed. It prints the time from the archive's open to the end of the
// export, the program's start-up left out (the desktop is running when the user exports), for
// bench/unpack_peers.sh to set beside `pak extract`; a problem or a stop fails it.
int ExportOnce(const char* archivePath, const char* target) {
    OkPrompter prompter;
    NameCodec codec;
    MainWindow();
    const auto start = std::chrono::steady_clock::now();
    PakArchive archive;
    if (!archive.Open(archivePath)) {
        std::fprintf(stderr, "cannot open %s\n", archivePath);
        return 1;
    }
    CProgressDialog progress(MainWindow());
    DesktopTransferDecisions decisions(prompter);
    ExportEngine engine(archive, progress, decisions, codec);
    ExportDialogResult choice;
    choice.scope = kExportArchive;
    choice.useFolderNames = true;
    choice.targetPath = target;
    const std::optional<ExportReport> report = RunExportCommand(engine, prompter, ExportPanes{}, choice);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!report || !report->completed || !report->problems.empty() || report->skippedExisting > 0) {
        std::fprintf(stderr, "the export did not write every entry\n");
        return 1;
    }
    std::printf("export %.3f s, %u files\n", seconds, report->written);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes about raising windows would bury the table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication application(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--export") == 0) {
        const int status = ExportOnce(argv[2], argv[3]);
        delete MainWindow();
        return status;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete MainWindow();
    fs::remove_all(WorkDirectory());
    return 0;
}
