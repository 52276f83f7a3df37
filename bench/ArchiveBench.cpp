// Benchmarks of the archive engine: opening a large archive, lookups at two archive sizes,
// and saving an unchanged archive against copying its file.
#include "archive/PakArchive.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

// Counting every heap block lets the open benchmark report the engine's bytes per entry.
namespace {
// Both counters are constant-initialised, so they are ready before static constructors elsewhere
// in the program make their first allocation.
std::atomic<long long> g_heapBytes{0};
std::atomic<long long> g_heapPeak{0};

// Kept out of line so the compiler does not pair a malloc in one with a delete elsewhere.
__attribute__((noinline)) void* CountedAllocate(std::size_t size) {
    // malloc(0) may return null, which the callers below would take for exhausted memory, so a
    // request for no bytes asks for one.
    void* block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    // Counts what the allocator really set aside, not the size asked for. CountedFree can ask for
    // the same figure from the pointer alone, so the two sides cancel without a size stored beside
    // each block.
    const long long now = g_heapBytes += static_cast<long long>(malloc_usable_size(block));
    long long peak = g_heapPeak.load();
    // Raises the peak without a lock. A failed exchange reloads `peak`, so the loop ends once this
    // thread has stored its value or another has stored one at least as high.
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block;
}

__attribute__((noinline)) void CountedFree(void* block) {
    if (!block) return;
    g_heapBytes -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}
}  // namespace

// These operators replace the global ones for the whole program. The new and delete forms must
// stay paired: a block freed past CountedFree would remain in the count for good.
void* operator new(std::size_t size) {
    if (void* block = CountedAllocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* block = CountedAllocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocate(size); }
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete[](void* block) noexcept { CountedFree(block); }
void operator delete(void* block, std::size_t) noexcept { CountedFree(block); }
void operator delete[](void* block, std::size_t) noexcept { CountedFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { CountedFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { CountedFree(block); }

namespace {

// Appends the value lowest byte first, whatever the machine's own byte order: 56 becomes 38 00 00
// 00 in hex.
void PutU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string FolderName(std::uint32_t n) { return "maps\\region_" + std::to_string(n); }
std::string FileName(std::uint32_t n) { return "tile_" + std::to_string(n) + ".dat"; }

struct BenchArchive {
    std::filesystem::path path;
    // Folder and file tables together, without header or entry data; the open benchmarks use it as
    // their measure of work.
    std::uint64_t tableBytes = 0;
};

// A "DOCP" archive of `files` entries in folders of 1,000, each entry `dataSize` bytes.
BenchArchive MakeArchive(std::uint32_t files, std::uint32_t dataSize) {
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "tolvane-bench";
    std::filesystem::create_directories(directory);
    BenchArchive made;
    made.path = directory / ("bench-" + std::to_string(files) + "-" + std::to_string(dataSize) + ".pak");
    // Rounds up so that a last, partly filled folder still gets a record: 1,000 files need one
    // folder, 1,001 need two.
    const std::uint32_t folders = (files + 999) / 1000;
    std::string folderTable;
    for (std::uint32_t f = 0; f < folders; ++f) {
        const std::string name = FolderName(f);
        // The length takes a single byte, so a name must stay within 255 characters;
        // "maps\region_999" has 15.
        folderTable.push_back(static_cast<char>(name.size()));
        folderTable += name;
    }
    std::string fileTable;
    const std::uint64_t dataStart = 56;
    for (std::uint32_t i = 0; i < files; ++i) {
        const std::string name = FileName(i);
        // Folder numbers in the file table count from one: files 0 to 999 carry 1, file 1,000
        // carries 2. FolderName counts from zero, so the lookups below use n / 1000 without the
        // added one.
        PutU32(fileTable, i / 1000 + 1);
        fileTable.push_back(static_cast<char>(name.size()));
        fileTable += name;
        // Entries lie back to back from the end of the header: with 10,240 bytes each, entry 3
        // starts at 56 + 30,720 = 30,776. The product is formed in 64 bits, but the field holds
        // 32, so the data must end below 4 GiB.
        PutU32(fileTable, static_cast<std::uint32_t>(dataStart + std::uint64_t{i} * dataSize));
        PutU32(fileTable, dataSize);
        PutU32(fileTable, dataSize);
    }
    // Set before the early return, so that a reused archive also reports its table size. This is
    // why the tables are built even when the file is already there.
    made.tableBytes = folderTable.size() + fileTable.size();
    // The file name records only the entry count and size. After a change to the layout written
    // here, archives left by earlier runs must be deleted or they will be measured instead.
    if (std::filesystem::exists(made.path)) return made;
    const std::uint64_t folderOffset = dataStart + std::uint64_t{files} * dataSize;
    std::string header = "DOCP";
    PutU32(header, 2);
    PutU32(header, folders);
    PutU32(header, static_cast<std::uint32_t>(folderOffset));
    PutU32(header, files);
    PutU32(header, static_cast<std::uint32_t>(folderOffset + folderTable.size()));
    // The magic and five numbers fill 24 bytes; zeros bring the header to the 56 that `dataStart`
    // and every stored offset rely on.
    header.resize(56, '\0');
    const auto partial = made.path.string() + ".part";
    {
        // The inner scope closes the stream, and so flushes it, before the rename. Writing under
        // another name keeps an interrupted run from leaving a partial archive that the existence
        // test would accept.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << header;
        std::string chunk(1 << 20, 'd');
        // Writes the data in pieces of at most 1 MiB, so memory use does not grow with the
        // archive: 204,800,000 bytes take 195 full pieces and one of 327,680.
        for (std::uint64_t left = std::uint64_t{files} * dataSize; left > 0;) {
            const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            out.write(chunk.data(), static_cast<std::streamsize>(step));
            left -= step;
        }
        out << folderTable << fileTable;
    }
    std::filesystem::rename(partial, made.path);
    return made;
}

void BM_OpenArchive(benchmark::State& state) {
    const auto files = static_cast<std::uint32_t>(state.range(0));
    const BenchArchive source = MakeArchive(files, 1);
    long long heapHeld = 0;
    long long heapPeak = 0;
    for (auto _ : state) {
        auto archive = std::make_unique<PakArchive>();
        // Read after the PakArchive object is allocated, so the object's own block is left out and
        // only what Open adds is counted.
        const long long before = g_heapBytes.load();
        // Restarts the peak from the present level; otherwise building the source archive or an
        // earlier iteration could supply the maximum.
        g_heapPeak = before;
        if (!archive->Open(source.path.c_str())) state.SkipWithError(archive->GetLastError().c_str());
        heapHeld = g_heapBytes.load() - before;
        heapPeak = g_heapPeak.load() - before;
        // Destroying the archive frees its heap blocks, and that time should not count as opening.
        // The heap figures are read before this point, while the archive still holds its memory.
        state.PauseTiming();
        archive.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.tableBytes));
    state.counters["entries"] = files;
    // The heap counters show the last iteration's figures; they are not averaged over the run.
    state.counters["heap_bytes_per_entry"] = static_cast<double>(heapHeld) / files;
    state.counters["table_bytes_per_entry"] = static_cast<double>(source.tableBytes) / files;
    state.counters["heap_peak_bytes_per_entry"] = static_cast<double>(heapPeak) / files;
}
BENCHMARK(BM_OpenArchive)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The name index is built by the first lookup after an open: an open followed by one lookup
// shows what a caller that looks something up at once pays, and the heap the index adds.
void BM_OpenAndFindFile(benchmark::State& state) {
    const auto files = static_cast<std::uint32_t>(state.range(0));
    const BenchArchive source = MakeArchive(files, 1);
    // Names the middle file. Its folder is its number divided by 1,000, as in MakeArchive: of
    // 1,000,000 files, number 500,000 is in folder 500.
    const std::string path = FolderName(files / 1000 / 2) + "\\" + FileName(files / 2);
    long long heapHeld = 0;
    for (auto _ : state) {
        auto archive = std::make_unique<PakArchive>();
        const long long before = g_heapBytes.load();
        if (!archive->Open(source.path.c_str())) state.SkipWithError(archive->GetLastError().c_str());
        if (!archive->FindFileByPath(path.c_str())) state.SkipWithError("lookup missed");
        // Read after the lookup so that the index is included. Each iteration opens a new archive,
        // so the index is built again every time.
        heapHeld = g_heapBytes.load() - before;
        state.PauseTiming();
        archive.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.tableBytes));
    state.counters["heap_bytes_per_entry"] = static_cast<double>(heapHeld) / files;
}
BENCHMARK(BM_OpenAndFindFile)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One archive per size, opened once and kept for the lookup benchmarks.
PakArchive& OpenedArchive(std::uint32_t files) {
    // The library may call a benchmark function several times while it settles on an iteration
    // count, and this cache spares it a reopening each time. Holding the archives by pointer keeps
    // returned references valid when the vector grows. There is no lock, so callers must stay on
    // one thread.
    static std::vector<std::pair<std::uint32_t, std::unique_ptr<PakArchive>>> opened;
    for (auto& [count, archive] : opened)
        if (count == files) return *archive;
    auto archive = std::make_unique<PakArchive>();
    archive->Open(MakeArchive(files, 1).path.c_str());
    opened.emplace_back(files, std::move(archive));
    return *opened.back().second;
}

void BM_FindFileByPath(benchmark::State& state) {
    const auto files = static_cast<std::uint32_t>(state.range(0));
    PakArchive& archive = OpenedArchive(files);
    // A fixed seed gives the same sequence of paths in every run, so results can be compared. The
    // strings are built ahead of the loop to keep formatting out of the timing.
    std::mt19937 random(1);
    std::vector<std::string> paths;
    for (int i = 0; i < 1024; ++i) {
        const std::uint32_t n = random() % files;
        paths.push_back(FolderName(n / 1000) + "\\" + FileName(n));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        // The mask wraps the index to the start after 1,024 lookups and works only because that
        // count is a power of two; change both together.
        PakFile* found = archive.FindFileByPath(paths[next++ & 1023].c_str());
        if (!found) state.SkipWithError("lookup missed");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindFileByPath)->Arg(1000)->Arg(1000000);

void BM_FindFileAnywhere(benchmark::State& state) {
    const auto files = static_cast<std::uint32_t>(state.range(0));
    PakArchive& archive = OpenedArchive(files);
    std::mt19937 random(2);
    std::vector<std::string> names;
    // Names alone are enough here: files are numbered across the whole archive, so no name occurs
    // in two folders.
    for (int i = 0; i < 1024; ++i) names.push_back(FileName(random() % files));
    std::size_t next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(archive.FindFile(names[next++ & 1023].c_str()));
}
BENCHMARK(BM_FindFileAnywhere)->Arg(1000)->Arg(1000000);

void BM_ListOneFolder(benchmark::State& state) {
    const auto files = static_cast<std::uint32_t>(state.range(0));
    PakArchive& archive = OpenedArchive(files);
    // Both sizes list a folder of exactly 1,000 files: folder 0 of the small archive, folder 500
    // of the large one. Any difference in time therefore comes from the archive's size, not the
    // length of the listing.
    PakFolder* folder = archive.FindFolder(FolderName(files / 1000 / 2).c_str());
    for (auto _ : state) {
        std::uint32_t listed = 0;
        for (PakFile* f = archive.GetFirstFileInFolder(folder); f; f = archive.GetNextFileInFolder(f))
            ++listed;
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_ListOneFolder)->Arg(1000)->Arg(1000000);

// What the indexes save: the first match found by walking the list from its head, as a plain
// scan would, for the last file in list order.
void BM_ScanReference(benchmark::State& state) {
    const auto files = static_cast<std::uint32_t>(state.range(0));
    PakArchive& archive = OpenedArchive(files);
    // The highest number is written last in the file table, so a match needs a walk over all the
    // entries.
    const std::string name = FileName(files - 1);
    for (auto _ : state) {
        PakFile* found = nullptr;
        for (PakFile* f = archive.GetFirstFile(); f && !found; f = archive.GetNextFile(f))
            if (f->GetName() == name) found = f;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ScanReference)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// 20,000 entries of 10 KiB: a 200 MB archive saved unchanged, against copying the file.
constexpr std::uint32_t kSaveFiles = 20000;
constexpr std::uint32_t kSaveDataSize = 10240;

void BM_SaveUnchanged(benchmark::State& state) {
    const BenchArchive source = MakeArchive(kSaveFiles, kSaveDataSize);
    // The target lies beside the source, as in BM_CopyArchiveFile, so both benchmarks write to the
    // same directory.
    const auto target = source.path.parent_path() / "saved.pak";
    PakArchive archive;
    if (!archive.Open(source.path.c_str())) state.SkipWithError(archive.GetLastError().c_str());
    for (auto _ : state) {
        // The archive is opened once, outside the timing, and saved to the same path each time;
        // from the second iteration on, the target already exists.
        if (!archive.Save(target.c_str(), nullptr, nullptr))
            state.SkipWithError(archive.GetLastError().c_str());
    }
    // Uses the size of the file written, so it must come before the removal below.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(target)));
    std::filesystem::remove(target);
}
BENCHMARK(BM_SaveUnchanged)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CopyArchiveFile(benchmark::State& state) {
    const BenchArchive source = MakeArchive(kSaveFiles, kSaveDataSize);
    const auto target = source.path.parent_path() / "copied.pak";
    const bool flush = state.range(0) != 0;
    for (auto _ : state) {
        // Without the overwrite option the second iteration would throw, because the first one's
        // copy is still there.
        std::filesystem::copy_file(source.path, target, std::filesystem::copy_options::overwrite_existing);
        if (flush) {
            // copy_file hands back no descriptor, so the copy is reopened just to flush it. With
            // argument 1 the time includes reaching the disk; with 0 the data may still be in the
            // system's cache.
            FILE* copied = std::fopen(target.c_str(), "r");
            if (copied) {
                ::fsync(fileno(copied));
                std::fclose(copied);
            }
        }
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(target)));
    std::filesystem::remove(target);
}
BENCHMARK(BM_CopyArchiveFile)->ArgName("fsync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// Supplies main, which reads the library's command-line flags and runs the benchmarks that the
// macros above registered at start-up.
BENCHMARK_MAIN();
