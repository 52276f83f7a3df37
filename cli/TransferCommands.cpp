// pak extract, create and add: the export and import engines driven from the command line.
#include "archive/AsciiCase.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakName.h"
#include "archive/PathLevels.h"
#include "cli/Commands.h"
#include "cli/PathSelection.h"
#include "cli/TerminalProgress.h"
#include "document/FolderSubtree.h"
#include "transfer/ExportEngine.h"
#include "transfer/ImportEngine.h"
#include "transfer/TransferNames.h"
#include "transfer/TransferProblems.h"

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
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the extract, create and add commands on top of the export and import engines. Create and
// add first check the sources on disk, then fill an archive in memory through ImportSources, and
// save it only as the last step, so a failure thrown on the way skips the save. Standard input
// does not pass through the import engine: it is stored by its own function after the engine's
// run. Engine failures are turned into sentences that name the path and the cause, and items
// skipped on the way make the exit status 1.
constexpr const char* kStandardInput = "-";

// For remarks that -q may silence. Errors and skipped items call PrintMessage directly, so they
// show in either case.
void PrintNote(const CommonOptions& common, const std::string& text) {
    if (!common.quiet) PrintMessage(text);
}

// A source as the import engine should see it: a trailing "/" would leave the directory without
// a name (as a drive's root has none), and "." or ".." would become the folder's name.
std::string NormaliseSource(const std::string& source) {
    // "art/." normalises to "art/", which has an empty last component, so parent_path cuts it to
    // "art".
    fs::path path = fs::path(source).lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
    const std::string last = path.filename().string();
    if (last.empty() || last == "." || last == "..") {
        std::error_code ignored;
        const fs::path resolved = fs::canonical(path, ignored);
        // With /srv/art as the working directory, "." becomes "/srv/art" and so gets the name
        // "art". When the path cannot be resolved, the normalised form is kept and no error is
        // raised here.
        if (!ignored) path = resolved;
    }
    return path.string();
}

// What a directory named with a trailing "/" stands for: its items, in the order an import walks
// a directory, without the names beginning with "." (which the import leaves out of every
// directory), and without its directories when they are not wanted. A link to a directory outside
// it is named in `leftOut` and skipped, as inside a tree, unless -L follows it.
std::vector<std::string> ListContents(const std::string& directory, const ImportOptions& options,
                                      const NameCodec& codec, std::vector<std::string>& leftOut) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), &::closedir);
    if (!listing) throw CommandFailure(directory + ": " + std::strerror(errno));
    std::error_code ignored;
    const fs::path root = fs::canonical(directory, ignored);
    while (const dirent* item = ::readdir(listing.get())) {
        const std::string name = item->d_name;
        if (name.empty() || name.front() == '.') continue;
        struct stat status {};
        const std::string path = JoinDiskPath(directory, name);
        if (::lstat(path.c_str(), &status) != 0) continue;
        const bool link = S_ISLNK(status.st_mode);
        if (link && ::stat(path.c_str(), &status) != 0) {
            leftOut.push_back(path + ": a symbolic link that leads to nothing");
            continue;
        }
        if (link && S_ISDIR(status.st_mode)) {
            if (!options.recursive) continue;
            std::error_code error;
            const fs::path target = fs::canonical(path, error);
            const auto [end, rest] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
            const bool inside = !error && !root.empty() && end == root.end() && rest != target.end();
            if (!inside && !options.dereference) {
                leftOut.push_back(path + ": a link to " + target.string() +
                                  ", outside the source directory, was not followed (-L follows it)");
                continue;
            }
        }
        if (S_ISDIR(status.st_mode) && !options.recursive) continue;
        names.push_back(name);
    }
    SortInImportOrder(names, codec);
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(JoinDiskPath(directory, name));
    return paths;
}

// Every source must be there and readable before the archive is touched. "-" is left out; a
// directory named with a trailing "/" or as "." gives its items instead.
std::vector<std::string> CheckSources(const ImportOptions& options, const NameCodec& codec,
                                      std::vector<std::string>& leftOut) {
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
        // "." is the directory's contents, as "./" is: the folder would be the directory's own name.
        if (S_ISDIR(status.st_mode) &&
            (IsDiskPathSeparator(source.back()) || fs::path(source).filename() == ".")) {
            const std::vector<std::string> items = ListContents(source, options, codec, leftOut);
            checked.insert(checked.end(), items.begin(), items.end());
        } else {
            checked.push_back(NormaliseSource(source));
        }
    }
    return checked;
}

// "-" must come with --as, and --as with "-", once.
void CheckStandardInputSource(const ImportOptions& options) {
    // Both mismatches are found from the command line alone, so the callers run this before they
    // look at the disk or read any input.
    const auto count = std::count(options.sources.begin(), options.sources.end(), kStandardInput);
    if (count > 1) throw UsageFailure("\"-\" (standard input) can be a source only once");
    if (count == 1 && !options.hasStdinPath)
        throw UsageFailure("\"-\" reads standard input: give the entry's path with --as PATH");
    if (count == 0 && options.hasStdinPath)
        throw UsageFailure("--as names the entry for \"-\", which is missing");
}

// The identity of a regular file; nothing for a directory, which is searched by its path instead.
std::optional<FileIdentity> GetIdentity(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    return GetFileIdentity(path);
}

// Whether `path` lies inside the directory `directory` (both made canonical).
bool LiesInside(const fs::path& path, const std::string& directory) {
    // Only `directory` is made canonical here; the caller must pass `path` in canonical form
    // already.
    std::error_code error;
    const fs::path top = fs::canonical(directory, error);
    if (error) return false;
    // Compares whole components, not characters. For the directory /srv/art, the path
    // /srv/art/a.pak uses up all of `top` with a.pak left over, so it lies inside.
    // /srv/artwork/a.pak stops at "artwork" against "art" and does not. A path equal to the
    // directory has nothing left over and does not count either.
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
        if (file) return file->IsSameFile(*archive);
        return !error && LiesInside(canonical, source);
    });
    if (!inTree) return;
    hooks.leaveOut = [archive = *archive, &leftOut](const std::string& path) {
        const std::optional<FileIdentity> file = GetIdentity(path);
        if (!file || !file->IsSameFile(archive)) return false;
        leftOut.push_back(path);
        return true;
    };
}

// The system's reason, including the file services' own (a name the system cannot hold).
std::string SystemReason(int error) { return error != 0 ? DescribeError(error) : "unknown error"; }

// Why a folder on disk could not be made: the system's reason, and what it means when a level
// on its way is something else.
std::string DescribeFolderFailure(const std::string& path, int error) {
    std::string text = path + ": cannot make the folder: " + SystemReason(error);
    if (error == ENOTDIR || error == EEXIST) text += " (something that is no folder is in the way)";
    return text;
}

// An import problem in pak's words, from its kind, its path and its errno alone.
std::string DescribeImportProblem(const ImportProblem& problem, const NameCodec& codec) {
    const std::string subject = problem.standardInput ? std::string("standard input") : problem.path;
    const bool folder = problem.stage == ImportStage::AddFolder;
    const char* what = folder ? "directory" : "file";
    switch (problem.kind) {
        case ImportProblemKind::UnwritableName:
            return subject + ": the " + what + "'s name " +
                   DescribeUnwritableName(codec, fs::path(problem.path).filename().string());
        case ImportProblemKind::BackslashInName:
            return subject + ": an archive name cannot hold \"\\\"";
        case ImportProblemKind::NameTooLong:
            return subject + ": the archive holds names and folder paths of at most " +
                   std::to_string(PakName::kMaxLength) + " bytes";
        case ImportProblemKind::PathTooLong:
            return subject + ": the path is too long to read";
        case ImportProblemKind::EntryRefused:
            return subject + ": the archive refused the new " + (folder ? "folder" : "entry") +
                   (problem.entryPath.empty() ? std::string() : " " + problem.entryPath);
        case ImportProblemKind::NotRegularFile:
            return subject + ": cannot read it: not a regular file";
        case ImportProblemKind::DanglingLink:
            return subject + ": a symbolic link that leads to nothing";
        case ImportProblemKind::LinkOutsideTree:
            return subject + ": a link to " + problem.otherPath +
                   ", outside the source directory, was not followed (-L follows it)";
        case ImportProblemKind::LinkLoop:
            return subject + ": a link back to " + problem.otherPath +
                   ", which is being imported already, was not followed";
        case ImportProblemKind::SameEntry:
            return subject + ": gives the entry " + problem.entryPath + " that " + problem.otherPath +
                   " gave already; the first was kept (--replace keeps the later)";
        case ImportProblemKind::ReadFailed:
            return subject + ": cannot read it: " + SystemReason(problem.error);
        case ImportProblemKind::TooLarge:
            return subject + ": cannot read it (an entry holds at most 4 GiB)";
        case ImportProblemKind::ChangedWhileRead:
            return subject + ": it changed while it was read; nothing of it was kept";
        case ImportProblemKind::StoreFailed:
            if (!problem.storeDirectory.empty())
                return "cannot store entry data in " + problem.storeDirectory + ": " +
                       SystemReason(problem.error) + " (set TMPDIR)";
            return subject + ": the archive could not store its data" +
                   (problem.error != 0 ? std::string(": ") + DescribeError(problem.error) : std::string());
    }
    return subject + ": not imported";
}

// pak's answers: a pipe, socket or device and a link to nothing are named and skipped, the
// others imported and the run ends with 1, as it does for every other failure only with
// --keep-going.
class ImportDecisions : public PresetTransferDecisions {
public:
    explicit ImportDecisions(bool keepGoing) : PresetTransferDecisions(keepGoing) {}
    TransferDecision OnImportProblem(const ImportProblem& problem) override {
        if (problem.kind == ImportProblemKind::NotRegularFile ||
            problem.kind == ImportProblemKind::DanglingLink)
            return TransferDecision::Skip;
        return PresetTransferDecisions::OnImportProblem(problem);
    }
};

// The entry path --as gives, checked before anything is read: a file name, and folder levels
// the archive can hold. In archive bytes, below the run's target.
std::string CheckStandardInputPath(const ImportOptions& options, const CommonOptions& common,
                                   const NameCodec& codec) {
    const std::string path = ToTypedPath(codec, options.stdinPath, common.literal, "entry path");
    const std::size_t split = path.rfind('\\');
    const std::string name = split == std::string::npos ? path : path.substr(split + 1);
    const std::string folderName = split == std::string::npos ? std::string() : path.substr(0, split);
    if (name.empty()) throw CommandFailure(options.stdinPath + ": --as needs a file name");
    if (name.size() > PakName::kMaxLength)
        throw CommandFailure(options.stdinPath + ": a file name holds at most 255 bytes");
    if (!folderName.empty()) ToFolderNameOrThrow(codec, codec.ToUtf8(folderName), true);
    return path;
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
    request.followLinksOutside = options.dereference;
    if (options.hasStdinPath)
        request.stream = ImportStreamSource{STDIN_FILENO, CheckStandardInputPath(options, common, codec)};

    PakFolder* currentFolder = nullptr;
    std::string selectedPath;
    if (options.hasInto) {
        selectedPath = ToFolderNameOrThrow(codec, options.into, common.literal);
        currentFolder = archive.FindFolder(selectedPath.c_str());
        // As with a path-only tree node, the engine adds the folder first.
        if (!currentFolder) currentFolder = PathOnlyFolderMarker();
    }

    TerminalProgress progress(!common.quiet && !common.verbose);
    ImportDecisions decisions(options.keepGoing);
    ImportHooks hooks;
    std::vector<std::string> leftOut;
    LeaveOutArchiveItself(hooks, archivePath, sources, leftOut);
    hooks.imported = [&codec, &common](const PakFile* entry, bool replaced) {
        const std::string path = codec.ToUtf8(GetEntryPath(entry));
        if (common.verbose) PrintLine((replaced ? "replaced " : "added ") + path);
        // Stored, since the archive can hold it, but extract would refuse it: said now, not then.
        const std::string why = WhyNotBelowTarget(path);
        if (!why.empty())
            PrintMessage("warning: " + path + ": its name " + why + ", so extract will not write it");
    };
    ImportEngine engine(archive, progress, decisions, codec, std::move(hooks));
    const ImportReport report = engine.RunImport(request, currentFolder, selectedPath);
    for (const std::string& path : leftOut)
        PrintMessage("skipped " + path + ": it is the archive being written, which never imports itself");
    if (report.stopped) {
        if (report.failures.empty()) throw CommandFailure("the import stopped (nothing was saved)");
        const ImportProblem& last = report.failures.back();
        // Every later item would fail the same way: skipping would not help.
        const bool storage = last.kind == ImportProblemKind::StoreFailed && !last.storeDirectory.empty();
        throw CommandFailure(
            DescribeImportProblem(last, codec) +
            (storage ? "; nothing was saved" : " (nothing was saved; --keep-going skips such items)"));
    }
    for (const ImportProblem& replaced : report.replacedInRun)
        PrintMessage((replaced.standardInput ? std::string("standard input") : replaced.path) + " replaced " +
                     replaced.otherPath + ": both give the entry " + replaced.entryPath +
                     " (--replace keeps the later)");
    const std::uint64_t leftAlone = report.skippedExisting;
    if (leftAlone > 0)
        PrintNote(common, CountOf(leftAlone, "file", "files") + " already in the archive " +
                              (leftAlone == 1 ? "was left as it was" : "were left as they were") +
                              " (--replace replaces them)");
    std::vector<std::string> skipped;
    for (const ImportProblem& failure : report.failures)
        skipped.push_back(DescribeImportProblem(failure, codec));
    return skipped;
}

// An entry that was not written, in pak's words: the engine's reason, with the disk path and the
// system's reason where the disk refused.
std::string DescribeExportProblem(const ExportProblem& problem) {
    std::string text = problem.path + ": not written: ";
    switch (problem.kind) {
        case ExportProblemKind::WriteFailed:
            if (!problem.diskPath.empty() && problem.error != 0)
                return text + "cannot write " + problem.diskPath + ": " + SystemReason(problem.error);
            break;
        case ExportProblemKind::WriteProtected:
            if (!problem.diskPath.empty())
                return text + problem.diskPath + " is read-only, so it was left as it was";
            break;
        case ExportProblemKind::PathTooLong:
        case ExportProblemKind::LinkInPath:
        case ExportProblemKind::UnsafeName:
        case ExportProblemKind::DamagedData:
            break;
    }
    return text + problem.reason;
}

// Status 1 tells scripts that something was left out, although the callers have saved the archive
// with the other items by then.
int ReportSkippedItems(const std::vector<std::string>& skipped) {
    for (const std::string& item : skipped) PrintMessage("skipped " + item);
    return skipped.empty() ? 0 : 1;
}

}  // namespace

int RunExtract(const CommonOptions& common, const ExtractOptions& options) {
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    const NameCodec codec(common.codePage);

    ExportOptions exportOptions;
    exportOptions.target = options.directory;
    if (exportOptions.target.empty() || exportOptions.target.back() != '/') exportOptions.target += '/';
    exportOptions.useFolderNames = !options.flat;
    exportOptions.overwrite = options.overwrite;
    // ".tga" names the type as "tga" does.
    const std::string type =
        !options.type.empty() && options.type.front() == '.' ? options.type.substr(1) : options.type;
    if (options.hasType && !type.empty()) exportOptions.typeFilter = type;

    // An empty path is the root: the whole archive.
    const bool whole =
        options.paths.empty() || std::any_of(options.paths.begin(), options.paths.end(),
                                             [](const std::string& path) { return path.empty(); });
    ExportPick pick;
    PathSelection selection;
    if (!whole) {
        SelectionRules rules;
        rules.literal = common.literal;
        rules.folders = true;
        selection = SelectPaths(archive, codec, options.paths, rules);
        pick.folders.insert(selection.folders.begin(), selection.folders.end());
        for (const PakFile* file : GetSelectedEntries(archive, selection)) pick.files.insert(file);
        // Only paths that found nothing: there is nothing to write.
        if (pick.files.empty() && pick.folders.empty()) return ReportMisses(selection);
    }

    if (whole) {
        for (const PakFolder* f = archive.GetFirstFolder(); f; f = archive.GetNextFolder(f))
            pick.folders.insert(f);
        for (const PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f)) pick.files.insert(f);
    }
    const auto passesType = [&](const PakFile* file) {
        if (!exportOptions.typeFilter) return true;
        const std::string_view extension = file->GetExtension();
        return !extension.empty() && EqualsNoCase(codec.ToUtf8(extension), *exportOptions.typeFilter);
    };
    if (exportOptions.typeFilter && std::none_of(pick.files.begin(), pick.files.end(), passesType))
        throw CommandFailure("--type " + options.type +
                             ": no entry chosen has that type, so nothing was written");
    // Without folders two entries of one name would meet in one disk file: the first in archive
    // order is written, each later one named.
    std::vector<std::string> problems;
    if (options.flat) {
        std::unordered_map<std::string, const PakFile*> firstByName;
        for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
            if (pick.files.count(file) == 0 || !passesType(file)) continue;
            const char* leaf = archive.GetFileName(file);
            const std::string diskName = codec.ToUtf8(leaf ? leaf : "");
            const auto [first, fresh] = firstByName.emplace(diskName, file);
            if (fresh) continue;
            problems.push_back(codec.ToUtf8(GetEntryPath(file)) +
                               ": not written: " + codec.ToUtf8(GetEntryPath(first->second)) +
                               " is written as " + exportOptions.target + diskName +
                               " (--flat puts every entry in one directory)");
            pick.files.erase(file);
        }
    }
    if (common.verbose)
        exportOptions.written = [&codec](const PakFile* entry) {
            PrintLine("extracted " + codec.ToUtf8(GetEntryPath(entry)));
        };
    // Made and opened once; the run writes through this descriptor.
    const ExportTarget target = OpenExportTarget(exportOptions.target);
    if (!target.directory.IsOpen())
        throw CommandFailure(DescribeFolderFailure(target.failedPath, target.error));
    exportOptions.targetDirectory = &target.directory;

    TerminalProgress progress(!common.quiet && !common.verbose);
    PresetTransferDecisions decisions;
    ExportEngine engine(archive, progress, decisions, codec);
    const ExportReport report = engine.ExportPicked(pick, exportOptions);

    if (report.stop.kind != ExportStopKind::None)
        problems.push_back(DescribeFolderFailure(report.stop.diskPath, report.stop.error) +
                           ", so nothing was written");
    // Each entry not written is named, -q or not: quiet silences progress, never errors.
    for (const ExportProblem& problem : report.problems) problems.push_back(DescribeExportProblem(problem));
    if (report.skippedExisting > 0)
        PrintNote(common, CountOf(report.skippedExisting, "file", "files") + " already existed and " +
                              (report.skippedExisting == 1 ? "was" : "were") +
                              " left alone; use --overwrite to replace them");
    // The paths that found nothing are named after what the others wrote.
    problems.insert(problems.end(), selection.misses.begin(), selection.misses.end());
    std::uint64_t undecodable = 0;
    for (const PakFile* file : pick.files)
        if (ShowsUndecodableBytes(codec.ToUtf8(GetEntryPath(file)))) ++undecodable;
    if (undecodable > 0)
        PrintNote(common,
                  CountOf(undecodable, "name holds", "names hold") + " bytes that " + codec.GetCodePage() +
                      " cannot decode; each such byte is shown, and written in the disk name, as <0xNN>");
    for (const std::string& problem : problems) PrintMessage(problem);
    return report.completed && problems.empty() ? 0 : 1;
}

int RunCreate(const CommonOptions& common, const CreateOptions& options) {
    CheckStandardInputSource(options.import);
    std::error_code error;
    if (fs::exists(fs::symlink_status(options.archive, error)) && !options.force)
        throw CommandFailure(options.archive + " already exists (--force replaces it)");
    std::vector<std::string> leftOut;
    const std::vector<std::string> sources =
        CheckSources(options.import, NameCodec(common.codePage), leftOut);

    PakArchive archive;
    if (!archive.SetKind(ArchiveKind::FromTag(options.kind)))
        throw CommandFailure("cannot make an archive of layout " + options.kind);
    std::vector<std::string> skipped = std::move(leftOut);
    for (std::string& item : ImportSources(archive, options.archive, options.import, sources, common))
        skipped.push_back(std::move(item));
    CommonOptions saving = common;
    saving.overrideWriteProtection = options.force;
    SaveArchiveOrThrow(archive, options.archive, saving);
    return ReportSkippedItems(skipped);
}

int RunAdd(const CommonOptions& common, const AddOptions& options) {
    CheckStandardInputSource(options.import);
    std::vector<std::string> leftOut;
    const std::vector<std::string> sources =
        CheckSources(options.import, NameCodec(common.codePage), leftOut);
    const ArchiveLock lock = LockArchiveOrThrow(options.archive);
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    std::vector<std::string> skipped = std::move(leftOut);
    for (std::string& item : ImportSources(archive, options.archive, options.import, sources, common))
        skipped.push_back(std::move(item));
    SaveArchiveOrThrow(archive, options.archive, common);
    return ReportSkippedItems(skipped);
}
