// The yardstick for `pak extract`: the least an unpacker of the same archive must do. It opens
// the archive through the engine's loader, makes every folder's directory, then expands the
// entries with libdeflate on every core and writes each with open, write and close: no
// temporary name, no check for links, no clean-up after a signal, no report. What pak takes
// beyond this is the price of its promises and of its own slowness.
//
//   unpack_yardstick ARCHIVE TARGET [--threads N]
//
// Names are taken as ASCII (the benchmark's trees have no others); "\" between levels becomes "/".
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

std::string ToDiskPath(const char* name) {
    std::string path = name ? name : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

// mkdir -p below the target, each level once.
void MakeDirectories(const std::string& relative, std::unordered_set<std::string>& made) {
    std::size_t at = 0;
    while (at <= relative.size()) {
        std::size_t slash = relative.find('/', at);
        if (slash == std::string::npos) slash = relative.size();
        const std::string prefix = relative.substr(0, slash);
        if (!prefix.empty() && made.insert(prefix).second) ::mkdir(prefix.c_str(), 0777);
        at = slash + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: unpack_yardstick ARCHIVE TARGET [--threads N]\n");
        return 2;
    }
    // The cores this process may run on, so that taskset narrows it as it narrows pak.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    unsigned threads = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                           ? static_cast<unsigned>(CPU_COUNT(&allowed))
                           : std::thread::hardware_concurrency();
    if (argc >= 5 && std::strcmp(argv[3], "--threads") == 0)
        threads = static_cast<unsigned>(std::atoi(argv[4]));
    threads = std::max(1u, threads);

    PakArchive archiveObject;
    PakArchive* archive = &archiveObject;
    if (!archive->Open(argv[1])) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    if (::mkdir(argv[2], 0777) != 0 && errno != EEXIST) {
        std::perror(argv[2]);
        return 1;
    }
    if (::chdir(argv[2]) != 0) {
        std::perror(argv[2]);
        return 1;
    }

    struct Job {
        const PakFile* entry;
        std::string path;
    };
    std::vector<Job> jobs;
    jobs.reserve(archive->GetFileCount());
    std::unordered_set<std::string> made;
    for (const PakFile* entry = archive->GetFirstFile(); entry; entry = archive->GetNextFile(entry)) {
        std::string folder = entry->GetFolder() ? ToDiskPath(archive->GetFolderName(entry->GetFolder())) : "";
        if (!folder.empty()) MakeDirectories(folder, made);
        const std::string name = ToDiskPath(archive->GetFileName(entry));
        const std::size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            MakeDirectories(folder.empty() ? name.substr(0, slash) : folder + "/" + name.substr(0, slash),
                            made);
        jobs.push_back({entry, folder.empty() ? name : folder + "/" + name});
    }

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    const auto work = [&] {
        PakBuffer* buffer = archive->CreateBuffer();
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            if (!archive->ReadFileData(jobs[i].entry, buffer) || !buffer->Uncompress()) {
                ++failed;
                continue;
            }
            const int descriptor =
                ::open(jobs[i].path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (descriptor < 0) {
                ++failed;
                continue;
            }
            const std::uint8_t* data = buffer->GetData();
            std::size_t left = buffer->GetSize();
            while (left > 0) {
                const ssize_t put = ::write(descriptor, data, left);
                if (put <= 0) {
                    ++failed;
                    break;
                }
                data += put;
                left -= static_cast<std::size_t>(put);
            }
            ::close(descriptor);
            buffer->Free();
        }
        buffer->Release();
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
    if (failed > 0) {
        std::fprintf(stderr, "%zu entries failed\n", failed.load());
        return 1;
    }
    return 0;
}
