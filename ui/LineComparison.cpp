/*
 * Cuts texts into lines and aligns two such lists into rows for a side-by-side view. CompareLines
 * sets aside the common start and end, aligns the middle through a table of common subsequence
 * lengths, and emits rows in line order. The lines are views into the caller's text, which must
 * outlive them.
 */
#include "ui/LineComparison.h"

#include <algorithm>
#include <cstdint>

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        // Only a "\r" right before "\n" is dropped; a last line without "\n" keeps its own.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

namespace {

// Appends the removed and added lines of one stretch, pairing them as changed rows first.
void AppendStretch(std::vector<SideBySideRow>& rows, std::size_t left, std::size_t leftEnd, std::size_t right,
                   std::size_t rightEnd) {
    while (left < leftEnd && right < rightEnd) rows.push_back({LineMark::Changed, left++, right++});
    while (left < leftEnd) rows.push_back({LineMark::OnlyLeft, left++, SideBySideRow::kNoLine});
    while (right < rightEnd) rows.push_back({LineMark::OnlyRight, SideBySideRow::kNoLine, right++});
}

}  // namespace

std::vector<SideBySideRow> CompareLines(std::span<const std::string_view> left,
                                        std::span<const std::string_view> right, std::size_t mostCells) {
    std::vector<SideBySideRow> rows;
    std::size_t head = 0;
    while (head < left.size() && head < right.size() && left[head] == right[head]) ++head;
    // Bounded by what the head left over, so no line is counted twice: for A, A against A the head
    // is 1 and the tail 0.
    std::size_t tail = 0;
    while (tail < left.size() - head && tail < right.size() - head &&
           left[left.size() - 1 - tail] == right[right.size() - 1 - tail])
        ++tail;
    for (std::size_t k = 0; k < head; ++k) rows.push_back({LineMark::Same, k, k});
    const std::size_t n = left.size() - head - tail;
    const std::size_t m = right.size() - head - tail;
    // Dividing avoids overflow in the product. At the default limit, 2047 lines a side still get a
    // table and 2048 do not.
    if (n == 0 || m == 0 || (n + 1) > mostCells / (m + 1)) {
        AppendStretch(rows, head, head + n, head, head + m);
    } else {
        // lengths[i * (m + 1) + j]: the longest common run of lines of the middles from i and j on.
        std::vector<std::uint32_t> lengths((n + 1) * (m + 1), 0);
        // Filled from the end because a cell reads the next row and column; the extra zero row and
        // column end the recurrence.
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;) {
                std::uint32_t& cell = lengths[i * (m + 1) + j];
                if (left[head + i] == right[head + j])
                    cell = lengths[(i + 1) * (m + 1) + j + 1] + 1;
                else
                    cell = std::max(lengths[(i + 1) * (m + 1) + j], lengths[i * (m + 1) + j + 1]);
            }
        std::size_t i = 0;
        std::size_t j = 0;
        std::size_t stretchI = 0;
        std::size_t stretchJ = 0;
        while (i < n && j < m) {
            if (left[head + i] == right[head + j]) {
                // Unmatched lines wait until a match flushes them. For b, c, d against x, c, y
                // this gives b/x changed, c same, then d/y changed from the final flush.
                AppendStretch(rows, head + stretchI, head + i, head + stretchJ, head + j);
                rows.push_back({LineMark::Same, head + i, head + j});
                stretchI = ++i;
                stretchJ = ++j;
            } else if (lengths[(i + 1) * (m + 1) + j] >= lengths[i * (m + 1) + j + 1]) {
                ++i;
            } else {
                ++j;
            }
        }
        AppendStretch(rows, head + stretchI, head + n, head + stretchJ, head + m);
    }
    // k counts down so that the tail rows come out in ascending line order.
    for (std::size_t k = tail; k-- > 0;)
        rows.push_back({LineMark::Same, left.size() - 1 - k, right.size() - 1 - k});
    return rows;
}
