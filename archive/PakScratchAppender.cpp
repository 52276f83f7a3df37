/*
 * Streams one entry's bytes onto the end of the archive's scratch file and gives them to an entry
 * only at the end. Each append passes through Reserve, writes at m_end, and then moves m_end and
 * the archive's scratchSize forward together; their staying equal is how interference is noticed.
 * Commit turns the range from m_start to m_end into the entry's data location, and without it the
 * destructor takes the range back.
 */
#include "archive/PakScratchAppender.h"

#include "archive/PakArchiveState.h"

#include <cerrno>
#include <limits>

PakScratchAppender::PakScratchAppender(PakArchive& archive)
    : m_archive(archive), m_start(archive.m_state->scratchSize), m_end(m_start) {}

PakScratchAppender::~PakScratchAppender() {
    if (!m_committed) Discard();
}

// NotLive and NotHeld concern the target entry, not the scratch file, so they name no directory
// and leave the appender usable: Commit may be tried again with another entry. Other failures
// stick until Discard.
bool PakScratchAppender::Fail(PakStoreFailure failure, int error) {
    PakArchive::State& state = *m_archive.m_state;
    state.lastStoreProblem.failure = failure;
    state.lastStoreProblem.error = error;
    state.lastStoreProblem.directory =
        failure == PakStoreFailure::NotLive || failure == PakStoreFailure::NotHeld ? std::filesystem::path()
                                                                                   : state.scratchDirectory;
    if (failure != PakStoreFailure::NotLive && failure != PakStoreFailure::NotHeld) m_failed = true;
    return false;
}

bool PakScratchAppender::Reserve(std::uint64_t count) {
    PakArchive::State& state = *m_archive.m_state;
    // The first failure is already noted in the archive and is not overwritten.
    if (m_failed) return false;
    // Anything else written to the scratch file meanwhile would lie inside this entry's bytes.
    if (state.scratchSize != m_end) return Fail(PakStoreFailure::WriteFailed, EBUSY);
    // Entry offsets are 32-bit, so the scratch file cannot grow past 4 GiB.
    if (m_end + count > std::numeric_limits<std::uint32_t>::max())
        return Fail(PakStoreFailure::DataFileFull, 0);
    if (!state.EnsureScratchFile()) return Fail(PakStoreFailure::NoDataFile, errno);
    return true;
}

bool PakScratchAppender::Append(const std::uint8_t* data, std::size_t count) {
    if (!Reserve(count)) return false;
    if (count == 0) return true;
    PakArchive::State& state = *m_archive.m_state;
    if (!state.scratchFile.WriteAt(data, count, m_end)) return Fail(PakStoreFailure::WriteFailed, errno);
    // Both ends move only after a complete write, so a partly written piece stays beyond the known
    // end.
    m_end += count;
    state.scratchSize = m_end;
    return true;
}

bool PakScratchAppender::AppendFrom(const FileHandle& source, std::uint64_t offset, std::uint64_t count) {
    if (!Reserve(count)) return false;
    if (count == 0) return true;
    PakArchive::State& state = *m_archive.m_state;
    if (!state.scratchFile.CopyFrom(source, offset, count, m_end))
        return Fail(PakStoreFailure::WriteFailed, errno);
    m_end += count;
    state.scratchSize = m_end;
    return true;
}

void PakScratchAppender::Discard() {
    PakArchive::State& state = *m_archive.m_state;
    // Bytes past the end the archive knows of are never read, so a failed cut costs only space;
    // the next append writes over them.
    if (m_end != m_start && state.scratchSize == m_end) {
        if (state.scratchFile.IsOpen()) state.scratchFile.Truncate(m_start);
        state.scratchSize = m_start;
    }
    // The appender is back in its starting state, even after a failed append.
    m_end = m_start;
    m_failed = false;
}

bool PakScratchAppender::Accepts(PakFile* file, bool compressed) {
    if (!m_archive.IsLiveFile(file)) return Fail(PakStoreFailure::NotLive, 0);
    if (compressed && !m_archive.GetKind().AllowsCompression()) return Fail(PakStoreFailure::NotHeld, 0);
    return true;
}

bool PakScratchAppender::Commit(PakFile* file, std::uint32_t unpackedSize) {
    if (m_failed || m_committed) return false;
    const std::uint64_t stored = GetAppended();
    // Compression is told by the sizes alone: 300 stored and 1000 unpacked needs a kind that
    // allows it, 300 and 300 is raw.
    if (!Accepts(file, stored != unpackedSize)) return false;
    PakArchive::State& state = *m_archive.m_state;
    // Told after the checks but before the location changes, while the entry still has its old
    // data.
    if (state.observer) state.observer->OnFileDataChanging(file);
    const PakDataLocation location{PakDataSource::ScratchFile, static_cast<std::uint32_t>(m_start),
                                   static_cast<std::uint32_t>(stored), unpackedSize};
    if (!m_archive.SetFileDataLocation(file, location)) return Fail(PakStoreFailure::NotLive, 0);
    state.lastStoreProblem = PakStoreProblem{};
    // Keeps the destructor from cutting the bytes off and refuses a second Commit.
    m_committed = true;
    return true;
}
