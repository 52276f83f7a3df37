#include "transfer/ExportWriter.h"

#include "archive/EntryStream.h"
#include "archive/PakArchive.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace {

// However small the entries, no more jobs than this wait at a time; each may hold a directory open.
constexpr std::size_t kMaxQueuedJobs = 256;

}  // namespace

namespace {

// The entry through a NewFileWriter, piece by piece; false with errno when the file failed.
bool StreamEntry(PakArchive& archive, const ExportJob& job, const std::filesystem::path* directoryPath,
                 ExportOutcome& outcome) {
    NewFileWriter writer;
    if (!writer.Open(*job.directory, job.leaf, directoryPath)) return false;
    const EntryStreamResult result = StreamEntryData(
        archive, job.entry,
        [&writer](const void* data, std::size_t count) { return writer.Append(data, count); });
    switch (result) {
        case EntryStreamResult::Done:
            return writer.Commit(job.overwrite);
        case EntryStreamResult::Stopped:
            return false;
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

ExportOutcome TransferEntry(PakArchive& archive, const ExportJob& job, PakBuffer& buffer) {
    ExportOutcome outcome;
    const std::filesystem::path directoryPath = std::filesystem::path(job.diskPath).parent_path();
    const std::filesystem::path* where = job.diskPath.empty() ? nullptr : &directoryPath;
    const bool whole = job.entry && job.entry->GetStoredSize() <= kWholeExpansionLimit &&
                       job.entry->GetUnpackedSize() <= kWholeExpansionLimit;
    errno = 0;
    if (!whole) {
        if (!StreamEntry(archive, job, where, outcome)) outcome.kind = ExportOutcome::Kind::WriteFailed;
    } else if (!archive.ReadFileData(job.entry, &buffer)) {
        // A block that could not be had is a lack of memory, not a sign of damage.
        outcome.kind = errno == ENOMEM ? ExportOutcome::Kind::OutOfMemory : ExportOutcome::Kind::Unreadable;
    } else if (!buffer.Uncompress()) {
        outcome.kind = errno == ENOMEM ? ExportOutcome::Kind::OutOfMemory : ExportOutcome::Kind::Damaged;
    } else if (!WriteWholeFile(*job.directory, job.leaf, buffer.GetData(), buffer.GetSize(), job.overwrite,
                               where)) {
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
        m_queue.clear();
    });
}

void ExportWriter::WaitForPath(const std::string& pathKey) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobDone.wait(lock, [&] { return m_pendingPaths.find(pathKey) == m_pendingPaths.end(); });
}

std::size_t ExportWriter::Add(ExportJob job) {
    const PakFile* entry = job.entry;
    const std::uint64_t bytes = std::uint64_t{entry ? entry->GetStoredSize() : 0} +
                                std::uint64_t{entry ? entry->GetUnpackedSize() : 0};
    const std::size_t need =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::size_t>::max() / 2));
    std::unique_lock<std::mutex> lock(m_mutex);
    // A job larger than the whole budget goes alone.
    m_jobDone.wait(lock, [&] {
        return m_pendingPaths.find(job.pathKey) == m_pendingPaths.end() &&
               (m_pending == 0 || (m_reserved + need <= m_budget && m_pending < kMaxQueuedJobs));
    });
    const std::size_t number = m_outcomes.size();
    m_outcomes.emplace_back();
    m_done.push_back(0);
    m_pendingPaths.emplace(job.pathKey, number);
    ++m_pending;
    m_reserved += need;
    m_queue.push_back({number, need, std::move(job)});
    lock.unlock();
    m_workAvailable.notify_one();
    return number;
}

std::vector<ExportOutcome> ExportWriter::TakeFinished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ExportOutcome> finished;
    while (m_taken < m_outcomes.size() && m_done[m_taken]) finished.push_back(m_outcomes[m_taken++]);
    return finished;
}

std::vector<ExportOutcome> ExportWriter::Finish() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobDone.wait(lock, [&] { return m_pending == 0; });
    std::vector<ExportOutcome> rest(m_outcomes.begin() + static_cast<std::ptrdiff_t>(m_taken),
                                    m_outcomes.end());
    m_taken = m_outcomes.size();
    return rest;
}

void ExportWriter::RunWorker() {
    PakBuffer buffer;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_workAvailable.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) return;
        Queued queued = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();

        const ExportOutcome outcome = TransferEntry(m_archive, queued.job, buffer);
        // The directory is let go of here, not under the lock.
        queued.job.directory.reset();

        lock.lock();
        m_outcomes[queued.number] = outcome;
        m_done[queued.number] = 1;
        m_pendingPaths.erase(queued.job.pathKey);
        m_reserved -= queued.need;
        --m_pending;
        m_jobDone.notify_all();
    }
}
