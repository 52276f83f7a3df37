/*
 * Filters one pass over the archive by name; the pass goes on past the limit so that the remaining
 * matches are still counted.
 */
#include "ui/ArchiveSearch.h"

#include "archive/PakArchive.h"
#include "document/PathPattern.h"

ArchiveSearchResult FindFilesByName(const PakArchive& archive, std::string_view text, std::size_t limit) {
    ArchiveSearchResult result;
    if (text.empty()) return result;
    const PathPattern pattern = PathPattern::ForName(text);
    for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        if (!pattern.Matches(file->GetName())) continue;
        if (result.files.size() < limit) {
            result.files.push_back(file);
        } else {
            // With limit 2 and five matches, files holds two and notListed is 3.
            ++result.notListed;
        }
    }
    return result;
}
