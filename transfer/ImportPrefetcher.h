// Loads and compresses the next disk files of an import on worker threads, handing them over in order.
#pragma once

#include "archive/PakBuffer.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PakArchive;

// True for a regular file, following links: the only kind an import reads, because a pipe or
// a device could block or never end.
bool IsRegularDiskFile(const std::string& path);

// The import itself stays on the caller's thread and in its order; only the reading and
// compressing of file data runs ahead, so the archive ends up exactly as a serial run leaves it.
// At most one buffer per worker is filled ahead of the caller.
class ImportPrefetcher {
public:
    // `workers` threads (at least 1); data is compressed at `level` when `compress` is set.
    ImportPrefetcher(PakArchive& archive, unsigned workers, bool compress, int level);
    ImportPrefetcher(const ImportPrefetcher&) = delete;
    ImportPrefetcher& operator=(const ImportPrefetcher&) = delete;
    // Waits for the work in progress; nothing more is started.
    ~ImportPrefetcher();

    // False when the buffers could not be made; the caller then loads the files itself.
    bool IsUsable() const { return m_usable; }

    // Starts on a new sequence of files, dropping what is left of the previous one. A file whose
    // `wanted` flag is false is not read: the caller knows it will not need its data.
    void Begin(std::vector<std::string> paths, std::vector<bool> wanted);
    // Waits for file `index` of the sequence (taken in order, starting at 0) and gives the buffer
    // that holds its data, which stays the caller's until the next Take or Begin. `loaded` is false
    // when the file could not be read (or was not wanted); the buffer is then empty.
    PakBuffer& Take(std::size_t index, bool& loaded);

private:
    void RunWorker();
    void DropRemainingWork(std::unique_lock<std::mutex>& lock);

    const bool m_compress;
    const int m_level;
    bool m_usable = true;
    std::vector<PakBufferHandle> m_buffers;  // file i uses buffer i % size

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_fileReady;
    std::vector<std::string> m_paths;
    std::vector<bool> m_wanted;
    std::vector<char> m_done;
    std::vector<char> m_loaded;
    std::size_t m_next = 0;      // the next file a worker takes up
    std::size_t m_released = 0;  // files below it are finished with by the caller
    std::size_t m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
