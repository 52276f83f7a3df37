// Import and export runs against the same disk and zlib work done directly: the engines' bookkeeping
// is the difference between each pair.
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "document/NameCodec.h"
#include "document/SilentProgress.h"
#include "transfer/ExportEngine.h"
#include "transfer/ImportEngine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A disk tree of `files` files of `size` bytes (text-like, so zlib has work to do) in 10 directories.
class DiskTree {
public:
    DiskTree(int files, std::size_t size) {
        // mkdtemp writes the unique name over the X characters in place, so it needs a modifiable,
        // terminated string, which is then the root.
        std::string pattern = (fs::temp_directory_path() / "tolvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        m_root = pattern;
        std::string content;
        for (std::size_t i = 0; content.size() < size; ++i)
            content += "line " + std::to_string(i * 2654435761u % 100000) + "\n";
        // The last line usually runs past the size; cutting it makes every file exactly as long as
        // asked.
        content.resize(size);
        for (int i = 0; i < files; ++i) {
            // The remainder spreads the files evenly: 5,000 make 500 per directory, 200 make 20.
            const fs::path path =
                m_root / "src" / ("dir" + std::to_string(i % 10)) / ("file" + std::to_string(i) + ".txt");
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << content;
            m_files.push_back(path.string());
        }
    }
    // Removes the sources and whatever was exported to Target(), so the paths handed out are good
    // only while the object lives.
    ~DiskTree() { fs::remove_all(m_root); }
    fs::path Source() const { return m_root / "src"; }
    fs::path Target() const { return m_root / "out"; }
    const std::vector<std::string>& Files() const { return m_files; }

private:
    fs::path m_root;
    std::vector<std::string> m_files;
};

ImportRequest TreeRequest(const DiskTree& tree) {
    ImportRequest request;
    request.sources = {tree.Source().string()};
    request.includeSubfolders = true;
    // Has to match the level passed to Compress in BM_ImportReference, or the pair would differ in
    // zlib work and not just in bookkeeping.
    request.level = -1;
    return request;
}

void BM_ImportTree(benchmark::State& state) {
    // Built before the loop, so writing the source files is not part of the time.
    DiskTree tree(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    SilentProgress progress(true);
    PresetTransferDecisions decisions(true);
    NameCodec codec;
    for (auto _ : state) {
        // A new archive for each iteration, so every import starts from an empty one and meets no
        // entries of the run before. Constructing and destroying it is timed too.
        PakArchive archive;
        ImportEngine engine(archive, progress, decisions, codec);
        engine.SetWorkerCount(static_cast<unsigned>(state.range(2)));
        engine.RunImport(TreeRequest(tree), nullptr, "");
        benchmark::DoNotOptimize(archive.GetFileCount());
    }
}

// The same files loaded, compressed and stored on one thread with no names, folders or lookups.
void BM_ImportReference(benchmark::State& state) {
    DiskTree tree(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        PakArchive archive;
        // All files go into this one entry, each replacing the data of the one before, which keeps
        // adding names and finding folders out of the loop.
        PakFile* file = archive.AddFile("x", nullptr);
        PakBufferHandle buffer(archive.CreateBuffer());
        for (const std::string& path : tree.Files()) {
            buffer->LoadFromFile(path);
            buffer->Compress(-1);
            archive.SetFileData(file, buffer.get());
            // One buffer serves all files and is emptied after each, before the next is loaded.
            buffer->Free();
        }
        benchmark::DoNotOptimize(file->GetStoredSize());
    }
}

// Fills the archive in its constructor through the same request as BM_ImportTree, so both export
// benchmarks start from the same entries. The worker count is left at the engine's default, and
// the import is not timed because the object is made before the loop.
struct ImportedArchive {
    explicit ImportedArchive(const DiskTree& tree) {
        SilentProgress progress(true);
        PresetTransferDecisions decisions(true);
        NameCodec codec;
        ImportEngine(archive, progress, decisions, codec).RunImport(TreeRequest(tree), nullptr, "");
    }
    PakArchive archive;
};

void BM_ExportArchive(benchmark::State& state) {
    DiskTree tree(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    ImportedArchive imported(tree);
    SilentProgress progress(true);
    PresetTransferDecisions decisions(true);
    NameCodec codec;
    ExportEngine engine(imported.archive, progress, decisions, codec);
    ExportOptions options;
    options.target = tree.Target().string() + "/";
    options.useFolderNames = true;
    // From the second iteration on the files of the first are already there, and each pass is
    // meant to write them all again.
    options.overwrite = true;
    fs::create_directories(tree.Target());
    for (auto _ : state) benchmark::DoNotOptimize(engine.ExportArchive(options).written);
}

// The same entries read, expanded and written to the same disk paths directly.
void BM_ExportReference(benchmark::State& state) {
    DiskTree tree(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    ImportedArchive imported(tree);
    PakArchive& archive = imported.archive;
    // The paths are joined once, ahead of the timing, so that the loop holds only reading,
    // expanding and writing.
    std::vector<std::pair<const PakFile*, std::string>> entries;
    for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        const fs::path path =
            tree.Target() / archive.GetFolderName(file->GetFolder()) / archive.GetFileName(file);
        entries.emplace_back(file, path.string());
    }
    for (int i = 0; i < 10; ++i) fs::create_directories(tree.Target() / "src\\dir" / std::to_string(i));
    // Creates the parent of every path up front, because opening a file for writing does not make
    // missing directories.
    for (const auto& entry : entries) fs::create_directories(fs::path(entry.second).parent_path());
    PakBufferHandle buffer(archive.CreateBuffer());
    for (auto _ : state) {
        for (const auto& [file, path] : entries) {
            // The buffer goes through a fixed order: filled with the stored bytes, expanded in
            // place, saved, then emptied for the next entry.
            archive.ReadFileData(file, buffer.get());
            buffer->Uncompress();
            buffer->SaveToFile(path);
            buffer->Free();
        }
    }
}

// Many small files, where bookkeeping would show, and fewer large ones, where zlib dominates.
#define TRANSFER_SIZES ->Args({5000, 512})->Args({200, 256 * 1024})->Unit(benchmark::kMillisecond)
// The third argument is the number of import workers (1: everything on the caller's thread).
BENCHMARK(BM_ImportTree)
    ->Args({5000, 512, 1})
    ->Args({5000, 512, 8})
    ->Args({200, 256 * 1024, 1})
    ->Args({200, 256 * 1024, 8})
    ->Unit(benchmark::kMillisecond);
// The macro gives the three benchmarks below the same two size pairs as BM_ImportTree, so the
// results can be set side by side: 5,000 files of 512 bytes are about 2.5 MB in all, 200 files of
// 256 KiB are 50 MiB.
BENCHMARK(BM_ImportReference) TRANSFER_SIZES;
BENCHMARK(BM_ExportArchive) TRANSFER_SIZES;
BENCHMARK(BM_ExportReference) TRANSFER_SIZES;

}  // namespace
// Expands to a main that runs the benchmarks registered above and takes the library's own options,
// such as --benchmark_filter to run just one pair.
BENCHMARK_MAIN();
