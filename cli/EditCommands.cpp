// pak rm, rmdir, mkdir and mv: edits checked in full before the archive changes, then one save.
#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "archive/PakName.h"
#include "cli/Commands.h"
#include "cli/PathSelection.h"
#include "document/FolderSubtree.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Looks up a folder the caller has already converted to the archive's bytes; `shown` is the user's
// own spelling and serves only the message. An empty path is refused before the lookup. A throw
// here, inside an edit, means EditArchive never reaches its save.
FolderSubtree FindFolderOrThrow(const PakArchive& archive, const std::string& path,
                                const std::string& shown) {
    if (path.empty()) throw CommandFailure("a folder name cannot be empty");
    std::optional<FolderSubtree> folder = FolderSubtree::Find(archive, path);
    if (!folder) throw CommandFailure(shown + ": no such folder");
    return std::move(*folder);
}

void CheckFileName(const std::string& name, const std::string& shown) {
    if (name.empty()) throw CommandFailure("a file name cannot be empty");
    if (name.size() > PakName::kMaxLength)
        throw CommandFailure(shown + ": a file name holds at most " + std::to_string(PakName::kMaxLength) +
                             " bytes");
}

// All checks come first and the rename last, so a refusal leaves every record under its old name.
// `newPath` and the folder's path are in archive bytes, while `options` supplies the spelling for
// messages.
void MoveFolder(PakArchive& archive, const FolderSubtree& folder, const std::string& newPath,
                const MoveOptions& options) {
    if (folder.IsPathOnly())
        throw CommandFailure(options.oldPath +
                             ": has no folder record of its own; rename the folders below it");
    const std::string& oldPath = folder.GetPath();
    // A new path that differs from the old one only in case names the same folder.
    if (!EqualsNoCase(newPath, oldPath) && FolderSubtree::Find(archive, newPath))
        throw CommandFailure(options.newPath + ": a folder of that name exists");
    // The archive would cut a longer name silently; refuse before anything is renamed.
    for (const PakFolder* record = archive.GetFirstFolder(); record; record = archive.GetNextFolder(record)) {
        // Only the old prefix is exchanged, so the new length is the new path plus what follows
        // the old one. Renaming a\b to longer turns a\b\cd into longer\cd: 6 + 6 - 3 = 9 bytes.
        // The appended backslash keeps a folder such as a\bc out of the test.
        const std::string_view name = record->GetName();
        const bool below = EqualsNoCase(name, oldPath) || StartsWithNoCase(name, oldPath + "\\");
        // `below` is tested first: it guarantees that `name` is at least as long as `oldPath`, so
        // the unsigned subtraction cannot wrap.
        if (below && newPath.size() + name.size() - oldPath.size() > PakName::kMaxLength)
            throw CommandFailure(options.newPath + ": the folder names below it would exceed " +
                                 std::to_string(PakName::kMaxLength) + " bytes");
    }
    if (RenameFolderPath(archive, oldPath, newPath) != FolderEditResult::Done)
        throw CommandFailure(options.oldPath + ": the archive refused the new name");
}

// Renames within the entry's own folder. A bare name keeps the folder; a name with a backslash
// must repeat that folder, in either case of letters, and only its last part becomes the file's
// name.
void MoveFile(PakArchive& archive, PakFile* file, const std::string& newPath, const MoveOptions& options) {
    std::string newName = newPath;
    const std::size_t split = newPath.rfind('\\');
    if (split != std::string::npos) {
        const std::string_view folderPart = std::string_view(newPath).substr(0, split);
        const PakFolder* folder = file->GetFolder();
        // An entry without a folder accepts no folder part at all, since there is nothing it could
        // match.
        if (!folder || !EqualsNoCase(folder->GetName(), folderPart))
            throw CommandFailure(options.newPath + ": a file can be renamed but not moved to another folder");
        // From docs\old\a.txt this leaves a.txt. A path ending in a backslash leaves an empty
        // name, which CheckFileName refuses.
        newName = newPath.substr(split + 1);
    }
    CheckFileName(newName, options.newPath);
    const PakFile* existing = archive.FindFileInFolder(newName.c_str(), file->GetFolder());
    // Finding the entry itself is no clash, so a lookup that leads back to the same file does not
    // block the rename.
    if (existing && existing != file)
        throw CommandFailure(options.newPath + ": an entry of that name exists");
    if (!archive.SetFileName(file, newName.c_str()))
        throw CommandFailure(options.oldPath + ": the archive refused the new name");
}

// Opens the archive, makes the edit (which throws to refuse it) and saves in place.
template <typename Edit>
int EditArchive(const CommonOptions& common, const std::string& path, Edit edit) {
    // Taken before the archive is read and held until the function returns, so the read, the edit
    // and the save all happen under one lock.
    const ArchiveLock lock = LockArchiveOrThrow(path);
    PakArchive archive;
    OpenArchiveOrThrow(archive, path);
    // The codec is a temporary that lives only until this call ends; an edit must not keep a
    // reference to it. If the edit throws, the save below is skipped and the changes in memory are
    // dropped with `archive`.
    edit(archive, NameCodec(common.codePage));
    SaveArchiveOrThrow(archive, path, common);
    return 0;
}

}  // namespace

int RunRemoveFiles(const CommonOptions& common, const RemoveOptions& options) {
    return EditArchive(common, options.archive, [&](PakArchive& archive, const NameCodec& codec) {
        // Every entry is found before the first is removed: a later lookup could otherwise land on
        // another entry of the same name.
        SelectionRules rules;
        rules.literal = common.literal;
        const PathSelection selection = SelectPaths(archive, codec, options.paths, rules);
        // Must stay ahead of the loop: a throw at this point comes while every selected entry is
        // still in the archive.
        ThrowOnMisses(selection);
        for (PakFile* file : selection.files) {
            // The path is read from the entry, so it has to be printed before the entry is
            // removed.
            if (common.verbose) PrintLine("removed " + codec.ToUtf8(GetEntryPath(file)));
            archive.RemoveFile(file);
        }
    });
}

int RunRemoveFolders(const CommonOptions& common, const RemoveOptions& options) {
    return EditArchive(common, options.archive, [&](PakArchive& archive, const NameCodec& codec) {
        std::vector<std::string> paths;
        // Every folder is looked up before any is removed, so one wrong name among several refuses
        // the whole command. Paths are kept rather than the subtrees found, because removing one
        // folder can take the records of another with it.
        for (const std::string& folder : options.paths) {
            const std::string path = ToTypedPath(codec, folder, common.literal, "folder name");
            paths.push_back(FindFolderOrThrow(archive, path, folder).GetPath());
        }
        // A folder named after one already removed went with it.
        for (const std::string& path : paths) {
            if (common.verbose) {
                // Named before they go: every file of the records the removal takes.
                if (const std::optional<FolderSubtree> subtree = FolderSubtree::Find(archive, path)) {
                    // Files are matched by their folder's record, so the set gathers the folder's
                    // own record and those below it. A folder that exists only as part of longer
                    // names has a marker in place of a record, which is left out. After `rmdir a
                    // a/b` has removed a, the lookup of a\b finds nothing and no name is printed
                    // twice.
                    std::unordered_set<const PakFolder*> going;
                    if (subtree->GetRecord() != PathOnlyFolderMarker()) going.insert(subtree->GetRecord());
                    for (const FolderBelow& below : subtree->ListFoldersBelow(archive))
                        going.insert(below.record);
                    for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file))
                        if (going.count(file->GetFolder()) > 0)
                            PrintLine("removed " + codec.ToUtf8(GetEntryPath(file)));
                }
            }
            RemoveFolderPath(archive, path);
        }
    });
}

int RunMakeFolder(const CommonOptions& common, const MakeFolderOptions& options) {
    return EditArchive(common, options.archive, [&](PakArchive& archive, const NameCodec& codec) {
        const std::string name = ToFolderNameOrThrow(codec, options.folder, common.literal);
        // Checked separately so that an existing folder gets its own message instead of the
        // general one below.
        if (archive.FindFolder(name.c_str())) throw CommandFailure(options.folder + ": the folder exists");
        if (!archive.AddFolder(name.c_str()))
            throw CommandFailure(options.folder + ": the folder could not be added");
    });
}

int RunMove(const CommonOptions& common, const MoveOptions& options) {
    return EditArchive(common, options.archive, [&](PakArchive& archive, const NameCodec& codec) {
        const std::string oldPath = ToTypedPath(codec, options.oldPath, common.literal, "path");

        // Folders are tried first: when OLD fits both a folder and a file, the folder is renamed.
        // NEW is converted only once the kind is known, as a full folder path or as a file name.
        if (const std::optional<FolderSubtree> folder = FolderSubtree::Find(archive, oldPath)) {
            MoveFolder(archive, *folder, ToFolderNameOrThrow(codec, options.newPath, common.literal),
                       options);
        } else {
            PakFile* file = FindOneEntry(archive, codec, options.oldPath, oldPath, common.literal);
            if (!file) throw CommandFailure(options.oldPath + ": no such entry or folder");
            MoveFile(archive, file, ToTypedPath(codec, options.newPath, common.literal, "new name"), options);
        }
    });
}
