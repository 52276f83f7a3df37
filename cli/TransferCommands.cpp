// pak extract, create and add: the export and import engines driven from the command line.
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakName.h"
#include "cli/BatchPrompter.h"
#include "cli/Commands.h"
#include "cli/PathSelection.h"
#include "cli/TerminalProgress.h"
#include "document/FolderSubtree.h"
#include "transfer/ExportEngine.h"
#include "transfer/ImportEngine.h"
#include "transfer/TransferNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kStandardInput = "-";

void PrintNote(const CommonOptions& common, const std::string& text) {
    if (!common.quiet) PrintMessage(text);
}

// A source as the import engine should see it: a trailing "/" would leave the directory without
// a name (as a drive's root has none), and "." or ".." would become the folder's name.
std::string NormaliseSource(const std::string& source) {
    fs::path path = fs::path(source).lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
    const std::string last = path.filename().string();
    if (last.empty() || last == "." || last == "..") {
        std::error_code ignored;
        const fs::path resolved = fs::canonical(path, ignored);
        if (!ignored) path = resolved;
    }
    return path.string();
}

std::string JoinDiskPath(const std::string& directory, const std::string& name) {
    return !directory.empty() && IsDiskPathSeparator(directory.back()) ? directory + name
                                                                       : directory + "/" + name;
}

// What a directory named with a trailing "/" stands for: its items, in name order, without the
// names beginning with "." (which the import leaves out of every directory), and without its
// directories when they are not wanted.
std::vector<std::string> ListContents(const std::string& directory, bool withDirectories) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), &::closedir);
    if (!listing) throw CommandFailure(directory + ": " + std::strerror(errno));
    while (const dirent* item = ::readdir(listing.get())) {
        const std::string name = item->d_name;
        if (name.empty() || name.front() == '.') continue;
        struct stat status {};
        const std::string path = JoinDiskPath(directory, name);
        if (::lstat(path.c_str(), &status) != 0) continue;
        // A link to a directory is not followed inside a tree, so not here either.
        if (S_ISLNK(status.st_mode) && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            continue;
        if (S_ISDIR(status.st_mode) && !withDirectories) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(JoinDiskPath(directory, name));
    return paths;
}

// Every source must be there and readable before the archive is touched. "-" is left out; a
// directory named with a trailing "/" gives its items instead.
std::vector<std::string> CheckSources(const ImportOptions& options) {
    std::vector<std::string> checked;
    for (const std::string& source : options.sources) {
        if (source == kStandardInput) continue;
        struct stat status {};
        if (stat(source.c_str(), &status) != 0) throw CommandFailure(source + ": " + std::strerror(errno));
        if (S_ISDIR(status.st_mode)) {
            if (access(source.c_str(), R_OK | X_OK) != 0)
                throw CommandFailure(source + ": " + std::strerror(errno));
        } else if (S_ISREG(status.st_mode)) {
            if (access(source.c_str(), R_OK) != 0) throw CommandFailure(source + ": " + std::strerror(errno));
        } else {
            throw CommandFailure(source + ": not a regular file or directory");
        }
        if (S_ISDIR(status.st_mode) && IsDiskPathSeparator(source.back())) {
            const std::vector<std::string> items = ListContents(source, options.recursive);
            checked.insert(checked.end(), items.begin(), items.end());
        } else {
            checked.push_back(NormaliseSource(source));
        }
    }
    return checked;
}

// "-" must come with --as, and --as with "-", once.
void CheckStandardInputSource(const ImportOptions& options) {
    const auto count = std::count(options.sources.begin(), options.sources.end(), kStandardInput);
    if (count > 1) throw UsageFailure("\"-\" (standard input) can be a source only once");
    if (count == 1 && !options.hasStdinPath)
        throw UsageFailure("\"-\" reads standard input: give the entry's path with --as PATH");
    if (count == 0 && options.hasStdinPath)
        throw UsageFailure("--as names the entry for \"-\", which is missing");
}

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::optional<FileIdentity> GetIdentity(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

// Whether `path` lies inside the directory `directory` (both made canonical).
bool LiesInside(const fs::path& path, const std::string& directory) {
    std::error_code error;
    const fs::path top = fs::canonical(directory, error);
    if (error) return false;
    const auto [stop, rest] = std::mismatch(top.begin(), top.end(), path.begin(), path.end());
    return stop == top.end() && rest != path.end();
}

// The archive being written never imports itself: when it lies in a source tree, the import is
// told to leave that one file out, and its paths are kept in `leftOut` to be told after the run
// (a message now would break into the progress line).
void LeaveOutArchiveItself(ImportHooks& hooks, const std::string& archivePath,
                           const std::vector<std::string>& sources, std::vector<std::string>& leftOut) {
    const std::optional<FileIdentity> archive = GetIdentity(archivePath);
    if (!archive) return;
    std::error_code error;
    const fs::path canonical = fs::canonical(archivePath, error);
    const bool inTree = std::any_of(sources.begin(), sources.end(), [&](const std::string& source) {
        const std::optional<FileIdentity> file = GetIdentity(source);
        if (file) return file->device == archive->device && file->inode == archive->inode;
        return !error && LiesInside(canonical, source);
    });
    if (!inTree) return;
    hooks.leaveOut = [archive = *archive, &leftOut](const std::string& path) {
        const std::optional<FileIdentity> file = GetIdentity(path);
        if (!file || file->device != archive.device || file->inode != archive.inode) return false;
        leftOut.push_back(path);
        return true;
    };
}

// Why the import engine refused a disk item, in words that name the cause.
std::string DescribeImportFailure(const ImportFailure& failure, const NameCodec& codec) {
    const std::string name = fs::path(failure.path).filename().string();
    const std::string& message = failure.message;
    if (message == kImportFileFailedText || message == kImportFolderFailedText) {
        const char* what = message == kImportFileFailedText ? "file" : "directory";
        const std::optional<std::string> bytes = codec.FromUtf8(name);
        if (!bytes) return failure.path + ": the " + what + "'s name " + DescribeUnwritableName(codec, name);
        if (bytes->find('\\') != std::string::npos)
            return failure.path + ": an archive name cannot hold \"\\\"";
        if (failure.path.size() >= PATH_MAX) return failure.path + ": the path is too long to read";
        if (bytes->size() > PakName::kMaxLength || message == kImportFolderFailedText)
            return failure.path + ": the archive holds names and folder paths of at most " +
                   std::to_string(PakName::kMaxLength) + " bytes";
        return failure.path + ": the archive refused the new " + what;
    }
    if (message == kImportLoadFailedText) {
        struct stat status {};
        if (::stat(failure.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return failure.path + ": cannot read it: " +
                   (S_ISREG(status.st_mode) ? std::string(std::strerror(errno)) : "not a regular file");
        const int probe = ::open(failure.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (probe < 0) return failure.path + ": cannot read it: " + std::strerror(errno);
        ::close(probe);
        return failure.path + ": cannot read it (" +
               (status.st_size > 0xFFFFFFFFLL ? "an entry holds at most 4 GiB" : "read error") + ")";
    }
    if (message == kImportStoreFailedText) return failure.path + ": the archive could not store its data";
    return failure.path + ": " + message;
}

// Why the directory `path` (ending in "/") could not be made: the first level on its way that is
// no directory, or what the system said when it was made.
std::string DescribeDirectoryFailure(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        struct stat status {};
        if (::stat(level.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) return level + " is not a directory";
            continue;
        }
        if (::mkdir(level.c_str(), 0777) != 0) return std::strerror(errno);
    }
    return "it is not a directory";
}

// Which picked folder's directory could not be made below `target`, and why: the first level on
// its way that is something other than a directory, or a name the system cannot hold.
std::string DescribeFolderDirectoryFailure(const PakArchive& archive, const NameCodec& codec,
                                           const ExportPick& pick, const std::string& target) {
    for (const PakFolder* folder = archive.GetFirstFolder(); folder; folder = archive.GetNextFolder(folder)) {
        if (pick.folders.count(folder) == 0) continue;
        const std::string relative = ToDiskRelativePath(codec.ToUtf8(folder->GetName()));
        std::string walked = target;
        for (std::size_t start = 0; start <= relative.size();) {
            std::size_t end = relative.find('/', start);
            if (end == std::string::npos) end = relative.size();
            if (end > start) {
                const std::string level = relative.substr(start, end - start);
                walked = JoinDiskPath(walked, level);
                if (const int error = GetDiskNameError(level))
                    return walked + ": cannot make the directory of folder " +
                           codec.ToUtf8(folder->GetName()) + ": " + DescribeError(error);
                struct stat status {};
                if (::lstat(walked.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
                    return walked + ": cannot make the directory of folder " +
                           codec.ToUtf8(folder->GetName()) + ": something that is no directory is in the way";
            }
            start = end + 1;
        }
    }
    return target + ": cannot make the directories of the folders";
}

// Reads standard input whole and stores it as the entry `entryPath` (below --into's folder).
// False when an entry of that path exists and replace is off.
bool ImportStandardInput(PakArchive& archive, const ImportOptions& options, const CommonOptions& common,
                         const NameCodec& codec) {
    std::string path = ToTypedPath(codec, options.stdinPath, common.literal, "entry path");
    if (options.hasInto) path = ToFolderNameOrThrow(codec, options.into, common.literal) + "\\" + path;
    const std::size_t split = path.rfind('\\');
    const std::string name = split == std::string::npos ? path : path.substr(split + 1);
    const std::string folderName = split == std::string::npos ? std::string() : path.substr(0, split);
    if (name.empty()) throw CommandFailure(options.stdinPath + ": --as needs a file name");
    if (name.size() > PakName::kMaxLength)
        throw CommandFailure(options.stdinPath + ": a file name holds at most 255 bytes");
    if (!folderName.empty()) ToFolderNameOrThrow(codec, codec.ToUtf8(folderName), true);

    std::string data{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (std::cin.bad()) throw CommandFailure("cannot read standard input");
    if (data.size() > 0xFFFFFFFFu) throw CommandFailure("standard input: an entry holds at most 4 GiB");

    PakFolder* folder = nullptr;
    if (!folderName.empty()) {
        folder = archive.FindFolder(folderName.c_str());
        if (!folder) folder = archive.AddFolder(folderName.c_str());
        if (!folder) throw CommandFailure(options.stdinPath + ": the archive refused the folder");
    }
    PakFile* entry = archive.FindFileInFolder(name.c_str(), folder);
    const bool existed = entry != nullptr;
    if (existed && !options.replace) return false;
    if (!entry) entry = archive.AddFile(name.c_str(), folder);
    if (!entry) throw CommandFailure(options.stdinPath + ": the archive refused the new entry");
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!buffer) throw CommandFailure("out of memory");
    if (!data.empty()) {
        if (!buffer->Allocate(static_cast<std::uint32_t>(data.size()), false))
            throw CommandFailure("out of memory");
        std::copy(data.begin(), data.end(), buffer->GetData());
        if (archive.GetKind().AllowsCompression() && options.level != 0) buffer->Compress(options.level);
    }
    if (!archive.SetFileData(entry, buffer.get()))
        throw CommandFailure(options.stdinPath + ": the archive could not store the data");
    if (common.verbose) PrintLine((existed ? "replaced " : "added ") + codec.ToUtf8(GetEntryPath(entry)));
    return true;
}

// Runs the import engine over checked sources (and standard input). Throws when the run stopped
// at a failed item, so the caller saves nothing; otherwise gives the items that were skipped
// after a failure, described.
std::vector<std::string> ImportSources(PakArchive& archive, const std::string& archivePath,
                                       const ImportOptions& options, const std::vector<std::string>& sources,
                                       const CommonOptions& common) {
    const NameCodec codec(common.codePage);
    ImportRequest request;
    request.sources = sources;
    request.level = options.level;
    request.intoRoot = !options.hasInto;
    request.replaceExisting = options.replace;
    request.includeSubfolders = options.recursive;

    PakFolder* currentFolder = nullptr;
    std::string selectedPath;
    if (options.hasInto) {
        selectedPath = ToFolderNameOrThrow(codec, options.into, common.literal);
        currentFolder = archive.FindFolder(selectedPath.c_str());
        // As with a path-only tree node, the engine adds the folder first.
        if (!currentFolder) currentFolder = PathOnlyFolderMarker();
    }

    TerminalProgress progress(!common.quiet && !common.verbose);
    BatchPrompter prompter(options.keepGoing);
    ImportHooks hooks;
    std::vector<std::string> leftOut;
    LeaveOutArchiveItself(hooks, archivePath, sources, leftOut);
    if (common.verbose) {
        hooks.imported = [&codec](const PakFile* entry, bool replaced) {
            PrintLine((replaced ? "replaced " : "added ") + codec.ToUtf8(GetEntryPath(entry)));
        };
    }
    ImportEngine engine(archive, progress, prompter, codec, std::move(hooks));
    const ImportReport report = engine.RunImport(request, currentFolder, selectedPath);
    for (const std::string& path : leftOut)
        PrintMessage("skipped " + path + ": it is the archive being written, which never imports itself");
    if (report.stopped) {
        const std::string reason = report.failures.empty()
                                       ? std::string("the import stopped")
                                       : DescribeImportFailure(report.failures.back(), codec);
        throw CommandFailure(reason + " (nothing was saved; --keep-going skips such items)");
    }
    std::uint64_t leftAlone = report.skippedExisting;
    if (options.hasStdinPath && !ImportStandardInput(archive, options, common, codec)) ++leftAlone;
    if (leftAlone > 0)
        PrintNote(common, CountOf(leftAlone, "file", "files") + " already in the archive " +
                              (leftAlone == 1 ? "was" : "were") +
                              " left as it was (--replace replaces them)");
    std::vector<std::string> skipped;
    for (const ImportFailure& failure : report.failures)
        skipped.push_back(DescribeImportFailure(failure, codec));
    return skipped;
}

int ReportSkippedItems(const std::vector<std::string>& skipped) {
    for (const std::string& item : skipped) PrintMessage("skipped " + item);
    return skipped.empty() ? 0 : 1;
}

}  // namespace

int RunExtract(const CommonOptions& common, const ExtractOptions& options) {
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    const NameCodec codec(common.codePage);

    ExportDialogResult choice;
    choice.useFolderNames = !options.flat;
    choice.overwrite = options.overwrite;
    choice.onlyType = options.hasType;
    choice.fileType = options.type;
    choice.targetPath = options.directory;

    // An empty path is the root: the whole archive.
    const bool whole =
        options.paths.empty() || std::any_of(options.paths.begin(), options.paths.end(),
                                             [](const std::string& path) { return path.empty(); });
    ExportPick pick;
    if (!whole) {
        SelectionRules rules;
        rules.literal = common.literal;
        rules.folders = true;
        const PathSelection selection = SelectPaths(archive, codec, options.paths, rules);
        pick.folders.insert(selection.folders.begin(), selection.folders.end());
        for (const PakFile* file : GetSelectedEntries(archive, selection)) pick.files.insert(file);
    }

    if (whole) {
        for (const PakFolder* f = archive.GetFirstFolder(); f; f = archive.GetNextFolder(f))
            pick.folders.insert(f);
        for (const PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f)) pick.files.insert(f);
    }
    ExportOptions exportOptions = MakeExportOptions(choice);
    if (common.verbose)
        exportOptions.written = [&codec](const PakFile* entry) {
            PrintLine("extracted " + codec.ToUtf8(GetEntryPath(entry)));
        };
    if (!CreateDirectoryPath(exportOptions.target))
        throw CommandFailure(options.directory + ": cannot create the target directory: " +
                             DescribeDirectoryFailure(exportOptions.target));

    TerminalProgress progress(!common.quiet && !common.verbose);
    BatchPrompter prompter(false);
    ExportEngine engine(archive, progress, prompter, codec);
    const std::optional<ExportReport> report = engine.ExportPicked(pick, exportOptions);

    // The desktop's messages about the target name no directory; here they say which.
    std::vector<std::string> problems;
    for (const std::string& message : prompter.GetMessages()) {
        // The desktop's count of paths too long for the disk: each such entry is named below.
        if (report && report->skippedTooLong > 0 &&
            message.find("disk paths are too long") != std::string::npos)
            continue;
        problems.push_back(message == kExportDirectoriesFailedText
                               ? DescribeFolderDirectoryFailure(archive, codec, pick, exportOptions.target) +
                                     " (nothing was written)"
                               : options.directory + ": " + message);
    }
    if (report) {
        // Each entry not written is named, -q or not: quiet silences progress, never errors.
        for (const ExportProblem& problem : report->problems)
            problems.push_back(problem.path + ": not written: " + problem.reason);
        if (report->skippedExisting > 0)
            PrintNote(common, CountOf(report->skippedExisting, "file", "files") + " already existed and " +
                                  (report->skippedExisting == 1 ? "was" : "were") +
                                  " left alone; use --overwrite to replace them");
    }
    for (const std::string& problem : problems) PrintMessage(problem);
    return report && report->completed && problems.empty() ? 0 : 1;
}

int RunCreate(const CommonOptions& common, const CreateOptions& options) {
    CheckStandardInputSource(options.import);
    std::error_code error;
    if (fs::exists(fs::symlink_status(options.archive, error)) && !options.force)
        throw CommandFailure(options.archive + " already exists (--force replaces it)");
    const std::vector<std::string> sources = CheckSources(options.import);

    PakArchive archive;
    if (!archive.SetKind(ArchiveKind::FromTag(options.kind)))
        throw CommandFailure("cannot make an archive of layout " + options.kind);
    const std::vector<std::string> skipped =
        ImportSources(archive, options.archive, options.import, sources, common);
    CommonOptions saving = common;
    saving.overrideWriteProtection = options.force;
    SaveArchiveOrThrow(archive, options.archive, saving);
    return ReportSkippedItems(skipped);
}

int RunAdd(const CommonOptions& common, const AddOptions& options) {
    CheckStandardInputSource(options.import);
    const std::vector<std::string> sources = CheckSources(options.import);
    const ArchiveLock lock = LockArchiveOrThrow(options.archive);
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    const std::vector<std::string> skipped =
        ImportSources(archive, options.archive, options.import, sources, common);
    SaveArchiveOrThrow(archive, options.archive, common);
    return ReportSkippedItems(skipped);
}
