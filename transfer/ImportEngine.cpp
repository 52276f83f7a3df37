#include "transfer/ImportEngine.h"

#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "document/CommandPoster.h"
#include "document/NameCodec.h"
#include "document/ProgressSink.h"
#include "document/Prompter.h"
#include "transfer/ImportPrefetcher.h"
#include "transfer/WorkerCount.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

enum class ImportDiskKind { File, Directory, LinkedDirectory };

namespace {

constexpr std::size_t kNotPlanned = static_cast<std::size_t>(-1);

}  // namespace

// One item of a directory listing, or one source.
struct ImportDiskEntry {
    std::string path;
    std::string name;  // the disk name the archive name comes from
    ImportDiskKind kind;
    std::size_t listing = kNotPlanned;  // a directory's listing in the plan
    std::size_t queued = kNotPlanned;   // a file's number in the plan
};

namespace {

constexpr std::size_t kDefaultMemoryBudget = std::size_t{256} << 20;

// The longest name the archive holds; longer names are refused rather than cut, because a cut
// folder name would merge the contents of different directories.
constexpr std::size_t kMaxArchiveName = 255;

// Classifies without following a link to a directory, so that no walk can loop.
ImportDiskKind ClassifyAt(const std::string& path, unsigned char type) {
    if (type == DT_DIR) return ImportDiskKind::Directory;
    if (type == DT_REG) return ImportDiskKind::File;
    struct stat info {};
    if (type != DT_LNK) {
        if (::lstat(path.c_str(), &info) != 0) return ImportDiskKind::File;
        if (S_ISDIR(info.st_mode)) return ImportDiskKind::Directory;
        if (!S_ISLNK(info.st_mode)) return ImportDiskKind::File;
    }
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ImportDiskKind::LinkedDirectory
                                                                     : ImportDiskKind::File;
}

std::string JoinDiskPath(const std::string& directory, const std::string& name) {
    return !directory.empty() && IsDiskPathSeparator(directory.back()) ? directory + name
                                                                       : directory + "/" + name;
}

// The directory's names in the order the file system gives them, without the names that begin
// with "."; read whole before the caller descends, so that deep trees hold one descriptor at a time.
std::vector<ImportDiskEntry> ListDirectory(const std::string& path) {
    std::vector<ImportDiskEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), &::closedir);
    if (!directory) return entries;
    while (const dirent* item = ::readdir(directory.get())) {
        std::string name = item->d_name;
        if (name.empty() || name.front() == '.') continue;
        std::string itemPath = JoinDiskPath(path, name);
        const ImportDiskKind kind = ClassifyAt(itemPath, item->d_type);
        entries.push_back({std::move(itemPath), std::move(name), kind});
    }
    return entries;
}

enum class SourceKind { Missing, File, Directory };

SourceKind ClassifySource(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return SourceKind::Missing;
    return S_ISDIR(info.st_mode) ? SourceKind::Directory : SourceKind::File;
}

std::string LastDiskComponent(const std::string& path) {
    std::size_t start = path.size();
    while (start > 0 && !IsDiskPathSeparator(path[start - 1])) --start;
    return path.substr(start);
}

int ToRange(std::uint64_t count) {
    return count > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace

std::uint64_t CountDiskFiles(const std::string& path, bool includeSubfolders) {
    if (path.empty()) return 0;
    std::uint64_t count = 0;
    for (const ImportDiskEntry& entry : ListDirectory(path)) {
        if (entry.kind == ImportDiskKind::File)
            ++count;
        else if (entry.kind == ImportDiskKind::Directory && includeSubfolders)
            count += CountDiskFiles(entry.path, true);
    }
    return count;
}

ImportEngine::ImportEngine(PakArchive& archive, ProgressSink& progress, Prompter& prompter,
                           const NameCodec& codec, ImportHooks hooks)
    : m_archive(archive),
      m_progress(progress),
      m_prompter(prompter),
      m_codec(codec),
      m_hooks(std::move(hooks)),
      m_workers(CountUsableCores()),
      m_memoryBudget(kDefaultMemoryBudget) {}

ImportEngine::~ImportEngine() = default;

ImportReport ImportEngine::RunImport(const ImportRequest& request, PakFolder* currentFolder,
                                     const std::string& selectedPath) {
    m_report = ImportReport{};
    if (request.sources.empty()) return m_report;
    m_report.ran = true;

    PakFolder* target = request.intoRoot ? nullptr : currentFolder;
    if (target == PathOnlyFolderMarker()) target = m_archive.AddFolder(selectedPath.c_str());
    PakBufferHandle buffer(m_archive.CreateBuffer());

    const std::uint64_t total = PlanRun(request, target);

    m_progress.Create();
    m_progress.Start(kImportTitle, ToRange(total));
    m_progress.Pump();

    if (buffer && m_workers > 1 && !m_queue.empty()) {
        std::vector<ImportPrefetcher::File> files;
        files.reserve(m_queue.size());
        for (const auto& [path, wanted] : m_queue) files.push_back({path, wanted});
        const bool compress = m_archive.GetKind().AllowsCompression() && request.level != 0;
        m_prefetcher = std::make_unique<ImportPrefetcher>(std::move(files), m_workers, compress,
                                                          request.level, m_memoryBudget);
        if (!m_prefetcher->IsUsable()) m_prefetcher.reset();
    }
    for (std::size_t i = 0; buffer && i < m_sources.size(); ++i) {
        const ImportDiskEntry& source = m_sources[i];
        const bool goOn = source.kind == ImportDiskKind::Directory
                              ? ImportFolder(target, *buffer, source, request.includeSubfolders,
                                             request.replaceExisting, request.level)
                              : ImportFile(target, *buffer, source.path, request.replaceExisting,
                                           request.level, source.queued);
        if (!goOn) {
            if (m_report.cancelled) {
                // What was added before the cancel stays, so the document has changed.
                m_report.modified = true;
                if (m_hooks.setModified) m_hooks.setModified();
            } else {
                m_report.stopped = true;
            }
            break;
        }
        m_report.modified = true;
        if (m_hooks.setModified) m_hooks.setModified();
    }
    m_prefetcher.reset();
    m_queue.clear();
    m_listings.clear();
    m_sources.clear();
    m_progress.Finish();
    buffer.Reset();
    if (m_hooks.updateAllViews) m_hooks.updateAllViews();
    return m_report;
}

std::uint64_t ImportEngine::PlanRun(const ImportRequest& request, PakFolder* target) {
    m_sources.clear();
    m_listings.clear();
    m_queue.clear();
    PlanFolder targetFolder;
    targetFolder.usable = true;
    targetFolder.exists = true;
    targetFolder.folder = target;
    if (target) {
        const char* name = m_archive.GetFolderName(target);
        targetFolder.name = name ? name : "";
    }
    // Sources that are gone are skipped without a message, in the count as in the import.
    for (const std::string& source : request.sources) {
        const SourceKind kind = ClassifySource(source);
        if (kind == SourceKind::Missing) continue;
        m_sources.push_back(
            {source, LastDiskComponent(source),
             kind == SourceKind::Directory ? ImportDiskKind::Directory : ImportDiskKind::File});
    }
    for (ImportDiskEntry& source : m_sources) {
        if (source.kind == ImportDiskKind::Directory)
            PlanDirectory(source, targetFolder, request.includeSubfolders, request.replaceExisting);
        else
            PlanFile(source, targetFolder, request.replaceExisting);
    }
    return m_queue.size();
}

void ImportEngine::PlanDirectory(ImportDiskEntry& directory, const PlanFolder& parent, bool includeSubfolders,
                                 bool replaceExisting) {
    // The folder the import pass will find or add for the directory, worked out the same way.
    PlanFolder folder;
    if (parent.usable && !directory.name.empty() && directory.path.size() < PATH_MAX) {
        const std::optional<std::string> name =
            FolderNameBelow(parent.folder || !parent.exists ? &parent.name : nullptr, directory.name);
        if (name) {
            folder.usable = true;
            folder.folder = m_archive.FindFolder(name->c_str());
            folder.exists = folder.folder != nullptr;
            const char* foundName = folder.exists ? m_archive.GetFolderName(folder.folder) : nullptr;
            folder.name = foundName ? foundName : *name;
        }
    }
    // Listed even when the import pass will not go in, because the count includes its files.
    directory.listing = m_listings.size();
    m_listings.push_back(ListDirectory(directory.path));
    const std::size_t listing = directory.listing;
    for (std::size_t i = 0; i < m_listings[listing].size(); ++i) {
        ImportDiskEntry& entry = m_listings[listing][i];
        if (entry.kind == ImportDiskKind::File)
            PlanFile(entry, folder, replaceExisting);
        else if (entry.kind == ImportDiskKind::Directory && includeSubfolders)
            PlanDirectory(entry, folder, true, replaceExisting);
    }
}

void ImportEngine::PlanFile(ImportDiskEntry& file, const PlanFolder& folder, bool replaceExisting) {
    // An entry that exists now still exists when its turn comes, so without replace its data will
    // not be needed; reading it anyway would make re-imports slow. Should the import pass need the
    // data after all, it reads the file itself.
    bool wanted = folder.usable;
    if (wanted) {
        const std::optional<std::string> name = ToArchiveName(file.name);
        wanted = name && (replaceExisting || !folder.exists ||
                          !m_archive.FindFileInFolder(name->c_str(), folder.folder));
    }
    file.queued = m_queue.size();
    m_queue.emplace_back(&file.path, wanted);
}

bool ImportEngine::ImportDiskFolder(PakFolder* parent, PakBuffer& buffer, const std::string& path,
                                    bool includeSubfolders, bool replaceExisting, int level) {
    const ImportDiskEntry directory{path, LastDiskComponent(path), ImportDiskKind::Directory};
    return ImportFolder(parent, buffer, directory, includeSubfolders, replaceExisting, level);
}

bool ImportEngine::ImportFolder(PakFolder* parent, PakBuffer& buffer, const ImportDiskEntry& directory,
                                bool includeSubfolders, bool replaceExisting, int level) {
    const std::string& path = directory.path;
    if (directory.name.empty()) return true;
    // A directory the system cannot list by this path would silently become an empty folder.
    if (path.size() >= PATH_MAX) return AskToContinue(kImportFolderFailedText, path);

    std::string parentName;
    if (parent) {
        const char* name = m_archive.GetFolderName(parent);
        parentName = name ? name : "";
    }
    const std::optional<std::string> name = FolderNameBelow(parent ? &parentName : nullptr, directory.name);
    PakFolder* folder = name ? m_archive.FindFolder(name->c_str()) : nullptr;
    if (!folder && name) folder = m_archive.AddFolder(name->c_str());
    if (!folder) return AskToContinue(kImportFolderFailedText, path);

    std::vector<ImportDiskEntry> listedNow;
    if (directory.listing == kNotPlanned) listedNow = ListDirectory(path);
    const std::vector<ImportDiskEntry>& entries =
        directory.listing == kNotPlanned ? listedNow : m_listings[directory.listing];
    for (const ImportDiskEntry& entry : entries) {
        bool goOn = true;
        if (entry.kind == ImportDiskKind::File)
            goOn = ImportFile(folder, buffer, entry.path, replaceExisting, level, entry.queued);
        else if (entry.kind == ImportDiskKind::Directory && includeSubfolders)
            goOn = ImportFolder(folder, buffer, entry, true, replaceExisting, level);
        if (!goOn) return false;
    }
    return true;
}

bool ImportEngine::ImportDiskFile(PakFolder* folder, PakBuffer& buffer, const std::string& path,
                                  bool replaceExisting, int level) {
    return ImportFile(folder, buffer, path, replaceExisting, level, kNotPlanned);
}

bool ImportEngine::ImportFile(PakFolder* folder, PakBuffer& buffer, const std::string& path,
                              bool replaceExisting, int level, std::size_t queued) {
    const std::string diskName = LastDiskComponent(path);
    m_progress.SetActionText(diskName);
    if (m_progress.Pump() != 0) {
        m_report.cancelled = true;
        buffer.Free();
        return false;
    }

    const std::optional<std::string> name = ToArchiveName(diskName);
    PakFile* entry = name ? m_archive.FindFileInFolder(name->c_str(), folder) : nullptr;
    const bool existed = entry != nullptr;
    bool store = true;
    bool added = false;
    if (m_hooks.leaveOut && m_hooks.leaveOut(path)) {
        store = false;
    } else if (!entry) {
        entry = name ? m_archive.AddFile(name->c_str(), folder) : nullptr;
        added = entry != nullptr;
        if (!entry) {
            if (!AskToContinue(kImportFileFailedText, path)) return false;
            store = false;
        }
    } else if (!replaceExisting) {
        ++m_report.skippedExisting;
        store = false;
    }

    PakBuffer* data = &buffer;
    if (store) {
        bool loaded = false;
        if (m_prefetcher && queued != kNotPlanned) {
            ImportPrefetcher::Outcome outcome = ImportPrefetcher::Outcome::NotRead;
            PakBuffer& prefetched = m_prefetcher->Take(queued, outcome);
            if (outcome == ImportPrefetcher::Outcome::Loaded) {
                data = &prefetched;
                loaded = true;
            }
        }
        // A file the workers did not read, or could not, is read here, so that whether it loads
        // does not depend on how it was read.
        if (!loaded) {
            loaded = IsRegularDiskFile(path) && buffer.LoadFromFile(path);
            if (loaded && m_archive.GetKind().AllowsCompression() && level != 0) buffer.Compress(level);
        }
        const bool stored = loaded && m_archive.SetFileData(entry, data);
        if (stored) {
            ++m_report.imported;
            if (m_hooks.imported) m_hooks.imported(entry, existed);
        } else {
            // An entry made for a file that did not come in would read back as an empty file:
            // the file is skipped, so its entry goes too.
            if (added) m_archive.RemoveFile(entry);
            if (!AskToContinue(loaded ? kImportStoreFailedText : kImportLoadFailedText, path)) return false;
        }
    }
    m_progress.Step();
    const bool cancelled = m_progress.Pump() != 0;
    data->Free();
    buffer.Free();
    if (cancelled) m_report.cancelled = true;
    return !cancelled;
}

void ImportEngine::OnImport(CommandPoster& poster, PakFolder* currentFolder, const std::string& selectedPath,
                            std::optional<std::vector<std::string>> droppedPaths,
                            const std::function<bool(ImportDialogModel&)>& showDialog) {
    ImportDialogModel dialog;
    if (currentFolder != nullptr) dialog.m_nTarget = 1;
    if (!m_archive.GetKind().AllowsCompression()) dialog.m_bCompressionAllowed = false;
    dialog.m_droppedPaths = std::move(droppedPaths);
    if (!showDialog(dialog)) return;
    const ImportReport& report = RunImport(dialog.MakeImportRequest(), currentFolder, selectedPath);
    if (report.cancelled)
        m_prompter.Ask(DescribeImportCancel(report), PromptButtons::Ok, PromptIcon::Information);
    poster.PostCommand(kStatusRefreshCommand);
}

std::string DescribeImportCancel(const ImportReport& report) {
    return "Import cancelled: " + std::to_string(report.imported) +
           (report.imported == 1 ? " file was added." : " files were added.");
}

bool ImportEngine::AskToContinue(const char* text, const std::string& path) {
    m_report.failures.push_back({text, path});
    return m_prompter.Ask(text, PromptButtons::OkCancel, PromptIcon::Information) == PromptAnswer::Ok;
}

std::optional<std::string> ImportEngine::FolderNameBelow(const std::string* parentName,
                                                         const std::string& directoryName) const {
    std::optional<std::string> name = ToArchiveName(directoryName);
    if (name && parentName) {
        name = *parentName + "\\" + *name;
        if (name->size() > kMaxArchiveName) name.reset();
    }
    return name;
}

std::optional<std::string> ImportEngine::ToArchiveName(const std::string& diskName) const {
    std::optional<std::string> name = m_codec.FromUtf8(diskName);
    // A "\" would turn one disk name into an archive path; an empty or overlong name cannot be held.
    if (!name || name->empty() || name->size() > kMaxArchiveName || name->find('\\') != std::string::npos)
        return std::nullopt;
    return name;
}
