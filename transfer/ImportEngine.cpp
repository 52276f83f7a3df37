#include "transfer/ImportEngine.h"

#include "archive/AsciiCase.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "archive/PakLargeEntry.h"
#include "archive/PathLevels.h"
#include "document/NameCodec.h"
#include "document/ProgressSink.h"
#include "transfer/ImportPrefetcher.h"
#include "transfer/WorkerCount.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

// LinkedDirectory is a symbolic link to a directory not yet settled; PrepareListing makes it a
// Directory to follow or a LeftOutLink.
enum class ImportDiskKind { File, Directory, LinkedDirectory, LeftOutLink };

namespace {

// The largest std::size_t, which no index into the listings or the queue can reach.
constexpr std::size_t kNotPlanned = static_cast<std::size_t>(-1);

}  // namespace

// One item of a directory listing, or one source.
struct ImportDiskEntry {
    std::string path;
    std::string name;  // the disk name the archive name comes from
    ImportDiskKind kind;
    std::size_t listing = kNotPlanned;  // a directory's listing in the plan
    std::size_t queued = kNotPlanned;   // a file's number in the plan
    // For a LeftOutLink: why, and where the link leads.
    ImportProblemKind leftOutAs = ImportProblemKind::LinkOutsideTree;
    std::string linkTarget = {};
};

namespace {

constexpr std::size_t kDefaultMemoryBudget = std::size_t{256} << 20;
constexpr std::uint64_t kDefaultLargeFileSize = std::uint64_t{16} << 20;

// What of the budget the pieces of a large file may hold while the workers read ahead beside it.
std::size_t LargeFileMemory(std::size_t budget) { return std::min(kDefaultPieceMemory, budget / 4); }

// The longest name the archive holds; longer names are refused rather than cut, because a cut
// folder name would merge the contents of different directories.
constexpr std::size_t kMaxArchiveName = 255;

// Classifies without following a link to a directory, so that no walk can loop.
ImportDiskKind ClassifyAt(const std::string& path, unsigned char type) {
    // The type from readdir saves a stat call for plain files and directories. Some file systems
    // report DT_UNKNOWN, and lstat then settles the kind.
    if (type == DT_DIR) return ImportDiskKind::Directory;
    if (type == DT_REG) return ImportDiskKind::File;
    struct stat info {};
    if (type != DT_LNK) {
        if (::lstat(path.c_str(), &info) != 0) return ImportDiskKind::File;
        if (S_ISDIR(info.st_mode)) return ImportDiskKind::Directory;
        if (!S_ISLNK(info.st_mode)) return ImportDiskKind::File;
    }
    // Only links get here, so stat, which follows them, tells what they point to. A broken link
    // counts as a file and so comes up as a load failure instead of vanishing.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ImportDiskKind::LinkedDirectory
                                                                     : ImportDiskKind::File;
}

// How many names a listing reads between two questions whether to go on: often enough for a
// cancel to be seen at once, seldom enough to cost nothing beside the reading.
constexpr std::size_t kNamesBetweenChecks = 256;

// The directory's names in the order the file system gives them, without the names that begin
// with "."; read whole before the caller descends, so that deep trees hold one descriptor at a
// time. The walk orders them (PrepareListing). `keepGoing`, when given, is asked before the first
// name and then every kNamesBetweenChecks names; its false ends the listing where it is.
std::vector<ImportDiskEntry> ListDirectory(const std::string& path,
                                           const std::function<bool()>& keepGoing = {}) {
    std::vector<ImportDiskEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), &::closedir);
    if (!directory) return entries;
    std::size_t names = 0;
    while (const dirent* item = ::readdir(directory.get())) {
        if (keepGoing && names++ % kNamesBetweenChecks == 0 && !keepGoing()) break;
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
    // Uses stat, so a source that is itself a link to a directory is imported as a directory;
    // links are passed over only when found inside a listing.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return SourceKind::Missing;
    return S_ISDIR(info.st_mode) ? SourceKind::Directory : SourceKind::File;
}

// The archive bytes a disk name sorts by: its archive name where it has one, else its own bytes.
std::string ImportSortKey(const std::string& diskName, const NameCodec& codec) {
    std::optional<std::string> bytes = codec.FromUtf8(diskName);
    return bytes ? std::move(*bytes) : diskName;
}

bool ImportOrderLess(const std::string& keyA, const std::string& nameA, const std::string& keyB,
                     const std::string& nameB) {
    const int order = CompareNoCase(keyA, keyB);
    return order != 0 ? order < 0 : nameA < nameB;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> DirectoryIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::make_pair(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino));
}

std::string ResolvedPath(const std::string& path) {
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string LastDiskComponent(const std::string& path) {
    std::size_t start = path.size();
    while (start > 0 && !IsDiskPathSeparator(path[start - 1])) --start;
    return path.substr(start);
}

// The largest data an entry holds: sizes are 32-bit throughout the archive.
constexpr std::uint64_t kLargestEntry = std::numeric_limits<std::uint32_t>::max();

// Loads a disk file for the import: only a regular file (following links), because a pipe or a
// device could block or never end, and at most 4 GiB. On failure `kind` and `error` say why.
// `keepGoing` is asked between the pieces of the read (LoadFileInPieces).
bool LoadDiskFile(const std::string& path, PakBuffer& buffer, ImportProblemKind& kind, int& error,
                  const std::function<bool()>& keepGoing) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        kind = error == ENAMETOOLONG ? ImportProblemKind::PathTooLong : ImportProblemKind::ReadFailed;
        if (error == ENOENT && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            kind = ImportProblemKind::DanglingLink;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        kind = ImportProblemKind::NotRegularFile;
        return false;
    }
    if (static_cast<std::uint64_t>(info.st_size) > kLargestEntry) {
        kind = ImportProblemKind::TooLarge;
        return false;
    }
    errno = 0;
    if (LoadFileInPieces(buffer, path, keepGoing)) return true;
    kind = ImportProblemKind::ReadFailed;
    error = errno != 0 ? errno : EIO;
    return false;
}

// Reads an open descriptor to its end into `buffer` (empty data gives an empty buffer).
bool LoadStream(int descriptor, PakBuffer& buffer, ImportProblemKind& kind, int& error) {
    buffer.Free();
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[1 << 16];
    while (true) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            kind = ImportProblemKind::ReadFailed;
            error = errno;
            return false;
        }
        if (got == 0) break;
        if (data.size() + static_cast<std::size_t>(got) > kLargestEntry) {
            kind = ImportProblemKind::TooLarge;
            return false;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    if (data.empty()) return true;
    if (!buffer.Allocate(static_cast<std::uint32_t>(data.size()), false)) {
        kind = ImportProblemKind::ReadFailed;
        error = ENOMEM;
        return false;
    }
    std::memcpy(buffer.GetData(), data.data(), data.size());
    return true;
}

// The progress range is an int, so larger counts are held at INT_MAX.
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

void SortInImportOrder(std::vector<std::string>& names, const NameCodec& codec) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) keyed.emplace_back(ImportSortKey(name, codec), std::move(name));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return ImportOrderLess(a.first, a.second, b.first, b.second);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) names[i] = std::move(keyed[i].second);
}

void ImportEngine::PrepareListing(std::vector<ImportDiskEntry>& listing) {
    std::vector<std::string> keys;
    keys.reserve(listing.size());
    for (const ImportDiskEntry& entry : listing) keys.push_back(ImportSortKey(entry.name, m_codec));
    std::vector<std::size_t> order(listing.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ImportOrderLess(keys[a], listing[a].name, keys[b], listing[b].name);
    });
    std::vector<ImportDiskEntry> sorted;
    sorted.reserve(listing.size());
    for (std::size_t i : order) sorted.push_back(std::move(listing[i]));
    listing = std::move(sorted);

    for (ImportDiskEntry& entry : listing) {
        if (entry.kind != ImportDiskKind::LinkedDirectory) continue;
        entry.linkTarget = ResolvedPath(entry.path);
        const auto identity = DirectoryIdentity(entry.path);
        const bool inside = !m_treeRoot.empty() && !entry.linkTarget.empty() &&
                            (entry.linkTarget == m_treeRoot ||
                             (entry.linkTarget.size() > m_treeRoot.size() &&
                              entry.linkTarget.compare(0, m_treeRoot.size(), m_treeRoot) == 0 &&
                              IsDiskPathSeparator(entry.linkTarget[m_treeRoot.size()])));
        if (!identity || std::find(m_walk.begin(), m_walk.end(), *identity) != m_walk.end()) {
            entry.kind = ImportDiskKind::LeftOutLink;
            entry.leftOutAs = ImportProblemKind::LinkLoop;
        } else if (inside || m_followLinksOutside) {
            entry.kind = ImportDiskKind::Directory;
        } else {
            entry.kind = ImportDiskKind::LeftOutLink;
            entry.leftOutAs = ImportProblemKind::LinkOutsideTree;
        }
    }
}

ImportEngine::ImportEngine(PakArchive& archive, ProgressSink& progress, TransferDecisions& decisions,
                           const NameCodec& codec, ImportHooks hooks)
    : m_archive(archive),
      m_progress(progress),
      m_decisions(decisions),
      m_codec(codec),
      m_hooks(std::move(hooks)),
      m_workers(CountUsableCores()),
      m_memoryBudget(kDefaultMemoryBudget),
      m_largeFileSize(kDefaultLargeFileSize) {}

// Defined here because the members hold ImportDiskEntry and ImportPrefetcher, which the header
// only declares; destroying them needs the full types.
ImportEngine::~ImportEngine() = default;

ImportReport ImportEngine::RunImport(const ImportRequest& request, PakFolder* currentFolder,
                                     const std::string& selectedPath) {
    m_report = ImportReport{};
    if (request.sources.empty() && !request.stream) return m_report;
    m_report.ran = true;
    m_followLinksOutside = request.followLinksOutside;
    m_filledBy.clear();

    PakFolder* target = request.intoRoot ? nullptr : currentFolder;
    const bool addsTarget = target == PathOnlyFolderMarker();
    if (addsTarget) target = m_archive.AddFolder(selectedPath.c_str());
    PakBufferHandle buffer(m_archive.CreateBuffer());

    // The window comes before the listing, which takes long on a large tree and must be
    // cancellable too; its bar waits for the count.
    m_progress.Create();
    m_progress.SetTitleText(kImportTitle);
    std::uint64_t total = KeepListing() ? PlanRun(request, target) : 0;
    if (m_report.cancelled) {
        // Nothing was imported; only the folder made for a path-only node changed the document.
        m_report.modified = addsTarget && target;
        if (m_report.modified && m_hooks.setModified) m_hooks.setModified();
        m_sources.clear();
    }
    total += request.stream ? 1 : 0;
    if (!m_report.cancelled) {
        m_progress.Start(kImportTitle, ToRange(total));
        m_progress.Pump();
    }

    if (buffer && m_workers > 1 && !m_queue.empty() && !m_report.cancelled) {
        std::vector<ImportPrefetcher::File> files;
        files.reserve(m_queue.size());
        for (const auto& [path, wanted] : m_queue) files.push_back({path, wanted});
        const bool compress = CompressesData(m_archive.GetKind(), request.level);
        m_prefetcher = std::make_unique<ImportPrefetcher>(
            std::move(files), m_workers, compress, request.level,
            m_memoryBudget - LargeFileMemory(m_memoryBudget), m_largeFileSize, m_prefetchReader);
        if (!m_prefetcher->IsUsable()) m_prefetcher.reset();
    }
    const std::size_t count = m_report.cancelled ? 0 : m_sources.size() + (request.stream ? 1 : 0);
    for (std::size_t i = 0; buffer && i < count; ++i) {
        bool goOn = true;
        if (i == m_sources.size()) {
            goOn = ImportStream(target, *buffer, *request.stream, request.replaceExisting, request.level);
        } else {
            const ImportDiskEntry& source = m_sources[i];
            m_treeRoot = source.kind == ImportDiskKind::Directory ? ResolvedPath(source.path) : std::string();
            goOn = source.kind == ImportDiskKind::Directory
                       ? ImportFolder(target, *buffer, source, request.includeSubfolders,
                                      request.replaceExisting, request.level)
                       : ImportFile(target, *buffer, source.path, request.replaceExisting, request.level,
                                    source.queued);
        }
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
    m_treeRoot.clear();
    m_walk.clear();
    m_filledBy.clear();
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
        if (m_report.cancelled) break;
        m_treeRoot = source.kind == ImportDiskKind::Directory ? ResolvedPath(source.path) : std::string();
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
    m_listings.push_back(ListDirectory(directory.path, [this] { return KeepListing(); }));
    const std::size_t listing = directory.listing;
    const auto identity = DirectoryIdentity(directory.path);
    if (identity) m_walk.push_back(*identity);
    PrepareListing(m_listings[listing]);
    for (std::size_t i = 0; i < m_listings[listing].size() && !m_report.cancelled; ++i) {
        ImportDiskEntry& entry = m_listings[listing][i];
        if (entry.kind == ImportDiskKind::File)
            PlanFile(entry, folder, replaceExisting);
        else if (entry.kind == ImportDiskKind::Directory && includeSubfolders)
            PlanDirectory(entry, folder, true, replaceExisting);
    }
    if (identity) m_walk.pop_back();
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
    // The number is the queue's size before the append, so the first file is 0. Unwanted files are
    // numbered too, since the queue's size is also the progress total.
    file.queued = m_queue.size();
    m_queue.emplace_back(&file.path, wanted);
}

bool ImportEngine::ImportDiskFolder(PakFolder* parent, PakBuffer& buffer, const std::string& path,
                                    bool includeSubfolders, bool replaceExisting, int level) {
    const ImportDiskEntry directory{path, LastDiskComponent(path), ImportDiskKind::Directory};
    const bool outermost = m_treeRoot.empty();
    if (outermost) m_treeRoot = ResolvedPath(path);
    const bool goOn = ImportFolder(parent, buffer, directory, includeSubfolders, replaceExisting, level);
    if (outermost) m_treeRoot.clear();
    return goOn;
}

bool ImportEngine::ImportFolder(PakFolder* parent, PakBuffer& buffer, const ImportDiskEntry& directory,
                                bool includeSubfolders, bool replaceExisting, int level) {
    const std::string& path = directory.path;
    if (directory.name.empty()) return true;
    ImportProblem problem;
    problem.stage = ImportStage::AddFolder;
    problem.path = path;
    // A directory the system cannot list by this path would silently become an empty folder.
    if (path.size() >= PATH_MAX) {
        problem.kind = ImportProblemKind::PathTooLong;
        problem.error = ENAMETOOLONG;
        return AskToContinue(std::move(problem));
    }

    std::string parentName;
    if (parent) {
        const char* name = m_archive.GetFolderName(parent);
        parentName = name ? name : "";
    }
    const std::optional<std::string> name =
        FolderNameBelow(parent ? &parentName : nullptr, directory.name, &problem.kind);
    PakFolder* folder = name ? m_archive.FindFolder(name->c_str()) : nullptr;
    if (!folder && name) folder = m_archive.AddFolder(name->c_str());
    if (!folder) {
        if (name) {
            problem.kind = ImportProblemKind::EntryRefused;
            problem.entryPath = m_codec.ToUtf8(*name);
        }
        return AskToContinue(std::move(problem));
    }

    std::vector<ImportDiskEntry> listedNow;
    const auto identity = directory.listing == kNotPlanned ? DirectoryIdentity(path) : std::nullopt;
    if (identity) m_walk.push_back(*identity);
    if (directory.listing == kNotPlanned) {
        listedNow = ListDirectory(path);
        PrepareListing(listedNow);
    }
    const std::vector<ImportDiskEntry>& entries =
        directory.listing == kNotPlanned ? listedNow : m_listings[directory.listing];
    bool goOn = true;
    for (const ImportDiskEntry& entry : entries) {
        if (entry.kind == ImportDiskKind::File) {
            goOn = ImportFile(folder, buffer, entry.path, replaceExisting, level, entry.queued);
        } else if (entry.kind == ImportDiskKind::Directory && includeSubfolders) {
            goOn = ImportFolder(folder, buffer, entry, true, replaceExisting, level);
        } else if (entry.kind == ImportDiskKind::LeftOutLink && includeSubfolders) {
            ImportProblem leftOut;
            leftOut.kind = entry.leftOutAs;
            leftOut.stage = ImportStage::AddFolder;
            leftOut.path = entry.path;
            leftOut.otherPath = entry.linkTarget;
            m_report.failures.push_back(std::move(leftOut));
        }
        if (!goOn) break;
    }
    if (identity) m_walk.pop_back();
    return goOn;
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

    ImportProblemKind why = ImportProblemKind::EntryRefused;
    const std::optional<std::string> name = ToArchiveName(diskName, &why);
    // Made only for a file that did not come in.
    const auto problem = [&](ImportStage stage, ImportProblemKind kind, int error) {
        ImportProblem made;
        made.kind = kind;
        made.stage = stage;
        made.error = error;
        made.path = path;
        if (name) {
            const char* folderName = m_archive.GetFolderName(folder);
            made.entryPath = m_codec.ToUtf8(folderName ? std::string(folderName) + "\\" + *name : *name);
        }
        return made;
    };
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
            if (!AskToContinue(
                    problem(ImportStage::AddFile, name ? ImportProblemKind::EntryRefused : why, 0)))
                return false;
            store = false;
        }
    } else if (const auto first = m_filledBy.find(entry); first != m_filledBy.end()) {
        // Two sources of this run give one entry: the first stays unless replace keeps the later.
        ImportProblem same = problem(ImportStage::AddFile, ImportProblemKind::SameEntry, 0);
        same.otherPath = first->second;
        if (replaceExisting) {
            m_report.replacedInRun.push_back(std::move(same));
        } else {
            m_report.failures.push_back(std::move(same));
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
            PakBuffer& prefetched =
                m_prefetcher->Take(queued, outcome, [this] { return m_progress.Pump() == 0; });
            if (outcome == ImportPrefetcher::Outcome::Abandoned) {
                // Cancelled while the workers still read the file: it did not come in.
                if (added) m_archive.RemoveFile(entry);
                m_report.cancelled = true;
                buffer.Free();
                return false;
            }
            if (outcome == ImportPrefetcher::Outcome::Loaded) {
                data = &prefetched;
                loaded = true;
            }
        }
        // A file the workers did not read, or could not, is read here, so that whether it loads
        // does not depend on how it was read (and the failure is known exactly).
        ImportProblemKind readFailure = ImportProblemKind::ReadFailed;
        int readError = 0;
        bool stored = false;
        struct stat info {};
        if (!loaded && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<std::uint64_t>(info.st_size) >= m_largeFileSize) {
            const PakStreamStatus status = StoreLargeFile(entry, path, level, readFailure, readError);
            if (status == PakStreamStatus::Cancelled) {
                if (added) m_archive.RemoveFile(entry);
                m_report.cancelled = true;
                return false;
            }
            stored = status == PakStreamStatus::Done;
            // What went wrong in the store rather than the read is told as the store's problem.
            loaded = stored || status == PakStreamStatus::WriteFailed || status == PakStreamStatus::Refused;
        } else {
            if (!loaded) {
                // Read on this thread: the window is pumped between the pieces, so that a cancel
                // is seen within the file.
                bool cancelled = false;
                loaded = LoadDiskFile(path, buffer, readFailure, readError, [&] {
                    cancelled = m_progress.Pump() != 0;
                    return !cancelled;
                });
                if (cancelled) {
                    if (added) m_archive.RemoveFile(entry);
                    m_report.cancelled = true;
                    return false;
                }
                if (loaded && CompressesData(m_archive.GetKind(), level)) buffer.Compress(level);
            }
            stored = loaded && m_archive.SetFileData(entry, data);
        }
        if (stored) {
            m_filledBy[entry] = path;
            ++m_report.imported;
            if (m_hooks.imported) m_hooks.imported(entry, existed);
        } else {
            ImportProblem failed = problem(ImportStage::Read, readFailure, readError);
            if (loaded) {
                const ImportProblem store = StoreProblem();
                failed.stage = ImportStage::Store;
                failed.kind = store.kind;
                failed.error = store.error;
                failed.storeDirectory = store.storeDirectory;
            }
            // An entry made for a file that did not come in would read back as an empty file:
            // the file is skipped, so its entry goes too.
            if (added) m_archive.RemoveFile(entry);
            if (!AskToContinue(std::move(failed))) return false;
        }
    }
    m_progress.Step();
    const bool cancelled = m_progress.Pump() != 0;
    data->Free();
    buffer.Free();
    if (cancelled) m_report.cancelled = true;
    return !cancelled;
}

bool ImportEngine::ImportStream(PakFolder* target, PakBuffer& buffer, const ImportStreamSource& stream,
                                bool replaceExisting, int level) {
    const std::size_t split = stream.entryPath.rfind('\\');
    const std::string name =
        split == std::string::npos ? stream.entryPath : stream.entryPath.substr(split + 1);
    std::string folderName = split == std::string::npos ? std::string() : stream.entryPath.substr(0, split);
    if (const char* targetName = m_archive.GetFolderName(target))
        folderName =
            folderName.empty() ? std::string(targetName) : std::string(targetName) + "\\" + folderName;
    m_progress.SetActionText(m_codec.ToUtf8(name));
    if (m_progress.Pump() != 0) {
        m_report.cancelled = true;
        return false;
    }
    ImportProblem problem;
    problem.standardInput = true;
    problem.entryPath = m_codec.ToUtf8(folderName.empty() ? name : folderName + "\\" + name);

    // Read first, whatever becomes of it, so that the writer is never left blocked.
    const bool loaded = LoadStream(stream.descriptor, buffer, problem.kind, problem.error);
    bool goOn = true;
    if (!loaded) {
        problem.stage = ImportStage::Read;
        goOn = AskToContinue(std::move(problem));
    } else {
        PakFolder* folder = nullptr;
        bool usable = true;
        if (!folderName.empty()) {
            folder = m_archive.FindFolder(folderName.c_str());
            if (!folder && folderName.size() <= kMaxArchiveName)
                folder = m_archive.AddFolder(folderName.c_str());
            if (!folder) {
                problem.stage = ImportStage::AddFolder;
                problem.kind = folderName.size() > kMaxArchiveName ? ImportProblemKind::NameTooLong
                                                                   : ImportProblemKind::EntryRefused;
                goOn = AskToContinue(problem);
                usable = false;
            }
        }
        PakFile* entry = usable ? m_archive.FindFileInFolder(name.c_str(), folder) : nullptr;
        const bool existed = entry != nullptr;
        // A disk source of this run gave the entry already: as between two disk sources.
        const auto first = entry ? m_filledBy.find(entry) : m_filledBy.end();
        if (first != m_filledBy.end()) {
            ImportProblem same = problem;
            same.kind = ImportProblemKind::SameEntry;
            same.stage = ImportStage::AddFile;
            same.otherPath = first->second;
            (replaceExisting ? m_report.replacedInRun : m_report.failures).push_back(std::move(same));
        }
        if (usable && existed && !replaceExisting) {
            if (first == m_filledBy.end()) ++m_report.skippedExisting;
        } else if (usable) {
            const bool added = !entry;
            if (!entry && !name.empty() && name.size() <= kMaxArchiveName)
                entry = m_archive.AddFile(name.c_str(), folder);
            if (!entry) {
                problem.stage = ImportStage::AddFile;
                problem.kind = name.size() > kMaxArchiveName ? ImportProblemKind::NameTooLong
                                                             : ImportProblemKind::EntryRefused;
                goOn = AskToContinue(problem);
            } else {
                if (CompressesData(m_archive.GetKind(), level)) buffer.Compress(level);
                if (m_archive.SetFileData(entry, &buffer)) {
                    ++m_report.imported;
                    if (m_hooks.imported) m_hooks.imported(entry, existed);
                } else {
                    const ImportProblem store = StoreProblem();
                    problem.stage = ImportStage::Store;
                    problem.kind = store.kind;
                    problem.error = store.error;
                    problem.storeDirectory = store.storeDirectory;
                    if (added) m_archive.RemoveFile(entry);
                    goOn = AskToContinue(problem);
                }
            }
        }
    }
    buffer.Free();
    if (!goOn) return false;
    m_progress.Step();
    if (m_progress.Pump() != 0) {
        m_report.cancelled = true;
        return false;
    }
    return true;
}

ImportProblem ImportEngine::StoreProblem() const {
    const PakStoreProblem& store = m_archive.GetLastStoreProblem();
    ImportProblem problem;
    problem.stage = ImportStage::Store;
    problem.kind = ImportProblemKind::StoreFailed;
    problem.error = store.error;
    if (store.failure == PakStoreFailure::NoDataFile || store.failure == PakStoreFailure::WriteFailed)
        problem.storeDirectory = store.directory.string();
    else if (store.failure == PakStoreFailure::DataFileFull)
        problem.error = EFBIG;
    return problem;
}

bool ImportEngine::KeepListing() {
    if (m_progress.Pump() != 0) m_report.cancelled = true;
    return !m_report.cancelled;
}

bool ImportEngine::AskToContinue(ImportProblem problem) {
    m_report.failures.push_back(std::move(problem));
    return m_decisions.OnImportProblem(m_report.failures.back()) == TransferDecision::Skip;
}

PakStreamStatus ImportEngine::StoreLargeFile(PakFile* entry, const std::string& path, int level,
                                             ImportProblemKind& readFailure, int& readError) {
    PakPieceOptions options;
    options.level = level;
    options.workers = m_workers;
    options.memoryBudget = LargeFileMemory(m_memoryBudget);
    // One file can take a long time: the progress window stays live and can stop it.
    options.keepGoing = [this](std::uint64_t) { return m_progress.Pump() == 0; };
    const PakStreamStatus status = StoreLargeEntry(
        m_archive, entry, path, CompressesData(m_archive.GetKind(), level), options, &readError);
    switch (status) {
        case PakStreamStatus::Changed:
            readFailure = ImportProblemKind::ChangedWhileRead;
            break;
        case PakStreamStatus::TooLarge:
            readFailure = ImportProblemKind::TooLarge;
            break;
        case PakStreamStatus::NoMemory:
            readFailure = ImportProblemKind::ReadFailed;
            readError = ENOMEM;
            break;
        default:
            readFailure = ImportProblemKind::ReadFailed;
            if (readError == 0) readError = EIO;
            break;
    }
    return status;
}

std::optional<std::string> ImportEngine::FolderNameBelow(const std::string* parentName,
                                                         const std::string& directoryName,
                                                         ImportProblemKind* why) const {
    std::optional<std::string> name = ToArchiveName(directoryName, why);
    if (name && parentName) {
        name = *parentName + "\\" + *name;
        if (name->size() > kMaxArchiveName) {
            if (why) *why = ImportProblemKind::NameTooLong;
            name.reset();
        }
    }
    return name;
}

std::optional<std::string> ImportEngine::ToArchiveName(const std::string& diskName,
                                                       ImportProblemKind* why) const {
    std::optional<std::string> name = m_codec.FromUtf8(diskName);
    ImportProblemKind kind = ImportProblemKind::EntryRefused;
    // A "\" would turn one disk name into an archive path; an empty or overlong name cannot be held.
    if (!name)
        kind = ImportProblemKind::UnwritableName;
    else if (name->find('\\') != std::string::npos)
        kind = ImportProblemKind::BackslashInName;
    else if (name->size() > kMaxArchiveName)
        kind = ImportProblemKind::NameTooLong;
    else if (!name->empty())
        return name;
    if (why) *why = kind;
    return std::nullopt;
}
