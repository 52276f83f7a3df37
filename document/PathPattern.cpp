#include "document/PathPattern.h"

#include <bit>
#include <cstring>

#include "archive/AsciiCase.h"
#include "archive/PathLevels.h"

namespace {

constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The index of the `]` that closes a set opened at text[open], or npos when there is none. A
// `]` right after the opening (or after its `!` / `^`) is a member, not the end.
std::size_t FindSetEnd(std::string_view text, std::size_t open) {
    std::size_t at = open + 1;
    if (at < text.size() && (text[at] == '!' || text[at] == '^')) ++at;
    if (at < text.size() && text[at] == ']') ++at;
    const std::size_t close = text.find(']', at);
    return close;
}

}  // namespace

bool IsPattern(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '*' || c == '?') return true;
        if (c == '[' && FindSetEnd(text, i) != std::string_view::npos) return true;
    }
    return false;
}

PathPattern PathPattern::ForName(std::string_view text) {
    PathPattern pattern;
    if (text.find_first_of("*?") == std::string_view::npos) {
        pattern.m_kind = Kind::Substring;
        pattern.m_needle = ToLowerAscii(text);
        return pattern;
    }
    pattern.m_kind = Kind::Glob;
    pattern.CompileGlob(text);
    return pattern;
}

PathPattern PathPattern::ForPath(std::string_view text) {
    PathPattern pattern;
    pattern.m_kind = Kind::Path;
    // A typed path may separate its levels with either "\\" or "/"; empty levels say nothing.
    ForEachLevel(text, "\\/", EmptyLevels::Skip, [&](std::string_view level) {
        if (level == "**") {
            // Several "**" in a row stand for no more than one does.
            if (pattern.m_levels.empty() || !pattern.m_levels.back().anyLevels)
                pattern.m_levels.push_back({true, 0});
            return;
        }
        pattern.m_levels.push_back({false, pattern.CompileGlob(level)});
    });
    return pattern;
}

std::uint32_t PathPattern::CompileGlob(std::string_view text) {
    Glob glob;
    glob.first = static_cast<std::uint32_t>(m_tokens.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '*') {
            // A run of stars is one star.
            if (m_tokens.size() == glob.first || m_tokens.back().op != Op::Star)
                m_tokens.push_back({Op::Star, 0, 0});
            continue;
        }
        if (c == '?') {
            m_tokens.push_back({Op::AnyOne, 0, 0});
            continue;
        }
        if (c == '[' && m_sets.size() < 0xFFFF) {
            const std::size_t close = FindSetEnd(text, i);
            if (close != std::string_view::npos) {
                std::size_t at = i + 1;
                const bool negated = text[at] == '!' || text[at] == '^';
                if (negated) ++at;
                ByteSet set{};
                auto add = [&set](unsigned char member) {
                    const unsigned char lowered = AsciiLower(member);
                    set.bits[lowered >> 6] |= std::uint64_t{1} << (lowered & 63);
                };
                while (at < close) {
                    const auto low = static_cast<unsigned char>(text[at]);
                    if (at + 2 < close && text[at + 1] == '-') {
                        const auto high = static_cast<unsigned char>(text[at + 2]);
                        for (unsigned value = low; value <= high; ++value)
                            add(static_cast<unsigned char>(value));
                        at += 3;
                    } else {
                        add(low);
                        ++at;
                    }
                }
                if (negated)
                    for (std::uint64_t& word : set.bits) word = ~word;
                m_tokens.push_back({Op::Set, 0, static_cast<std::uint16_t>(m_sets.size())});
                m_sets.push_back(set);
                i = close;
                continue;
            }
        }
        m_tokens.push_back({Op::Literal, AsciiLower(static_cast<unsigned char>(c)), 0});
    }
    glob.count = static_cast<std::uint32_t>(m_tokens.size()) - glob.first;
    glob.head = glob.count;
    glob.tailStart = glob.count;
    for (std::uint32_t i = 0; i < glob.count; ++i) {
        if (m_tokens[glob.first + i].op != Op::Star) {
            ++glob.minLength;
            continue;
        }
        if (!glob.hasStar) glob.head = i;
        glob.hasStar = true;
        glob.tailStart = i + 1;
    }
    m_globs.push_back(glob);
    return static_cast<std::uint32_t>(m_globs.size() - 1);
}

inline bool PathPattern::TokenMatches(const Token& token, unsigned char c) const {
    switch (token.op) {
        case Op::Literal:
            return AsciiLower(c) == token.ch;
        case Op::AnyOne:
            return true;
        case Op::Set:
            return m_sets[token.set].Has(AsciiLower(c));
        case Op::Star:
            break;
    }
    return false;
}

// count star-free tokens against text[at..at+count); the caller has checked the length.
inline bool PathPattern::RunMatchesAt(const Token* tokens, std::uint32_t count, std::string_view text,
                                      std::size_t at) const {
    for (std::uint32_t i = 0; i < count; ++i)
        if (!TokenMatches(tokens[i], static_cast<unsigned char>(text[at + i]))) return false;
    return true;
}

// Anchored head and tail, then every piece between two stars at the leftmost place it fits:
// taking the leftmost place never loses a match, since the star after the piece absorbs
// whatever a later place would have skipped. At most pattern length x text length steps.
bool PathPattern::GlobMatches(const Glob& glob, std::string_view text) const {
    const Token* tokens = m_tokens.data() + glob.first;
    if (!glob.hasStar) return text.size() == glob.count && RunMatchesAt(tokens, glob.count, text, 0);
    if (text.size() < glob.minLength) return false;
    const std::uint32_t tailLength = glob.count - glob.tailStart;
    if (!RunMatchesAt(tokens, glob.head, text, 0)) return false;
    const std::size_t end = text.size() - tailLength;
    if (!RunMatchesAt(tokens + glob.tailStart, tailLength, text, end)) return false;
    std::size_t at = glob.head;
    std::uint32_t piece = glob.head + 1;
    while (piece < glob.tailStart) {
        std::uint32_t pieceEnd = piece;
        while (tokens[pieceEnd].op != Op::Star) ++pieceEnd;
        const std::uint32_t length = pieceEnd - piece;
        bool found = false;
        for (; at + length <= end; ++at) {
            if (RunMatchesAt(tokens + piece, length, text, at)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
        at += length;
        piece = pieceEnd + 1;
    }
    return true;
}

// Eight bytes at a time: the lowered word is searched for the needle's first byte, and only the
// places where it occurs are compared further.
bool PathPattern::SubstringMatches(std::string_view text) const {
    const std::size_t length = m_needle.size();
    if (length == 0) return true;
    if (text.size() < length) return false;
    const auto* needle = reinterpret_cast<const unsigned char*>(m_needle.data());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char first = needle[0];
    const std::size_t last = text.size() - length;
    auto matchesAt = [&](std::size_t at) {
        std::size_t i = 1;
        while (i < length && AsciiLower(bytes[at + i]) == needle[i]) ++i;
        return i == length;
    };
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const std::uint64_t firstEverywhere = first * kOnes;
    std::size_t at = 0;
    // The byte order decides which end of the word holds the first byte.
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + 8 <= text.size() && at <= last; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, sizeof word);
            const std::uint64_t differ = AsciiLowerWord(word) ^ firstEverywhere;
            // A high bit for each byte that is zero, and possibly for some bytes above one that is.
            std::uint64_t candidates = (differ - kOnes) & ~differ & kHigh;
            while (candidates) {
                const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(candidates)) / 8;
                if (place > last) return false;
                if (AsciiLower(bytes[place]) == first && matchesAt(place)) return true;
                candidates &= candidates - 1;
            }
        }
    }
    for (; at <= last; ++at)
        if (AsciiLower(bytes[at]) == first && matchesAt(at)) return true;
    return false;
}

namespace {

// The level that starts at or after at (skipping separators), and the offset after it; an
// empty level at the end of the path.
std::string_view NextLevel(std::string_view path, std::size_t& at) {
    while (at < path.size() && IsSeparator(path[at])) ++at;
    const std::size_t start = at;
    while (at < path.size() && !IsSeparator(path[at])) ++at;
    return path.substr(start, at - start);
}

// The level that ends at or before end (skipping separators), with end moved to its start.
std::string_view PreviousLevel(std::string_view path, std::size_t& end) {
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    const std::size_t stop = end;
    while (end > 0 && !IsSeparator(path[end - 1])) --end;
    return path.substr(end, stop - end);
}

}  // namespace

// The same scheme as a glob one level up: each level of the pattern other than "**" takes
// exactly one level of the path, and "**" takes any number. The path is walked in place.
bool PathPattern::PathMatches(std::string_view path) const {
    const std::size_t patternCount = m_levels.size();
    auto levelMatches = [&](std::size_t pattern, std::string_view level) {
        return !level.empty() && GlobMatches(m_globs[m_levels[pattern].glob], level);
    };
    std::size_t head = 0;
    while (head < patternCount && !m_levels[head].anyLevels) ++head;
    std::size_t at = 0;
    for (std::size_t i = 0; i < head; ++i)
        if (!levelMatches(i, NextLevel(path, at))) return false;
    if (head == patternCount) return NextLevel(path, at).empty();

    std::size_t tailStart = patternCount;
    while (!m_levels[tailStart - 1].anyLevels) --tailStart;
    std::size_t end = path.size();
    for (std::size_t i = patternCount; i > tailStart; --i)
        if (!levelMatches(i - 1, PreviousLevel(path, end))) return false;
    // The head and the tail may not share a level.
    if (end < at) return false;
    const std::string_view middle = path.substr(0, end);

    std::size_t piece = head + 1;
    while (piece < tailStart) {
        std::size_t pieceEnd = piece;
        while (!m_levels[pieceEnd].anyLevels) ++pieceEnd;
        bool found = false;
        while (!found) {
            std::size_t next = at;
            if (NextLevel(middle, next).empty()) return false;
            std::size_t probe = at;
            std::size_t i = piece;
            while (i < pieceEnd && levelMatches(i, NextLevel(middle, probe))) ++i;
            if (i == pieceEnd) {
                found = true;
                at = probe;
            } else {
                at = next;
            }
        }
        piece = pieceEnd + 1;
    }
    return true;
}

bool PathPattern::Matches(std::string_view text) const {
    switch (m_kind) {
        case Kind::Substring:
            return SubstringMatches(text);
        case Kind::Glob:
            return GlobMatches(m_globs.front(), text);
        case Kind::Path:
            return PathMatches(text);
    }
    return false;
}
