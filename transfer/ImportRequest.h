// What one import run is asked to do, and the compression choices that give its level.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ArchiveKind;

// Data read to its end from an open descriptor (standard input, for pak) and stored as one
// entry: one more kind of source, imported after the disk sources.
struct ImportStreamSource {
    // Borrowed; read to its end.
    int descriptor = 0;
    // The entry's path below the run's target in archive bytes, "\" between levels; missing
    // folders on its way are added.
    std::string entryPath;
};

struct ImportRequest {
    // Disk paths (UTF-8) in the order they are imported. An empty list means there is nothing
    // to import: the run does nothing at all.
    std::vector<std::string> sources;
    // 0 stores data as is; 1..9 are zlib levels; -1 is zlib's default level (6). Applied only
    // to archives whose layout allows compression.
    int level = -1;
    // True: the target is [Root]; false: the current folder.
    bool intoRoot = true;
    bool replaceExisting = false;
    bool includeSubfolders = false;
    // Follow a symbolic link to a directory that lies outside the source directory holding it;
    // links inside it are followed always (a link back into a directory being walked never).
    bool followLinksOutside = false;
    // Imported after `sources`, when set.
    std::optional<ImportStreamSource> stream;
};

// Whether data put into an archive of layout `kind` at `level` is compressed: only when its
// records hold an unpacked size and the level is not 0. The one place this is decided.
bool CompressesData(const ArchiveKind& kind, int level);

// The entries of the import dialog's compression list, in their order.
inline constexpr std::array<const char*, 7> kCompressionChoiceTexts{
    "Don't compress data",          "Fastest compression (Level 1)", "Fast compression (Level 3)",
    "Medium compression (Level 5)", "Default compression (Level 6)", "High compression (Level 7)",
    "Best compression (Level 9)",
};
// The list entry the dialog starts with.
inline constexpr int kDefaultCompressionChoice = 4;

// The zlib level of a compression list entry; -1 (zlib's default) for any index outside the list.
constexpr int GetCompressionLevelForChoice(int index) {
    constexpr std::array<int, 7> levels{0, 1, 3, 5, -1, 7, 9};
    return index >= 0 && index < static_cast<int>(levels.size()) ? levels[static_cast<std::size_t>(index)]
                                                                 : -1;
}

// The source block handed over by the dialog: every path followed by a NUL byte, then one more
// NUL byte.
std::string BuildSourceBlock(const std::vector<std::string>& sources);
// Splits a source block at its NUL bytes; it ends at the first empty text (or the block's end).
std::vector<std::string> ParseSourceBlock(std::string_view block);
