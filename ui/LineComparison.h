// Two versions of a text side by side: which lines are the same, changed, removed or added.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

// The lines of a text without their ends ("\n" or "\r\n"); a last line without an end counts, an
// empty text has none.
std::vector<std::string_view> SplitLines(std::string_view text);

enum class LineMark { Same, Changed, OnlyLeft, OnlyRight };

// One row of the side-by-side view: a line of either side, or of both (kNoLine on the other).
struct SideBySideRow {
    static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
    LineMark mark;
    std::size_t left;
    std::size_t right;
    bool operator==(const SideBySideRow&) const = default;
};

// The rows of a longest common subsequence of the lines, in order; removed lines face the added
// lines that take their place as changed rows. The middle (past the common start and end) is
// compared line by line only while it takes at most mostCells steps; a larger one is shown as
// changed throughout. May throw std::bad_alloc.
std::vector<SideBySideRow> CompareLines(std::span<const std::string_view> left,
                                        std::span<const std::string_view> right,
                                        std::size_t mostCells = std::size_t{1} << 22);
