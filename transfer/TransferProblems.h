// What the import and export engines hand back when something did not go as asked: typed
// records (kind, errno, disk path, entry path), and the one seam they ask where a front end
// decides. The engines never word a problem for a user; each front end does (the desktop in
// ui/DesktopTransfer.h, pak in cli/TransferCommands.cpp).
#pragma once

#include <string>

// Why an import item (a disk file or directory, or standard input) did not come in.
enum class ImportProblemKind {
    // Its name cannot be written in the archive's code page (or is not UTF-8).
    UnwritableName,
    // Its name holds "\", which would make it a path inside the archive.
    BackslashInName,
    // Its name, or the folder path it would make, is longer than the archive holds (PakName::kMaxLength).
    NameTooLong,
    // Its disk path is longer than the system reads (PATH_MAX).
    PathTooLong,
    // The archive refused the new entry or folder for another reason.
    EntryRefused,
    // Not a regular file (a pipe, a device, a socket): never read, as it could block or never end.
    NotRegularFile,
    // A symbolic link to nothing.
    DanglingLink,
    // A symbolic link to a directory outside the source directory that holds it, not followed
    // unless asked; reported without asking.
    LinkOutsideTree,
    // A symbolic link to a directory the walk is inside already; reported without asking.
    LinkLoop,
    // Another source of the same run gave this entry already (`otherPath`): the first is kept,
    // or with replace the later one, and it is reported without asking.
    SameEntry,
    // Reading it failed; `error` is the errno.
    ReadFailed,
    // Larger than an entry holds (4 GiB).
    TooLarge,
    // It changed while it was read (its size or modification time differ after the read from
    // before it); nothing of it was kept.
    ChangedWhileRead,
    // The archive could not store the data; `error` is the errno and `storeDirectory` where the
    // archive keeps entry data until the save (the temporary directory), when that is the cause.
    StoreFailed,
};

// Which stage of an item failed: making its entry or folder, reading it, or storing its data.
// The desktop's four messages follow these stages.
enum class ImportStage { AddFolder, AddFile, Read, Store };

struct ImportProblem {
    ImportProblemKind kind = ImportProblemKind::EntryRefused;
    ImportStage stage = ImportStage::AddFile;
    // The errno where there is one, else 0.
    int error = 0;
    // The disk path (UTF-8) of the item; empty for standard input.
    std::string path;
    // True when the item is standard input (`path` is then empty).
    bool standardInput = false;
    // The entry's or folder's archive path in UTF-8, "\" between levels, where one is known.
    std::string entryPath;
    // For SameEntry: the disk path of the source that gave the entry first; for the links, where
    // the link leads.
    std::string otherPath;
    // For StoreFailed: the directory the archive's data file is (or was to be) made in; empty
    // when the failure lies elsewhere (the archive full, or data the layout cannot hold).
    std::string storeDirectory;
};

// Why an export run stopped before it wrote anything (the entries' own problems are ExportProblem).
enum class ExportStopKind {
    None,
    // The target directory could not be made or opened.
    TargetNotMade,
    // The directory of a folder below the target could not be made.
    FolderNotMade,
};

struct ExportStop {
    ExportStopKind kind = ExportStopKind::None;
    // The errno of the failure.
    int error = 0;
    // The disk path that could not be made or opened (UTF-8).
    std::string diskPath;
    // For FolderNotMade: the folder's archive path in UTF-8.
    std::string folder;
};

struct ExportReport;

// What a front end answers when an engine would have to ask the user.
enum class TransferDecision {
    // Leave the item out and go on with the next one.
    Skip,
    // Stop the run; what was done so far stays.
    Stop,
};

// The one seam the engines ask, at the moment the desktop asks the user.
class TransferDecisions {
public:
    virtual ~TransferDecisions() = default;
    // An import item did not come in (the report keeps the problem as well).
    virtual TransferDecision OnImportProblem(const ImportProblem& problem) = 0;
    // An export run stopped before its entries (after the progress window closed, when there was one).
    virtual void OnExportStopped(const ExportStop& stop) = 0;
    // An export run ended (after the progress window closed), cancelled or not.
    virtual void OnExportFinished(const ExportReport& report) = 0;
};

// Answers as a batch run that was told in advance: skips failed imports when `keepGoing`, else
// stops; hears of the export's ends silently (the report holds them).
class PresetTransferDecisions : public TransferDecisions {
public:
    explicit PresetTransferDecisions(bool keepGoing = false) : m_keepGoing(keepGoing) {}
    TransferDecision OnImportProblem(const ImportProblem&) override {
        return m_keepGoing ? TransferDecision::Skip : TransferDecision::Stop;
    }
    void OnExportStopped(const ExportStop&) override {}
    void OnExportFinished(const ExportReport&) override {}

private:
    bool m_keepGoing;
};
