/*
 * Resolves paths typed on the command line to entries and folder records of one archive.
 * ToTypedPath first turns the typed text into archive bytes, and the lookups then compare only
 * those bytes, keeping the typed text for messages. SelectPaths tries the readings of each path in
 * a fixed order and gathers files, subtrees and misses side by side, so one bad path does not stop
 * the others. The caller then decides what a miss means, through ReportMisses or ThrowOnMisses.
 * FindOneEntry is the narrower lookup for a single entry, without patterns or folders.
 */
#include "cli/PathSelection.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "cli/Commands.h"
#include "document/FolderSubtree.h"
#include "document/PathPattern.h"
#include "transfer/ExportEngine.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace {

// The folder levels a record's name stands for: "a\b\c" gives "a", "a\b" and "a\b\c".
std::vector<std::string_view> GetLevelPaths(std::string_view name) {
    // Without this, "a\b\" would end in a level "a\b\" that a pattern written for "a\b" need not
    // match. The views point into the caller's name, so they must not outlive it.
    if (!name.empty() && name.back() == '\\') name.remove_suffix(1);
    std::vector<std::string_view> paths;
    for (std::size_t at = name.find('\\'); at != std::string_view::npos; at = name.find('\\', at + 1))
        paths.push_back(name.substr(0, at));
    paths.push_back(name);
    return paths;
}

// A path without a separator is looked up in the root alone. An entry of that name inside a folder
// is left to FindEntriesNamed, which the callers try only after this fails.
PakFile* FindExactEntry(const PakArchive& archive, const std::string& path) {
    if (path.find('\\') != std::string::npos) return archive.FindFileByPath(path.c_str());
    return archive.FindFileInFolder(path.c_str(), nullptr);
}

// Every entry called `name` in any folder, in archive order.
std::vector<PakFile*> FindEntriesNamed(const PakArchive& archive, const std::string& name) {
    std::vector<PakFile*> found;
    for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file))
        if (EqualsNoCase(file->GetName(), name)) found.push_back(file);
    return found;
}

// The paths are shown as they would be typed back: with "\\" under --literal.
std::string DescribeAmbiguousName(const NameCodec& codec, const std::string& shown,
                                  const std::vector<PakFile*>& entries, bool literal) {
    std::string text =
        shown + ": " + std::to_string(entries.size()) + " entries have this name; give one of their paths:";
    for (const PakFile* file : entries) text += " " + ShowEntryPath(codec, GetEntryPath(file), literal);
    return text;
}

}  // namespace

std::string ToTypedPath(const NameCodec& codec, const std::string& utf8, bool literal, const char* what) {
    std::string typed = utf8;
    // "/" is ASCII, so it never stands inside a longer UTF-8 sequence.
    if (!literal) std::replace(typed.begin(), typed.end(), '/', '\\');
    // Level by level, and the separator as the byte archives use: a code page such as Shift_JIS
    // shows that byte as another character and holds no "\" of its own.
    std::string path;
    // "a/b/" gives "a\b\": empty levels are not converted but their separators stay, so a trailing
    // one survives and "a//b" keeps two. SelectPaths takes one trailing separator off before it
    // looks for a folder.
    for (std::size_t start = 0;;) {
        const std::size_t split = typed.find('\\', start);
        const std::string level =
            typed.substr(start, split == std::string::npos ? std::string::npos : split - start);
        if (!level.empty()) {
            const std::optional<std::string> bytes = codec.FromUtf8(level);
            if (!bytes)
                throw CommandFailure(utf8 + ": the " + what + " " + DescribeUnwritableName(codec, level));
            path += *bytes;
        }
        if (split == std::string::npos) return path;
        path += '\\';
        start = split + 1;
    }
}

PakFile* FindOneEntry(const PakArchive& archive, const NameCodec& codec, const std::string& shown,
                      const std::string& path, bool literal) {
    if (path.empty()) return nullptr;
    if (PakFile* file = FindExactEntry(archive, path)) return file;
    // A separator says which folder was meant, so the name is not searched for in others.
    if (path.find('\\') != std::string::npos) return nullptr;
    const std::vector<PakFile*> named = FindEntriesNamed(archive, path);
    if (named.size() > 1) throw CommandFailure(DescribeAmbiguousName(codec, shown, named, literal));
    return named.empty() ? nullptr : named.front();
}

PathSelection SelectPaths(const PakArchive& archive, const NameCodec& codec,
                          const std::vector<std::string>& typed, const SelectionRules& rules) {
    PathSelection selection;
    std::unordered_set<const PakFile*> seenFiles;
    std::vector<std::string> subtrees;
    // The set decides by record, not by name, and the first pick fixes the position: typing x, y,
    // x gives x, y.
    const auto addFile = [&](PakFile* file) {
        if (seenFiles.insert(file).second) selection.files.push_back(file);
    };
    for (const std::string& shown : typed) {
        const std::string path = ToTypedPath(codec, shown, rules.literal, "path");
        bool found = false;
        // No `continue` after a hit: when an entry and a folder share the path, both are picked.
        if (PakFile* file = path.empty() ? nullptr : FindExactEntry(archive, path)) {
            addFile(file);
            found = true;
        }
        std::string_view folderPath = path;
        if (!folderPath.empty() && folderPath.back() == '\\') folderPath.remove_suffix(1);
        if (rules.folders && !folderPath.empty()) {
            if (const std::optional<FolderSubtree> folder = FolderSubtree::Find(archive, folderPath)) {
                // Only the path is kept here. The records are collected in one pass at the end,
                // which puts them in archive order whatever order the paths were typed in.
                subtrees.push_back(folder->GetPath());
                found = true;
            }
        }
        const bool bareName = !path.empty() && path.find('\\') == std::string::npos;
        // A bare name holding wildcards is left for the pattern step below, unless the paths are
        // literal.
        if (!found && bareName && (rules.literal || !IsPattern(path))) {
            const std::vector<PakFile*> named = FindEntriesNamed(archive, path);
            if (named.size() == 1) {
                addFile(named.front());
                continue;
            }
            if (named.size() > 1) {
                selection.misses.push_back(DescribeAmbiguousName(codec, shown, named, rules.literal));
                // The ambiguity is this path's one miss; going on would add a second, general one.
                continue;
            }
        }
        // Patterns come last, so an entry whose real name holds wildcard characters can still be
        // named exactly.
        if (!found && !rules.literal && IsPattern(path)) {
            const PathPattern pattern = PathPattern::ForPath(path);
            for (PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
                if (pattern.Matches(GetEntryPath(file))) {
                    addFile(file);
                    // Set even when addFile drops a duplicate: a pattern whose matches were all
                    // picked earlier is not a miss.
                    found = true;
                }
            }
            for (const PakFolder* record = rules.folders ? archive.GetFirstFolder() : nullptr; record;
                 record = archive.GetNextFolder(record)) {
                // A folder may have no record of its own and show only as a level of a deeper one,
                // so "a\b\c" is tested as "a", then "a\b", then whole. The shallowest match ends
                // the loop, since its subtree holds the deeper levels.
                for (const std::string_view level : GetLevelPaths(record->GetName())) {
                    if (pattern.Matches(level)) {
                        subtrees.emplace_back(level);
                        found = true;
                        break;
                    }
                }
            }
        }
        if (found) continue;
        // The most telling reason wins. The folder lookup in the next branch is made only when
        // folders do not count, to tell a folder from a path that does not exist.
        if (!rules.literal && IsPattern(path))
            selection.misses.push_back(shown + ": the pattern matches nothing");
        else if (!rules.folders && !folderPath.empty() && FolderSubtree::Find(archive, folderPath))
            selection.misses.push_back(shown + ": a folder, not an entry");
        else
            selection.misses.push_back(shown +
                                       (rules.folders ? ": no such entry or folder" : ": no such entry"));
    }
    // The list may hold one path several times, as when records "a\x" and "a\y" both match at "a".
    // Walking the records rather than the list still gives each record once.
    if (!subtrees.empty()) {
        for (PakFolder* record = archive.GetFirstFolder(); record; record = archive.GetNextFolder(record)) {
            const bool inSubtree = std::any_of(
                subtrees.begin(), subtrees.end(),
                [&](const std::string& path) { return IsFolderInSubtree(record->GetName(), path); });
            if (inSubtree) selection.folders.push_back(record);
        }
    }
    return selection;
}

std::vector<const PakFile*> GetSelectedEntries(const PakArchive& archive, const PathSelection& selection) {
    const std::unordered_set<const PakFile*> files(selection.files.begin(), selection.files.end());
    const std::unordered_set<const PakFolder*> folders(selection.folders.begin(), selection.folders.end());
    std::vector<const PakFile*> entries;
    for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        // An entry picked both by name and through its folder passes this test once, so it is
        // listed once. Entries without a folder can be picked only directly.
        if (files.count(file) > 0 || (file->GetFolder() != nullptr && folders.count(file->GetFolder()) > 0))
            entries.push_back(file);
    }
    return entries;
}

int ReportMisses(const PathSelection& selection) {
    for (const std::string& miss : selection.misses) PrintMessage(miss);
    return selection.misses.empty() ? 0 : 1;
}

void ThrowOnMisses(const PathSelection& selection) {
    if (selection.misses.empty()) return;
    // The last miss is left out here because it travels in the exception. The early return above
    // is what makes back() valid.
    for (std::size_t i = 0; i + 1 < selection.misses.size(); ++i) PrintMessage(selection.misses[i]);
    throw CommandFailure(selection.misses.back());
}
