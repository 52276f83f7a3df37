// Scrolling the large-icon style of the real main window through a folder of 10,000 TGA
// textures while their thumbnails are made, on Qt's offscreen platform. A timer due every
// millisecond on the window's thread measures how long the thread was kept from its events; a
// plain program that prints its figures (see bench/README.md).
#include "app/AppFrameHost.h"
#include "app/RecentFileList.h"
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "archive/TempDirectory.h"
#include "document/CTolvaneDoc.h"
#include "document/NameCodec.h"
#include "tests/core/Fakes.h"
#include "ui/FileOpener.h"
#include "ui/ViewStyle.h"
#include "ui/qt/CLeftView.h"
#include "ui/qt/CMainFrame.h"
#include "ui/qt/CTolvaneView.h"
#include "ui/qt/ThumbnailLoader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Stands in for the opener that CMainFrame's services require, so that the benchmark starts no
// other program.
class NoOpener : public FileOpener {
public:
    FileOpenResult OpenWithDefault(const std::filesystem::path&, const std::string&) override {
        return FileOpenResult::Failed;
    }
    void ChooseProgram(const std::filesystem::path&, const std::string&) override {}
};

// A 64 x 64 true-colour TGA with a pattern of its own, as textures are.
std::string Texture(int seed) {
    const int side = 64;
    // The 18-byte TGA header, zero except for what is set below: type 2 (uncompressed true
    // colour), the low bytes of width and height, and 24 bits per pixel. The high size bytes stay
    // zero, so side must not go above 255.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = char(side), tga[14] = char(side);
    tga[16] = 24;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // One pixel in TGA order: blue, green, red. For seed 2 at x = 1, y = 0 that is 5, 14
            // and 27. A texture comes to 18 + 64 * 64 * 3 = 12,306 bytes.
            tga += char((x * 3 + seed) & 0xFF);
            tga += char((y * 5 + seed * 7) & 0xFF);
            tga += char(((x ^ y) + seed * 13) & 0xFF);
        }
    return tga;
}

bool WriteTextures(const std::filesystem::path& path, int count) {
    PakArchive archive;
    PakFolder* folder = archive.AddFolder("textures");
    for (int i = 0; i < count; ++i) {
        // Starting at 100000 gives all names six digits, tex100000 to tex109999, so sorting by
        // name is also sorting by number.
        const std::string name = "tex" + std::to_string(100000 + i) + ".tga";
        PakFile* file = archive.AddFile(name.c_str(), folder);
        const std::string data = Texture(i);
        PakBufferHandle buffer(archive.CreateBuffer());
        if (!buffer->Allocate(std::uint32_t(data.size()), false)) return false;
        std::memcpy(buffer->GetData(), data.data(), data.size());
        // Allocate and memcpy only bring in the raw bytes; the unpacked size is set before
        // Compress turns them into the stored form.
        buffer->SetUnpackedSize(std::uint32_t(data.size()));
        if (!buffer->Compress(6) || !archive.SetFileData(file, buffer.get())) return false;
    }
    return archive.Save(path.c_str(), nullptr, nullptr);
}

// If the file cannot be read the three strings stay empty and the result is just two spaces, which
// leaves the rest of the report intact.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int count = 10000;
    const std::filesystem::path directory = GetTempDirectory() / "tolvane-bench";
    std::filesystem::create_directories(directory);
    // The name carries the count, and an existing file is taken as it is. Change both together, or
    // the old archive is measured under the new count.
    const std::filesystem::path path = directory / "textures-10000.pak";
    if (!std::filesystem::exists(path) && !WriteTextures(path, count)) {
        std::fprintf(stderr, "thumbnail_bench: cannot write %s\n", path.c_str());
        return 1;
    }

    // The services are declared before the frame and the document built from them, so they are
    // destroyed after them.
    FakeSettingsStore settings;
    FakePrompter prompter;
    RecentFileList recent;
    AppFrameHost host{recent};
    NameCodec codec;
    NoOpener opener;
    CMainFrame frame{CMainFrame::Services{settings, prompter, host, codec, opener}};
    CTolvaneDoc document{prompter, frame};
    if (!document.OnOpenDocument(path)) {
        std::fprintf(stderr, "thumbnail_bench: cannot open %s\n", path.c_str());
        return 1;
    }
    frame.AttachDocument(document);
    frame.resize(1000, 700);
    frame.show();
    frame.InitialUpdateViews();
    CTolvaneView& list = *frame.GetRightPane();
    list.SetViewStyle(ViewStyleLargeIcons);
    frame.GetLeftPane()->SelectPath("textures");
    // Lets the pending events of showing, restyling and selecting run before the scroll bar's page
    // step is read below.
    QCoreApplication::processEvents();
    QListView& view = *list.GetIconsView();
    ThumbnailLoader& loader = *list.GetThumbnails();

    // The window's thread: every gap between two ticks of a 1 ms timer.
    std::vector<qint64> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    // A tick on time gives a gap of about 1 ms. Qt does not make up for missed ticks, so a thread
    // held for 60 ms shows as one gap of about 60 ms, not as sixty short ones.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.push_back(now - last);
        last = now;
    });

    // A scroll of a quarter page (the bar counts rows of items) every 16 ms, a wheel turned
    // steadily, from top to bottom, then a wait until the last screen's thumbnails are made.
    QScrollBar& bar = *view.verticalScrollBar();
    // The division can give 0 for a page of fewer than four rows; with a step of 0 the bar would
    // not move and the scroller would not stop.
    const int step = std::max(1, bar.pageStep() / 4);
    int steps = 0;
    QTimer scroller;
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        ++steps;
        bar.setValue(bar.value() + step);
        // setValue clamps to the maximum, so the last step lands on it exactly even when it is
        // shorter than the others.
        if (bar.value() >= bar.maximum()) scroller.stop();
    });
    const qint64 started = clock.nsecsElapsed();
    // Restarts the gap measurement, otherwise the first gap would include the set-up since the
    // clock started.
    last = started;
    heartbeat.start();
    scroller.start();
    // WaitForMoreEvents sleeps until something arrives. The heartbeat keeps waking it, so the
    // condition is checked again soon after the loader finishes, even if that posts no event here.
    while (scroller.isActive() || loader.IsBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 ended = clock.nsecsElapsed();
    heartbeat.stop();

    std::vector<qint64> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const auto ms = [](qint64 ns) { return double(ns) / 1e6; };
    const qint64 longest = sorted.empty() ? 0 : sorted.back();
    // With 2,000 gaps this is index 1,980, which leaves the 20 longest from there up. The index
    // stays below the size for any count above zero.
    const qint64 p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
    const auto over50 =
        std::count_if(sorted.begin(), sorted.end(), [](qint64 gap) { return gap > 50'000'000; });
    std::printf("cores %d, load %s\n", QThread::idealThreadCount(), LoadAverage().c_str());
    // The time printed covers the wait for the last thumbnails as well as the scrolling.
    std::printf(
        "%d textures of 64 x 64 (TGA, compressed), %d scroll steps of %d rows of items over %.0f ms\n", count,
        steps, step, ms(ended - started));
    std::printf(
        "window's thread: %zu ticks, longest gap %.1f ms, 99th percentile %.2f ms, gaps over 50 ms: %ld\n",
        gaps.size(), ms(longest), ms(p99), long(over50));
    std::printf("thumbnails kept %zu (%zu bytes, budget %zu)\n", loader.GetCache().GetCount(),
                loader.GetCache().GetBytes(), loader.GetCache().GetBudget());
    // 0 means no gap over 50 ms and 2 at least one; 1 is kept for a failed set-up, so a script can
    // tell the cases apart.
    return over50 == 0 ? 0 : 2;
}
