#include "transfer/ExportEngine.h"

#include "archive/AsciiCase.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "archive/PathLevels.h"
#include "document/NameCodec.h"
#include "document/ProgressSink.h"
#include "transfer/ExportWriter.h"
#include "transfer/TransferNames.h"
#include "transfer/WorkerCount.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <numeric>
#include <string_view>

namespace {

// The longest name one directory level may have below the open directory.
std::size_t GetNameMax(const FileHandle& directory) {
    const long value = directory.IsOpen() ? ::fpathconf(directory.GetDescriptor(), _PC_NAME_MAX) : -1;
    return value > 0 ? static_cast<std::size_t>(value) : static_cast<std::size_t>(NAME_MAX);
}

bool HasLevelLongerThan(std::string_view relativePath, std::size_t nameMax) {
    bool longer = false;
    ForEachLevel(relativePath, kDiskSeparator, EmptyLevels::Skip, [&](std::string_view level) {
        longer = level.size() > nameMax;
        return !longer;
    });
    return longer;
}

// The archive gives null for a reference that is not a live record.
std::string_view TextOf(const char* name) { return name ? std::string_view(name) : std::string_view(); }

// A relative disk path with its empty levels left out ("maps//a/" gives "maps/a").
std::string CollapseEmptyLevels(std::string_view path) {
    std::string collapsed;
    ForEachLevel(path, kDiskSeparator, EmptyLevels::Skip, [&](std::string_view level) {
        if (!collapsed.empty()) collapsed += '/';
        collapsed += level;
    });
    return collapsed;
}

// One text for every spelling of a path below the target that may name the same disk file: the
// "." levels left out and ASCII letters lowered (a file system may ignore their case).
std::string SamePathKey(std::string_view relative) {
    std::string key;
    ForEachLevel(relative, kDiskSeparator, EmptyLevels::Skip, [&](std::string_view level) {
        if (level == ".") return;
        if (!key.empty()) key += '/';
        key += ToLowerAscii(level);
    });
    return key;
}

std::string DescribeWalkFailure(const DirectoryWalk& walk) {
    switch (walk.failure) {
        case DirectoryWalkFailure::SymbolicLink:
            return walk.failedLevel + " in the target is a symbolic link; nothing is written through it";
        case DirectoryWalkFailure::NotDirectory:
            return walk.failedLevel + " in the target is not a directory";
        default:
            return "cannot open " +
                   (walk.failedLevel.empty() ? std::string("the target directory") : walk.failedLevel) +
                   ": " + DescribeError(walk.error);
    }
}

// What a run writes on the caller's thread before it starts its workers: a small export is over
// before threads would be up.
constexpr std::size_t kEntriesBeforeWorkers = 32;
constexpr std::uint64_t kBytesBeforeWorkers = std::uint64_t{1} << 20;
constexpr std::size_t kDefaultMemoryBudget = std::size_t{256} << 20;

// A directory below the target: where the walk to it failed, or a handle on it.
struct OpenedDirectory {
    // Its failure, failedLevel and error tell why there is no handle; its own handle stays closed.
    DirectoryWalk walk;
    std::shared_ptr<const FileHandle> handle;
    // The directory was made by this run.
    bool made = false;
};

// Opens directories below the target one level at a time, never following a link, and keeps the
// levels of the last one open, so that the next directory walks only the levels it does not
// share with it: folders that come one after the other mostly share all but their last level.
class DirectoryLevels {
public:
    // `target` is borrowed and must outlive every handle given out.
    DirectoryLevels(const FileHandle& target, int targetError)
        : m_target(target), m_targetError(targetError) {}

    OpenedDirectory Open(std::string_view relative, bool create) {
        OpenedDirectory opened;
        if (!m_target.IsOpen()) {
            opened.walk.failure = DirectoryWalkFailure::Other;
            opened.walk.error = m_targetError;
            return opened;
        }
        std::vector<std::string_view> levels = SplitLevels(relative, kDiskSeparator, EmptyLevels::Skip);
        std::erase(levels, ".");
        std::size_t shared = 0;
        while (shared < levels.size() && shared < m_open.size() && m_open[shared].name == levels[shared])
            ++shared;
        m_open.resize(shared);
        std::string walked;
        for (std::size_t k = 0; k < levels.size(); ++k) {
            if (!walked.empty()) walked += '/';
            walked += levels[k];
            if (k < shared) continue;
            const bool baseMade = k > 0 && m_open[k - 1].made;
            DirectoryWalk step =
                OpenDirectoryBelow(k == 0 ? m_target : *m_open[k - 1].handle, levels[k], create, baseMade);
            if (step.failure != DirectoryWalkFailure::None) {
                step.failedLevel = walked;
                opened.walk = std::move(step);
                return opened;
            }
            if (step.made) m_made.insert(SamePathKey(walked));
            m_open.push_back(
                {std::string(levels[k]), std::make_shared<FileHandle>(std::move(step.directory)), step.made});
        }
        // No level at all is the target itself, which lives as long as the run.
        opened.handle = m_open.empty() ? std::shared_ptr<const FileHandle>(std::shared_ptr<void>(), &m_target)
                                       : m_open.back().handle;
        opened.made = !m_open.empty() && (m_open.back().made || m_made.count(SamePathKey(walked)) > 0);
        return opened;
    }

private:
    struct Level {
        std::string name;
        std::shared_ptr<const FileHandle> handle;
        bool made = false;  // by this run
    };
    const FileHandle& m_target;
    const int m_targetError;
    std::vector<Level> m_open;
    // Every directory this run made, by SamePathKey: nothing of another run is in them.
    std::unordered_set<std::string> m_made;
};

int ToRange(std::uint32_t count) {
    return count > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace

ExportTarget OpenExportTarget(const std::string& path) {
    ExportTarget target;
    std::string last;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        last = path.substr(0, i);
        // The empty text before a leading "/" is no level; a level that is there already is fine.
        if (last.empty() || ::mkdir(last.c_str(), 0777) == 0 || errno == EEXIST) continue;
        target.error = errno;
        target.failedPath = last;
        return target;
    }
    if (last.empty()) {
        target.error = EINVAL;
        target.failedPath = path;
        return target;
    }
    target.directory = OpenDirectory(last);
    if (!target.directory.IsOpen()) {
        target.error = errno;
        target.failedPath = last;
    }
    return target;
}

bool CreateDirectoryPath(const std::string& path) { return OpenExportTarget(path).directory.IsOpen(); }

struct ExportEngine::Run {
    Run(PakArchive& archive, const ExportOptions& options)
        : buffer(archive.CreateBuffer()),
          ownTarget(options.targetDirectory ? FileHandle() : OpenDirectory(options.target)),
          target(options.targetDirectory ? *options.targetDirectory : ownTarget),
          targetError(target.IsOpen()           ? 0
                      : options.targetDirectory ? EBADF
                                                : errno),
          nameMax(GetNameMax(target)),
          targetPath(options.target),
          written(options.written) {}
    // The directory `relative` below the target, walked without following links; the last one
    // asked for is kept, since entries of one folder tend to come together. Entries handed to
    // the writer keep theirs open.
    const OpenedDirectory& Directory(const std::string& relative) {
        if (!cachedDirectory || cachedRelative != relative) {
            cachedDirectory = levels.Open(relative, false);
            cachedRelative = relative;
        }
        return *cachedDirectory;
    }
    PakBufferHandle buffer;
    ExportReport report;
    // The target as the user named it, opened once (by the caller, or here into `ownTarget`); a
    // link there is followed, below it none is.
    FileHandle ownTarget;
    const FileHandle& target;
    int targetError = 0;
    std::size_t nameMax = NAME_MAX;
    std::string targetPath;
    // Told of each entry written, in visiting order.
    std::function<void(const PakFile* entry)> written;
    DirectoryLevels levels{target, targetError};
    std::string cachedRelative;
    std::optional<OpenedDirectory> cachedDirectory;
    // The entry being visited, counted from 0, and for every problem the entry it is about, so
    // that problems told by the writer afterwards take their place in visiting order.
    std::size_t visiting = 0;
    std::vector<std::size_t> problemVisits;
    // Entries written on this thread so far, while there is no writer.
    std::size_t writtenHere = 0;
    std::uint64_t bytesHere = 0;
    bool writerTried = false;
    std::unique_ptr<ExportWriter> writer;
    // The entries handed to the writer, by job number, with their visits.
    std::vector<std::pair<const PakFile*, std::size_t>> handed;
    std::size_t recorded = 0;  // handed entries whose outcomes are counted
    // The hashes of the path keys of the files written in directories this run made; two keys
    // of one hash only cost a look that was not needed.
    std::unordered_set<std::size_t> namesInMade;
};

ExportEngine::ExportEngine(PakArchive& archive, ProgressSink& progress, TransferDecisions& decisions,
                           const NameCodec& codec)
    : m_archive(archive),
      m_progress(progress),
      m_decisions(decisions),
      m_codec(codec),
      // The writer keeps a few of them per directory, so that they do not queue on the kernel's
      // lock of one directory.
      m_workers(CountUsableCores()),
      m_memoryBudget(kDefaultMemoryBudget) {}

ExportEngine::~ExportEngine() = default;

ExportReport ExportEngine::ExportSelectedFiles(const ExportPanes& panes, const ExportOptions& options) {
    return ExportListEntries(panes, options, true);
}

ExportReport ExportEngine::ExportFolderFiles(const ExportPanes& panes, const ExportOptions& options) {
    return ExportListEntries(panes, options, false);
}

ExportReport ExportEngine::ExportFolderTree(const ExportPanes& panes, const ExportOptions& options) {
    if (panes.currentFolder == nullptr) return ExportArchive(options);
    const auto inTree = [&](const PakFolder* folder) {
        return IsFolderInSubtree(TextOf(m_archive.GetFolderName(folder)), panes.selectedPath);
    };
    return ExportFolders(
        inTree,
        [&](const PakFile* entry) { return entry->GetFolder() != nullptr && inTree(entry->GetFolder()); },
        options);
}

ExportReport ExportEngine::ExportArchive(const ExportOptions& options) {
    return ExportFolders([](const PakFolder*) { return true; }, [](const PakFile*) { return true; }, options);
}

ExportReport ExportEngine::ExportPicked(const ExportPick& pick, const ExportOptions& options) {
    // A picked entry's file goes below its folder's directory, which is made first.
    std::unordered_set<const PakFolder*> folders = pick.folders;
    for (const PakFile* entry : pick.files) {
        if (entry->GetFolder() != nullptr) folders.insert(entry->GetFolder());
    }
    return ExportFolders([&](const PakFolder* folder) { return folders.count(folder) > 0; },
                         [&](const PakFile* entry) { return pick.files.count(entry) > 0; }, options);
}

ExportReport ExportEngine::ExportListEntries(const ExportPanes& panes, const ExportOptions& options,
                                             bool selectedOnly) {
    Run run(m_archive, options);
    std::uint32_t count = 0;
    for (const ExportListItem& item : panes.listItems) {
        if (item.selected || !selectedOnly) ++count;
    }
    const PakFolder* folder = panes.currentFolder;
    if (options.useFolderNames && m_archive.IsLiveFolder(folder)) {
        const std::string name = m_codec.ToUtf8(TextOf(m_archive.GetFolderName(folder)));
        if (IsNameBelowTarget(name) && !MakeFolderDirectory(run, name)) {
            m_decisions.OnExportStopped(run.report.stop);
            return run.report;
        }
    }
    m_progress.Create();
    m_progress.Start(kExportTitle, ToRange(count));
    m_progress.Pump();
    for (const ExportListItem& item : panes.listItems) {
        if (run.report.cancelled) break;
        if (!selectedOnly || item.selected) VisitEntry(run, item.file, folder, item.file != nullptr, options);
    }
    return FinishRun(run);
}

ExportReport ExportEngine::ExportFolders(const std::function<bool(const PakFolder*)>& folderInScope,
                                         const std::function<bool(const PakFile*)>& entryInScope,
                                         const ExportOptions& options) {
    Run run(m_archive, options);
    m_progress.Create();
    m_progress.Start(kExportTitle, ToRange(m_archive.GetFolderCount()));
    m_progress.Pump();
    if (options.useFolderNames) {
        m_progress.SetTitleText(kExportDirectoriesTitle);
        m_progress.Pump();
        for (const PakFolder* folder = m_archive.GetFirstFolder(); folder;
             folder = m_archive.GetNextFolder(folder)) {
            if (folderInScope(folder)) {
                const std::string name = m_codec.ToUtf8(TextOf(m_archive.GetFolderName(folder)));
                if (IsNameBelowTarget(name)) {
                    m_progress.SetActionText(name);
                    m_progress.Pump();
                    if (!MakeFolderDirectory(run, name)) {
                        m_progress.Finish();
                        m_decisions.OnExportStopped(run.report.stop);
                        return run.report;
                    }
                }
            }
            m_progress.Step();
            if (m_progress.Pump() != 0) {
                run.report.cancelled = true;
                return FinishRun(run);
            }
        }
    }
    m_progress.Start(kExportTitle, ToRange(m_archive.GetFileCount()));
    m_progress.Pump();
    for (const PakFile* entry = m_archive.GetFirstFile(); entry && !run.report.cancelled;
         entry = m_archive.GetNextFile(entry)) {
        const PakFolder* folder = entry->GetFolder();
        VisitEntry(run, entry, folder, entryInScope(entry), options);
    }
    return FinishRun(run);
}

void ExportEngine::VisitEntry(Run& run, const PakFile* entry, const PakFolder* folderPart, bool inScope,
                              const ExportOptions& options) {
    m_progress.SetActionText(m_codec.ToUtf8(TextOf(m_archive.GetFileName(entry))));
    if (m_progress.Pump() != 0) {
        run.report.cancelled = true;
        return;
    }
    if (inScope && PassesTypeFilter(entry, options)) WriteEntry(run, entry, folderPart, options);
    m_progress.Step();
    if (m_progress.Pump() != 0) run.report.cancelled = true;
    ++run.visiting;
}

ExportReport ExportEngine::FinishRun(Run& run) {
    if (run.writer) {
        // The bar has been stepped for every entry; the run ends when the last file is written.
        // After a cancel the jobs not started are dropped, so what is told written is on disk.
        if (run.report.cancelled) run.writer->Cancel();
        RecordHanded(run, run.writer->Finish());
        if (run.writer->IsCancelled()) run.report.cancelled = true;
        run.writer.reset();
        std::vector<std::size_t> order(run.report.problems.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return run.problemVisits[a] < run.problemVisits[b];
        });
        std::vector<ExportProblem> problems;
        problems.reserve(order.size());
        for (std::size_t index : order) problems.push_back(std::move(run.report.problems[index]));
        run.report.problems = std::move(problems);
    }
    m_progress.Finish();
    run.report.completed = !run.report.cancelled;
    m_decisions.OnExportFinished(run.report);
    return run.report;
}

bool ExportEngine::MakeFolderDirectory(Run& run, const std::string& folderName) {
    const DirectoryWalk walk =
        run.levels.Open(CollapseEmptyLevels(ToDiskRelativePath(folderName)), true).walk;
    if (walk.failure == DirectoryWalkFailure::None || walk.failure == DirectoryWalkFailure::SymbolicLink)
        return true;
    ExportStop& stop = run.report.stop;
    stop.kind = ExportStopKind::FolderNotMade;
    stop.error = walk.error;
    stop.diskPath = run.targetPath + walk.failedLevel;
    stop.folder = folderName;
    return false;
}

void ExportEngine::AddProblem(Run& run, const PakFile* entry, ExportProblemKind kind, std::string reason,
                              int error, std::string diskPath) const {
    std::string path;
    if (const char* folder = m_archive.GetFolderName(entry->GetFolder())) path = std::string(folder) + "\\";
    path += TextOf(m_archive.GetFileName(entry));
    run.report.problems.push_back(
        {m_codec.ToUtf8(path), kind, std::move(reason), error, std::move(diskPath)});
    run.problemVisits.push_back(run.visiting);
}

void ExportEngine::RecordHanded(Run& run, const std::vector<ExportOutcome>& outcomes) const {
    for (const ExportOutcome& outcome : outcomes) {
        if (run.recorded >= run.handed.size()) break;
        const auto& [entry, visit] = run.handed[run.recorded++];
        run.visiting = visit;
        RecordOutcome(run, entry, outcome);
    }
}

void ExportEngine::RecordOutcome(Run& run, const PakFile* entry, const ExportOutcome& outcome) const {
    switch (outcome.kind) {
        case ExportOutcome::Kind::Written:
            ++run.report.written;
            if (run.written) run.written(entry);
            break;
        case ExportOutcome::Kind::Existing:
            ++run.report.skippedExisting;  // made by someone else since the check
            break;
        case ExportOutcome::Kind::Unreadable:
            AddProblem(run, entry, ExportProblemKind::DamagedData,
                       entry->GetStoredSize() == 0
                           ? "its record gives " + std::to_string(entry->GetUnpackedSize()) +
                                 " bytes but stores none"
                           : std::string("its stored data cannot be read"));
            break;
        case ExportOutcome::Kind::Damaged:
            AddProblem(run, entry, ExportProblemKind::DamagedData,
                       "its data is damaged: it cannot be expanded to the " +
                           std::to_string(entry->GetUnpackedSize()) + " bytes its record gives");
            break;
        case ExportOutcome::Kind::WriteFailed:
            AddProblem(run, entry, ExportProblemKind::WriteFailed,
                       std::string("cannot write it: ") + DescribeError(outcome.error), outcome.error,
                       outcome.diskPath);
            break;
        case ExportOutcome::Kind::WriteProtected:
            AddProblem(run, entry, ExportProblemKind::WriteProtected,
                       "the disk file is read-only, so it was left as it was", EACCES, outcome.diskPath);
            break;
        case ExportOutcome::Kind::OutOfMemory:
            AddProblem(run, entry, ExportProblemKind::WriteFailed, "out of memory", ENOMEM, outcome.diskPath);
            break;
        case ExportOutcome::Kind::Stopped:
            break;  // cancelled: nothing of it is on disk, and the cancel is told for the run
    }
}

void ExportEngine::WriteEntry(Run& run, const PakFile* entry, const PakFolder* folderPart,
                              const ExportOptions& options) {
    const std::string name = m_codec.ToUtf8(TextOf(m_archive.GetFileName(entry)));
    if (!IsNameBelowTarget(name)) {
        AddProblem(run, entry, ExportProblemKind::UnsafeName, "its name " + WhyNotBelowTarget(name));
        return;
    }
    std::string relative;
    if (options.useFolderNames && m_archive.IsLiveFolder(folderPart)) {
        const std::string folderName = m_codec.ToUtf8(TextOf(m_archive.GetFolderName(folderPart)));
        if (!IsNameBelowTarget(folderName)) {
            AddProblem(run, entry, ExportProblemKind::UnsafeName,
                       "its folder's name " + WhyNotBelowTarget(folderName));
            return;
        }
        relative = ToDiskRelativePath(folderName) + "/";
    }
    relative = CollapseEmptyLevels(relative + ToDiskRelativePath(name));
    // Refused here rather than left to a failed write, so the user hears why.
    if (options.target.size() + relative.size() >= PATH_MAX || HasLevelLongerThan(relative, run.nameMax)) {
        ++run.report.skippedTooLong;
        AddProblem(run, entry, ExportProblemKind::PathTooLong, "its disk path is too long", ENAMETOOLONG,
                   options.target + relative);
        return;
    }
    const std::size_t slash = relative.rfind('/');
    const std::string leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const OpenedDirectory& opened =
        run.Directory(slash == std::string::npos ? "" : relative.substr(0, slash));
    const DirectoryWalk& directory = opened.walk;
    if (directory.failure != DirectoryWalkFailure::None) {
        AddProblem(run, entry,
                   directory.failure == DirectoryWalkFailure::SymbolicLink ? ExportProblemKind::LinkInPath
                                                                           : ExportProblemKind::WriteFailed,
                   DescribeWalkFailure(directory), directory.error, options.target + directory.failedLevel);
        return;
    }
    // Whether the name exists is asked by whoever writes the file, after the jobs before it for
    // the same path: on the workers, so that this thread does not pay a call per entry.
    std::string pathKey = run.writer || opened.made ? SamePathKey(relative) : std::string();
    // In a directory this run made, the first file of a name finds nothing there to look at.
    const bool nameFree = opened.made && run.namesInMade.insert(std::hash<std::string>{}(pathKey)).second;
    if (!run.writer) pathKey.clear();
    ExportJob job{
        entry, opened.handle, leaf, pathKey, options.overwrite, nameFree, options.target + relative};
    if (!run.writer && !run.writerTried && m_workers > 1 &&
        (run.writtenHere >= kEntriesBeforeWorkers ||
         run.bytesHere + entry->GetUnpackedSize() > kBytesBeforeWorkers)) {
        run.writerTried = true;
        run.writer = std::make_unique<ExportWriter>(m_archive, m_workers, m_memoryBudget);
        if (!run.writer->IsUsable()) run.writer.reset();
        // A wait for the workers keeps the window painted and its Cancel heard.
        if (run.writer) run.writer->SetKeepWaiting([this] { return m_progress.Pump() == 0; });
    }
    if (run.writer) {
        if (job.pathKey.empty()) job.pathKey = SamePathKey(relative);  // the writer was started just now
        if (!run.writer->Add(std::move(job))) {
            // Cancelled while it waited for room: the entry is not written.
            run.report.cancelled = true;
            return;
        }
        run.handed.emplace_back(entry, run.visiting);
        // What is written so far is told now, in visiting order, not all at the end.
        const std::size_t visiting = run.visiting;
        RecordHanded(run, run.writer->TakeFinished());
        run.visiting = visiting;
        return;
    }
    ++run.writtenHere;
    run.bytesHere += entry->GetUnpackedSize();
    // A large entry is streamed in pieces, and the window is pumped between them.
    const ExportOutcome outcome =
        run.buffer ? TransferEntry(m_archive, job, *run.buffer, [this] { return m_progress.Pump() == 0; })
                   : ExportOutcome{ExportOutcome::Kind::OutOfMemory, ENOMEM, job.diskPath};
    if (outcome.kind == ExportOutcome::Kind::Stopped) run.report.cancelled = true;
    RecordOutcome(run, entry, outcome);
}

bool ExportEngine::PassesTypeFilter(const PakFile* entry, const ExportOptions& options) const {
    if (!options.typeFilter) return true;
    const std::string_view extension = entry->GetExtension();
    // An entry without a type never passes a filter.
    return !extension.empty() && EqualsNoCase(m_codec.ToUtf8(extension), *options.typeFilter);
}

bool IsFolderInSubtree(std::string_view folderName, std::string_view path) {
    const auto withoutTrailingSeparator = [](std::string_view text) {
        if (!text.empty() && text.back() == '\\') text.remove_suffix(1);
        return text;
    };
    folderName = withoutTrailingSeparator(folderName);
    path = withoutTrailingSeparator(path);
    if (!StartsWithNoCase(folderName, path)) return false;
    return folderName.size() == path.size() || folderName[path.size()] == '\\';
}
