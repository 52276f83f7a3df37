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
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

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

// How many "\n" the `count` bytes at `data` hold; sixteen bytes at a time where the processor has
// SSE2, since line numbers need every line break before a match counted.
std::uint64_t CountLineBreaks(const char* data, std::size_t count) {
    std::uint64_t breaks = 0;
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    while (i + 16 <= count) {
        // Each lane counts down by one per line feed (cmpeq gives -1), for at most 255 blocks
        // before the lanes are summed.
        __m128i lanes = _mm_setzero_si128();
        const std::size_t blocks = std::min<std::size_t>((count - i) / 16, 255);
        for (std::size_t b = 0; b < blocks; ++b, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, lf));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        breaks += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                  static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < count; ++i) breaks += data[i] == '\n';
    return breaks;
}

#ifdef __SSE2__
// Every byte from 'A' to 'Z' gets its 0x20 bit set, others stay (bytes above 0x7F included).
__m128i FoldBlock(__m128i block) {
    // 'A'..'Z' shifted to the bottom of the signed range, so one signed compare finds them.
    const __m128i shifted = _mm_add_epi8(block, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
    const __m128i upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
    return _mm_or_si128(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

// A fixed string found in the bytes as they are, its ASCII case ignored or not. Sixteen places
// are tried at once by comparing the string's first and last bytes (after folding), and only
// the places where both agree are compared whole: much faster than a general substring search
// on a folded copy, and no copy is made.
class FixedFinder {
public:
    FixedFinder() = default;
    FixedFinder(std::string needle, bool ignoreCase) : m_needle(std::move(needle)), m_ignoreCase(ignoreCase) {
        if (m_ignoreCase) std::transform(m_needle.begin(), m_needle.end(), m_needle.begin(), FoldAscii);
    }
    const std::string& Needle() const { return m_needle; }

    // Where the needle (not empty) first begins in text[from, size), or npos.
    std::size_t Find(std::string_view text, std::size_t from) const {
        const std::size_t n = m_needle.size();
        if (from > text.size() || text.size() - from < n) return std::string_view::npos;
        const char* data = text.data();
        const std::size_t lastStart = text.size() - n;  // the last place the needle fits
        std::size_t i = from;
#ifdef __SSE2__
        const __m128i first = _mm_set1_epi8(m_needle.front());
        const __m128i last = _mm_set1_epi8(m_needle.back());
        for (; i + 16 <= lastStart + 1; i += 16) {
            __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
            if (m_ignoreCase) {
                head = FoldBlock(head);
                tail = FoldBlock(tail);
            }
            auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
            while (mask != 0) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (MiddleEquals(data + at)) return at;
                mask &= mask - 1;
            }
        }
#endif
        for (; i <= lastStart; ++i)
            if (Fold(data[i]) == m_needle.front() && Fold(data[i + n - 1]) == m_needle.back() &&
                MiddleEquals(data + i))
                return i;
        return std::string_view::npos;
    }

private:
    char Fold(char c) const { return m_ignoreCase ? FoldAscii(c) : c; }
    bool MiddleEquals(const char* at) const {
        const std::size_t n = m_needle.size();
        if (!m_ignoreCase) return n <= 2 || std::memcmp(at + 1, m_needle.data() + 1, n - 2) == 0;
        for (std::size_t k = 1; k + 1 < n; ++k)
            if (FoldAscii(at[k]) != m_needle[k]) return false;
        return true;
    }

    std::string m_needle;
    bool m_ignoreCase = false;
};

// Where the line that holds position `at` of `text` ends (its "\n" or the text's end), and
// where its text ends: a CR before that "\n" is no part of the line.
std::size_t LineEndAfter(std::string_view text, std::size_t at) {
    const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
    return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
}
std::size_t LineTextEnd(std::string_view text, std::size_t lineStart, std::size_t lineEnd) {
    return lineEnd < text.size() && lineEnd > lineStart && text[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
}
std::size_t LineStartBefore(std::string_view text, std::size_t from, std::size_t at) {
    const void* before = at > from ? LastLineBreak(text.data() + from, at - from) : nullptr;
    return before ? static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1 : from;
}

class FixedMatcher final : public LineMatcher {
public:
    FixedMatcher(std::string needle, bool ignoreCase) : m_finder(std::move(needle), ignoreCase) {}
    // A needle ending in CR could match the CR of a CRLF, which is no part of its line: such a
    // needle and the empty one are searched in the lines with those CRs taken out.
    bool SearchesRawBytes() const override {
        return !m_finder.Needle().empty() && m_finder.Needle().back() != '\r';
    }
    void Prepare(std::string_view text) override { m_text = text; }
    std::size_t Find(std::size_t from) override {
        if (from > m_text.size()) return std::string_view::npos;
        if (m_finder.Needle().empty()) return from;
        return m_finder.Find(m_text, from);
    }

private:
    FixedFinder m_finder;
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
    bool SearchesRawBytes() const override { return false; }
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
// The runs of plain characters that every match of an extended regular expression holds, in
// the order they come; none when that cannot be told simply (an alternation at the top, a
// bracket expression that could match a line break). Each run is whole: nothing optional or
// repeated is part of it. The matcher looks for them with FixedFinder before it asks regexec.
std::vector<std::string> RequiredRuns(std::string_view pattern) {
    std::vector<std::string> runs(1);
    const auto endRun = [&runs] {
        if (!runs.back().empty()) runs.emplace_back();
    };
    const auto isQuantifier = [pattern](std::size_t at) {
        return at < pattern.size() &&
               (pattern[at] == '*' || pattern[at] == '?' || pattern[at] == '+' || pattern[at] == '{');
    };
    // Moves `at` past the quantifier there; false for a "{" that is never closed.
    const auto skipQuantifier = [pattern](std::size_t& at) {
        if (pattern[at] != '{') {
            ++at;
            return true;
        }
        const std::size_t close = pattern.find('}', at);
        if (close == std::string_view::npos) return false;
        at = close + 1;
        return true;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '|') return {};
        if (isQuantifier(i)) {
            // The atom before is optional or repeated: it ends the run and leaves it.
            if (!runs.back().empty()) runs.back().pop_back();
            endRun();
            if (!skipQuantifier(i)) return {};
            continue;
        }
        if (c == '[') {
            // Skipped whole; a list that could match a line break would let a match cross lines
            // when the whole text is searched, so such a pattern is not split into lines.
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '^') ++j;
            if (j < pattern.size() && pattern[j] == ']') ++j;
            while (j < pattern.size() && pattern[j] != ']') {
                if (static_cast<unsigned char>(pattern[j]) < 0x20) return {};
                if (pattern[j] == '[' && j + 1 < pattern.size() &&
                    (pattern[j + 1] == ':' || pattern[j + 1] == '=' || pattern[j + 1] == '.')) {
                    const char kind = pattern[j + 1];
                    const std::size_t close = pattern.find(std::string{kind, ']'}, j + 2);
                    if (close == std::string_view::npos || kind != ':') return {};
                    const std::string_view name = pattern.substr(j + 2, close - j - 2);
                    if (name == "space" || name == "cntrl") return {};
                    j = close + 2;
                    continue;
                }
                ++j;
            }
            if (j >= pattern.size()) return {};
            endRun();
            i = j + 1;
            continue;
        }
        if (c == '(') {
            // A group is skipped whole; its alternatives do not reach the top.
            int depth = 0;
            std::size_t j = i;
            for (; j < pattern.size(); ++j) {
                if (pattern[j] == '\\') {
                    if (j + 1 < pattern.size() && std::isalnum(static_cast<unsigned char>(pattern[j + 1])))
                        return {};
                    ++j;
                    continue;
                }
                if (pattern[j] == '[') return {};  // too intricate to skip safely
                if (pattern[j] == '(') ++depth;
                if (pattern[j] == ')' && --depth == 0) break;
            }
            if (j >= pattern.size()) return {};
            endRun();
            i = j + 1;
            // A quantifier after the group applies to the group, not to a run.
            if (isQuantifier(i) && !skipQuantifier(i)) return {};
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= pattern.size()) return {};
            const char escaped = pattern[i + 1];
            // \s, \W, \1 and the like are the C library's extensions, not characters, and some
            // of them match a line break.
            if (std::isalnum(static_cast<unsigned char>(escaped))) return {};
            if (escaped == '<' || escaped == '>' || escaped == '`' || escaped == '\'')
                endRun();
            else
                runs.back().push_back(escaped);
            i += 2;
            continue;
        }
        if (c == '.' || c == '^' || c == '$' || c == ')') {
            endRun();
            ++i;
            continue;
        }
        runs.back().push_back(c);
        ++i;
    }
    if (runs.back().empty()) runs.pop_back();
    return runs;
}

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
        // regexec walks the text at a few hundred MB/s; a line without the pattern's plain runs
        // cannot match, and those are found many times faster.
        std::vector<std::string> runs = RequiredRuns(pattern);
        const auto longest = std::max_element(
            runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
        if (longest != runs.end() && longest->size() >= 2) {
            m_scan = FixedFinder(*longest, ignoreCase);
            for (auto run = runs.begin(); run != runs.end(); ++run)
                if (run != longest && !run->empty()) m_alsoNeeded.emplace_back(*run, ignoreCase);
            m_lineByLine = true;
        }
        return true;
    }
    // Line by line the CR of a CRLF is left out of the line handed to regexec.
    bool SearchesRawBytes() const override { return m_lineByLine; }
    void Prepare(std::string_view text) override { m_text = text; }
    std::size_t Find(std::size_t from) override {
        if (from > m_text.size()) return std::string_view::npos;
        const CLocaleScope locale;
        if (m_lineByLine) return FindByLines(from);
        return FindInText(from);
    }

private:
    // Where regexec finds the first match in text[from, end) begins and ends, or npos. The
    // search starts at a line's start, handed over as the string's start: REG_STARTEND bounds it
    // without a terminating NUL, so a NUL byte is an ordinary byte.
    std::pair<std::size_t, std::size_t> Exec(std::size_t from, std::size_t end) {
        regmatch_t match{};
        match.rm_so = 0;
        match.rm_eo = static_cast<regoff_t>(end - from);
        if (regexec(&m_regex, m_text.data() + from, 1, &match, REG_STARTEND) != 0)
            return {std::string_view::npos, std::string_view::npos};
        return {from + static_cast<std::size_t>(match.rm_so), from + static_cast<std::size_t>(match.rm_eo)};
    }
    // The whole text at once. REG_NEWLINE keeps "." and "[^...]" off line feeds, but a list such
    // as [[:space:]] still takes one: such a match is tried again on its first line alone.
    std::size_t FindInText(std::size_t from) {
        while (from <= m_text.size()) {
            const auto [start, end] = Exec(from, m_text.size());
            if (start == std::string_view::npos) return start;
            if (!std::memchr(m_text.data() + start, '\n', end - start)) return start;
            const std::size_t lineStart = LineStartBefore(m_text, from, start);
            const std::size_t lineEnd = LineEndAfter(m_text, start);
            const std::size_t inLine = Exec(lineStart, lineEnd).first;
            if (inLine != std::string_view::npos) return inLine;
            if (lineEnd == m_text.size()) break;
            from = lineEnd + 1;
        }
        return std::string_view::npos;
    }
    std::size_t FindByLines(std::size_t from) {
        while (from < m_text.size()) {
            const std::size_t at = m_scan.Find(m_text, from);
            if (at == std::string_view::npos) return std::string_view::npos;
            const std::size_t lineStart = LineStartBefore(m_text, from, at);
            const std::size_t lineEnd = LineEndAfter(m_text, at);
            const std::size_t textEnd = LineTextEnd(m_text, lineStart, lineEnd);
            const std::string_view line = m_text.substr(lineStart, textEnd - lineStart);
            const bool candidate =
                at + m_scan.Needle().size() <= textEnd &&
                std::all_of(m_alsoNeeded.begin(), m_alsoNeeded.end(), [line](const FixedFinder& also) {
                    return also.Find(line, 0) != std::string_view::npos;
                });
            if (candidate) {
                const std::size_t found = Exec(lineStart, textEnd).first;
                if (found != std::string_view::npos) return found;
            }
            from = lineEnd + 1;
        }
        return std::string_view::npos;
    }

    regex_t m_regex{};
    bool m_compiled = false;
    bool m_lineByLine = false;
    FixedFinder m_scan;
    std::vector<FixedFinder> m_alsoNeeded;
    std::string_view m_text;
};

#endif

// The lines of one entry fed in pieces: decides text or binary from the first kTextSniffBytes,
// leaves the CR of each CRLF out of its line, numbers the lines and hands over those that match.
// The bytes are searched where they were handed over; only a line that goes on into the next
// piece is carried over, and only a matcher that cannot search the bytes as they are gets a copy
// without the CRs of CRLF.
class LineScanner {
public:
    // `emit` takes each matched line; false from it stops the scan.
    template <typename Emit>
    LineScanner(LineMatcher& matcher, bool typeIsText, Emit emit)
        : m_matcher(matcher),
          m_typeIsText(typeIsText),
          m_raw(matcher.SearchesRawBytes()),
          m_emit(std::move(emit)) {}

    // False once the scan is over (a binary entry matched, or emit said stop).
    bool Feed(const char* data, std::size_t count) {
        if (!m_decided) {
            if (m_pending.empty() && count >= kTextSniffBytes) {
                Decide(data, count);
                return Scan(data, count);
            }
            m_pending.append(data, count);
            if (m_pending.size() < kTextSniffBytes) return true;
            Decide(m_pending.data(), m_pending.size());
            std::string head;
            head.swap(m_pending);
            return Scan(head.data(), head.size());
        }
        return Scan(data, count);
    }
    // The entry's end: the last line needs no line feed.
    bool Finish() {
        if (!m_decided) Decide(m_pending.data(), m_pending.size());
        if (m_pending.empty()) return true;
        const bool going = SearchRegion(m_pending);
        m_pending.clear();
        return going;
    }
    EntrySearchOutcome& Outcome() { return m_outcome; }

private:
    void Decide(const char* data, std::size_t count) {
        const std::size_t head = std::min(count, kTextSniffBytes);
        m_binary = !m_typeIsText && !HoldsOnlyTextBytes({reinterpret_cast<const std::uint8_t*>(data), head});
        m_decided = true;
    }

    // Searches the whole lines of what was carried over and `data`; keeps the rest, cut in
    // pieces of kMostLineBytes while it holds no line feed.
    bool Scan(const char* data, std::size_t count) {
        const void* lastBreak = LastLineBreak(data, count);
        if (lastBreak) {
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lastBreak) - data) + 1;
            std::size_t from = 0;
            if (!m_pending.empty()) {
                // The carried line ends at the first line feed: only it is copied.
                from =
                    static_cast<std::size_t>(static_cast<const char*>(std::memchr(data, '\n', end)) - data) +
                    1;
                m_pending.append(data, from);
                const bool going = SearchRegion(m_pending);
                m_pending.clear();
                if (!going) return false;
            }
            if (from < end && !SearchRegion(std::string_view(data + from, end - from))) return false;
            data += end;
            count -= end;
        }
        m_pending.append(data, count);
        while (m_pending.size() >= kMostLineBytes) {
            m_outcome.linesCut = true;
            if (!SearchRegion(std::string_view(m_pending).substr(0, kMostLineBytes))) return false;
            m_pending.erase(0, kMostLineBytes);
        }
        return true;
    }

    // `region` ends with a line feed, at the entry's end, or where a long line is cut.
    bool SearchRegion(std::string_view region) {
        std::string_view text = region;
        if (!m_raw) {
            m_work.clear();
            m_work.reserve(region.size());
            for (std::size_t from = 0; from < region.size();) {
                const void* cr = std::memchr(region.data() + from, '\r', region.size() - from);
                const std::size_t at =
                    cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - region.data())
                       : region.size();
                m_work.append(region.data() + from, at - from);
                if (at == region.size()) break;
                if (at + 1 >= region.size() || region[at + 1] != '\n') m_work.push_back('\r');
                from = at + 1;
            }
            text = m_work;
        }
        m_matcher.Prepare(text);
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t at = m_matcher.Find(pos);
            if (at == std::string_view::npos) break;
            // An empty match just past a line's end belongs to the line that follows.
            if (at >= text.size()) at = text.size();
            const std::size_t lineStart = LineStartBefore(text, pos, at);
            if (lineStart >= text.size()) break;  // past the last line
            m_line += CountLineBreaks(text.data() + pos, lineStart - pos);
            if (m_binary) {
                m_outcome.binaryMatch = true;
                return false;
            }
            const std::size_t lineEnd = LineEndAfter(text, std::max(at, lineStart));
            // A copy without the CRs of CRLF keeps the CRs that are left.
            const std::size_t textEnd = m_raw ? LineTextEnd(text, lineStart, lineEnd) : lineEnd;
            ++m_outcome.lineCount;
            if (!m_emit(FoundLine{m_line, std::string(text.substr(lineStart, textEnd - lineStart))}))
                return false;
            if (lineEnd == text.size()) {
                pos = text.size();
                break;
            }
            ++m_line;
            pos = lineEnd + 1;
        }
        if (pos < text.size()) m_line += CountLineBreaks(text.data() + pos, text.size() - pos);
        return true;
    }

    LineMatcher& m_matcher;
    bool m_typeIsText;
    bool m_raw;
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

// What the workers and the caller share, under one lock. The workers wait on one condition and
// the caller on another, and each side wakes the other only when that can unblock it: an entry
// takes a worker tens of microseconds, and waking every thread at every step cost more than the
// searching.
class SearchBoard {
public:
    SearchBoard(std::size_t entryCount, std::size_t window) : m_count(entryCount), m_window(window) {}

    // The next entry to search, or none when every entry is taken or the search stops.
    std::optional<std::size_t> Claim() {
        std::unique_lock lock(m_mutex);
        WaitAsWorker(lock, [this] { return m_stop || m_next >= m_count || m_next < m_head + m_window; });
        if (m_stop || m_next >= m_count) return std::nullopt;
        m_slots.emplace_back();
        // The caller may be waiting for this entry to be taken.
        if (m_next == m_head) m_callerWake.notify_one();
        return m_next++;
    }
    // False when the search stops.
    bool Hand(std::size_t index, std::vector<FoundLine>& lines, std::size_t bytes) {
        std::unique_lock lock(m_mutex);
        EntrySlot& slot = SlotOf(index);
        for (FoundLine& line : lines) slot.lines.push_back(std::move(line));
        slot.bytes += bytes;
        lines.clear();
        if (index == m_head) m_callerWake.notify_one();
        WaitAsWorker(
            lock, [&] { return m_stop || index == m_head || SlotOf(index).bytes < kMostWaitingMatchBytes; });
        return !m_stop;
    }
    void Finish(std::size_t index, const EntrySearchOutcome& outcome) {
        std::lock_guard lock(m_mutex);
        EntrySlot& slot = SlotOf(index);
        slot.outcome = outcome;
        slot.done = true;
        if (index == m_head) m_callerWake.notify_one();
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
                WakeWorkers();
                return true;
            }
            // Woken by the workers; the timeout lets a cancel be seen while they work.
            m_callerWake.wait_for(lock, std::chrono::milliseconds(20));
            if (cancel.load()) StopLocked();
        }
        return false;
    }
    void WaitHeadClaimed(const std::atomic<bool>& cancel) {
        std::unique_lock lock(m_mutex);
        while (!m_stop && m_slots.empty()) {
            m_callerWake.wait_for(lock, std::chrono::milliseconds(20));
            if (cancel.load()) StopLocked();
        }
    }
    void PopHead() {
        std::lock_guard lock(m_mutex);
        m_slots.pop_front();
        ++m_head;
        WakeWorkers();
    }
    void Stop() {
        std::lock_guard lock(m_mutex);
        StopLocked();
    }
    bool Stopped() {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

private:
    EntrySlot& SlotOf(std::size_t index) { return m_slots[index - m_head]; }
    template <typename Ready>
    void WaitAsWorker(std::unique_lock<std::mutex>& lock, Ready ready) {
        if (ready()) return;
        ++m_waitingWorkers;
        m_workerWake.wait(lock, ready);
        --m_waitingWorkers;
    }
    void WakeWorkers() {
        if (m_waitingWorkers > 0) m_workerWake.notify_all();
    }
    void StopLocked() {
        m_stop = true;
        m_workerWake.notify_all();
        m_callerWake.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_workerWake;
    std::condition_variable m_callerWake;
    std::size_t m_waitingWorkers = 0;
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
