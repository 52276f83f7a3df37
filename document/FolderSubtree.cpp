/*
 * Treats the archive's flat list of folder records as a tree of paths, so that a folder can be
 * renamed or removed together with what lies below it. Find settles the spelling of a path and the
 * record that stands for it, and ListFoldersBelow builds a temporary tree from the same records
 * and flattens it parent first. The two path functions at the end run Find, then the listing, then
 * the edits. That order matters because the listing goes by the names the records still have.
 */
#include "document/FolderSubtree.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "archive/PathLevels.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {

// A record's name without its one ignored trailing "\".
std::string_view PathOf(const PakFolder* folder) {
    std::string_view name = folder->GetName();
    // Only one separator goes: "a\b\" gives "a\b", and a name of just "\" gives the empty path.
    if (!name.empty() && name.back() == '\\') name.remove_suffix(1);
    return name;
}

// Calls visit with each level of path, split at every "\" (the empty path is one empty level),
// until visit returns false.
template <typename Visit>
void ForEachArchiveLevel(std::string_view path, Visit visit) {
    // Keeping empty levels makes "a\\b" three levels, so it never matches "a\b".
    ForEachLevel(path, kArchiveSeparator, EmptyLevels::Keep, visit);
}

}  // namespace

std::optional<FolderSubtree> FolderSubtree::Find(const PakArchive& archive, std::string_view path) {
    if (path.empty()) return std::nullopt;
    std::vector<std::string_view> wanted;
    ForEachArchiveLevel(path, [&](std::string_view level) {
        wanted.push_back(level);
        return true;
    });
    // Levels [0, spelled) are spelled by the first records that reached them.
    std::vector<std::string_view> spelling(wanted.size());
    std::size_t spelled = 0;
    bool found = false;
    PakFolder* record = PathOnlyFolderMarker();
    for (PakFolder* folder = archive.GetFirstFolder(); folder; folder = archive.GetNextFolder(folder)) {
        std::size_t matched = 0;
        bool deeper = false;
        ForEachArchiveLevel(PathOf(folder), [&](std::string_view level) {
            // A level beyond the wanted ones shows the record lies below the path. For wanted
            // "a\b", the record "A\B\c" matches two levels and its third sets deeper, while "A\B"
            // ends with deeper false.
            if (matched == wanted.size()) {
                deeper = true;
                return false;
            }
            if (!EqualsNoCase(level, wanted[matched])) return false;
            // A record that matches only part of the path still settles the spelling of those
            // levels: "Data" before "data\maps" makes the result "Data\maps".
            if (matched == spelled) spelling[spelled++] = level;
            ++matched;
            return true;
        });
        if (matched < wanted.size()) continue;
        found = true;
        // The loop runs on after a hit so that the last exact record wins. If every hit is deeper,
        // the marker stays.
        if (!deeper) record = folder;
    }
    if (!found) return std::nullopt;
    std::string spelledPath;
    for (std::size_t i = 0; i < spelling.size(); ++i) {
        if (i) spelledPath += '\\';
        spelledPath += spelling[i];
    }
    return FolderSubtree(std::move(spelledPath), record);
}

bool FolderSubtree::IsPathOnly() const { return m_record == PathOnlyFolderMarker(); }

std::vector<FolderBelow> FolderSubtree::ListFoldersBelow(const PakArchive& archive) const {
    struct Level {
        std::string_view label;
        PakFolder* record = nullptr;
        std::vector<std::size_t> children;
    };
    // Level 0 is the top; the others are found by their lowered path below it.
    std::vector<Level> levels(1);
    std::unordered_map<std::string, std::size_t> byLoweredPath;
    // The closing separator keeps "data" from taking in "database", and leaves out the top's own
    // records.
    const std::string prefix = m_path + '\\';
    for (PakFolder* folder = archive.GetFirstFolder(); folder; folder = archive.GetNextFolder(folder)) {
        const std::string_view path = PathOf(folder);
        if (!StartsWithNoCase(path, prefix)) continue;
        std::size_t at = 0;
        std::string key;
        ForEachArchiveLevel(path.substr(prefix.size()), [&](std::string_view label) {
            key += ToLowerAscii(label);
            // The index offered is the one the new level gets when it is appended below, so the
            // parent's child entry must also be made before levels grows.
            auto [slot, added] = byLoweredPath.try_emplace(key, levels.size());
            if (added) {
                levels[at].children.push_back(levels.size());
                levels.push_back(Level{label, nullptr, {}});
            }
            at = slot->second;
            // Added only after the lookup, so "B\C" is looked up as "b" and then as "b\c".
            key += '\\';
            return true;
        });
        // A later record with the same path replaces the earlier one. Levels that exist only as
        // parents keep a null record.
        levels[at].record = folder;
    }

    std::vector<FolderBelow> below;
    // Pending levels with the path below the top of their parent; the last is visited next.
    std::vector<std::pair<std::size_t, std::string>> pending{{0, std::string()}};
    while (!pending.empty()) {
        auto [at, parentPath] = std::move(pending.back());
        pending.pop_back();
        Level& level = levels[at];
        std::string path = at == 0 ? std::string() : parentPath + std::string(level.label);
        // A level without a record is not listed, but its children are still visited.
        if (at != 0 && level.record) below.push_back({level.record, path});
        std::stable_sort(level.children.begin(), level.children.end(), [&](std::size_t a, std::size_t b) {
            return CompareNoCase(levels[a].label, levels[b].label) < 0;
        });
        if (at != 0) path += '\\';
        // Pushed in reverse because the last entry is taken first: the smallest child comes next,
        // and its whole subtree is finished before its next sibling.
        for (auto child = level.children.rbegin(); child != level.children.rend(); ++child)
            pending.emplace_back(*child, path);
    }
    return below;
}

void RenameFolderRecords(PakArchive& archive, const std::vector<FolderBelow>& below,
                         std::string_view newPath) {
    for (const FolderBelow& folder : below) {
        // With newPath "x", a pathBelow of "b\c" becomes "x\b\c".
        const std::string name = std::string(newPath) + '\\' + folder.pathBelow;
        archive.SetFolderName(folder.record, name.c_str());
    }
}

void RemoveFolderRecords(PakArchive& archive, const std::vector<FolderBelow>& below, PakFolder* top) {
    for (const FolderBelow& folder : below) archive.RemoveFolder(folder.record);
    if (top && top != PathOnlyFolderMarker()) archive.RemoveFolder(top);
}

FolderEditResult RenameFolderPath(PakArchive& archive, std::string_view oldPath, std::string_view newPath) {
    const std::optional<FolderSubtree> subtree = FolderSubtree::Find(archive, oldPath);
    if (!subtree) return FolderEditResult::NotFound;
    // Listed before the top is renamed: a new path below the old one must not be renamed again.
    const std::vector<FolderBelow> below = subtree->ListFoldersBelow(archive);
    const std::string path(newPath);
    // The tests run left to right, so the marker is never passed to SetFolderName, and a refusal
    // here leaves the records below unrenamed.
    if (path.empty() || subtree->IsPathOnly() || !archive.SetFolderName(subtree->GetRecord(), path.c_str()))
        return FolderEditResult::Refused;
    RenameFolderRecords(archive, below, path);
    return FolderEditResult::Done;
}

FolderEditResult RemoveFolderPath(PakArchive& archive, std::string_view path) {
    const std::optional<FolderSubtree> subtree = FolderSubtree::Find(archive, path);
    if (!subtree) return FolderEditResult::NotFound;
    // A path-only folder is accepted here, unlike in the rename: the records below it go and the
    // marker is skipped.
    RemoveFolderRecords(archive, subtree->ListFoldersBelow(archive), subtree->GetRecord());
    return FolderEditResult::Done;
}
