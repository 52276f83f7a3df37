// Benchmarks of the wildcard matcher: the file list's filter over a folder of 1,000,000 names,
// with plain text and with a pattern, and path patterns over 1,000,000 archive paths; and the
// file list's rows narrowed by the filter box on a folder of 1,000,000 files.
#include "archive/PakArchive.h"
#include "document/PathPattern.h"
#include "ui/FileList.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kNames = 1'000'000;

// Names as a game's archive holds them: a word, a number, an extension, mixed case.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        const char* words[] = {"Tank",  "scout",  "WALKER", "turret", "tree",    "rock", "Bridge", "hangar",
                               "Light", "crater", "Wall",   "pilot",  "factory", "sky",  "water",  "ramp"};
        const char* extensions[] = {"odf", "tga", "msh", "wav", "txt", "TER", "bmp", "xsi"};
        std::mt19937 random(7);
        std::vector<std::string> list;
        list.reserve(kNames);
        char name[64];
        for (std::size_t i = 0; i < kNames; ++i) {
            std::snprintf(name, sizeof name, "%s_%s%zu.%s", words[random() % 16], words[random() % 16], i,
                          extensions[random() % 8]);
            list.emplace_back(name);
        }
        return list;
    }();
    return names;
}

const std::vector<std::string>& Paths() {
    static const std::vector<std::string> paths = [] {
        const char* folders[] = {"maps", "maps\\desert", "maps\\desert\\old", "sounds", "textures\\units"};
        std::vector<std::string> list;
        list.reserve(kNames);
        const std::vector<std::string>& names = Names();
        for (std::size_t i = 0; i < kNames; ++i)
            list.push_back(std::string(folders[i % 5]) + "\\" + names[i]);
        return list;
    }();
    return paths;
}

void CountMatches(benchmark::State& state, const PathPattern& pattern,
                  const std::vector<std::string>& texts) {
    std::size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const std::string& text : texts) matched += pattern.Matches(text) ? 1 : 0;
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = static_cast<double>(matched);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void BM_FilterPlainText(benchmark::State& state) {
    CountMatches(state, PathPattern::ForName("walker_t"), Names());
}
BENCHMARK(BM_FilterPlainText)->Unit(benchmark::kMillisecond);

// Typing the first letter of a filter: the text that matches most names.
void BM_FilterOneLetter(benchmark::State& state) { CountMatches(state, PathPattern::ForName("a"), Names()); }
BENCHMARK(BM_FilterOneLetter)->Unit(benchmark::kMillisecond);

void BM_FilterStarPattern(benchmark::State& state) {
    CountMatches(state, PathPattern::ForName("t*_*1?.tga"), Names());
}
BENCHMARK(BM_FilterStarPattern)->Unit(benchmark::kMillisecond);

void BM_FilterExtension(benchmark::State& state) {
    CountMatches(state, PathPattern::ForName("*.tga"), Names());
}
BENCHMARK(BM_FilterExtension)->Unit(benchmark::kMillisecond);

void BM_PathPatternAnyLevels(benchmark::State& state) {
    CountMatches(state, PathPattern::ForPath("maps/**/*.ter"), Paths());
}
BENCHMARK(BM_PathPatternAnyLevels)->Unit(benchmark::kMillisecond);

// One folder holding the 1,000,000 names (records only; the list reads no entry data).
struct BigFolder {
    std::unique_ptr<PakArchive> archive = std::make_unique<PakArchive>();
    PakFolder* folder = archive->AddFolder("big");
    BigFolder() {
        for (const std::string& name : Names()) archive->AddFile(name.c_str(), folder);
    }
};

// A keystroke in the filter box: the list's rows rebuilt from the folder's 1,000,000 files,
// types and all, as the window's model then shows them.
void ListFilterKeystroke(benchmark::State& state, const char* text) {
    static BigFolder big;
    FileList list;
    list.FillList(*big.archive, big.folder);
    list.SetFilter("x");
    for (auto _ : state) {
        list.SetFilter(text);
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.counters["shown"] = static_cast<double>(list.GetCount());
}
void BM_ListFilterOneLetter(benchmark::State& state) { ListFilterKeystroke(state, "a"); }
BENCHMARK(BM_ListFilterOneLetter)->Unit(benchmark::kMillisecond);
void BM_ListFilterPlainText(benchmark::State& state) { ListFilterKeystroke(state, "walker_t"); }
BENCHMARK(BM_ListFilterPlainText)->Unit(benchmark::kMillisecond);
void BM_ListFilterExtension(benchmark::State& state) { ListFilterKeystroke(state, "*.tga"); }
BENCHMARK(BM_ListFilterExtension)->Unit(benchmark::kMillisecond);

// The first keystroke after the folder was listed, and clearing the box (every file shown again).
void BM_ListFilterFirstKeystroke(benchmark::State& state) {
    static BigFolder big;
    FileList list;
    for (auto _ : state) {
        state.PauseTiming();
        list.SetFilter("");
        list.FillList(*big.archive, big.folder);
        state.ResumeTiming();
        list.SetFilter("a");
        benchmark::DoNotOptimize(list.GetCount());
    }
}
BENCHMARK(BM_ListFilterFirstKeystroke)->Unit(benchmark::kMillisecond);

void BM_ListFilterCleared(benchmark::State& state) {
    static BigFolder big;
    FileList list;
    list.FillList(*big.archive, big.folder);
    for (auto _ : state) {
        state.PauseTiming();
        list.SetFilter("a");
        state.ResumeTiming();
        list.SetFilter("");
        benchmark::DoNotOptimize(list.GetCount());
    }
}
BENCHMARK(BM_ListFilterCleared)->Unit(benchmark::kMillisecond);

// The cost of reading the names alone, for contrast.
void BM_ScanNames(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t total = 0;
        for (const std::string& name : Names()) total += static_cast<unsigned char>(name.back());
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNames));
}
BENCHMARK(BM_ScanNames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
