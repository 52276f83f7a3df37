#include "transfer/ImportPrefetcher.h"

#include <sys/stat.h>
#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace {

// However small the files, the workers run at most this many files ahead of the caller, which
// bounds the bookkeeping as the budget bounds the data.
constexpr std::size_t kMaxFilesAhead = 16384;
// Workers that reached that distance go on once the caller has taken this many more files. Woken
// at every file instead, all of them ran for the one file there was to take and queued on the lock
// behind the caller: about ten futex calls per file, most of the caller's time in an import of
// small files.
constexpr std::size_t kResumeAfter = 1024;

}  // namespace

ImportPrefetcher::ImportPrefetcher(std::vector<File> files, unsigned workers, bool compress, int level,
                                   std::size_t memoryBudget, std::uint64_t largeFileSize, Reader reader)
    : m_files(std::move(files)),
      m_compress(compress),
      m_level(level),
      m_budget(memoryBudget),
      m_largeFileSize(largeFileSize),
      m_reader(std::move(reader)),
      m_slots(m_files.size()) {
    // No more workers than files: the others would have nothing to take.
    if (!m_files.empty())
        m_threads.Start(static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), m_files.size())),
                        [this] { RunWorker(); });
}

ImportPrefetcher::~ImportPrefetcher() {
    m_threads.Stop(m_mutex, m_workChanged, [this] {
        m_stopping = true;
        m_floorMoved.notify_all();
    });
}

PakBuffer& ImportPrefetcher::Take(std::size_t index, Outcome& outcome,
                                  const std::function<bool()>& keepWaiting) {
    std::vector<std::unique_ptr<PakBuffer>> dropped;
    std::unique_lock<std::mutex> lock(m_mutex);
    DropBelow(index, dropped);
    // Only workers held back by the budget or by the distance ahead can move on now.
    if (m_heldForBudget > 0) m_workChanged.notify_all();
    if (m_heldForDistance > 0 && CanResume()) m_floorMoved.notify_all();
    const auto ready = [&] { return index >= m_slots.size() || m_slots[index].state == State::Done; };
    if (!keepWaiting) {
        m_fileDone.wait(lock, ready);
    } else {
        // A large file, or a slow disk, can take long; the caller must still see a cancel.
        while (!m_fileDone.wait_for(lock, kWaitSlice, ready)) {
            lock.unlock();
            const bool goOn = keepWaiting();
            lock.lock();
            if (!goOn) {
                outcome = Outcome::Abandoned;
                m_empty.Free();
                return m_empty;
            }
        }
    }
    if (index >= m_slots.size() || !m_slots[index].buffer) {
        outcome = index < m_slots.size() ? m_slots[index].outcome : Outcome::NotRead;
        m_empty.Free();
        return m_empty;
    }
    outcome = m_slots[index].outcome;
    return *m_slots[index].buffer;
}

bool ImportPrefetcher::CanResume() const { return m_next + kResumeAfter <= m_floor + kMaxFilesAhead; }

void ImportPrefetcher::DropBelow(std::size_t index, std::vector<std::unique_ptr<PakBuffer>>& dropped) {
    for (std::size_t i = m_floor; i < index && i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        if (slot.state != State::Done) continue;  // a worker on it sees the floor and drops it
        m_reserved -= slot.held;
        slot.held = 0;
        if (slot.buffer) dropped.push_back(std::move(slot.buffer));
    }
    m_floor = std::max(m_floor, index);
    m_next = std::max(m_next, m_floor);
}

void ImportPrefetcher::RunWorker() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        const auto canTakeNext = [&] { return m_next < m_slots.size() && m_next < m_floor + kMaxFilesAhead; };
        if (!canTakeNext() && m_next < m_slots.size()) {
            ++m_heldForDistance;
            m_floorMoved.wait(lock, [&] { return m_stopping || m_next >= m_slots.size() || CanResume(); });
            --m_heldForDistance;
        }
        m_workChanged.wait(lock, [&] { return m_stopping || canTakeNext(); });
        if (m_stopping) return;
        const std::size_t index = m_next++;
        m_slots[index].state = State::Working;
        const File file = m_files[index];
        lock.unlock();

        Outcome outcome = file.wanted ? Outcome::Failed : Outcome::NotRead;
        bool readable = false;
        std::size_t need = 0;
        if (file.wanted) {
            struct stat info {};
            const bool regular =
                ::stat(file.path->c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0;
            if (regular && static_cast<std::uint64_t>(info.st_size) >= m_largeFileSize) {
                outcome = Outcome::Large;
            } else if (regular) {
                readable = true;
                // While compressing, the raw bytes and the compressed stream are both held.
                constexpr std::uint64_t kLargest = std::numeric_limits<std::size_t>::max() / 4;
                need = static_cast<std::size_t>(
                           std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), kLargest)) *
                       (m_compress ? 2 : 1);
            }
        }

        std::unique_ptr<PakBuffer> buffer;
        lock.lock();
        if (readable) {
            // The file the caller waits for is read whatever the budget, so the run always moves on.
            const auto canRead = [&] {
                return m_stopping || index <= m_floor || m_reserved + need <= m_budget;
            };
            if (!canRead()) {
                ++m_heldForBudget;
                m_workChanged.wait(lock, canRead);
                --m_heldForBudget;
            }
            if (m_stopping) return;
            if (index >= m_floor) {
                m_reserved += need;
                lock.unlock();
                buffer.reset(new (std::nothrow) PakBuffer);
                // An empty file loads as an empty buffer.
                // A cancel ends the run, which must not wait for the rest of a file of gigabytes.
                const auto keepGoing = [this] { return !m_stopping; };
                const bool loaded = buffer && (m_reader ? m_reader(*file.path, *buffer, keepGoing)
                                                        : LoadFileInPieces(*buffer, *file.path, keepGoing));
                if (loaded && m_compress && !m_stopping) buffer->Compress(m_level);
                outcome = loaded ? Outcome::Loaded : Outcome::Failed;
                if (!loaded) buffer.reset();
                lock.lock();
                m_reserved -= need;
            }
        }
        Slot& slot = m_slots[index];
        slot.outcome = outcome;
        slot.state = State::Done;
        if (buffer && index >= m_floor) {
            slot.held = buffer->GetSize();
            m_reserved += slot.held;
            slot.buffer = std::move(buffer);
        }
        if (index == m_floor) m_fileDone.notify_one();
        // What was reserved beyond the data now held is free again.
        if (need > 0 && m_heldForBudget > 0) m_workChanged.notify_all();
        if (buffer) {
            // The caller went past this file while it was read: its data is of no use.
            lock.unlock();
            buffer.reset();
            lock.lock();
        }
    }
}
