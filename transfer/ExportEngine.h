// Copies archive entries out to disk directories: the four export scopes. It reports what was
// not written as typed problems and tells TransferDecisions where the desktop tells the user;
// the desktop's export command and its messages are in ui/DesktopTransfer.h.
#pragma once

#include "archive/FileServices.h"
#include "transfer/TransferProblems.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class NameCodec;
class PakArchive;
class PakBuffer;
class PakFile;
class PakFolder;
class ProgressSink;
struct ExportOutcome;

// One item of the file list, in list order.
struct ExportListItem {
    const PakFile* file = nullptr;
    bool selected = false;
};

// What export needs from the panes, as plain data the frame (or a test, or the command-line tool)
// fills in.
struct ExportPanes {
    // The document's current folder: null for [Root], PathOnlyFolderMarker() for a path-only node.
    const PakFolder* currentFolder = nullptr;
    // The folder tree's selected path in archive bytes, "\" between levels; empty for [Root].
    std::string selectedPath;
    // False when there is no file list pane at all.
    bool hasFileList = true;
    std::vector<ExportListItem> listItems;
};

struct ExportOptions {
    // The target directory on disk; ends in "/".
    std::string target;
    // The target opened once (OpenExportTarget), borrowed for the run; when null the run opens
    // `target` itself, once.
    const FileHandle* targetDirectory = nullptr;
    bool useFolderNames = false;
    bool overwrite = false;
    // UTF-8; only entries whose type equals it, ignoring ASCII letter case, are written.
    std::optional<std::string> typeFilter;
    // Told of each entry once its file is written; may be empty.
    std::function<void(const PakFile* entry)> written;
};

// What the command-line tool picked: the folder records whose directories are made (with
// folder names) and the entries written, both visited in archive order.
struct ExportPick {
    std::unordered_set<const PakFolder*> folders;
    std::unordered_set<const PakFile*> files;
};

// Why an entry in scope was not written.
enum class ExportProblemKind {
    // Its name or its folder's name would lead out of the target.
    UnsafeName,
    // Its disk path is longer than the file system takes.
    PathTooLong,
    // A directory level on its way is a symbolic link (or no directory); nothing is written through it.
    LinkInPath,
    // Its data cannot be read, or does not expand to exactly its unpacked size.
    DamagedData,
    // The disk file could not be written.
    WriteFailed,
    // Overwrite was asked, but the disk file is write-protected: it was left as it was.
    WriteProtected,
};

struct ExportProblem {
    // The entry's archive path in UTF-8, "\" between levels, as `pak list` shows it.
    std::string path;
    ExportProblemKind kind = ExportProblemKind::WriteFailed;
    // What went wrong, in a few words from the kind, the error and the entry's sizes ("its data
    // is damaged…"), the same for every front end.
    std::string reason;
    // The errno where there is one, else 0.
    int error = 0;
    // The disk path the entry was to be written to, or the directory level that failed on its
    // way; empty for an unsafe name.
    std::string diskPath;
};

// What a worker did.
struct ExportReport {
    // False when the run stopped because a directory could not be made, or was cancelled.
    bool completed = false;
    // The user cancelled in the progress window; what was written so far stays on disk.
    bool cancelled = false;
    std::uint32_t written = 0;
    // Left alone because something exists at their path and overwrite is off; not a problem.
    std::uint32_t skippedExisting = 0;
    // A disk path longer than the file system takes; told in one message after the run.
    std::uint32_t skippedTooLong = 0;
    // Every entry in scope that was not written (other than those left alone), in visiting order.
    std::vector<ExportProblem> problems;
    // Why the run stopped before its entries; kind None when it did not.
    ExportStop stop;
};

// The progress window's titles during a run.
inline constexpr const char* kExportTitle = "Exporting";
inline constexpr const char* kExportDirectoriesTitle = "Creating directory structure";

// The target of a run, made and opened once.
struct ExportTarget {
    // Open when the target was made (or was there).
    FileHandle directory;
    // Why it is not: the errno, and the level that could not be made or opened.
    int error = 0;
    std::string failedPath;
};

// Makes every missing directory level of `path` (which ends in "/") and opens the directory the
// levels up to its last "/" name, once. A path without "/" fails, and so does "/" alone (its
// last level is empty), both with EINVAL.
ExportTarget OpenExportTarget(const std::string& path);
// OpenExportTarget, told as whether the path then names a directory.
bool CreateDirectoryPath(const std::string& path);

class ExportEngine {
public:
    // Everything is borrowed and must outlive the engine.
    ExportEngine(PakArchive& archive, ProgressSink& progress, TransferDecisions& decisions,
                 const NameCodec& codec);
    ~ExportEngine();

    // Threads that read, expand and write entries while the run visits the next ones; 1 does
    // everything on the caller's thread, as does any run until it has written a few dozen
    // entries or a megabyte. The disk and the report come out the same either way. The default
    // is the number of cores the process may run on.
    void SetWorkerCount(unsigned workers) { m_workers = workers == 0 ? 1 : workers; }
    // The bytes of entry data the workers may hold at a time (256 MiB unless set); an entry
    // larger than that is written alone.
    void SetMemoryBudget(std::size_t bytes) { m_memoryBudget = bytes; }

    // Scope 0: the selected list entries; scope 1: all list entries. The folder part is the
    // current folder.
    ExportReport ExportSelectedFiles(const ExportPanes& panes, const ExportOptions& options);
    ExportReport ExportFolderFiles(const ExportPanes& panes, const ExportOptions& options);
    // Scope 2: every entry whose folder lies in the subtree at the selected path
    // (IsFolderInSubtree); with [Root] current, the same as ExportArchive.
    ExportReport ExportFolderTree(const ExportPanes& panes, const ExportOptions& options);
    // Scope 3: every entry; root entries go straight into the target.
    ExportReport ExportArchive(const ExportOptions& options);
    // The picked folders and entries, each entry below its own folder's directory (made with
    // the picked folders' directories).
    ExportReport ExportPicked(const ExportPick& pick, const ExportOptions& options);

    PakArchive& GetArchive() const { return m_archive; }

private:
    struct Run;
    ExportReport ExportListEntries(const ExportPanes& panes, const ExportOptions& options, bool selectedOnly);
    ExportReport ExportFolders(const std::function<bool(const PakFolder*)>& folderInScope,
                               const std::function<bool(const PakFile*)>& entryInScope,
                               const ExportOptions& options);
    void WriteEntry(Run& run, const PakFile* entry, const PakFolder* folderPart,
                    const ExportOptions& options);
    // Makes the directory of a folder below the target; false when the run must stop (the
    // report's `stop` says why). A level that is a link is passed over here: the entries below
    // it are reported one by one.
    bool MakeFolderDirectory(Run& run, const std::string& folderName);
    void AddProblem(Run& run, const PakFile* entry, ExportProblemKind kind, std::string reason, int error = 0,
                    std::string diskPath = {}) const;
    // Counts or reports what became of an entry handed over for writing.
    void RecordOutcome(Run& run, const PakFile* entry, const ExportOutcome& outcome) const;
    // RecordOutcome for the next handed entries, in the order they were handed over.
    void RecordHanded(Run& run, const std::vector<ExportOutcome>& outcomes) const;
    // One entry's action line and bar step; the entry is written when `inScope` and it passes the
    // filter. A cancel in the progress window marks the run cancelled (before the entry: not written).
    void VisitEntry(Run& run, const PakFile* entry, const PakFolder* folderPart, bool inScope,
                    const ExportOptions& options);
    bool PassesTypeFilter(const PakFile* entry, const ExportOptions& options) const;
    // Closes the progress window, then tells the decisions the run ended.
    ExportReport FinishRun(Run& run);

    PakArchive& m_archive;
    ProgressSink& m_progress;
    TransferDecisions& m_decisions;
    const NameCodec& m_codec;
    unsigned m_workers;
    std::size_t m_memoryBudget;
};

// Whether a folder record's name lies in the subtree at `path`: it is the path or begins with the
// path and a "\", ignoring ASCII case and one trailing "\" of either. "maps" holds "maps\sub",
// never "mapsold".
bool IsFolderInSubtree(std::string_view folderName, std::string_view path);
