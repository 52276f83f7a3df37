// A folder path of the archive with the folder records at and below it, grouped as the folder
// tree groups them, and the subtree edits that the tree and the command-line tool share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PakArchive;
class PakFolder;

// A folder record below a subtree's top, with its levels below the top joined by "\".
struct FolderBelow {
    PakFolder* record;
    std::string pathBelow;
};

// The folder records form a tree of paths: a record's name split at "\" (one trailing "\"
// ignored) gives its levels; levels match without regard to ASCII case; each level is spelled
// as in the first record, in list order, that has it; and of several records with one path the
// last in list order stands for it, the others staying out of every edit.
class FolderSubtree {
public:
    // The subtree at path ("\" between levels, case ignored); none for the empty path (the
    // root) and when no record lies at or below the path. One pass over the folder records.
    static std::optional<FolderSubtree> Find(const PakArchive& archive, std::string_view path);

    // The path with each level spelled as the tree spells it.
    const std::string& GetPath() const { return m_path; }
    // The record that stands for the path, or PathOnlyFolderMarker() when only records below
    // it have the path.
    PakFolder* GetRecord() const { return m_record; }
    bool IsPathOnly() const;
    // The records below the top that stand for their paths, each before the ones below it and
    // the levels of each parent in CompareNoCase order, as the tree walks its nodes.
    std::vector<FolderBelow> ListFoldersBelow(const PakArchive& archive) const;

private:
    FolderSubtree(std::string path, PakFolder* record) : m_path(std::move(path)), m_record(record) {}

    std::string m_path;
    PakFolder* m_record;
};

// Renames each record, in order, to newPath + "\" + its pathBelow; a record whose new name the
// archive refuses keeps its old one.
void RenameFolderRecords(PakArchive& archive, const std::vector<FolderBelow>& below,
                         std::string_view newPath);
// Removes each record with its files, in order, then top unless top is null (the root) or
// PathOnlyFolderMarker().
void RemoveFolderRecords(PakArchive& archive, const std::vector<FolderBelow>& below, PakFolder* top);

// The folder rename and delete for callers without a window.
enum class FolderEditResult {
    Done,
    // No folder has that path (the root counts as none).
    NotFound,
    // The archive refused: a path-only folder, or an empty new name.
    Refused,
};
// Renames the folder at oldPath to newPath and each folder below it as the tree's rename does.
FolderEditResult RenameFolderPath(PakArchive& archive, std::string_view oldPath, std::string_view newPath);
// Removes the folder at path, every folder below it and their files as the tree's delete does.
FolderEditResult RemoveFolderPath(PakArchive& archive, std::string_view path);
