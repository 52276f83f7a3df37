// Searching inside entries: which lines of an entry's unpacked bytes match a pattern, whether an
// entry is text, and a pool of workers that expands and searches many entries at once while the
// caller receives the results in the entries' order. Both `pak grep` and the desktop's Find in
// Archive use it.
#pragma once

#include "archive/EntryReader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How much of an entry's start decides whether it is text.
inline constexpr std::size_t kTextSniffBytes = 64 * 1024;

// The file types whose entries are text whatever they hold: odf, otf, des, ini, cfg, inf and txt
// (ASCII case ignored, no dot).
bool IsTextTypeExtension(std::string_view extension);

// True when the first kTextSniffBytes hold no NUL and no control byte other than tab, line feed
// and carriage return (DEL counts as a control byte). Bytes above 0x7F are text of the code page.
bool HoldsOnlyTextBytes(std::span<const std::uint8_t> head);

struct SearchPattern {
    // Archive bytes (already converted to the code page).
    std::string text;
    // The text as it is, not a POSIX extended regular expression.
    bool fixed = false;
    // ASCII letters match either case, as archive names do.
    bool ignoreCase = false;
};

// A compiled pattern. The regular expressions are the C library's POSIX extended ones (regcomp
// with REG_EXTENDED) in the "C" locale, so that every byte is one character whatever the
// program's locale, and "." matches any byte of the code page. One matcher serves one thread.
class LineMatcher {
public:
    // Null and the C library's reason in `error` when the pattern does not compile, or holds a
    // line break (a line never does).
    static std::unique_ptr<LineMatcher> Compile(const SearchPattern& pattern, std::string* error);
    virtual ~LineMatcher() = default;

    // True when it can be handed the bytes as they are, the CR of each CRLF included, and leaves
    // that CR out of the line itself; else it is handed the lines with those CRs taken out.
    virtual bool SearchesRawBytes() const = 0;
    // The text the next Find calls search: whole lines separated by "\n" ("^" and "$" match at
    // their starts and ends, and no match crosses a line end). It must outlive those calls.
    virtual void Prepare(std::string_view text) = 0;
    // A place in the first line at or after `from` (the start of a line) that holds a match, or
    // npos: where the match begins, or for a matcher of the raw bytes any place in that line.
    virtual std::size_t Find(std::size_t from) = 0;
};

// A line that matched: its number (from 1) and its bytes without the line end. A CR before the
// line feed is not part of the line. Lines longer than kMostLineBytes come in pieces of that
// size, each with the line's number.
struct FoundLine {
    std::uint64_t number = 0;
    std::string text;
};

inline constexpr std::size_t kMostLineBytes = 1u << 20;

// Where one entry's bytes are, for a worker to read them without the archive.
struct SearchEntry {
    const FileHandle* file = nullptr;  // borrowed; read with positioned reads from any thread
    EntryExtent extent;
    bool typeIsText = false;  // IsTextTypeExtension of its name
};

struct EntrySearchOutcome {
    // The entry is not text and holds a match; no lines are given for it.
    bool binaryMatch = false;
    // The stored bytes could not be read or expanded; lines found before are given.
    bool readFailed = false;
    // ... because memory ran out.
    bool outOfMemory = false;
    // A line longer than kMostLineBytes was searched in pieces, so a match across a piece's
    // end may have been missed.
    bool linesCut = false;
    std::uint64_t lineCount = 0;  // of matched lines given
};

// Told about the entries in the order given, on the thread that called SearchEntries.
class EntrySearchSink {
public:
    // Matched lines of entry `index`, in line order; may come in several calls.
    virtual void OnLines(std::size_t index, std::span<const FoundLine> lines) = 0;
    // Entry `index` is done (every entry, matched or not).
    virtual void OnEntryDone(std::size_t index, const EntrySearchOutcome& outcome) = 0;

protected:
    ~EntrySearchSink() = default;
};

struct EntrySearchSummary {
    std::size_t matchedEntries = 0;  // with a matched line or a binary match
    std::size_t failedEntries = 0;
    bool cancelled = false;
};

// The memory a search may hold, whatever the entries' sizes: per worker a read chunk, one line
// being carried over and a folded copy for ignoring case; per entry in flight (at most
// kEntriesInFlightPerWorker per worker) the matched lines waiting to be handed over; and each
// worker's EntryReader (at most its kMaxAccessPoints windows of 32 KiB) or the stored and
// unpacked bytes of a small compressed entry.
inline constexpr std::size_t kSearchChunkBytes = 1u << 20;
inline constexpr std::size_t kMostWaitingMatchBytes = 1u << 20;
inline constexpr std::size_t kEntriesInFlightPerWorker = 2;
// A compressed entry no larger than this, stored and unpacked, is expanded whole at once.
inline constexpr std::size_t kWholeExpansionBytes = 2u << 20;
std::size_t GetSearchMemoryBudget(unsigned workers);

// Expands and searches `entries` on `workers` threads (0: one per core) and hands the results to
// `sink` in the order of `entries`. Returns once every entry is done, or soon after `cancel` is
// set (then the entries not yet handed over are left out and `cancelled` is set). The pattern
// must compile (see LineMatcher::Compile).
EntrySearchSummary SearchEntries(std::span<const SearchEntry> entries, const SearchPattern& pattern,
                                 EntrySearchSink& sink, const std::atomic<bool>& cancel,
                                 unsigned workers = 0);

// The matched lines of one entry's unpacked bytes, for a caller that holds them already (the
// preview, tests). Same rules as SearchEntries for one entry.
EntrySearchOutcome SearchBytes(std::string_view bytes, bool typeIsText, LineMatcher& matcher,
                               std::vector<FoundLine>& lines);
