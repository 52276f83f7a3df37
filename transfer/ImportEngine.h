// Copies disk files, directory trees and a stream into an archive: the import run. It reports
// what did not come in as typed problems and asks TransferDecisions where the desktop asks the
// user; the desktop's import command and its messages are in ui/DesktopTransfer.h.
#pragma once

#include "archive/PakLargeEntry.h"
#include "transfer/ImportRequest.h"
#include "transfer/TransferProblems.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ImportPrefetcher;
struct ImportDiskEntry;
class NameCodec;
class PakArchive;
class PakBuffer;
class PakFile;
class PakFolder;
class ProgressSink;

// The progress window's title during a run.
inline constexpr const char* kImportTitle = "Importing";

struct ImportReport {
    // False when the request held no source: nothing at all was done.
    bool ran = false;
    // The decisions answered Stop to a problem; later items were left out.
    bool stopped = false;
    // The user cancelled in the progress window; the entries added so far stay.
    bool cancelled = false;
    // At least one source completed, so the document is changed.
    bool modified = false;
    // Entries that received new data.
    std::uint32_t imported = 0;
    // Files (and the stream) left alone because an entry of that name existed and replace was off.
    std::uint32_t skippedExisting = 0;
    // Every item that did not come in, in the order they were met; the last one stopped the run
    // when `stopped`. Links not followed and second sources of one entry are here too, though
    // the decisions are not asked about them.
    std::vector<ImportProblem> failures;
    // Sources whose data replaced that of an earlier source of the same run (replace on), as
    // SameEntry problems: `path` the later, `otherPath` the earlier.
    std::vector<ImportProblem> replacedInRun;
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

// Counts the files directly in directory `path` and, when asked, in its subdirectories: names
// beginning with "." are left out, and so are symbolic links to directories.
std::uint64_t CountDiskFiles(const std::string& path, bool includeSubfolders);

// Sorts disk names (UTF-8) in the order an import walks a directory: the archive's own name
// order (as a save sorts names: ASCII letters without regard to case, each other byte by its
// value) of the names in the code page, ties by the disk names' raw bytes, so that what an
// import makes never depends on the order a file system lists names in.
void SortInImportOrder(std::vector<std::string>& names, const NameCodec& codec);

class ImportEngine {
public:
    // Everything is borrowed and must outlive the engine.
    ImportEngine(PakArchive& archive, ProgressSink& progress, TransferDecisions& decisions,
                 const NameCodec& codec, ImportHooks hooks = {});
    ~ImportEngine();

    // Threads that read and compress file data ahead of the run; 1 does everything on the
    // caller's thread. The archive comes out the same either way. The default is the number of
    // cores the process may run on.
    void SetWorkerCount(unsigned workers) { m_workers = workers == 0 ? 1 : workers; }
    // The bytes of file data the workers may hold ahead of the run (256 MiB unless set); the file
    // the run waits for is read even when it alone is larger.
    void SetMemoryBudget(std::size_t bytes) { m_memoryBudget = bytes; }
    // Files of this many bytes or more (16 MiB unless set) are not held whole: they are read,
    // compressed in pieces on all the workers and stored piece by piece, within the budget.
    void SetLargeFileSize(std::uint64_t bytes) { m_largeFileSize = bytes; }
    // How the workers read a file's data (LoadFileInPieces unless set); the tests slow it.
    void SetPrefetchReader(std::function<bool(const std::string& path, PakBuffer& buffer,
                                              const std::function<bool()>& keepGoing)>
                               reader) {
        m_prefetchReader = std::move(reader);
    }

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

    PakArchive& GetArchive() const { return m_archive; }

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
    // ImportDiskFile; `queued` is the file's number in the plan, or kNotPlanned for a file the
    // plan did not number.
    bool ImportFile(PakFolder* folder, PakBuffer& buffer, const std::string& path, bool replaceExisting,
                    int level, std::size_t queued);
    // Orders a listing as SortInImportOrder does and settles each link to a directory: followed
    // as a directory, or left out (and reported) when it leads back into the walk or, unless
    // asked, outside the source directory `m_treeRoot`.
    void PrepareListing(std::vector<ImportDiskEntry>& listing);
    // The request's stream as one entry below `target`.
    bool ImportStream(PakFolder* target, PakBuffer& buffer, const ImportStreamSource& stream,
                      bool replaceExisting, int level);
    // Stores a large disk file as `entry`'s data piece by piece (see SetLargeFileSize). For a
    // failure of the read (or a change while it went on) `readFailure` and `readError` say why.
    PakStreamStatus StoreLargeFile(PakFile* entry, const std::string& path, int level,
                                   ImportProblemKind& readFailure, int& readError);
    // Pumps the progress window while the sources are listed; false, and the run cancelled, once
    // the user asked to cancel.
    bool KeepListing();
    // Records a problem and asks the decisions; true (go on) for Skip.
    bool AskToContinue(ImportProblem problem);
    // The problem of data the archive could not store, from the archive's own account.
    ImportProblem StoreProblem() const;
    // The archive name of a disk name; none, with the reason in `why` when given, when the
    // archive cannot hold it.
    std::optional<std::string> ToArchiveName(const std::string& diskName,
                                             ImportProblemKind* why = nullptr) const;
    // The name of the folder for a directory below the folder named `parentName` (null for
    // [Root]); none when the archive cannot hold it.
    std::optional<std::string> FolderNameBelow(const std::string* parentName,
                                               const std::string& directoryName,
                                               ImportProblemKind* why = nullptr) const;

    PakArchive& m_archive;
    ProgressSink& m_progress;
    TransferDecisions& m_decisions;
    const NameCodec& m_codec;
    ImportHooks m_hooks;
    ImportReport m_report;
    unsigned m_workers;
    std::size_t m_memoryBudget;
    std::uint64_t m_largeFileSize;
    std::function<bool(const std::string& path, PakBuffer& buffer, const std::function<bool()>& keepGoing)>
        m_prefetchReader;
    // The plan of the current run: the sources, then the listings of planned directories.
    std::vector<ImportDiskEntry> m_sources;
    std::vector<std::vector<ImportDiskEntry>> m_listings;
    // The plan's files in order, for the prefetcher.
    std::vector<std::pair<const std::string*, bool>> m_queue;
    // Only while a run goes on with more than one worker.
    std::unique_ptr<ImportPrefetcher> m_prefetcher;
    // The source directory being walked, links resolved ("" for none), and the directories
    // (device, inode) the walk is inside.
    std::string m_treeRoot;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_walk;
    bool m_followLinksOutside = false;
    // Which disk file gave each entry its data in this run.
    std::unordered_map<const PakFile*, std::string> m_filledBy;
};
