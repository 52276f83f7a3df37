// Copies disk files and directory trees into an archive: the import run and the import command.
#pragma once

#include "transfer/ImportDialogModel.h"
#include "transfer/ImportRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CommandPoster;
class ImportPrefetcher;
struct ImportDiskEntry;
class NameCodec;
class PakArchive;
class PakBuffer;
class PakFile;
class PakFolder;
class ProgressSink;
class Prompter;

inline constexpr const char* kImportTitle = "Importing";
inline constexpr const char* kImportFolderFailedText = "ERROR: Failed to insert new folder!";
inline constexpr const char* kImportFileFailedText = "ERROR: Failed to insert new file!";
inline constexpr const char* kImportLoadFailedText = "ERROR: Failed to load file!";
inline constexpr const char* kImportStoreFailedText = "ERROR: Failed to import file!";

// One item the user was asked about; `message` is the text shown, `path` the disk path.
struct ImportFailure {
    std::string message;
    std::string path;
};

struct ImportReport {
    // False when the request held no source: nothing at all was done.
    bool ran = false;
    // The user answered Cancel to a failure; later items were left out.
    bool stopped = false;
    // The user cancelled in the progress window; the entries added so far stay.
    bool cancelled = false;
    // At least one source completed, so the document is changed.
    bool modified = false;
    // Entries that received new data.
    std::uint32_t imported = 0;
    // Files left alone because an entry of that name existed and replace was off.
    std::uint32_t skippedExisting = 0;
    std::vector<ImportFailure> failures;
};

// What the caller is told while a run goes on; both may be empty.
struct ImportHooks {
    // After each source that completed: the document's SetModifiedFlag(true).
    std::function<void()> setModified;
    // At the end of a run: update all views but the file list (the tree rebuilds and reselects).
    std::function<void()> updateAllViews;
    // Asked before each disk file is read: true leaves it out without a word (the caller says why).
    std::function<bool(const std::string& path)> leaveOut;
    // After each entry that received the file's data; `replaced` when the entry was there before.
    std::function<void(const PakFile* entry, bool replaced)> imported;
};

// The desktop's message after a cancelled run: "Import cancelled: 12 files were added."
std::string DescribeImportCancel(const ImportReport& report);

// Counts the files an import of directory `path` visits: names beginning with "." are left
// out, and so are symbolic links to directories, which the import does not follow.
std::uint64_t CountDiskFiles(const std::string& path, bool includeSubfolders);

class ImportEngine {
public:
    // Everything is borrowed and must outlive the engine.
    ImportEngine(PakArchive& archive, ProgressSink& progress, Prompter& prompter, const NameCodec& codec,
                 ImportHooks hooks = {});
    ~ImportEngine();

    // Threads that read and compress file data ahead of the run; 1 does everything on the
    // caller's thread. The archive comes out the same either way. The default is the number of
    // cores the process may run on.
    void SetWorkerCount(unsigned workers) { m_workers = workers == 0 ? 1 : workers; }
    // The bytes of file data the workers may hold ahead of the run (256 MiB unless set); the file
    // the run waits for is read even when it alone is larger.
    void SetMemoryBudget(std::size_t bytes) { m_memoryBudget = bytes; }

    // Imports every source of the request in order. `currentFolder` is the document's current
    // folder (null for [Root], PathOnlyFolderMarker() for a path-only node) and `selectedPath`
    // the folder tree's selected path in archive bytes.
    ImportReport RunImport(const ImportRequest& request, PakFolder* currentFolder,
                           const std::string& selectedPath);

    // One directory below `parent` (null for [Root]), and its subdirectories when asked.
    // False means the user asked to stop.
    bool ImportDiskFolder(PakFolder* parent, PakBuffer& buffer, const std::string& path,
                          bool includeSubfolders, bool replaceExisting, int level);
    // One disk file into `folder` (null for [Root]). False means the user asked to stop (after
    // a failure, or with the progress window's Cancel).
    bool ImportDiskFile(PakFolder* folder, PakBuffer& buffer, const std::string& path, bool replaceExisting,
                        int level);

    // The import command (and a drop, with `droppedPaths`): presets the dialog model, shows it
    // through `showDialog` (true for OK), runs the import, tells of a cancel
    // (DescribeImportCancel) and posts the status refresh.
    void OnImport(CommandPoster& poster, PakFolder* currentFolder, const std::string& selectedPath,
                  std::optional<std::vector<std::string>> droppedPaths,
                  const std::function<bool(ImportDialogModel&)>& showDialog);

    // What the current (or last) run did.
    const ImportReport& GetReport() const { return m_report; }

private:
    // Where an archive folder for a directory stands before the run: found already (`exists`,
    // `folder`), or to be added under `name`; `usable` is false when no folder can be made.
    struct PlanFolder {
        bool usable = false;
        bool exists = false;
        PakFolder* folder = nullptr;
        std::string name;
    };

    // The counting pass: lists the source directories (and their subdirectories when asked) once,
    // numbers their files in the order the import pass visits them and notes which of them will
    // need their data. Gives the number of files.
    std::uint64_t PlanRun(const ImportRequest& request, PakFolder* target);
    void PlanDirectory(ImportDiskEntry& directory, const PlanFolder& parent, bool includeSubfolders,
                       bool replaceExisting);
    void PlanFile(ImportDiskEntry& file, const PlanFolder& folder, bool replaceExisting);
    // ImportDiskFolder over a planned listing (or one made now when the directory is not planned).
    bool ImportFolder(PakFolder* parent, PakBuffer& buffer, const ImportDiskEntry& directory,
                      bool includeSubfolders, bool replaceExisting, int level);
    // ImportDiskFile; `queued` is the file's number in the plan, or kNotQueued.
    bool ImportFile(PakFolder* folder, PakBuffer& buffer, const std::string& path, bool replaceExisting,
                    int level, std::size_t queued);
    // Asks OK or Cancel about a failed item; true (go on) for OK.
    bool AskToContinue(const char* text, const std::string& path);
    std::optional<std::string> ToArchiveName(const std::string& diskName) const;
    // The name of the folder for a directory below the folder named `parentName` (null for
    // [Root]); none when the archive cannot hold it.
    std::optional<std::string> FolderNameBelow(const std::string* parentName,
                                               const std::string& directoryName) const;

    PakArchive& m_archive;
    ProgressSink& m_progress;
    Prompter& m_prompter;
    const NameCodec& m_codec;
    ImportHooks m_hooks;
    ImportReport m_report;
    unsigned m_workers;
    std::size_t m_memoryBudget;
    // The plan of the current run: the sources, then the listings of planned directories.
    std::vector<ImportDiskEntry> m_sources;
    std::vector<std::vector<ImportDiskEntry>> m_listings;
    // The plan's files in order, for the prefetcher.
    std::vector<std::pair<const std::string*, bool>> m_queue;
    // Only while a run goes on with more than one worker.
    std::unique_ptr<ImportPrefetcher> m_prefetcher;
};
