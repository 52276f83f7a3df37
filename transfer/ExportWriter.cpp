#include "transfer/ExportWriter.h"

#include "archive/EntryStream.h"
#include "archive/PakArchive.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <utility>

namespace {

// However small the entries, no more jobs than this wait at a time: enough of them that the
// workers find several directories to spread over when a folder holds thousands of entries.
constexpr std::size_t kMaxQueuedJobs = 8192;
// Each directory with jobs holds a descriptor open.
constexpr std::size_t kMaxQueuedDirectories = 64;
// Writers at a time in one directory: more only spin on its lock. 90,000 files of 64 bytes in
// 100 directories took 6.0-6.5 s with four writers in all, 1.3-1.4 s with four per directory
// and fifteen in all, 1.2-2.4 s with two per directory, 2.2-2.6 s with one and 2.3-2.4 s with eight.
constexpr unsigned kWritersPerDirectory = 4;
// Once the caller waited for room, it is woken when this many jobs fit again.
constexpr std::size_t kRefill = kMaxQueuedJobs / 8;
// A worker takes up to this many jobs of one directory at a time, each of at most
// kBatchJobBytes: with one lock for all, tiny files kept the workers queued on it (a third of
// the time of 100,000 tiny entries went to waking and waiting for it).
constexpr std::size_t kBatchJobs = 16;
constexpr std::size_t kBatchJobBytes = std::size_t{64} << 10;
// What a streamed entry holds while it is written: a piece read, its expansion and zlib's state.
constexpr std::size_t kStreamedJobBytes = 4 * kEntryStreamPiece;

}  // namespace

namespace {

// The entry through a NewFileWriter, piece by piece; false with errno when the file failed.
bool StreamEntry(PakArchive& archive, const ExportJob& job, const std::filesystem::path* directoryPath,
                 const std::function<bool()>& keepGoing, ExportOutcome& outcome) {
    NewFileWriter writer;
    if (!writer.Open(*job.directory, job.leaf, directoryPath)) return false;
    bool stopped = false;
    const EntryStreamResult result =
        StreamEntryData(archive, job.entry, [&](const void* data, std::size_t count) {
            // A cancel is seen at the next piece, not at the end of an entry of gigabytes.
            if (keepGoing && !keepGoing()) {
                stopped = true;
                return false;
            }
            return writer.Append(data, count);
        });
    switch (result) {
        case EntryStreamResult::Done:
            return writer.Commit(job.overwrite, job.nameFree);
        case EntryStreamResult::Stopped:
            if (!stopped) return false;
            outcome.kind = ExportOutcome::Kind::Stopped;
            break;
        case EntryStreamResult::Unreadable:
            outcome.kind = ExportOutcome::Kind::Unreadable;
            break;
        case EntryStreamResult::Damaged:
            outcome.kind = ExportOutcome::Kind::Damaged;
            break;
        case EntryStreamResult::OutOfMemory:
            outcome.kind = ExportOutcome::Kind::OutOfMemory;
            outcome.error = ENOMEM;
            break;
    }
    return true;  // not written, for the reason set; the writer drops what it had
}

}  // namespace

ExportOutcome TransferEntry(PakArchive& archive, const ExportJob& job, PakBuffer& buffer,
                            const std::function<bool()>& keepGoing) {
    ExportOutcome outcome;
    // A name that exists is kept, its entry not even read. The job before it for the same file
    // is done by now, so this sees what that one left.
    if (!job.overwrite && !job.nameFree && ExistsInDirectory(*job.directory, job.leaf)) {
        outcome.kind = ExportOutcome::Kind::Existing;
        return outcome;
    }
    const std::filesystem::path directoryPath = std::filesystem::path(job.diskPath).parent_path();
    const std::filesystem::path* where = job.diskPath.empty() ? nullptr : &directoryPath;
    const bool whole = job.entry && job.entry->GetStoredSize() <= kWholeExpansionLimit &&
                       job.entry->GetUnpackedSize() <= kWholeExpansionLimit;
    errno = 0;
    if (!whole) {
        if (!StreamEntry(archive, job, where, keepGoing, outcome))
            outcome.kind = ExportOutcome::Kind::WriteFailed;
    } else if (!archive.ReadFileData(job.entry, &buffer)) {
        // A block that could not be had is a lack of memory, not a sign of damage.
        outcome.kind = errno == ENOMEM ? ExportOutcome::Kind::OutOfMemory : ExportOutcome::Kind::Unreadable;
    } else if (!buffer.Uncompress()) {
        outcome.kind = errno == ENOMEM ? ExportOutcome::Kind::OutOfMemory : ExportOutcome::Kind::Damaged;
    } else if (!WriteWholeFile(*job.directory, job.leaf, buffer.GetData(), buffer.GetSize(), job.overwrite,
                               where, job.nameFree)) {
        outcome.kind = ExportOutcome::Kind::WriteFailed;
    }
    if (outcome.kind == ExportOutcome::Kind::WriteFailed) {
        outcome.error = errno;
        if (outcome.error == EEXIST && !job.overwrite)
            outcome.kind = ExportOutcome::Kind::Existing;
        else if (outcome.error == EACCES && job.overwrite && IsWriteProtectedIn(*job.directory, job.leaf))
            outcome.kind = ExportOutcome::Kind::WriteProtected;
        else
            outcome.kind = ExportOutcome::Kind::WriteFailed;
    }
    if (outcome.kind != ExportOutcome::Kind::Written) outcome.diskPath = job.diskPath;
    buffer.Free();
    return outcome;
}

ExportWriter::ExportWriter(PakArchive& archive, unsigned workers, std::size_t memoryBudget)
    : m_archive(archive), m_budget(memoryBudget) {
    m_threads.Start(workers, [this] { RunWorker(); });
}

ExportWriter::~ExportWriter() {
    m_threads.Stop(m_mutex, m_workAvailable, [this] {
        m_stopping = true;
        m_offered.clear();
        for (auto& [directory, jobs] : m_directories) jobs.waiting.clear();
    });
}

bool ExportWriter::HasRoomFor(const std::string& pathKey, std::size_t need, const FileHandle* directory,
                              bool refill) const {
    if (m_pendingPaths.find(pathKey) != m_pendingPaths.end()) return false;
    // A job larger than the whole budget goes alone.
    if (m_pending == 0) return true;
    const std::size_t jobs = refill ? kMaxQueuedJobs - kRefill : kMaxQueuedJobs;
    const std::size_t bytes = refill ? m_budget - std::min(m_budget, m_budget / 8) : m_budget;
    return m_pending < jobs && m_reserved + need <= bytes &&
           (m_directories.count(directory) > 0 || m_directories.size() < kMaxQueuedDirectories);
}

void ExportWriter::OfferDirectory(const FileHandle* directory) {
    const DirectoryJobs& jobs = m_directories[directory];
    if (!jobs.waiting.empty() && jobs.writing < kWritersPerDirectory)
        m_offered.emplace(jobs.waiting.front().number, directory);
}

bool ExportWriter::WaitForWorkers(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
    if (!m_keepWaiting) {
        m_jobDone.wait(lock, ready);
        return true;
    }
    while (!m_jobDone.wait_for(lock, kWaitSlice, ready)) {
        lock.unlock();
        const bool goOn = m_keepWaiting();
        lock.lock();
        if (!goOn) return false;
    }
    return true;
}

void ExportWriter::CancelLocked(std::vector<Queued>& dropped) {
    m_cancelled.store(true, std::memory_order_relaxed);
    m_offered.clear();
    for (auto found = m_directories.begin(); found != m_directories.end();) {
        for (Queued& queued : found->second.waiting) {
            m_outcomes[queued.number].kind = ExportOutcome::Kind::Stopped;
            m_done[queued.number] = 1;
            m_pendingPaths.erase(queued.job.pathKey);
            m_reserved -= queued.need;
            --m_pending;
            dropped.push_back(std::move(queued));
        }
        found->second.waiting.clear();
        found = found->second.writing == 0 ? m_directories.erase(found) : std::next(found);
    }
}

void ExportWriter::Cancel() {
    std::vector<Queued> dropped;  // its directories are let go of after the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    CancelLocked(dropped);
}

std::optional<std::size_t> ExportWriter::Add(ExportJob job) {
    const PakFile* entry = job.entry;
    const std::uint64_t bytes = std::uint64_t{entry ? entry->GetStoredSize() : 0} +
                                std::uint64_t{entry ? entry->GetUnpackedSize() : 0};
    // A streamed entry holds a piece of each side at a time, whatever its size: counted whole,
    // a few large ones filled the budget and the rest of the export waited behind them.
    const bool streamed = entry && (entry->GetStoredSize() > kWholeExpansionLimit ||
                                    entry->GetUnpackedSize() > kWholeExpansionLimit);
    const std::size_t need = streamed ? kStreamedJobBytes
                                      : static_cast<std::size_t>(std::min<std::uint64_t>(
                                            bytes, std::numeric_limits<std::size_t>::max() / 2));
    const FileHandle* directory = job.directory.get();
    std::vector<Queued> dropped;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (IsCancelled()) return std::nullopt;
    if (!HasRoomFor(job.pathKey, need, directory, false)) {
        m_waitedPath = &job.pathKey;
        m_waitedNeed = need;
        m_waitedDirectory = directory;
        m_waiting = Waiting::Room;
        const bool room =
            WaitForWorkers(lock, [&] { return HasRoomFor(job.pathKey, need, directory, false); });
        m_waiting = Waiting::Nothing;
        if (!room) {
            CancelLocked(dropped);
            return std::nullopt;
        }
    }
    const std::size_t number = m_outcomes.size();
    m_outcomes.emplace_back();
    m_done.push_back(0);
    m_pendingPaths.emplace(job.pathKey, number);
    ++m_pending;
    m_reserved += need;
    DirectoryJobs& jobs = m_directories[directory];
    jobs.waiting.push_back({number, need, std::move(job)});
    const bool offered = jobs.waiting.size() == 1 && jobs.writing < kWritersPerDirectory;
    if (offered) m_offered.emplace(number, directory);
    lock.unlock();
    if (offered) m_workAvailable.notify_one();
    return number;
}

std::vector<ExportOutcome> ExportWriter::TakeFinished() {
    // The caller asks after each job; while a worker holds the lock, it asks again next time.
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return {};
    std::vector<ExportOutcome> finished;
    while (m_taken < m_outcomes.size() && m_done[m_taken]) finished.push_back(m_outcomes[m_taken++]);
    return finished;
}

std::vector<ExportOutcome> ExportWriter::Finish() {
    std::vector<Queued> dropped;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting = Waiting::All;
    // After a cancel only the jobs in progress are left, and they end soon; the window is still
    // pumped meanwhile.
    while (!WaitForWorkers(lock, [&] { return m_pending == 0; })) CancelLocked(dropped);
    m_waiting = Waiting::Nothing;
    std::vector<ExportOutcome> rest(m_outcomes.begin() + static_cast<std::ptrdiff_t>(m_taken),
                                    m_outcomes.end());
    m_taken = m_outcomes.size();
    return rest;
}

void ExportWriter::RunWorker() {
    PakBuffer buffer;
    const std::function<bool()> keepGoing = [this] { return !IsCancelled(); };
    std::vector<Queued> batch;
    std::vector<ExportOutcome> outcomes;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_workAvailable.wait(lock, [&] { return m_stopping || !m_offered.empty(); });
        if (m_stopping) return;
        const FileHandle* directory = m_offered.begin()->second;
        m_offered.erase(m_offered.begin());
        DirectoryJobs& jobs = m_directories[directory];
        // Small jobs of one directory go in a batch, one after the other, so that the lock is
        // taken once for them all, not once for each file.
        do {
            batch.push_back(std::move(jobs.waiting.front()));
            jobs.waiting.pop_front();
        } while (!jobs.waiting.empty() && batch.size() < kBatchJobs && batch.back().need <= kBatchJobBytes &&
                 jobs.waiting.front().need <= kBatchJobBytes);
        ++jobs.writing;
        OfferDirectory(directory);
        // Another worker takes what is left on offer.
        const bool more = !m_offered.empty();
        lock.unlock();
        if (more) m_workAvailable.notify_one();

        outcomes.clear();
        for (Queued& queued : batch) {
            // A job taken up just before a cancel is dropped like those still queued.
            outcomes.push_back(IsCancelled() ? ExportOutcome{ExportOutcome::Kind::Stopped, 0, {}}
                                             : TransferEntry(m_archive, queued.job, buffer, keepGoing));
            // The directory is let go of here, not under the lock.
            queued.job.directory.reset();
        }

        lock.lock();
        for (std::size_t k = 0; k < batch.size(); ++k) {
            const Queued& queued = batch[k];
            m_outcomes[queued.number] = std::move(outcomes[k]);
            m_done[queued.number] = 1;
            m_pendingPaths.erase(queued.job.pathKey);
            m_reserved -= queued.need;
            --m_pending;
        }
        batch.clear();
        const auto found = m_directories.find(directory);
        if (found != m_directories.end()) {
            DirectoryJobs& left = found->second;
            // Below the limit again: the directory's next job may go.
            if (left.writing-- == kWritersPerDirectory && !left.waiting.empty()) {
                m_offered.emplace(left.waiting.front().number, directory);
                m_workAvailable.notify_one();
            }
            if (left.writing == 0 && left.waiting.empty()) m_directories.erase(found);
        }
        const bool wake = m_waiting == Waiting::All ? m_pending == 0
                          : m_waiting == Waiting::Room
                              ? HasRoomFor(*m_waitedPath, m_waitedNeed, m_waitedDirectory, true)
                              : false;
        if (wake) m_jobDone.notify_all();
    }
}
