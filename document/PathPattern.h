// Wildcard patterns over archive paths and file names, compiled once and matched without regard
// to ASCII letter case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True when text holds a wildcard: `*`, `?`, or a `[` closed by a later `]` (an unclosed `[` is
// an ordinary character to the matcher too). A caller that first looks a path up exactly uses
// this to decide whether a miss is worth matching as a pattern.
bool IsPattern(std::string_view text);

// The matcher works on bytes: `?` and a set match one byte, which is one character of the
// archive's code page, so patterns typed as UTF-8 are converted to the archive's bytes first.
// A-Z match a-z; every other byte matches only itself.
class PathPattern {
public:
    // A pattern over a whole path ("maps\x\a.tmp"). `\` and `/` both separate levels, in the
    // pattern and in the path; leading, trailing and repeated separators are ignored. Within one
    // level `?` is any one character, `*` any run of characters, `[abc]`, `[a-z]` a set and
    // `[!...]` or `[^...]` its complement (a `]` first in a set is a member); a level that is
    // exactly `**` stands for any number of levels, none included, so "maps/**/*.tmp" matches
    // "maps\a.tmp" and "maps\x\y\a.tmp". Elsewhere `**` is the same as `*`. No character
    // matches a separator.
    static PathPattern ForPath(std::string_view pattern);

    // The file list's filter: text without `*` and `?` matches where it occurs anywhere in a
    // name (empty text matches every name); text with either is a pattern over the whole name,
    // with the sets above and no levels (a separator is an ordinary character).
    static PathPattern ForName(std::string_view text);

    // Whether the path (ForPath) or the name (ForName) matches. Allocates nothing; the time is
    // bounded by the pattern's length times the text's, without backtracking blow-up.
    bool Matches(std::string_view text) const;

private:
    enum class Kind : std::uint8_t { Substring, Glob, Path };
    enum class Op : std::uint8_t { Literal, AnyOne, Set, Star };
    struct Token {
        Op op;
        std::uint8_t ch;    // Literal: the lowered byte
        std::uint16_t set;  // Set: index into m_sets
    };
    // One glob (a level of a path, or a whole name) as a range of m_tokens, with its stars'
    // positions precomputed: tokens before the first star must match the text's start, tokens
    // after the last star its end, and the pieces between stars are found leftmost in between.
    struct Glob {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t head = 0;       // tokens before the first star (count when there is none)
        std::uint32_t tailStart = 0;  // index (relative) after the last star
        std::uint32_t minLength = 0;  // non-star tokens
        bool hasStar = false;
    };
    struct Level {
        bool anyLevels;  // a "**" level
        std::uint32_t glob;
    };
    struct ByteSet {
        std::uint64_t bits[4];
        bool Has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1u; }
    };

    std::uint32_t CompileGlob(std::string_view text);
    bool TokenMatches(const Token& token, unsigned char c) const;
    bool RunMatchesAt(const Token* tokens, std::uint32_t count, std::string_view text, std::size_t at) const;
    bool GlobMatches(const Glob& glob, std::string_view text) const;
    bool SubstringMatches(std::string_view text) const;
    bool PathMatches(std::string_view path) const;

    Kind m_kind = Kind::Substring;
    std::string m_needle;  // Substring: the lowered text
    std::vector<Token> m_tokens;
    std::vector<ByteSet> m_sets;
    std::vector<Glob> m_globs;
    std::vector<Level> m_levels;  // Path: the pattern's levels, "**" runs collapsed
};
