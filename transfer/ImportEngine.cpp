#include "transfer/ImportEngine.h"

#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "document/CommandPoster.h"
#include "document/NameCodec.h"
#include "document/ProgressSink.h"
#include "document/Prompter.h"
#include "transfer/ImportPrefetcher.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

// The longest name the archive holds; longer names are refused rather than cut, because a cut
// folder name would merge the contents of different directories.
constexpr std::size_t kMaxArchiveName = 255;

enum class DiskKind { File, Directory, LinkedDirectory };

struct DiskEntry {
    std::string name;
    DiskKind kind;
};

// Classifies without following a link to a directory, so that no walk can loop.
DiskKind ClassifyAt(const std::string& path, unsigned char type) {
    if (type == DT_DIR) return DiskKind::Directory;
    if (type == DT_REG) return DiskKind::File;
    struct stat info {};
    if (type != DT_LNK) {
        if (::lstat(path.c_str(), &info) != 0) return DiskKind::File;
        if (S_ISDIR(info.st_mode)) return DiskKind::Directory;
        if (!S_ISLNK(info.st_mode)) return DiskKind::File;
    }
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? DiskKind::LinkedDirectory : DiskKind::File;
}

std::string JoinDiskPath(const std::string& directory, const std::string& name) {
    return !directory.empty() && directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The directory's names in the order the file system gives them, without the names that begin
// with "."; read whole before the caller descends, so that deep trees hold one descriptor at a time.
std::vector<DiskEntry> ListDirectory(const std::string& path) {
    std::vector<DiskEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), &::closedir);
    if (!directory) return entries;
    while (const dirent* item = ::readdir(directory.get())) {
        std::string name = item->d_name;
        if (name.empty() || name.front() == '.') continue;
        const DiskKind kind = ClassifyAt(JoinDiskPath(path, name), item->d_type);
        entries.push_back({std::move(name), kind});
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
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int ToRange(std::uint64_t count) {
    return count > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace

std::uint64_t CountDiskFiles(const std::string& path, bool includeSubfolders) {
    if (path.empty()) return 0;
    std::uint64_t count = 0;
    for (const DiskEntry& entry : ListDirectory(path)) {
        if (entry.kind == DiskKind::File)
            ++count;
        else if (entry.kind == DiskKind::Directory && includeSubfolders)
            count += CountDiskFiles(JoinDiskPath(path, entry.name), true);
    }
    return count;
}

ImportEngine::ImportEngine(PakArchive& archive, ProgressSink& progress, Prompter& prompter, const NameCodec& codec,
                           ImportHooks hooks)
    : m_archive(archive),
      m_progress(progress),
      m_prompter(prompter),
      m_codec(codec),
      m_hooks(std::move(hooks)),
      m_workers(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) {}

ImportEngine::~ImportEngine() = default;

ImportReport ImportEngine::RunImport(const ImportRequest& request, PakFolder* currentFolder,
                                     const std::string& selectedPath) {
    m_report = ImportReport{};
    if (request.sources.empty()) return m_report;
    m_report.ran = true;

    PakFolder* target = request.intoRoot ? nullptr : currentFolder;
    if (target == PathOnlyFolderMarker()) target = m_archive.AddFolder(selectedPath.c_str());
    PakBufferHandle buffer(m_archive.CreateBuffer());

    std::uint64_t total = 0;
    for (const std::string& source : request.sources) {
        const SourceKind kind = ClassifySource(source);
        if (kind == SourceKind::Directory)
            total += CountDiskFiles(source, request.includeSubfolders);
        else if (kind == SourceKind::File)
            ++total;
    }

    m_progress.Create();
    m_progress.Start(kImportTitle, ToRange(total));
    m_progress.Pump();

    const bool compress = m_archive.GetKind().AllowsCompression() && request.level != 0;
    if (compress && m_workers > 1) {
        m_prefetcher = std::make_unique<ImportPrefetcher>(m_archive, m_workers, true, request.level);
        if (!m_prefetcher->IsUsable()) m_prefetcher.reset();
    }
    std::vector<SourceKind> kinds;
    for (const std::string& source : request.sources) kinds.push_back(ClassifySource(source));

    for (std::size_t i = 0; buffer && i < request.sources.size(); ++i) {
        const std::string& source = request.sources[i];
        bool goOn = true;
        if (kinds[i] == SourceKind::Directory) {
            goOn = ImportDiskFolder(target, *buffer, source, request.includeSubfolders, request.replaceExisting,
                                    request.level);
        } else if (kinds[i] == SourceKind::File) {
            if (!m_prefetcher) {
                goOn = ImportDiskFile(target, *buffer, source, request.replaceExisting, request.level);
            } else {
                // The files among the sources up to the next directory form one prefetch sequence.
                if (i == 0 || kinds[i - 1] != SourceKind::File) {
                    std::vector<std::string> paths;
                    std::vector<std::string> names;
                    for (std::size_t k = i; k < kinds.size() && kinds[k] != SourceKind::Directory; ++k) {
                        if (kinds[k] != SourceKind::File) continue;
                        paths.push_back(request.sources[k]);
                        names.push_back(LastDiskComponent(request.sources[k]));
                    }
                    BeginPrefetch(target, std::move(paths), names, request.replaceExisting);
                }
                goOn = ImportNextPrefetched(target, source, request.replaceExisting, request.level);
            }
        } else {
            continue;
        }
        if (!goOn) {
            m_report.stopped = true;
            break;
        }
        m_report.modified = true;
        if (m_hooks.setModified) m_hooks.setModified();
    }
    m_prefetcher.reset();
    m_progress.Finish();
    buffer.Reset();
    if (m_hooks.updateAllViews) m_hooks.updateAllViews();
    return m_report;
}

bool ImportEngine::ImportDiskFolder(PakFolder* parent, PakBuffer& buffer, const std::string& path,
                                    bool includeSubfolders, bool replaceExisting, int level) {
    const std::string directoryName = LastDiskComponent(path);
    if (directoryName.empty()) return true;

    std::optional<std::string> name = ToArchiveName(directoryName);
    if (name && parent) {
        const char* parentName = m_archive.GetFolderName(parent);
        name = std::string(parentName ? parentName : "") + "\\" + *name;
        if (name->size() > kMaxArchiveName) name.reset();
    }
    PakFolder* folder = name ? m_archive.FindFolder(name->c_str()) : nullptr;
    if (!folder && name) folder = m_archive.AddFolder(name->c_str());
    if (!folder) return AskToContinue(kImportFolderFailedText, path);

    const std::vector<DiskEntry> entries = ListDirectory(path);
    const auto descends = [&](const DiskEntry& entry) {
        return entry.kind == DiskKind::Directory && includeSubfolders;
    };
    bool prefetching = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DiskEntry& entry = entries[i];
        const std::string entryPath = JoinDiskPath(path, entry.name);
        bool goOn = true;
        if (entry.kind == DiskKind::File && m_prefetcher) {
            // The files up to the next directory to descend into form one prefetch sequence.
            if (!prefetching) {
                std::vector<std::string> paths;
                std::vector<std::string> names;
                for (std::size_t k = i; k < entries.size() && !descends(entries[k]); ++k) {
                    if (entries[k].kind != DiskKind::File) continue;
                    paths.push_back(JoinDiskPath(path, entries[k].name));
                    names.push_back(entries[k].name);
                }
                BeginPrefetch(folder, std::move(paths), names, replaceExisting);
                prefetching = true;
            }
            goOn = ImportNextPrefetched(folder, entryPath, replaceExisting, level);
        } else if (entry.kind == DiskKind::File) {
            goOn = ImportDiskFile(folder, buffer, entryPath, replaceExisting, level);
        } else if (descends(entry)) {
            prefetching = false;
            goOn = ImportDiskFolder(folder, buffer, entryPath, true, replaceExisting, level);
        }
        if (!goOn) return false;
    }
    return true;
}

bool ImportEngine::ImportDiskFile(PakFolder* folder, PakBuffer& buffer, const std::string& path,
                                  bool replaceExisting, int level) {
    return ImportFile(folder, buffer, path, replaceExisting, level, nullptr);
}

void ImportEngine::BeginPrefetch(PakFolder* folder, std::vector<std::string> paths,
                                 const std::vector<std::string>& names, bool replaceExisting) {
    std::vector<bool> wanted;
    for (const std::string& diskName : names) {
        // An entry that exists now still exists when its turn comes, so without replace its
        // data will not be needed; reading it anyway would make re-imports slow.
        const std::optional<std::string> name = ToArchiveName(diskName);
        wanted.push_back(name && (replaceExisting || !m_archive.FindFileInFolder(name->c_str(), folder)));
    }
    m_prefetcher->Begin(std::move(paths), std::move(wanted));
    m_prefetchIndex = 0;
}

bool ImportEngine::ImportNextPrefetched(PakFolder* folder, const std::string& path, bool replaceExisting,
                                        int level) {
    bool loaded = false;
    PakBuffer& buffer = m_prefetcher->Take(m_prefetchIndex++, loaded);
    return ImportFile(folder, buffer, path, replaceExisting, level, &loaded);
}

bool ImportEngine::ImportFile(PakFolder* folder, PakBuffer& buffer, const std::string& path, bool replaceExisting,
                              int level, const bool* prefetched) {
    const std::string diskName = LastDiskComponent(path);
    m_progress.SetActionText(diskName);
    m_progress.Pump();

    const std::optional<std::string> name = ToArchiveName(diskName);
    PakFile* entry = name ? m_archive.FindFileInFolder(name->c_str(), folder) : nullptr;
    bool store = true;
    if (!entry) {
        entry = name ? m_archive.AddFile(name->c_str(), folder) : nullptr;
        if (!entry) {
            if (!AskToContinue(kImportFileFailedText, path)) return false;
            store = false;
        }
    } else if (!replaceExisting) {
        ++m_report.skippedExisting;
        store = false;
    }

    if (store) {
        bool loaded = false;
        if (prefetched) {
            loaded = *prefetched;
        } else {
            loaded = IsRegularDiskFile(path) && buffer.LoadFromFile(path);
            if (loaded && m_archive.GetKind().AllowsCompression() && level != 0) buffer.Compress(level);
        }
        if (!loaded) {
            if (!AskToContinue(kImportLoadFailedText, path)) return false;
        } else if (m_archive.SetFileData(entry, &buffer)) {
            ++m_report.imported;
        } else if (!AskToContinue(kImportStoreFailedText, path)) {
            return false;
        }
    }
    m_progress.Step();
    m_progress.Pump();
    buffer.Free();
    return true;
}

void ImportEngine::OnImport(CommandPoster& poster, PakFolder* currentFolder, const std::string& selectedPath,
                            std::optional<std::vector<std::string>> droppedPaths,
                            const std::function<bool(ImportDialogModel&)>& showDialog) {
    ImportDialogModel dialog;
    if (currentFolder != nullptr) dialog.m_nTarget = 1;
    if (!m_archive.GetKind().AllowsCompression()) dialog.m_bCompressionAllowed = false;
    dialog.m_droppedPaths = std::move(droppedPaths);
    if (!showDialog(dialog)) return;
    RunImport(dialog.MakeImportRequest(), currentFolder, selectedPath);
    poster.PostCommand(kStatusRefreshCommand);
}

bool ImportEngine::AskToContinue(const char* text, const std::string& path) {
    m_report.failures.push_back({text, path});
    return m_prompter.Ask(text, PromptButtons::OkCancel, PromptIcon::Information) == PromptAnswer::Ok;
}

std::optional<std::string> ImportEngine::ToArchiveName(const std::string& diskName) const {
    std::optional<std::string> name = m_codec.FromUtf8(diskName);
    // A "\" would turn one disk name into an archive path; an empty or overlong name cannot be held.
    if (!name || name->empty() || name->size() > kMaxArchiveName || name->find('\\') != std::string::npos)
        return std::nullopt;
    return name;
}
