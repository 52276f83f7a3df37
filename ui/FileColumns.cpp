/*
 * Supplies the file list's columns with their layout, cell texts and sort order. The percent
 * functions build on GetStoredPercent, and the Ratio text and the Ratio sort key part ways there:
 * the text is clamped, the key is not. CompareFiles defines the order of two files, while
 * GetSortedRows reaches the same order through compact keys and calls CompareFiles only when long
 * texts tie.
 */
#include "ui/FileColumns.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "ui/FileTypes.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

constexpr FileColumnInfo kColumns[] = {
    {"Name", false, 150}, {"Type", false, 150},  {"Size", true, 100},
    {"Ratio", true, 50},  {"Packed", true, 100},
};

// The Ratio sort key: 100 - r, not clamped (101 for an empty file).
int GetRatioKey(const PakFile& file) {
    // A file stored at 120 % gets -20 and one stored at 100 % gets 0, so they sort apart although
    // both show "0 %".
    return 100 - GetStoredPercent(file.GetStoredSize(), file.GetUnpackedSize());
}

template <typename T>
int CompareValues(T a, T b) {
    // Compares instead of subtracting, because the difference of two unsigned sizes would wrap.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A row's sort key held beside the row, so that sorting 100,000 rows does not chase every
// file's name through memory: text columns keep their first 16 lowered bytes (ties fall back to
// the full comparison), number columns their value.
struct RowKey {
    // The first eight text bytes, or the whole key of a number column; compared before low.
    std::uint64_t high;
    std::uint64_t low;
    // Text length, capped at 17: up to 16 the packed bytes and the length decide alone.
    std::size_t length;
    // Index into the caller's vector, which is what GetSortedRows finally returns.
    std::size_t row;
};

// Puts the first byte in the highest position, so comparing two integers compares the texts byte
// by byte. "Ab" at offset 0 becomes 0x6162000000000000; places past the end of the text count as
// zero.
std::uint64_t PackLowered(std::string_view text, std::size_t offset) {
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const unsigned char c = offset + i < text.size() ? static_cast<unsigned char>(text[offset + i]) : 0;
        packed = (packed << 8) | AsciiLower(c);
    }
    return packed;
}

}  // namespace

std::span<const FileColumnInfo> GetFileColumns() { return kColumns; }

std::string FormatKiloBytes(std::uint32_t bytes) {
    char text[32];
    // The remainder is cut, not rounded: 1999 bytes give "1,9 KB".
    std::snprintf(text, sizeof text, "%u,%u KB", bytes / 1000, (bytes % 1000) / 100);
    return text;
}

int GetStoredPercent(std::uint32_t storedSize, std::uint32_t unpackedSize) {
    if (unpackedSize == 0) return -1;
    // Nearest integer, halves up; a result past the int range is -1 as for a zero divisor.
    std::uint64_t percent = (std::uint64_t{storedSize} * 100 + unpackedSize / 2) / unpackedSize;
    return percent > static_cast<std::uint64_t>(INT_MAX) ? -1 : static_cast<int>(percent);
}

int GetSavedPercent(std::uint32_t storedSize, std::uint32_t unpackedSize) {
    int stored = GetStoredPercent(storedSize, unpackedSize);
    // Files that grew and the -1 of an empty file both count as nothing saved.
    return stored >= 0 && stored <= 100 ? 100 - stored : 0;
}

std::string FormatSavedPercent(std::uint32_t storedSize, std::uint32_t unpackedSize) {
    return std::to_string(GetSavedPercent(storedSize, unpackedSize)) + " %";
}

std::string GetFileColumnText(const PakFile& file, int column) {
    switch (column) {
        case FileColumnName:
            return std::string(file.GetName());
        case FileColumnType:
            return LookUpFileType(file.GetExtension()).description;
        case FileColumnSize:
            return FormatKiloBytes(file.GetUnpackedSize());
        case FileColumnRatio:
            return FormatSavedPercent(file.GetStoredSize(), file.GetUnpackedSize());
        case FileColumnPacked:
            return FormatKiloBytes(file.GetStoredSize());
        default:
            return std::string();
    }
}

int CompareFiles(const PakFile* a, const PakFile* b, int column) {
    if (!a || !b) return 0;
    switch (column) {
        case FileColumnName:
            return CompareNoCase(a->GetName(), b->GetName());
        case FileColumnType:
            // Sorts by extension, not by the description shown in the cell.
            return CompareNoCase(a->GetExtension(), b->GetExtension());
        case FileColumnSize:
            return CompareValues(a->GetUnpackedSize(), b->GetUnpackedSize());
        case FileColumnRatio:
            return CompareValues(GetRatioKey(*a), GetRatioKey(*b));
        case FileColumnPacked:
            return CompareValues(a->GetStoredSize(), b->GetStoredSize());
        default:
            return 0;
    }
}

std::vector<std::size_t> GetSortedRows(const std::vector<PakFile*>& files, int column, bool descending) {
    const bool isText = column == FileColumnName || column == FileColumnType;
    std::vector<RowKey> keys;
    keys.reserve(files.size());
    for (std::size_t row = 0; row < files.size(); ++row) {
        // Entries are dereferenced unchecked, so files must hold no null pointer.
        const PakFile& file = *files[row];
        RowKey key{0, 0, 0, row};
        switch (column) {
            case FileColumnName:
            case FileColumnType: {
                std::string_view text = column == FileColumnName ? file.GetName() : file.GetExtension();
                key.high = PackLowered(text, 0);
                key.low = PackLowered(text, 8);
                key.length = std::min<std::size_t>(text.size(), 17);
                break;
            }
            case FileColumnSize:
                key.high = file.GetUnpackedSize();
                break;
            case FileColumnPacked:
                key.high = file.GetStoredSize();
                break;
            case FileColumnRatio:
                // Signed key shifted into the unsigned range, order kept.
                key.high = static_cast<std::uint64_t>(static_cast<std::int64_t>(GetRatioKey(file)) +
                                                      (std::int64_t{1} << 32));
                break;
            default:
                break;
        }
        keys.push_back(key);
    }
    auto less = [&](const RowKey& a, const RowKey& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        // Number columns are decided by high alone. An unknown column has all keys zero and also
        // ends here, so the stable sort leaves its rows as they were.
        if (!isText) return false;
        // Zero padding makes a short text look like one that ends in zero bytes; the length tells
        // them apart. Once either text is longer than 16 bytes, the packed part is incomplete and
        // the full comparison decides.
        if (a.length <= 16 && b.length <= 16) return a.length < b.length;
        return CompareFiles(files[a.row], files[b.row], column) < 0;
    };
    // Descending compares the other way round, so equal keys still keep their order.
    if (descending) {
        std::stable_sort(keys.begin(), keys.end(),
                         [&](const RowKey& a, const RowKey& b) { return less(b, a); });
    } else {
        std::stable_sort(keys.begin(), keys.end(), less);
    }
    std::vector<std::size_t> rows;
    rows.reserve(keys.size());
    for (const RowKey& key : keys) rows.push_back(key.row);
    return rows;
}
