// The peak resident memory of pak on the inputs that used to make it follow what an archive
// claims rather than what it holds: one entry whose record gives 4 GiB (stored as a 4 MB zlib
// stream of zeros) extracted and printed with cat, and the listings of an archive of 1,000,000
// entries, plain, long and as JSON. Each figure is the child's ru_maxrss after it ended.
//
// The first argument, when given, is another pak to measure the same way (a build of an older
// version, for a before and after on one machine). The archives go to $TMPDIR/tolvane-bench/;
// extract writes its 4 GiB there and removes it again.
#include "archive/PakLayout.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef TOLVANE_PAK_PROGRAM
#error "TOLVANE_PAK_PROGRAM names the built pak"
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kClaimed = 0xFFFFFFFFu;  // the largest size a record can give
constexpr std::uint32_t kListEntries = 1000000;
constexpr std::uint32_t kListFolders = 1000;

void PutU32(std::string& out, std::uint32_t value) {
    unsigned char bytes[4];
    PakLayout::PutU32(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

std::string Header(std::uint32_t folders, std::uint32_t folderTable, std::uint32_t files,
                   std::uint32_t fileTable) {
    std::string header = "DOCP";
    PutU32(header, 2);
    PutU32(header, folders);
    PutU32(header, folderTable);
    PutU32(header, files);
    PutU32(header, fileTable);
    header.resize(56, '\0');
    return header;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// kClaimed zeros as one zlib stream, made piece by piece.
std::string ZerosStream() {
    z_stream stream{};
    deflateInit(&stream, 9);
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> out(1 << 20);
    std::string packed;
    std::uint64_t left = kClaimed;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(take);
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            packed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return packed;
}

void MakeClaimingArchive(const fs::path& path) {
    if (fs::exists(path)) return;
    const std::string data = ZerosStream();
    const std::uint32_t fileTable = static_cast<std::uint32_t>(56 + data.size());
    std::string table;
    PutU32(table, 0);
    table += static_cast<char>(7);
    table += "big.bin";
    PutU32(table, 56);
    PutU32(table, static_cast<std::uint32_t>(data.size()));
    PutU32(table, kClaimed);
    WriteFile(path, Header(0, fileTable, 1, fileTable) + data + table);
}

void MakeListingArchive(const fs::path& path) {
    if (fs::exists(path)) return;
    std::string folders;
    for (std::uint32_t f = 0; f < kListFolders; ++f) {
        const std::string name = "folder" + std::to_string(f);
        folders += static_cast<char>(name.size());
        folders += name;
    }
    std::string files;
    for (std::uint32_t i = 0; i < kListEntries; ++i) {
        const std::string name = "entry" + std::to_string(i) + ".txt";
        PutU32(files, i % kListFolders + 1);
        files += static_cast<char>(name.size());
        files += name;
        PutU32(files, 56);
        PutU32(files, 0);
        PutU32(files, 0);
    }
    WriteFile(path, Header(kListFolders, 56, kListEntries, static_cast<std::uint32_t>(56 + folders.size())) +
                        folders + files);
}

struct Run {
    int status = 0;
    long peakKib = 0;
};

Run RunPak(const std::string& pak, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), pak);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    Run run;
    struct rusage usage {};
    wait4(child, &run.status, 0, &usage);
    run.peakKib = usage.ru_maxrss;
    return run;
}

void Measure(const std::string& pak, const fs::path& dir) {
    const fs::path big = dir / "claims-4gib.pak";
    const fs::path listing = dir / "list-1000000.pak";
    const fs::path out = dir / "extract-out";
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"extract, one entry claiming 4 GiB", {"-q", "extract", big.string(), "-C", out.string()}},
        {"cat, one entry claiming 4 GiB", {"cat", big.string(), "big.bin"}},
        {"list, 1,000,000 entries", {"list", listing.string()}},
        {"list -l, 1,000,000 entries", {"list", "-l", listing.string()}},
        {"list --json, 1,000,000 entries", {"list", "--json", listing.string()}},
        {"list --json -l, 1,000,000 entries", {"list", "--json", "-l", listing.string()}},
    };
    std::printf("%s\n", pak.c_str());
    for (const Case& c : cases) {
        fs::remove_all(out);
        const Run run = RunPak(pak, c.arguments);
        const int exit = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
        std::printf("  %-36s peak %8.1f MB  exit %d\n", c.label, run.peakKib / 1024.0, exit);
        std::fflush(stdout);
    }
    fs::remove_all(out);
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tolvane-bench";
    fs::create_directories(dir);
    // Made in a child that then ends: a spawned pak starts out sharing this process's memory, and
    // its peak would count the archives built here.
    const pid_t maker = fork();
    if (maker == 0) {
        MakeClaimingArchive(dir / "claims-4gib.pak");
        MakeListingArchive(dir / "list-1000000.pak");
        std::_Exit(0);
    }
    int status = 0;
    if (maker < 0 || waitpid(maker, &status, 0) != maker || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    std::printf("archive claiming 4 GiB: %.1f MB on disk\n",
                static_cast<double>(fs::file_size(dir / "claims-4gib.pak")) / 1e6);
    Measure(TOLVANE_PAK_PROGRAM, dir);
    if (argc > 1) Measure(argv[1], dir);
    return 0;
}
