// The main window's list pane on a folder of 100,000 files: fill, layout and paint in each view
// style, and the sort by a column click. Runs on Qt's offscreen platform.
#include "app/AppFrameHost.h"
#include "app/RecentFileList.h"
#include "archive/PakArchive.h"
#include "document/CTolvaneDoc.h"
#include "document/NameCodec.h"
#include "tests/core/Fakes.h"
#include "ui/FileOpener.h"
#include "ui/qt/CLeftView.h"
#include "ui/qt/CMainFrame.h"
#include "ui/qt/CTolvaneView.h"

#include <QAbstractItemView>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Times a main window in three benchmarks that share one Window, built on first use and kept until
// the process ends. Since earlier benchmarks leave their view style and folder behind, each one
// sets the view style it needs before its loop. Painting is forced with grab() inside ShowFolder
// and the sort loop, so no event loop has to run while time is taken. main must create the
// QApplication before the benchmarks run, because the shared Window contains widgets.
class NoOpener : public FileOpener {
public:
    FileOpenResult OpenWithDefault(const std::filesystem::path&, const std::string&) override {
        return FileOpenResult::Failed;
    }
    void ChooseProgram(const std::filesystem::path&, const std::string&) override {}
};

// One main window over a document whose folder "big" holds `count` files.
struct Window {
    // Members are built in the order declared: the frame is handed the five services above it, and
    // the document is handed the prompter and the frame, so neither may move up.
    FakeSettingsStore settings;
    FakePrompter prompter;
    RecentFileList recent;
    AppFrameHost application{recent};
    NameCodec codec;
    NoOpener opener;
    CMainFrame frame{CMainFrame::Services{settings, prompter, application, codec, opener}};
    CTolvaneDoc document{prompter, frame};

    explicit Window(int count = 100000) {
        PakFolder* big = document.archive.AddFolder("big");
        static const char* const kExtensions[] = {"txt", "wav", "bmp", "ter", "dat"};
        for (int i = 0; i < count; ++i) {
            // 7919 is prime and divides neither size: the names come in no order.
            std::string name =
                "file" + std::to_string((std::int64_t{i} * 7919) % count) + "." + kExtensions[i % 5];
            document.archive.AddFile(name.c_str(), big);
        }
        frame.AttachDocument(document);
        frame.resize(1000, 700);
        frame.show();
        frame.InitialUpdateViews();
        QCoreApplication::processEvents();
    }
    // Lists the folder and paints the list pane as the screen would show it.
    void ShowFolder(const char* path) {
        frame.GetLeftPane()->SelectPath(path);
        frame.GetRightPane()->GetCurrentItemView()->grab();
    }
};

Window& SharedWindow() {
    static Window& window = *new Window;
    return window;
}

void BM_ListFolderOf100kFiles(benchmark::State& state) {
    Window& window = SharedWindow();
    window.frame.GetRightPane()->SetViewStyle(int(state.range(0)));
    for (auto _ : state) {
        window.ShowFolder("big");
        // The second ShowFolder and its paint are kept out of the time; only the switch to "big"
        // counts.
        state.PauseTiming();
        window.ShowFolder("");
        state.ResumeTiming();
    }
}
// 0 large icons, 1 details, 2 small icons, 3 list.
BENCHMARK(BM_ListFolderOf100kFiles)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_SortAndPaint100kFiles(benchmark::State& state) {
    Window& window = SharedWindow();
    window.frame.GetRightPane()->SetViewStyle(1);
    window.ShowFolder("big");
    int column = 0;
    for (auto _ : state) {
        window.frame.GetRightPane()->SortByColumn(column);
        window.frame.GetRightPane()->GetCurrentItemView()->grab();
        column = (column + 1) % 5;
    }
}
BENCHMARK(BM_SortAndPaint100kFiles)->Unit(benchmark::kMillisecond);

void BM_SelectAllOf100kFiles(benchmark::State& state) {
    Window& window = SharedWindow();
    window.frame.GetRightPane()->SetViewStyle(1);
    window.ShowFolder("big");
    for (auto _ : state) {
        window.frame.GetRightPane()->SelectAllFiles();
        state.PauseTiming();
        window.ShowFolder("big");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectAllOf100kFiles)->Unit(benchmark::kMillisecond);

// A folder of 1,000,000 files in the details view: from the click on the folder to the first
// paint of the list (its rows in the folder's order while they are sorted on another thread),
// and to the paint of the rows in name order.
Window& MillionWindow() {
    // Made once and never destroyed: it must not outlive the application object.
    static Window& window = *new Window(1000000);
    window.frame.GetRightPane()->SetViewStyle(1);
    return window;
}

void BM_ListFolderOf1MFiles(benchmark::State& state) {
    Window& window = MillionWindow();
    const bool untilSorted = state.range(0) != 0;
    for (auto _ : state) {
        window.ShowFolder("big");
        if (untilSorted) {
            while (window.frame.GetRightPane()->GetList().IsSortPending())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            window.frame.GetRightPane()->GetCurrentItemView()->grab();
        }
        state.PauseTiming();
        window.ShowFolder("");
        state.ResumeTiming();
    }
}
// 0: to the first paint, 1: to the paint in name order.
BENCHMARK(BM_ListFolderOf1MFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while QApplication is constructed, so it has to be set first; a
    // platform already chosen in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
