#include "ui/FileColumns.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "ui/FileTypes.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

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
// the full comparison), number columns their value. 24 bytes, so that a million of them fill
// fewer fresh pages.
struct RowKey {
    std::uint64_t high;
    std::uint64_t low;
    // Text length, capped at 17: up to 16 the packed bytes and the length decide alone.
    std::uint32_t length;
    std::uint32_t row;
};

// Stable-sorts the keys: in one go when there are few, otherwise as chunks sorted on their own
// threads and merged (a merge takes equal keys from the earlier chunk first, so the order is
// the one a single stable sort gives). A folder of a million files sorts in a fraction of the
// time while the window waits.
// How many threads share work on `rows` rows: one below some hundred thousand, where starting
// threads costs more than it saves.
std::size_t ChunkCount(std::size_t rows) {
    constexpr std::size_t kRowsPerThread = 1 << 17;
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min<std::size_t>({8, hardware, rows / kRowsPerThread}));
}

// Runs work(0) .. work(count - 1), each on its own thread but the first, and waits for all.
template <typename Work>
void InParallel(std::size_t count, const Work& work) {
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    for (std::size_t i = 1; i < count; ++i) threads.emplace_back(work, i);
    work(std::size_t{0});
    for (std::thread& thread : threads) thread.join();
}

template <typename Less>
void StableSortKeys(std::vector<RowKey>& keys, Less less) {
    const std::size_t chunks = ChunkCount(keys.size());
    if (chunks < 2) {
        std::stable_sort(keys.begin(), keys.end(), less);
        return;
    }
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i <= chunks; ++i) bounds.push_back(keys.size() * i / chunks);
    const auto inParallel = [](std::size_t count, const auto& work) { InParallel(count, work); };
    inParallel(chunks, [&](std::size_t i) {
        std::stable_sort(keys.begin() + std::ptrdiff_t(bounds[i]),
                         keys.begin() + std::ptrdiff_t(bounds[i + 1]), less);
    });
    // Neighbouring chunks merge pairwise, level by level, between the two buffers.
    std::vector<RowKey> other(keys.size());
    std::vector<RowKey>* from = &keys;
    std::vector<RowKey>* to = &other;
    while (bounds.size() > 2) {
        const std::size_t pairs = (bounds.size() - 1) / 2;
        const bool odd = (bounds.size() - 1) % 2 != 0;
        inParallel(pairs + (odd ? 1 : 0), [&](std::size_t i) {
            const auto at = [&](std::vector<RowKey>& v, std::size_t b) {
                return v.begin() + std::ptrdiff_t(b);
            };
            if (i == pairs) {
                std::copy(at(*from, bounds[2 * i]), at(*from, bounds[2 * i + 1]), at(*to, bounds[2 * i]));
                return;
            }
            std::merge(at(*from, bounds[2 * i]), at(*from, bounds[2 * i + 1]), at(*from, bounds[2 * i + 1]),
                       at(*from, bounds[2 * i + 2]), at(*to, bounds[2 * i]), less);
        });
        std::vector<std::size_t> merged;
        for (std::size_t i = 0; i < bounds.size(); i += 2) merged.push_back(bounds[i]);
        if (merged.back() != bounds.back()) merged.push_back(bounds.back());
        bounds = std::move(merged);
        std::swap(from, to);
    }
    if (from != &keys) keys = std::move(*from);
}

std::uint64_t PackLowered(std::string_view text, std::size_t offset) {
    unsigned char bytes[8] = {};
    if (offset < text.size())
        std::memcpy(bytes, text.data() + offset, std::min<std::size_t>(8, text.size() - offset));
    std::uint64_t packed = 0;
    for (const unsigned char c : bytes) packed = (packed << 8) | AsciiLower(c);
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
    // The keys are read from the records on several threads for a large folder; the records
    // are only read, and the window waits.
    std::vector<RowKey> keys(files.size());
    const std::size_t chunks = ChunkCount(files.size());
    InParallel(chunks, [&](std::size_t chunk) {
        const std::size_t end = files.size() * (chunk + 1) / chunks;
        for (std::size_t row = files.size() * chunk / chunks; row < end; ++row) {
            const PakFile& file = *files[row];
            RowKey key{0, 0, 0, static_cast<std::uint32_t>(row)};
            switch (column) {
                case FileColumnName:
                case FileColumnType: {
                    std::string_view text = column == FileColumnName ? file.GetName() : file.GetExtension();
                    key.high = PackLowered(text, 0);
                    key.low = PackLowered(text, 8);
                    key.length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), 17));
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
            keys[row] = key;
        }
    });
    auto less = [&](const RowKey& a, const RowKey& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        if (!isText) return false;
        if (a.length <= 16 && b.length <= 16) return a.length < b.length;
        return CompareFiles(files[a.row], files[b.row], column) < 0;
    };
    // Descending compares the other way round, so equal keys still keep their order.
    if (descending) {
        StableSortKeys(keys, [&](const RowKey& a, const RowKey& b) { return less(b, a); });
    } else {
        StableSortKeys(keys, less);
    }
    std::vector<std::size_t> rows;
    rows.reserve(keys.size());
    for (const RowKey& key : keys) rows.push_back(key.row);
    return rows;
}

std::vector<std::size_t> GetNameSortedRows(std::string_view names, const std::vector<std::size_t>& ends) {
    const auto nameAt = [&](std::size_t row) {
        const std::size_t start = row == 0 ? 0 : ends[row - 1];
        return names.substr(start, ends[row] - start);
    };
    std::vector<RowKey> keys(ends.size());
    for (std::size_t row = 0; row < ends.size(); ++row) {
        const std::string_view name = nameAt(row);
        keys[row] = {PackLowered(name, 0), PackLowered(name, 8),
                     static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), 17)),
                     static_cast<std::uint32_t>(row)};
    }
    StableSortKeys(keys, [&](const RowKey& a, const RowKey& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        if (a.length <= 16 && b.length <= 16) return a.length < b.length;
        return CompareNoCase(nameAt(a.row), nameAt(b.row)) < 0;
    });
    std::vector<std::size_t> rows;
    rows.reserve(keys.size());
    for (const RowKey& key : keys) rows.push_back(key.row);
    return rows;
}
