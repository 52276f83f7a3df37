/*
 * Counts an archive's files, folders and unpacked bytes in one walk and words the totals for a
 * status bar through a shared helper that places the thousands separator.
 */
#include "ui/StatusTexts.h"

#include "archive/PakArchive.h"

#include <cstdio>

namespace {

// n below 1000 as "n<unit>", otherwise "n/1000,nnn<unit>": one separator at most.
std::string FormatThousands(std::uint64_t value, const char* unit) {
    char text[48];
    const auto high = static_cast<unsigned long long>(value / 1000);
    const auto low = static_cast<unsigned>(value % 1000);
    if (value < 1000) {
        std::snprintf(text, sizeof text, "%u%s", low, unit);
    } else {
        // The precision pads the low part with zeros: 1005 gives "1,005", not "1,5".
        std::snprintf(text, sizeof text, "%llu,%.3u%s", high, low, unit);
    }
    return text;
}

}  // namespace

std::string FormatFileCount(std::uint32_t count) { return FormatThousands(count, " Files"); }

std::string FormatFolderCount(std::uint32_t count) { return FormatThousands(count, " Folders"); }

std::string FormatByteTotal(std::uint64_t total) {
    // 65535 still reads "65,535 Byte", while 65536 becomes "64 KByte"; the division drops any part
    // of a KiB.
    if (total < 65536) return FormatThousands(total, " Byte");
    return FormatThousands(total / 1024, " KByte");
}

StatusSummary ComputeStatusSummary(const PakArchive* archive) {
    StatusSummary summary;
    if (!archive) return summary;
    summary.fileCount = archive->GetFileCount();
    summary.folderCount = archive->GetFolderCount();
    for (const PakFile* file = archive->GetFirstFile(); file; file = archive->GetNextFile(file)) {
        summary.byteTotal += file->GetUnpackedSize();
    }
    return summary;
}
