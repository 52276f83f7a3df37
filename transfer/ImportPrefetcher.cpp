#include "transfer/ImportPrefetcher.h"

#include "archive/PakArchive.h"

#include <sys/stat.h>

bool IsRegularDiskFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

ImportPrefetcher::ImportPrefetcher(PakArchive& archive, unsigned workers, bool compress, int level)
    : m_compress(compress), m_level(level) {
    if (workers == 0) workers = 1;
    // One buffer for each worker and one for the file the caller holds.
    for (unsigned i = 0; i <= workers; ++i) {
        m_buffers.emplace_back(archive.CreateBuffer());
        if (!m_buffers.back()) m_usable = false;
    }
    if (!m_usable) return;
    for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { RunWorker(); });
}

ImportPrefetcher::~ImportPrefetcher() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_workAvailable.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

void ImportPrefetcher::Begin(std::vector<std::string> paths, std::vector<bool> wanted) {
    std::unique_lock<std::mutex> lock(m_mutex);
    DropRemainingWork(lock);
    m_paths = std::move(paths);
    m_wanted = std::move(wanted);
    m_wanted.resize(m_paths.size(), true);
    m_done.assign(m_paths.size(), 0);
    m_loaded.assign(m_paths.size(), 0);
    m_next = 0;
    m_released = 0;
    lock.unlock();
    m_workAvailable.notify_all();
}

PakBuffer& ImportPrefetcher::Take(std::size_t index, bool& loaded) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The caller is done with every earlier file, so their buffers may be filled again.
    m_released = index;
    m_workAvailable.notify_all();
    m_fileReady.wait(lock, [&] { return index >= m_paths.size() || m_done[index]; });
    loaded = index < m_paths.size() && m_loaded[index];
    return *m_buffers[index % m_buffers.size()];
}

void ImportPrefetcher::DropRemainingWork(std::unique_lock<std::mutex>& lock) {
    m_next = m_paths.size();
    m_fileReady.wait(lock, [&] { return m_running == 0; });
}

void ImportPrefetcher::RunWorker() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_workAvailable.wait(lock, [&] {
            return m_stopping || (m_next < m_paths.size() && m_next < m_released + m_buffers.size());
        });
        if (m_stopping) return;
        const std::size_t index = m_next++;
        const std::string path = m_paths[index];
        const bool wanted = m_wanted[index];
        PakBuffer& buffer = *m_buffers[index % m_buffers.size()];
        ++m_running;
        lock.unlock();

        buffer.Free();
        bool loaded = wanted && IsRegularDiskFile(path) && buffer.LoadFromFile(path);
        if (loaded && m_compress) buffer.Compress(m_level);

        lock.lock();
        --m_running;
        m_loaded[index] = loaded;
        m_done[index] = 1;
        m_fileReady.notify_all();
    }
}
