// Find in Archive's "containing text": the entries of an archive searched for a text on worker
// threads while the window's thread goes on, which collects the matches as they come.
#pragma once

#include "document/EntrySearch.h"
#include "document/NameCodec.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class PakArchive;
class PakFile;

// At most this many matched lines are listed; the search stops there.
inline constexpr std::size_t kMostFoundLines = 10000;
// A listed line shows at most this many bytes of its start.
inline constexpr std::size_t kMostShownLineBytes = 400;

struct ContentMatch {
    // May have gone from the archive since the search began: ask IsLiveFile before use.
    PakFile* file = nullptr;
    // The entry's name and its folder's ("" for the root) as UTF-8, as they were at the start.
    std::string name;
    std::string folder;
    // From 1; 0 for an entry that is not text and holds a match.
    std::uint64_t line = 0;
    // The line as UTF-8, cut to kMostShownLineBytes of the archive's bytes.
    std::string text;
};

struct ContentSearchProgress {
    std::size_t entriesDone = 0;
    std::size_t entriesTotal = 0;
    std::size_t matchedLines = 0;
    std::size_t matchedEntries = 0;
    std::size_t failedEntries = 0;
    bool finished = false;
    bool cancelled = false;
    // The search stopped at kMostFoundLines.
    bool limitReached = false;
};

class ContentSearch {
public:
    // On the window's thread: takes down where each of `files` (live records of `archive`, in
    // the order to list them) keeps its bytes; the archive is not touched again, so it may change
    // while the search runs. The pattern must compile.
    ContentSearch(const PakArchive& archive, const std::vector<PakFile*>& files, SearchPattern pattern,
                  const NameCodec& codec, unsigned workers = 0);
    // Cancels and waits for the workers.
    ~ContentSearch();
    ContentSearch(const ContentSearch&) = delete;
    ContentSearch& operator=(const ContentSearch&) = delete;

    void Start();
    // The search stops soon after; matches found until then stay to be taken.
    void Cancel();
    // The matches found since the last call, in the order of the files, then of their lines.
    std::vector<ContentMatch> TakeMatches();
    ContentSearchProgress GetProgress() const;

    // The most memory a search holds on `workers` threads (0: one per core): the entry search's
    // budget and the listed lines.
    static std::size_t GetMemoryBudget(unsigned workers = 0);

private:
    class Collector;
    void Run();
    ContentMatch MakeMatch(std::size_t index, std::uint64_t line, std::string_view text) const;

    std::vector<PakFile*> m_files;
    std::vector<std::string> m_names;
    std::vector<std::string> m_folders;
    std::vector<SearchEntry> m_entries;
    FileHandle m_archiveFile;
    FileHandle m_scratchFile;
    SearchPattern m_pattern;
    NameCodec m_codec;
    unsigned m_workers;
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<ContentMatch> m_pending;
    ContentSearchProgress m_progress;
};
