// Loads and compresses the disk files of an import on worker threads, handing them over in order.
#pragma once

#include "archive/PakBuffer.h"
#include "transfer/WorkerThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The import itself stays on the caller's thread and in its order; only the reading and
// compressing of file data runs ahead, so the archive ends up exactly as a serial run leaves it.
// The workers take the files of the whole run one after the other, as many at a time as there
// are workers, and stop reading ahead while the data held reaches the memory budget.
class ImportPrefetcher {
public:
    // One file of the run, in the order the caller will take them. `path` is borrowed and must
    // outlive the prefetcher. A file that is not `wanted` is not read: the caller does not expect
    // to need its data.
    struct File {
        const std::string* path;
        bool wanted;
    };
    enum class Outcome {
        Loaded,     // the buffer holds the file's data, compressed when asked
        Failed,     // the file could not be read (or was empty or not a regular file)
        NotRead,    // the file was not wanted
        Large,      // the file is at least the large-file size: the caller stores it piece by piece
        Abandoned,  // the caller stopped waiting for it (keepWaiting said no)
    };
    // Reads a file's data into a buffer on a worker; an empty file gives an empty buffer. It asks
    // `keepGoing` between pieces of the file and gives up at its false: the run is ending.
    using Reader = std::function<bool(const std::string& path, PakBuffer& buffer,
                                      const std::function<bool()>& keepGoing)>;

    // Data is compressed at `level` when `compress` is set. `memoryBudget` bounds the bytes held
    // by files read ahead, except that the file the caller waits for is always read. Files of
    // `largeFileSize` bytes or more are not read: held whole they alone could pass the budget.
    // `reader` (LoadFileInPieces when empty) reads each file.
    ImportPrefetcher(std::vector<File> files, unsigned workers, bool compress, int level,
                     std::size_t memoryBudget,
                     std::uint64_t largeFileSize = std::numeric_limits<std::uint64_t>::max(),
                     Reader reader = {});
    ImportPrefetcher(const ImportPrefetcher&) = delete;
    ImportPrefetcher& operator=(const ImportPrefetcher&) = delete;
    // Waits for the work in progress, which stops at the next piece of the file it reads;
    // nothing more is started.
    ~ImportPrefetcher();

    // False when no worker could be started; the caller then loads the files itself.
    bool IsUsable() const { return !m_threads.IsEmpty(); }

    // Waits for file `index` and gives the buffer that holds its data, which stays the caller's
    // until the next Take. Indexes must grow from call to call; the files passed over are dropped.
    // The buffer is empty unless the outcome is Loaded. While the file is not ready,
    // `keepWaiting` (when given) is called about every kWaitSlice on the caller's thread, without
    // the lock, so that a progress window stays painted; its false gives Abandoned at once.
    PakBuffer& Take(std::size_t index, Outcome& outcome, const std::function<bool()>& keepWaiting = {});

    static constexpr std::chrono::milliseconds kWaitSlice{10};

private:
    enum class State : std::uint8_t { Waiting, Working, Done };
    struct Slot {
        State state = State::Waiting;
        Outcome outcome = Outcome::NotRead;
        std::size_t held = 0;  // bytes of `buffer` counted against the budget
        std::unique_ptr<PakBuffer> buffer;
    };

    void RunWorker();
    // Whether workers held back by the distance ahead may go on: the caller has caught up far
    // enough that they have more than a file or two to take.
    bool CanResume() const;
    // Drops the data of the files below `index`; the blocks go to `dropped`, to be freed unlocked.
    void DropBelow(std::size_t index, std::vector<std::unique_ptr<PakBuffer>>& dropped);

    const std::vector<File> m_files;
    const bool m_compress;
    const int m_level;
    const std::size_t m_budget;
    const std::uint64_t m_largeFileSize;
    const Reader m_reader;
    PakBuffer m_empty;  // what Take gives for a file without data

    std::mutex m_mutex;
    std::condition_variable m_workChanged;  // to the workers: budget freed, or the end
    std::condition_variable m_floorMoved;   // to the workers held back by the distance ahead
    std::condition_variable m_fileDone;     // to the caller
    std::vector<Slot> m_slots;
    std::size_t m_next = 0;             // the next file a worker takes up
    std::size_t m_floor = 0;            // the file the caller takes next, or holds; files below are dropped
    std::size_t m_reserved = 0;         // bytes held or being read for files at or above m_floor
    std::size_t m_heldForBudget = 0;    // workers waiting for budget
    std::size_t m_heldForDistance = 0;  // workers waiting for the caller to catch up
    // Also read by the workers between the pieces of a file, without the lock.
    std::atomic<bool> m_stopping = false;
    WorkerThreads m_threads;
};
