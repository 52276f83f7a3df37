/*
 * Searches archive entries for a text on a background thread and hands the matches to the window's
 * thread in batches. The constructor copies what the search needs from the archive, Start launches
 * Run, and Run feeds SearchEntries with a Collector that turns its callbacks into pending matches
 * and progress counts. m_mutex guards those two, and the window's thread polls them through
 * TakeMatches and GetProgress.
 */
#include "ui/ContentSearch.h"

#include "archive/PakArchive.h"

#include <algorithm>
#include <new>

class ContentSearch::Collector final : public EntrySearchSink {
public:
    explicit Collector(ContentSearch& search) : m_search(search) {}

    // Converts the lines before Add takes the lock, so the window's thread is not held up by the
    // conversion. m_matched then carries over to OnEntryDone, which relies on an entry's lines
    // arriving before its own end and before another entry's lines.
    void OnLines(std::size_t index, std::span<const FoundLine> lines) override {
        std::vector<ContentMatch> converted;
        converted.reserve(lines.size());
        for (const FoundLine& line : lines)
            converted.push_back(m_search.MakeMatch(
                index, line.number, std::string_view(line.text).substr(0, kMostShownLineBytes)));
        m_matched = true;
        Add(std::move(converted));
    }
    void OnEntryDone(std::size_t index, const EntrySearchOutcome& outcome) override {
        std::vector<ContentMatch> binary;
        if (outcome.binaryMatch) binary.push_back(m_search.MakeMatch(index, 0, {}));
        {
            // The inner block releases the lock before Add is called below; Add locks the same
            // mutex, which is not recursive.
            const std::lock_guard lock(m_search.m_mutex);
            ContentSearchProgress& progress = m_search.m_progress;
            ++progress.entriesDone;
            if (m_matched || outcome.binaryMatch) ++progress.matchedEntries;
            if (outcome.readFailed) ++progress.failedEntries;
        }
        m_matched = false;
        if (!binary.empty()) Add(std::move(binary));
    }

private:
    void Add(std::vector<ContentMatch> matches) {
        const std::lock_guard lock(m_search.m_mutex);
        ContentSearchProgress& progress = m_search.m_progress;
        // With 9,990 lines listed and 25 arriving, room is 10: ten are kept, the limit is flagged
        // and the search is cancelled. Reaching exactly 10,000 flags nothing until one more match
        // arrives.
        const std::size_t room = kMostFoundLines - std::min(kMostFoundLines, progress.matchedLines);
        if (matches.size() > room) {
            matches.resize(room);
            progress.limitReached = true;
            m_search.m_cancel.store(true);
        }
        progress.matchedLines += matches.size();
        for (ContentMatch& match : matches) m_search.m_pending.push_back(std::move(match));
    }

    ContentSearch& m_search;
    bool m_matched = false;
};

// The entries point at this object's own two file handles, so the object must stay where it is
// while they are used. m_files, m_names, m_folders and m_entries grow together, and one index
// serves all four.
ContentSearch::ContentSearch(const PakArchive& archive, const std::vector<PakFile*>& files,
                             SearchPattern pattern, const NameCodec& codec, unsigned workers)
    : m_pattern(std::move(pattern)), m_codec(codec), m_workers(workers) {
    m_archiveFile = archive.DuplicateDataFile(PakDataSource::ArchiveFile);
    m_scratchFile = archive.DuplicateDataFile(PakDataSource::ScratchFile);
    m_files.reserve(files.size());
    m_entries.reserve(files.size());
    for (PakFile* file : files) {
        if (!archive.IsLiveFile(file)) continue;
        const PakDataLocation location = archive.GetFileDataLocation(file);
        const FileHandle* handle =
            location.source == PakDataSource::ScratchFile ? &m_scratchFile : &m_archiveFile;
        m_files.push_back(file);
        m_names.push_back(m_codec.ToUtf8(file->GetName()));
        m_folders.push_back(file->GetFolder() ? m_codec.ToUtf8(file->GetFolder()->GetName()) : std::string());
        m_entries.push_back({handle, EntryExtent{location.offset, location.storedSize, location.unpackedSize},
                             IsTextTypeExtension(file->GetExtension())});
    }
    m_progress.entriesTotal = m_entries.size();
}

// Run uses this object's members, so the thread must end before they are destroyed; destroying a
// joinable std::thread would also terminate the program.
ContentSearch::~ContentSearch() {
    Cancel();
    if (m_thread.joinable()) m_thread.join();
}

ContentMatch ContentSearch::MakeMatch(std::size_t index, std::uint64_t line, std::string_view text) const {
    return {m_files[index], m_names[index], m_folders[index], line, m_codec.TextToUtf8(text)};
}

// A thread stays joinable after its work is done, so a second call does nothing and an object
// searches only once.
void ContentSearch::Start() {
    if (m_thread.joinable()) return;
    m_thread = std::thread([this] { Run(); });
}

void ContentSearch::Cancel() { m_cancel.store(true); }

void ContentSearch::Run() {
    bool cancelled = false;
    try {
        Collector collector(*this);
        cancelled = SearchEntries(m_entries, m_pattern, collector, m_cancel, m_workers).cancelled;
    } catch (const std::bad_alloc&) {
        // What was found stays listed; the rest of the entries count as not read.
        const std::lock_guard lock(m_mutex);
        m_progress.failedEntries += m_progress.entriesTotal - m_progress.entriesDone;
    }
    const std::lock_guard lock(m_mutex);
    // Reaching the line limit stops the search through the same flag as Cancel, so that case is
    // told apart here and not reported as cancelled.
    m_progress.cancelled = cancelled && !m_progress.limitReached;
    m_progress.finished = true;
}

// Read the progress first and take the matches after it: once finished is seen, one more call gets
// everything left.
std::vector<ContentMatch> ContentSearch::TakeMatches() {
    const std::lock_guard lock(m_mutex);
    std::vector<ContentMatch> taken;
    taken.swap(m_pending);
    return taken;
}

ContentSearchProgress ContentSearch::GetProgress() const {
    const std::lock_guard lock(m_mutex);
    return m_progress;
}

std::size_t ContentSearch::GetMemoryBudget(unsigned workers) {
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    // A listed line converted to UTF-8 takes at most three bytes for each of the code page's.
    return GetSearchMemoryBudget(workers) +
           kMostFoundLines * (sizeof(ContentMatch) + 3 * kMostShownLineBytes);
}
