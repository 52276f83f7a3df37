// The file list's five columns: their headings, the texts they show and how they sort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class PakFile;

enum FileListColumn : int {
    FileColumnName = 0,
    FileColumnType = 1,
    FileColumnSize = 2,
    FileColumnRatio = 3,
    FileColumnPacked = 4,
    FileColumnCount = 5,
};

struct FileColumnInfo {
    const char* heading;
    bool alignRight;
    int width;
};
// "Name", "Type", "Size", "Ratio", "Packed" with their alignment and width in pixels.
std::span<const FileColumnInfo> GetFileColumns();

// "%d,%.1d KB": whole thousands, a comma, the cut tenths digit.
std::string FormatKiloBytes(std::uint32_t bytes);
// stored x 100 / unpacked rounded half up; -1 when unpacked is 0.
int GetStoredPercent(std::uint32_t storedSize, std::uint32_t unpackedSize);
// The Ratio column: 100 - r for r in 0..100, otherwise 0; "%d %".
int GetSavedPercent(std::uint32_t storedSize, std::uint32_t unpackedSize);
std::string FormatSavedPercent(std::uint32_t storedSize, std::uint32_t unpackedSize);
// The text of one column for a file (name and type in archive bytes); empty for another column.
std::string GetFileColumnText(const PakFile& file, int column);

// Negative when a sorts first, positive when b does, 0 when equal, when either is null or when
// the column is not 0..4.
int CompareFiles(const PakFile* a, const PakFile* b, int column);

// The order of files sorted by CompareFiles on the column, as indices into files, ascending or
// descending; files that compare equal keep their order either way. For a column outside 0..4
// the order is unchanged.
std::vector<std::size_t> GetSortedRows(const std::vector<PakFile*>& files, int column,
                                       bool descending = false);
// The same ascending order by name for names laid end to end, names[ends[i - 1]..ends[i]) the
// i-th (the first from 0): reads no record, so it can run while the archive changes.
std::vector<std::size_t> GetNameSortedRows(std::string_view names, const std::vector<std::size_t>& ends);
