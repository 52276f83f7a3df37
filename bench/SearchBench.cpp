// The search inside entries (pak grep, Find in Archive "containing text") over 1 GiB of text
// entries: 8,192 configuration files of 128 KiB, stored raw or compressed at level 6.
#include "archive/PakArchive.h"
#include "document/EntrySearch.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// 8,192 entries of 131,072 bytes are exactly 2^30 bytes. Raw data behind a 56-byte header
// therefore still fits the 32-bit offsets and sizes of the archive's tables; four times as many
// entries would not.
constexpr std::uint32_t kEntries = 8192;
constexpr std::uint32_t kEntryBytes = 128 * 1024;
// Each text serves 128 entries (8,192 / 64), so building the archive generates and compresses 64
// texts, while the file still holds a separate copy of the data for every entry.
constexpr std::uint32_t kDistinctTexts = 64;

// Appends the lowest byte first, whatever the byte order of the machine: 131072 (0x00020000) goes
// out as 00 00 02 00.
void PutU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// An object definition of about kEntryBytes: sections, keys with varied values, comments, CRLF.
std::string MakeText(std::uint32_t seed) {
    std::string text;
    // The generator is seeded from the text's number alone, without a clock or random device. The
    // + 1 gives seed 0 a nonzero start, and the unsigned arithmetic wraps by definition.
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    int section = 0;
    while (text.size() < kEntryBytes) {
        if (next() % 40 == 0) text += "\r\n[Section" + std::to_string(section++) + "]\r\n";
        if (next() % 10 == 0) text += "// tuned after playtest " + std::to_string(next() % 1000) + "\r\n";
        text += "key" + std::to_string(next() % 500) + " = " + std::to_string(next() % 100000) + "\r\n";
    }
    // The loop stops at or past kEntryBytes, so this cuts the tail and leaves room for the final
    // CRLF. The length must come out at exactly kEntryBytes, because the file table gives that
    // constant as every entry's unpacked size.
    text.resize(kEntryBytes - 2);
    text += "\r\n";
    return text;
}

std::string Zlib(const std::string& raw) {
    // compressBound gives the worst case for this input; compress2 then replaces size with the
    // length really used, to which the string is cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    out.resize(size);
    return out;
}

// Written once to $TMPDIR/tolvane-bench and reused.
std::filesystem::path MakeArchive(bool compressed) {
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "tolvane-bench";
    std::filesystem::create_directories(directory);
    const std::filesystem::path path =
        directory / (compressed ? "search-1g-level6.pak" : "search-1g-raw.pak");
    // The name is the only check. After a change to the texts, the counts or the layout, an
    // archive from an earlier run is still used until it is deleted from the directory.
    if (std::filesystem::exists(path)) return path;
    std::vector<std::string> stored;
    for (std::uint32_t i = 0; i < kDistinctTexts; ++i) {
        std::string text = MakeText(i);
        stored.push_back(compressed ? Zlib(text) : std::move(text));
    }
    const std::uint64_t dataStart = 56;
    // The file is laid out as header, data, folder table, file table. The offsets are summed up
    // here first, since the header comes first in the file but has to say where both tables start.
    std::string fileTable;
    std::uint64_t offset = dataStart;
    for (std::uint32_t i = 0; i < kEntries; ++i) {
        const std::string name = "unit_" + std::to_string(i) + ".odf";
        const std::string& data = stored[i % kDistinctTexts];
        // Folder numbers in the records count from 1, so this places each entry in "odfs", the
        // only folder.
        PutU32(fileTable, 1);
        fileTable.push_back(static_cast<char>(name.size()));
        fileTable += name;
        PutU32(fileTable, static_cast<std::uint32_t>(offset));
        PutU32(fileTable, static_cast<std::uint32_t>(data.size()));
        PutU32(fileTable, kEntryBytes);
        offset += data.size();
    }
    const std::string folderTable = std::string(1, '\x04') + "odfs";
    std::string header = "DOCP";
    PutU32(header, 2);
    PutU32(header, 1);
    PutU32(header, static_cast<std::uint32_t>(offset));
    PutU32(header, kEntries);
    PutU32(header, static_cast<std::uint32_t>(offset + folderTable.size()));
    // The magic and five numbers take 24 bytes; zeros fill the rest up to dataStart, where the
    // first entry's data begins.
    header.resize(56, '\0');
    // Written under another name and renamed at the end, so a run that is killed midway leaves no
    // half-written archive for the exists check above to accept. The inner block closes the stream
    // before the rename.
    const std::filesystem::path partial = path.string() + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << header;
        for (std::uint32_t i = 0; i < kEntries; ++i) out << stored[i % kDistinctTexts];
        out << folderTable << fileTable;
    }
    std::filesystem::rename(partial, path);
    return path;
}

// The budget: 1 GiB of text entries searched within 1 s on all cores.
constexpr double kGoalSeconds = 1.0;
// The slowest iteration of each all-cores case, by its name, for the summary after the run.
std::map<std::string, double>& SlowestAllCores() {
    static std::map<std::string, double> slowest;
    return slowest;
}
// kind is the index into kPatterns in BM_SearchEntries, so the columns here must keep the order of
// the patterns there.
const char* CaseName(bool compressed, int kind) {
    static const char* const kNames[2][2] = {
        {"raw, plain text, case ignored", "raw, extended regular expression"},
        {"level 6, plain text, case ignored (the goal case: Find in Archive's default)",
         "level 6, extended regular expression"}};
    return kNames[compressed ? 1 : 0][kind];
}

// Counts the results without keeping them, so the benchmark adds little work of its own. The
// counters are plain integers and rely on the calls not overlapping.
class CountingSink final : public EntrySearchSink {
public:
    void OnLines(std::size_t, std::span<const FoundLine> found) override { lines += found.size(); }
    void OnEntryDone(std::size_t, const EntrySearchOutcome& outcome) override {
        failed += outcome.readFailed;
    }
    std::uint64_t lines = 0;
    std::uint64_t failed = 0;
};

// range(0): raw 0 or compressed 1; range(1): workers (0: one per core); range(2): the pattern kind.
void BM_SearchEntries(benchmark::State& state) {
    const bool compressed = state.range(0) != 0;
    const auto workers = static_cast<unsigned>(state.range(1));
    static const SearchPattern kPatterns[] = {
        {"KEY42 = 5", true, true},  // Find in Archive's "containing text": plain, case ignored
        {"^key4[0-9]+ = 7[0-9]{4}$", false, false},  // pak grep with an extended regular expression
    };
    const SearchPattern& pattern = kPatterns[state.range(2)];
    PakArchive archive;
    // The archive is made, opened and listed before the timed loop, so a first run that has to
    // write 1 GiB reports no slower search.
    if (!archive.Open(MakeArchive(compressed).c_str())) {
        state.SkipWithError("cannot open the archive");
        return;
    }
    // Every SearchEntry holds a pointer to this handle, so it has to outlive the entries.
    const FileHandle file = archive.DuplicateDataFile(PakDataSource::ArchiveFile);
    std::vector<SearchEntry> entries;
    for (const PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f))
        entries.push_back(
            {&file, EntryExtent{f->GetOffset(), f->GetStoredSize(), f->GetUnpackedSize()}, true});
    std::uint64_t lines = 0;
    const std::atomic<bool> never{false};
    // The library reports a mean over the iterations, while the summary judges the slowest one,
    // hence a stopwatch of its own around the search.
    double slowest = 0;
    for (auto _ : state) {
        CountingSink sink;
        const auto start = std::chrono::steady_clock::now();
        SearchEntries(entries, pattern, sink, never, workers);
        slowest = std::max(slowest,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (sink.failed) state.SkipWithError("an entry could not be read");
        lines = sink.lines;
    }
    if (workers == 0) SlowestAllCores()[CaseName(compressed, static_cast<int>(state.range(2)))] = slowest;
    // Counts unpacked bytes for both kinds of archive, which makes their rates comparable. The
    // cast comes first so that the whole product is 64-bit: three iterations give 3,221,225,472,
    // too much for a signed 32-bit integer.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries * kEntryBytes);
    state.counters["matched_lines"] = static_cast<double>(lines);
    state.counters["workers"] = workers ? workers : std::thread::hardware_concurrency();
    state.counters["budget_MiB"] =
        static_cast<double>(GetSearchMemoryBudget(workers ? workers : std::thread::hardware_concurrency())) /
        (1 << 20);
}

// Two storage kinds, two worker settings and two patterns make eight cases. Real time is what
// counts, as the main thread's CPU time would leave out the work of other threads.
BENCHMARK(BM_SearchEntries)
    ->ArgNames({"compressed", "workers", "regex"})
    ->ArgsProduct({{0, 1}, {1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken before anything runs, since the search itself raises the load; a high figure here
    // means other programs were competing for the cores.
    const double loadBefore = LoadAverage();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Empty when a filter on the command line left out the all-cores cases, and then there is
    // nothing to compare with the goal.
    if (SlowestAllCores().empty()) return 0;
    std::printf(
        "\nGoal: 1 GiB of text entries searched within %.0f s on all cores (%u here); load "
        "average %.1f before the run, %.1f after. Slowest of the iterations:\n",
        kGoalSeconds, std::thread::hardware_concurrency(), loadBefore, LoadAverage());
    // A missed goal is only printed; the exit code stays 0.
    for (const auto& [name, seconds] : SlowestAllCores())
        std::printf("  %-80s %6.3f s  %s\n", name.c_str(), seconds,
                    seconds < kGoalSeconds ? "met" : "NOT MET");
    return 0;
}
