// "Find in Archive": every file of every folder whose name matches the filter's kind of text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class PakArchive;
class PakFile;

// At most this many results are listed; the rest are counted.
inline constexpr std::size_t kMostFoundFiles = 10000;

struct ArchiveSearchResult {
    // In the archive's list order.
    std::vector<PakFile*> files;
    // Matches beyond the first kMostFoundFiles (or `limit`).
    std::size_t notListed = 0;
};

// text in archive bytes, matched as PathPattern::ForName matches it (plain text anywhere in the
// name, `*` and `?` over the whole name, ASCII case ignored). Empty text finds nothing.
ArchiveSearchResult FindFilesByName(const PakArchive& archive, std::string_view text,
                                    std::size_t limit = kMostFoundFiles);
