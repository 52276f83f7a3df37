// Copies archive entries out to disk directories: the four export scopes and the export command.
#pragma once

#include "transfer/ExportDialogModel.h"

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
class Prompter;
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
};

struct ExportProblem {
    // The entry's archive path in UTF-8, "\" between levels, as `pak list` shows it.
    std::string path;
    ExportProblemKind kind = ExportProblemKind::WriteFailed;
    // What went wrong, in a few words ("its data is damaged…").
    std::string reason;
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
};

inline constexpr const char* kExportTitle = "Exporting";
inline constexpr const char* kExportDirectoriesTitle = "Creating directory structure";
inline constexpr const char* kExportTargetFailedText = "ERROR: The Target directory could not be created!";
inline constexpr const char* kExportDirectoriesFailedText = "ERROR: Failed to create directory structure!";

// The desktop's message after a cancelled run: "Export cancelled: 12 files were written."
std::string DescribeExportCancel(const ExportReport& report);

// The desktop's one message after a run that left entries unwritten for reasons other than too
// long a path: their count and the first few paths with their reasons. Empty when there are none.
std::string DescribeExportProblems(const ExportReport& report);
inline constexpr std::size_t kExportProblemsListed = 10;

// Creates every directory level of `path` (which ends in "/"); true when the path then names a
// directory. A path without "/" gives false, and so does "/" alone (its last level is empty).
bool CreateDirectoryPath(const std::string& path);

class ExportEngine {
public:
    // Everything is borrowed and must outlive the engine.
    ExportEngine(PakArchive& archive, ProgressSink& progress, Prompter& prompter, const NameCodec& codec);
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

    // The export command after the dialog's OK: makes the target directory (or tells the user
    // it could not) and runs the worker of the chosen scope. None when the target could not be made.
    std::optional<ExportReport> RunExportCommand(const ExportPanes& panes, const ExportDialogResult& result);
    // The whole command: beeps on an empty archive; otherwise shows the dialog through
    // `showDialog` (given the preset scope; none for any answer but OK), runs the export and
    // tells of a cancel (DescribeExportCancel) and of entries not written
    // (DescribeExportProblems), with an exclamation icon.
    void OnExport(const ExportPanes& panes,
                  const std::function<std::optional<ExportDialogResult>(int presetScope)>& showDialog);

private:
    struct Run;
    ExportReport ExportListEntries(const ExportPanes& panes, const ExportOptions& options, bool selectedOnly);
    ExportReport ExportFolders(const std::function<bool(const PakFolder*)>& folderInScope,
                               const std::function<bool(const PakFile*)>& entryInScope,
                               const ExportOptions& options);
    void WriteEntry(Run& run, const PakFile* entry, const PakFolder* folderPart,
                    const ExportOptions& options);
    // Makes the directory of a folder below the target; false when the run must stop. A level
    // that is a link is passed over here: the entries below it are reported one by one.
    bool MakeFolderDirectory(Run& run, const std::string& folderName);
    void AddProblem(Run& run, const PakFile* entry, ExportProblemKind kind, std::string reason) const;
    // Counts or reports what became of an entry handed over for writing.
    void RecordOutcome(Run& run, const PakFile* entry, const ExportOutcome& outcome) const;
    // RecordOutcome for the next handed entries, in the order they were handed over.
    void RecordHanded(Run& run, const std::vector<ExportOutcome>& outcomes) const;
    // One entry's action line and bar step; the entry is written when `inScope` and it passes the
    // filter. A cancel in the progress window marks the run cancelled (before the entry: not written).
    void VisitEntry(Run& run, const PakFile* entry, const PakFolder* folderPart, bool inScope,
                    const ExportOptions& options);
    bool PassesTypeFilter(const PakFile* entry, const ExportOptions& options) const;
    // Closes the progress window, then tells of entries refused for too long a path.
    ExportReport FinishRun(Run& run);

    PakArchive& m_archive;
    ProgressSink& m_progress;
    Prompter& m_prompter;
    const NameCodec& m_codec;
    unsigned m_workers;
    std::size_t m_memoryBudget;
};

// Whether a folder record's name lies in the subtree at `path`: it is the path or begins with the
// path and a "\", ignoring ASCII case and one trailing "\" of either. "maps" holds "maps\sub",
// never "mapsold".
bool IsFolderInSubtree(std::string_view folderName, std::string_view path);

// Command 32779 is enabled when the archive holds at least one folder or file.
bool IsExportEnabled(const PakArchive& archive);
// The scope the dialog opens with: 2 without a list pane or with an empty list, otherwise 0
// when a list entry is selected, else 1.
int GetExportScopePreset(const ExportPanes& panes);
// The options the dialog's answer gives: the type filter only when "only files of type" is on
// and the type is not empty; the target with "/" appended when it does not end in one.
ExportOptions MakeExportOptions(const ExportDialogResult& result);
