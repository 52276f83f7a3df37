// The search reads each entry in chunks through an EntryReader, so no entry is ever expanded
// whole; a line that continues past a chunk is carried over to the next one. Workers claim
// entries in order but never run more than a few entries ahead of the one the caller is being
// handed, and a worker whose entry is not yet the caller's waits once it holds
// kMostWaitingMatchBytes of matches: memory stays bounded however many lines match.
#include "document/EntrySearch.h"

#include "archive/AsciiCase.h"
#include "archive/PakBuffer.h"

#ifdef _WIN32
#include <regex>
#else
#include <regex.h>
#endif

#ifndef _WIN32
#include <locale.h>
#endif
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace {

#ifndef _WIN32
// The C library's regular expressions follow the thread's locale; in a UTF-8 locale a byte of
// the code page above 0x7F would be a broken character. The "C" locale makes every byte one.
class CLocaleScope {
public:
    CLocaleScope() {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (cLocale != static_cast<locale_t>(nullptr)) m_previous = uselocale(cLocale);
    }
    ~CLocaleScope() {
        if (m_previous != static_cast<locale_t>(nullptr)) uselocale(m_previous);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous = static_cast<locale_t>(nullptr);
};
#endif

// The last "\n" of `count` bytes at `data`, or null.
const void* LastLineBreak(const char* data, std::size_t count) {
#ifdef _WIN32
    const std::size_t at = std::string_view(data, count).rfind('\n');
    return at == std::string_view::npos ? nullptr : data + at;
#else
    return memrchr(data, '\n', count);
#endif
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

class FixedMatcher final : public LineMatcher {
public:
    FixedMatcher(std::string needle, bool ignoreCase)
        : m_needle(std::move(needle)), m_ignoreCase(ignoreCase) {
        if (m_ignoreCase) std::transform(m_needle.begin(), m_needle.end(), m_needle.begin(), FoldAscii);
    }
    void Prepare(std::string_view text) override {
        if (!m_ignoreCase) {
            m_text = text;
            return;
        }
        m_folded.resize(text.size());
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            word = AsciiLowerWord(word);
            std::memcpy(m_folded.data() + i, &word, 8);
        }
        for (; i < text.size(); ++i) m_folded[i] = FoldAscii(text[i]);
        m_text = m_folded;
    }
    std::size_t Find(std::size_t from) override {
        if (from > m_text.size()) return std::string_view::npos;
        if (m_needle.empty()) return from;
#ifdef _WIN32
        return m_text.find(m_needle, from);
#else
        const void* at = memmem(m_text.data() + from, m_text.size() - from, m_needle.data(), m_needle.size());
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - m_text.data())
                  : std::string_view::npos;
#endif
    }

private:
    std::string m_needle;
    bool m_ignoreCase;
    std::string m_folded;
    std::string_view m_text;
};

#ifdef _WIN32
// Windows has no regcomp: the standard library's POSIX extended grammar, searched line by line so
// that "^", "$" and "." keep to one line as with REG_NEWLINE; each char is one byte.
class RegexMatcher final : public LineMatcher {
public:
    bool Compile(const std::string& pattern, bool ignoreCase, std::string* error) {
        try {
            m_regex = std::regex(
                pattern, std::regex::extended | (ignoreCase ? std::regex::icase : std::regex::flag_type{}));
            return true;
        } catch (const std::regex_error& e) {
            if (error) *error = e.what();
            return false;
        }
    }
    void Prepare(std::string_view text) override { m_text = text; }
    std::size_t Find(std::size_t from) override {
        while (from <= m_text.size()) {
            const std::size_t end = std::min(m_text.find('\n', from), m_text.size());
            std::match_results<std::string_view::const_iterator> match;
            if (std::regex_search(m_text.begin() + static_cast<std::ptrdiff_t>(from),
                                  m_text.begin() + static_cast<std::ptrdiff_t>(end), match, m_regex))
                return from + static_cast<std::size_t>(match.position(0));
            if (end == m_text.size()) break;
            from = end + 1;
        }
        return std::string_view::npos;
    }

private:
    std::regex m_regex;
    std::string_view m_text;
};
#else
class RegexMatcher final : public LineMatcher {
public:
    RegexMatcher() = default;
    ~RegexMatcher() override {
        if (m_compiled) regfree(&m_regex);
    }
    RegexMatcher(const RegexMatcher&) = delete;
    RegexMatcher& operator=(const RegexMatcher&) = delete;

    bool Compile(const std::string& pattern, bool ignoreCase, std::string* error) {
        const CLocaleScope locale;
        const int flags = REG_EXTENDED | REG_NEWLINE | (ignoreCase ? REG_ICASE : 0);
        const int result = regcomp(&m_regex, pattern.c_str(), flags);
        if (result != 0) {
            if (error) {
                std::array<char, 256> reason{};
                regerror(result, &m_regex, reason.data(), reason.size());
                *error = reason.data();
            }
            regfree(&m_regex);
            return false;
        }
        m_compiled = true;
        return true;
    }
    void Prepare(std::string_view text) override { m_text = text; }
    std::size_t Find(std::size_t from) override {
        if (from > m_text.size()) return std::string_view::npos;
        const CLocaleScope locale;
        // The search starts at a line's start, handed over as the string's start: REG_STARTEND
        // bounds it without a terminating NUL, so a NUL byte is an ordinary byte.
        regmatch_t match{};
        match.rm_so = 0;
        match.rm_eo = static_cast<regoff_t>(m_text.size() - from);
        if (regexec(&m_regex, m_text.data() + from, 1, &match, REG_STARTEND) != 0)
            return std::string_view::npos;
        return from + static_cast<std::size_t>(match.rm_so);
    }

private:
    regex_t m_regex{};
    bool m_compiled = false;
    std::string_view m_text;
};

#endif

// The lines of one entry fed in pieces: decides text or binary from the first kTextSniffBytes,
// takes the CR out of each CRLF, numbers the lines and hands over those that match.
class LineScanner {
public:
    // `emit` takes each matched line; false from it stops the scan.
    template <typename Emit>
    LineScanner(LineMatcher& matcher, bool typeIsText, Emit emit)
        : m_matcher(matcher), m_typeIsText(typeIsText), m_emit(std::move(emit)) {}

    // False once the scan is over (a binary entry matched, or emit said stop).
    bool Feed(const char* data, std::size_t count) {
        m_pending.append(data, count);
        if (!m_decided) {
            if (m_pending.size() < kTextSniffBytes) return true;
            Decide();
        }
        return Scan(false);
    }
    // The entry's end: the last line needs no line feed.
    bool Finish() {
        if (!m_decided) Decide();
        return Scan(true);
    }
    EntrySearchOutcome& Outcome() { return m_outcome; }

private:
    void Decide() {
        const std::size_t head = std::min(m_pending.size(), kTextSniffBytes);
        m_binary = !m_typeIsText &&
                   !HoldsOnlyTextBytes({reinterpret_cast<const std::uint8_t*>(m_pending.data()), head});
        m_decided = true;
    }

    bool Scan(bool atEnd) {
        while (!m_pending.empty()) {
            std::size_t end = m_pending.size();
            if (!atEnd) {
                const void* lastBreak = LastLineBreak(m_pending.data(), m_pending.size());
                if (lastBreak)
                    end =
                        static_cast<std::size_t>(static_cast<const char*>(lastBreak) - m_pending.data()) + 1;
                else if (m_pending.size() >= kMostLineBytes)
                    end = kMostLineBytes;
                else
                    return true;  // the line goes on in the next piece
            }
            const bool cut = !atEnd && m_pending[end - 1] != '\n';
            if (cut) m_outcome.linesCut = true;
            if (!SearchRegion(std::string_view(m_pending).substr(0, end))) return false;
            m_pending.erase(0, end);
        }
        return true;
    }

    // `region` ends with a line feed, at the entry's end, or where a long line is cut.
    bool SearchRegion(std::string_view region) {
        m_work.clear();
        m_work.reserve(region.size());
        for (std::size_t from = 0; from < region.size();) {
            const void* cr = std::memchr(region.data() + from, '\r', region.size() - from);
            const std::size_t at =
                cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - region.data()) : region.size();
            m_work.append(region.data() + from, at - from);
            if (at == region.size()) break;
            if (at + 1 >= region.size() || region[at + 1] != '\n') m_work.push_back('\r');
            from = at + 1;
        }
        const std::string_view text = m_work;
        m_matcher.Prepare(text);
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t at = m_matcher.Find(pos);
            if (at == std::string_view::npos) break;
            // An empty match just past a line's end belongs to the line that follows.
            if (at >= text.size()) at = text.size();
            const void* before = at > pos ? LastLineBreak(text.data() + pos, at - pos) : nullptr;
            const std::size_t lineStart =
                before ? static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1 : pos;
            if (lineStart >= text.size()) break;  // past the last line
            m_line += static_cast<std::uint64_t>(
                std::count(text.begin() + static_cast<std::ptrdiff_t>(pos),
                           text.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n'));
            if (m_binary) {
                m_outcome.binaryMatch = true;
                return false;
            }
            const std::size_t lineEnd = std::min(text.find('\n', std::max(at, lineStart)), text.size());
            ++m_outcome.lineCount;
            if (!m_emit(FoundLine{m_line, std::string(text.substr(lineStart, lineEnd - lineStart))}))
                return false;
            if (lineEnd == text.size()) {
                pos = text.size();
                break;
            }
            ++m_line;
            pos = lineEnd + 1;
        }
        m_line += static_cast<std::uint64_t>(std::count(
            text.begin() + static_cast<std::ptrdiff_t>(std::min(pos, text.size())), text.end(), '\n'));
        return true;
    }

    LineMatcher& m_matcher;
    bool m_typeIsText;
    std::function<bool(FoundLine&&)> m_emit;
    bool m_decided = false;
    bool m_binary = false;
    std::uint64_t m_line = 1;
    std::string m_pending;
    std::string m_work;
    EntrySearchOutcome m_outcome;
};

}  // namespace

bool IsTextTypeExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 7> kTextTypes{"odf", "otf", "des", "ini",
                                                                "cfg", "inf", "txt"};
    return std::any_of(kTextTypes.begin(), kTextTypes.end(),
                       [extension](std::string_view type) { return EqualsNoCase(extension, type); });
}

bool HoldsOnlyTextBytes(std::span<const std::uint8_t> head) {
    head = head.first(std::min(head.size(), kTextSniffBytes));
    return std::none_of(head.begin(), head.end(), [](std::uint8_t byte) {
        return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
    });
}

std::unique_ptr<LineMatcher> LineMatcher::Compile(const SearchPattern& pattern, std::string* error) {
    if (pattern.text.find('\n') != std::string::npos) {
        if (error) *error = "the pattern holds a line break";
        return nullptr;
    }
    if (pattern.fixed) return std::make_unique<FixedMatcher>(pattern.text, pattern.ignoreCase);
    auto matcher = std::make_unique<RegexMatcher>();
    if (!matcher->Compile(pattern.text, pattern.ignoreCase, error)) return nullptr;
    return matcher;
}

EntrySearchOutcome SearchBytes(std::string_view bytes, bool typeIsText, LineMatcher& matcher,
                               std::vector<FoundLine>& lines) {
    LineScanner scanner(matcher, typeIsText, [&lines](FoundLine&& line) {
        lines.push_back(std::move(line));
        return true;
    });
    bool going = true;
    for (std::size_t at = 0; going && at < bytes.size(); at += kSearchChunkBytes)
        going = scanner.Feed(bytes.data() + at, std::min(kSearchChunkBytes, bytes.size() - at));
    if (going) scanner.Finish();
    return scanner.Outcome();
}

std::size_t GetSearchMemoryBudget(unsigned workers) {
    constexpr std::size_t kReaderBytes = EntryReader::kMaxAccessPoints * 32768 + 128 * 1024;
    // Per worker: the chunk read, the pending bytes (a chunk and a carried line), the region
    // without its CRs, its folded copy, and the reader.
    const std::size_t perWorker = kSearchChunkBytes + (kSearchChunkBytes + kMostLineBytes) * 3 +
                                  std::max(kReaderBytes, 2 * kWholeExpansionBytes);
    const std::size_t perEntry = kMostWaitingMatchBytes + kMostLineBytes;
    return workers * (perWorker + kEntriesInFlightPerWorker * perEntry);
}

namespace {

struct EntrySlot {
    std::vector<FoundLine> lines;
    std::size_t bytes = 0;
    bool done = false;
    EntrySearchOutcome outcome;
};

// What the workers and the caller share, under one lock.
class SearchBoard {
public:
    SearchBoard(std::size_t entryCount, std::size_t window) : m_count(entryCount), m_window(window) {}

    // The next entry to search, or none when every entry is taken or the search stops.
    std::optional<std::size_t> Claim() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stop || m_next >= m_count || m_next < m_head + m_window; });
        if (m_stop || m_next >= m_count) return std::nullopt;
        m_slots.emplace_back();
        m_changed.notify_all();  // the caller may be waiting for this entry to be taken
        return m_next++;
    }
    // False when the search stops.
    bool Hand(std::size_t index, std::vector<FoundLine>& lines, std::size_t bytes) {
        std::unique_lock lock(m_mutex);
        EntrySlot& slot = SlotOf(index);
        for (FoundLine& line : lines) slot.lines.push_back(std::move(line));
        slot.bytes += bytes;
        lines.clear();
        m_changed.notify_all();
        m_changed.wait(
            lock, [&] { return m_stop || index == m_head || SlotOf(index).bytes < kMostWaitingMatchBytes; });
        return !m_stop;
    }
    void Finish(std::size_t index, const EntrySearchOutcome& outcome) {
        std::lock_guard lock(m_mutex);
        EntrySlot& slot = SlotOf(index);
        slot.outcome = outcome;
        slot.done = true;
        m_changed.notify_all();
    }
    // For the caller: the head entry's waiting lines; true with `done` when it is finished. False
    // when the search stopped.
    bool TakeHead(std::vector<FoundLine>& lines, bool& done, EntrySearchOutcome& outcome,
                  const std::atomic<bool>& cancel) {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            EntrySlot& slot = m_slots.front();
            if (!slot.lines.empty() || slot.done) {
                lines.swap(slot.lines);
                slot.lines.clear();
                slot.bytes = 0;
                done = slot.done;
                outcome = slot.outcome;
                m_changed.notify_all();
                return true;
            }
            // Woken by the workers; the timeout lets a cancel be seen while they work.
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
            if (cancel.load()) m_stop = true;
        }
        return false;
    }
    void WaitHeadClaimed(const std::atomic<bool>& cancel) {
        std::unique_lock lock(m_mutex);
        while (!m_stop && m_slots.empty()) {
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
            if (cancel.load()) m_stop = true;
        }
    }
    void PopHead() {
        std::lock_guard lock(m_mutex);
        m_slots.pop_front();
        ++m_head;
        m_changed.notify_all();
    }
    void Stop() {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    bool Stopped() {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

private:
    EntrySlot& SlotOf(std::size_t index) { return m_slots[index - m_head]; }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_count;
    std::size_t m_window;
    std::size_t m_next = 0;
    std::size_t m_head = 0;
    bool m_stop = false;
    std::deque<EntrySlot> m_slots;  // from m_head to m_next - 1
};

// One worker's search of one entry; false when the search stops.
bool SearchOneEntry(const SearchEntry& entry, std::size_t index, LineMatcher& matcher, SearchBoard& board,
                    const std::atomic<bool>& cancel, std::vector<char>& chunk) {
    std::vector<FoundLine> batch;
    std::size_t batchBytes = 0;
    bool stopped = false;
    LineScanner scanner(matcher, entry.typeIsText, [&](FoundLine&& line) {
        batchBytes += line.text.size() + sizeof(FoundLine);
        batch.push_back(std::move(line));
        if (batchBytes < 64 * 1024) return true;
        const std::size_t handed = batchBytes;
        batchBytes = 0;
        if (!board.Hand(index, batch, handed)) stopped = true;
        return !stopped;
    });
    bool going = true;
    const EntryExtent& extent = entry.extent;
    if (extent.IsCompressed() && extent.storedSize > 0 && extent.storedSize <= kWholeExpansionBytes &&
        extent.unpackedSize <= kWholeExpansionBytes) {
        // Small entries, the common case, are expanded in one go, several times faster than
        // through the reader's window.
        PakBuffer whole;
        const bool held = whole.Allocate(extent.storedSize, false);
        const bool read = held && entry.file->ReadAt(whole.GetData(), extent.storedSize, extent.offset);
        if (read) whole.SetUnpackedSize(extent.unpackedSize);
        if (!read || !whole.Uncompress()) {
            scanner.Outcome().readFailed = true;
            scanner.Outcome().outOfMemory = !held;
        } else {
            const char* bytes = reinterpret_cast<const char*>(whole.GetData());
            for (std::size_t at = 0; going && at < whole.GetSize(); at += kSearchChunkBytes) {
                if (cancel.load() || board.Stopped()) return false;
                going =
                    scanner.Feed(bytes + at, std::min<std::size_t>(kSearchChunkBytes, whole.GetSize() - at));
            }
        }
        if (stopped) return false;
        if (going && !scanner.Outcome().readFailed) scanner.Finish();
        if (stopped) return false;
        if (!batch.empty() && !board.Hand(index, batch, batchBytes)) return false;
        board.Finish(index, scanner.Outcome());
        return true;
    }
    EntryReader reader(*entry.file, entry.extent);
    std::uint64_t offset = 0;
    while (going && offset < entry.extent.unpackedSize) {
        if (cancel.load() || board.Stopped()) return false;
        const std::optional<std::size_t> got = reader.Read(chunk.data(), chunk.size(), offset);
        if (!got || *got == 0) {
            scanner.Outcome().readFailed = true;
            scanner.Outcome().outOfMemory = !got && reader.LastFailureWasMemory();
            going = false;
            break;
        }
        offset += *got;
        going = scanner.Feed(chunk.data(), *got);
    }
    if (stopped) return false;
    // A stored entry that claims bytes it does not store is damaged: the reader cannot tell.
    if (entry.extent.storedSize == 0 && entry.extent.unpackedSize != 0) scanner.Outcome().readFailed = true;
    if (going && !scanner.Outcome().readFailed) scanner.Finish();
    if (stopped) return false;
    if (!batch.empty() && !board.Hand(index, batch, batchBytes)) return false;
    board.Finish(index, scanner.Outcome());
    return true;
}

void RunWorker(std::span<const SearchEntry> entries, const SearchPattern& pattern, SearchBoard& board,
               const std::atomic<bool>& cancel) {
    try {
        const std::unique_ptr<LineMatcher> matcher = LineMatcher::Compile(pattern, nullptr);
        std::vector<char> chunk(kSearchChunkBytes);
        while (const std::optional<std::size_t> index = board.Claim()) {
            if (!matcher) {
                EntrySearchOutcome failed;
                failed.readFailed = true;
                board.Finish(*index, failed);
                continue;
            }
            bool ok = false;
            try {
                ok = SearchOneEntry(entries[*index], *index, *matcher, board, cancel, chunk);
            } catch (const std::bad_alloc&) {
                EntrySearchOutcome failed;
                failed.readFailed = true;
                failed.outOfMemory = true;
                board.Finish(*index, failed);
                ok = true;
            }
            if (!ok) return;
        }
    } catch (const std::bad_alloc&) {
        // Without its chunk this worker does nothing; the others take the entries.
        board.Stop();
    }
}

}  // namespace

EntrySearchSummary SearchEntries(std::span<const SearchEntry> entries, const SearchPattern& pattern,
                                 EntrySearchSink& sink, const std::atomic<bool>& cancel, unsigned workers) {
    EntrySearchSummary summary;
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(entries.size(), 1)));
    SearchBoard board(entries.size(), std::size_t{workers} * kEntriesInFlightPerWorker);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back(RunWorker, entries, std::cref(pattern), std::ref(board), std::cref(cancel));

    std::vector<FoundLine> lines;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        board.WaitHeadClaimed(cancel);
        bool done = false;
        EntrySearchOutcome outcome;
        bool matched = false;
        while (!done) {
            if (!board.TakeHead(lines, done, outcome, cancel)) break;
            if (!lines.empty()) {
                matched = true;
                sink.OnLines(index, lines);
                lines.clear();
            }
        }
        if (!done) {
            summary.cancelled = true;
            break;
        }
        board.PopHead();
        if (matched || outcome.binaryMatch) ++summary.matchedEntries;
        if (outcome.readFailed) ++summary.failedEntries;
        sink.OnEntryDone(index, outcome);
        if (cancel.load()) {
            summary.cancelled = index + 1 < entries.size();
            break;
        }
    }
    board.Stop();
    for (std::thread& thread : threads) thread.join();
    return summary;
}
