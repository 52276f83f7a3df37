// pak extract, create and add: the export and import engines driven from the command line.
#include "archive/PakArchive.h"
#include "cli/BatchPrompter.h"
#include "cli/Commands.h"
#include "cli/TerminalProgress.h"
#include "document/FolderSubtree.h"
#include "transfer/ExportEngine.h"
#include "transfer/ImportEngine.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

// Every source must be there and readable before the archive is touched.
std::vector<std::string> CheckSources(const std::vector<std::string>& sources) {
    std::vector<std::string> checked;
    for (const std::string& source : sources) {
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
        checked.push_back(NormaliseSource(source));
    }
    return checked;
}

std::string DescribeImportFailure(const ImportFailure& failure) {
    return failure.path + ": " + failure.message;
}

// Runs the import engine over checked sources. Throws when the run stopped at a failed item,
// so the caller saves nothing; otherwise gives the items that were skipped after a failure.
std::vector<ImportFailure> ImportSources(PakArchive& archive, const ImportOptions& options,
                                         const std::vector<std::string>& sources,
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
        selectedPath = ToFolderNameOrThrow(codec, options.into);
        currentFolder = archive.FindFolder(selectedPath.c_str());
        // As with a path-only tree node, the engine adds the folder first.
        if (!currentFolder) currentFolder = PathOnlyFolderMarker();
    }

    TerminalProgress progress(!common.quiet);
    BatchPrompter prompter(options.keepGoing);
    ImportEngine engine(archive, progress, prompter, codec);
    const ImportReport report = engine.RunImport(request, currentFolder, selectedPath);
    if (report.stopped) {
        const std::string reason = report.failures.empty() ? std::string("the import stopped")
                                                           : DescribeImportFailure(report.failures.back());
        throw CommandFailure(reason + " (nothing was saved; --keep-going skips such items)");
    }
    if (report.skippedExisting > 0)
        PrintNote(common,
                  std::to_string(report.skippedExisting) +
                      " file(s) already in the archive were left as they were (--replace replaces them)");
    return report.failures;
}

int ReportSkippedItems(const std::vector<ImportFailure>& failures) {
    for (const ImportFailure& failure : failures) PrintMessage("skipped " + DescribeImportFailure(failure));
    return failures.empty() ? 0 : 1;
}

}  // namespace

int RunExtract(const CommonOptions& common, const ExtractOptions& options) {
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    const NameCodec codec(common.codePage);

    ExportPanes panes;
    ExportDialogResult choice;
    choice.scope = options.hasFolder ? kExportFolderTree : kExportArchive;
    choice.useFolderNames = !options.flat;
    choice.overwrite = options.overwrite;
    choice.onlyType = options.hasType;
    choice.fileType = options.type;
    choice.targetPath = options.directory;

    if (options.hasFolder) {
        const std::string path = ToArchiveName(codec, options.folder, "folder name");
        // The empty path is the root: the whole archive below no folder.
        if (!path.empty()) {
            const std::optional<FolderSubtree> folder = FolderSubtree::Find(archive, path);
            if (!folder) throw CommandFailure(options.folder + ": no such folder in " + options.archive);
            panes.currentFolder = folder->GetRecord();
            panes.selectedPath = folder->GetPath();
        }
    }

    TerminalProgress progress(!common.quiet);
    BatchPrompter prompter(false);
    ExportEngine engine(archive, progress, prompter, codec);
    const std::optional<ExportReport> report = engine.RunExportCommand(panes, choice);

    // The desktop's messages about the target name no directory; here they say which.
    std::vector<std::string> problems;
    for (const std::string& message : prompter.GetMessages())
        problems.push_back(options.directory + ": " + message);
    if (report) {
        // Each entry not written is named, -q or not: quiet silences progress, never errors.
        for (const ExportProblem& problem : report->problems)
            problems.push_back(problem.path + ": not written: " + problem.reason);
        if (report->skippedExisting > 0)
            PrintNote(common,
                      std::to_string(report->skippedExisting) +
                          " file(s) already existed and were left alone; use --overwrite to replace them");
    }
    for (const std::string& problem : problems) PrintMessage(problem);
    return report && report->completed && problems.empty() ? 0 : 1;
}

int RunCreate(const CommonOptions& common, const CreateOptions& options) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(options.archive, error)) && !options.force)
        throw CommandFailure(options.archive + " already exists (--force replaces it)");
    const std::vector<std::string> sources = CheckSources(options.import.sources);

    PakArchive archive;
    if (!archive.SetKind(ArchiveKind::FromTag(options.kind)))
        throw CommandFailure("cannot make an archive of layout " + options.kind);
    const std::vector<ImportFailure> skipped = ImportSources(archive, options.import, sources, common);
    CommonOptions saving = common;
    saving.overrideWriteProtection = options.force;
    SaveArchiveOrThrow(archive, options.archive, saving);
    return ReportSkippedItems(skipped);
}

int RunAdd(const CommonOptions& common, const AddOptions& options) {
    const std::vector<std::string> sources = CheckSources(options.import.sources);
    const ArchiveLock lock = LockArchiveOrThrow(options.archive);
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    const std::vector<ImportFailure> skipped = ImportSources(archive, options.import, sources, common);
    SaveArchiveOrThrow(archive, options.archive, common);
    return ReportSkippedItems(skipped);
}
