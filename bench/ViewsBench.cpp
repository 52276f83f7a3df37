// The main window's fills and refreshes on large archives: tree fill, list fill and sort, status.
#include "archive/PakArchive.h"
#include "ui/FileList.h"
#include "ui/FolderTree.h"
#include "ui/StatusTexts.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// 100,000 folder records: 1,000 groups of 100, three levels deep.
std::unique_ptr<PakArchive> MakeFolderArchive() {
    auto archive = std::make_unique<PakArchive>();
    for (int group = 0; group < 1000; ++group) {
        for (int item = 0; item < 100; ++item) {
            // Item 37 of group 4 is named group4\set7\item37, so each set gets ten items. Only
            // full paths are added; groups and sets get no AddFolder call of their own.
            std::string name = "group" + std::to_string(group) + "\\set" + std::to_string(item % 10) +
                               "\\item" + std::to_string(item);
            archive->AddFolder(name.c_str());
        }
    }
    return archive;
}

// 100,000 files in one folder (records only; the views never read entry data).
std::unique_ptr<PakArchive> MakeFileArchive(PakFolder*& folder) {
    auto archive = std::make_unique<PakArchive>();
    // Handed back through the reference parameter. The folder belongs to the archive, so callers
    // keep the returned pointer alive as long as they use it.
    folder = archive->AddFolder("big");
    static const char* const kExtensions[] = {"txt", "wav", "bmp", "ter", "dat"};
    for (int i = 0; i < 100000; ++i) {
        // 7919 shares no factor with 100000, so each number from 0 to 99999 occurs once, out of
        // order: i = 1 gives 7919 and i = 13 gives 2947. The largest product, 791,892,081, still
        // fits an int.
        std::string name = "file" + std::to_string((i * 7919) % 100000) + "." + kExtensions[i % 5];
        archive->AddFile(name.c_str(), folder);
    }
    return archive;
}

void BM_FillTree100kFolders(benchmark::State& state) {
    auto archive = MakeFolderArchive();
    FolderTree tree;
    for (auto _ : state) {
        // The same tree object is refilled each time, so iterations after the first start from a
        // tree that is already full.
        tree.FillTree(*archive);
        benchmark::DoNotOptimize(tree.GetTopNode());
    }
}
BENCHMARK(BM_FillTree100kFolders)->Unit(benchmark::kMillisecond);

void BM_FillList100kFiles(benchmark::State& state) {
    PakFolder* folder = nullptr;
    auto archive = MakeFileArchive(folder);
    FileList list;
    for (auto _ : state) {
        list.FillList(*archive, folder);
        benchmark::DoNotOptimize(list.GetCount());
    }
}
BENCHMARK(BM_FillList100kFiles)->Unit(benchmark::kMillisecond);

void BM_SortList100kFilesByType(benchmark::State& state) {
    PakFolder* folder = nullptr;
    auto archive = MakeFileArchive(folder);
    FileList list;
    // Filled once before the loop, so only sorting is timed.
    list.FillList(*archive, folder);
    for (auto _ : state) {
        // One iteration is two sorts. Ending on the name column means the next type sort is always
        // a change of column.
        list.SortByColumn(FileColumnType);
        list.SortByColumn(FileColumnName);
    }
}
BENCHMARK(BM_SortList100kFilesByType)->Unit(benchmark::kMillisecond);

void BM_StatusRefresh100kFiles(benchmark::State& state) {
    PakFolder* folder = nullptr;
    auto archive = MakeFileArchive(folder);
    for (auto _ : state) {
        StatusSummary summary = ComputeStatusSummary(archive.get());
        // Making the text is timed together with computing the summary.
        benchmark::DoNotOptimize(summary.BytesText());
    }
}
BENCHMARK(BM_StatusRefresh100kFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
