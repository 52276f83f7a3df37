// Reads, expands and writes the entries of an export on worker threads while the run goes on.
#pragma once

#include "archive/FileServices.h"
#include "archive/PakBuffer.h"
#include "transfer/WorkerThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class PakArchive;
class PakFile;

// What became of one entry handed to the writer.
struct ExportOutcome {
    enum class Kind {
        Written,
        // Something had the name before the entry was read or by the time the file was to be
        // named, and overwrite is off.
        Existing,
        // The stored bytes could not be read.
        Unreadable,
        // The bytes do not expand to exactly the entry's unpacked size.
        Damaged,
        // The disk file could not be written; `error` is the errno.
        WriteFailed,
        // Overwrite was asked, but the disk file is write-protected: it was kept as it was.
        WriteProtected,
        // No buffer could be had.
        OutOfMemory,
        // The run was cancelled before the file was whole: nothing of it is on disk.
        Stopped,
    };
    Kind kind = Kind::Written;
    int error = 0;
    // The job's disk path, given back with a failure.
    std::string diskPath;
};

// One entry to write: its data goes to the file `leaf` in `directory`, which the caller found
// and checked.
struct ExportJob {
    const PakFile* entry = nullptr;
    std::shared_ptr<const FileHandle> directory;
    std::string leaf;
    // The path below the target, the same text for every spelling that may name the same disk
    // file; jobs of one key are done one after the other.
    std::string pathKey;
    bool overwrite = false;
    // The directory was made by this run and no job before this one names the same file: only
    // another program could have put something at the name, so it is not looked at first.
    bool nameFree = false;
    // The file's disk path (the target's path and the levels below it), for the clean-up after a
    // fatal signal and for the report; the file itself is reached through `directory`.
    std::string diskPath;
};

// Entries whose stored and unpacked sizes are both at most this are read and expanded whole in
// memory (libdeflate, the fastest way); larger ones are streamed in pieces of kEntryStreamPiece,
// so a worker holds at most about twice this much whatever size a record claims.
inline constexpr std::uint32_t kWholeExpansionLimit = std::uint32_t{16} << 20;

// Reads the entry's data into `buffer`, expands it and writes it whole as the job's file (or,
// above kWholeExpansionLimit, streams it there piece by piece); the buffer is left empty.
// `keepGoing`, when given, is asked before each piece of a streamed entry; its false drops the
// file unnamed and gives Stopped.
ExportOutcome TransferEntry(PakArchive& archive, const ExportJob& job, PakBuffer& buffer,
                            const std::function<bool()>& keepGoing = {});

// The caller visits the entries in order, checks them and hands over the ones to write; the
// writer does the rest and tells the outcomes by the order of the hand-over. A job waits for the
// one before it for the same disk file, so files end as the jobs in order leave them. The archive
// is only read meanwhile and must not change until Finish.
class ExportWriter {
public:
    // `workers` threads (at least 1) that hold at most about `memoryBudget` bytes of entry data.
    ExportWriter(PakArchive& archive, unsigned workers, std::size_t memoryBudget);
    ExportWriter(const ExportWriter&) = delete;
    ExportWriter& operator=(const ExportWriter&) = delete;
    // Waits for the jobs in progress.
    ~ExportWriter();

    // False when no worker could be started; the caller then writes the entries itself.
    bool IsUsable() const { return !m_threads.IsEmpty(); }

    // Called on the caller's thread about every kWaitSlice while Add or Finish waits, without the
    // lock, so that a progress window stays painted and its Cancel is seen; its false cancels.
    void SetKeepWaiting(std::function<bool()> keepWaiting) { m_keepWaiting = std::move(keepWaiting); }
    static constexpr std::chrono::milliseconds kWaitSlice{10};

    // Queues a job once no earlier one for its file is left and the jobs queued
    // leave room in the budget. Gives its number (0, 1, ...), or none once the run is cancelled
    // (before or during the wait): the job is not queued.
    std::optional<std::size_t> Add(ExportJob job);
    // The outcomes of the jobs done since the last call, as far as every job before them is
    // done too: numbers from where the last call ended, in order. Does not wait, not even for
    // the lock: while a worker holds it, nothing is given yet.
    std::vector<ExportOutcome> TakeFinished();
    // Drops the jobs not yet started (Stopped, their files never made) and stops the entries
    // being streamed at their next piece (Stopped, unnamed files dropped); whole writes in
    // progress end whole. Nothing more is queued.
    void Cancel();
    bool IsCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    // Waits for every job and gives the outcomes not taken yet, in order.
    std::vector<ExportOutcome> Finish();

private:
    void RunWorker();
    struct Queued;
    // Whether a job for `directory` with the path key `pathKey` that holds `need` bytes may be
    // queued now. After a wait for room (`refill`) it asks for more room, so that the caller
    // wakes once for a batch of jobs, not for each one done.
    bool HasRoomFor(const std::string& pathKey, std::size_t need, const FileHandle* directory,
                    bool refill) const;
    // Makes `directory` one a worker may take a job from, when it has jobs and free writers.
    void OfferDirectory(const FileHandle* directory);
    // Waits under `lock` until `ready`, asking m_keepWaiting every kWaitSlice; false, without
    // waiting on, once it said no.
    bool WaitForWorkers(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
    // Cancel under the lock; the jobs taken off go to `dropped`, to be let go of unlocked.
    void CancelLocked(std::vector<Queued>& dropped);

    PakArchive& m_archive;
    const std::size_t m_budget;

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_jobDone;
    struct Queued {
        std::size_t number;
        std::size_t need;  // bytes held while it is done
        ExportJob job;
    };
    // Writers that create files in one directory queue on the kernel's lock of it, so each
    // directory has a few writers at most and the others take jobs of other directories.
    struct DirectoryJobs {
        std::deque<Queued> waiting;  // jobs not yet taken up, in order
        unsigned writing = 0;        // jobs in progress
    };
    std::unordered_map<const FileHandle*, DirectoryJobs> m_directories;  // with jobs queued or in progress
    // The directories a worker may take a job from, by their first waiting job's number, so
    // that the oldest jobs go first.
    std::map<std::size_t, const FileHandle*> m_offered;
    // What the caller waits for, so that a worker wakes it only once that is there.
    enum class Waiting { Nothing, Room, All } m_waiting = Waiting::Nothing;
    const std::string* m_waitedPath = nullptr;
    std::size_t m_waitedNeed = 0;
    const FileHandle* m_waitedDirectory = nullptr;
    std::vector<ExportOutcome> m_outcomes;  // every job's, by number
    std::vector<char> m_done;               // by number
    std::size_t m_taken = 0;                // outcomes below this number were given out
    std::size_t m_pending = 0;              // jobs queued or in progress
    std::size_t m_reserved = 0;             // bytes of the jobs queued or in progress
    std::unordered_map<std::string, std::size_t> m_pendingPaths;
    bool m_stopping = false;
    // Read by the workers between the pieces of a streamed entry, without the lock.
    std::atomic<bool> m_cancelled = false;
    std::function<bool()> m_keepWaiting;
    WorkerThreads m_threads;
};
