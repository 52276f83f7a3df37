/*
 * Exports dragged files or a folder into a freshly made directory and lists what landed there.
 * ExportFilesForDrag and ExportFolderForDrag each describe their drag as ExportPanes and hand it
 * to Run, which makes the directory, runs the engine and collects the paths. If the directory
 * cannot be made there is no result, while an export that wrote nothing still gives one, with
 * empty items.
 */
#include "ui/DragExport.h"

#include "archive/PakArchive.h"
#include "document/SilentProgress.h"
#include "ui/DesktopTransfer.h"

#include <algorithm>
#include <system_error>

namespace {

std::optional<DragExport> Run(PakArchive& archive, const ExportPanes& panes, bool wholeFolder,
                              const std::filesystem::path& scratchDirectory, Prompter& prompter,
                              const NameCodec& codec) {
    std::optional<std::filesystem::path> folder = MakeOwnDirectory(scratchDirectory, "drag-");
    if (!folder) return std::nullopt;
    DragExport result;
    result.folder = *folder;
    ExportOptions options;
    options.target = folder->string() + "/";
    options.useFolderNames = wholeFolder;
    // progress and decisions are declared before the engine built on them, so they are destroyed
    // after it.
    SilentProgress progress(false);
    DesktopTransferDecisions decisions(prompter);
    ExportEngine engine(archive, progress, decisions, codec);
    result.report =
        wholeFolder ? engine.ExportFolderTree(panes, options) : engine.ExportSelectedFiles(panes, options);
    std::error_code error;
    // Lists the top level only: with a/b.txt and c.txt written, the items are a and c.txt. The
    // iteration order is unspecified, hence the sort.
    for (const auto& item : std::filesystem::directory_iterator(*folder, error))
        result.items.push_back(item.path());
    std::sort(result.items.begin(), result.items.end());
    return result;
}

}  // namespace

std::optional<std::filesystem::path> MakeOwnDirectory(const std::filesystem::path& parent,
                                                      const std::string& prefix) {
    std::error_code error;
    for (unsigned n = 1; n < 100000; ++n) {
        std::filesystem::path candidate = parent / (prefix + std::to_string(n));
        // An existing directory gives false without an error, so the next number is tried: with
        // drag-1 and drag-2 present, drag-3 is made. An error ends the search.
        if (std::filesystem::create_directory(candidate, error)) return candidate;
        if (error) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<DragExport> ExportFilesForDrag(PakArchive& archive, const PakFolder* folder,
                                             const std::vector<const PakFile*>& files,
                                             const std::filesystem::path& scratchDirectory,
                                             Prompter& prompter, const NameCodec& codec) {
    // Returns before Run, so no empty directory is made.
    if (files.empty()) return std::nullopt;
    ExportPanes panes;
    panes.currentFolder = folder;
    for (const PakFile* file : files) panes.listItems.push_back({file, true});
    return Run(archive, panes, false, scratchDirectory, prompter, codec);
}

std::optional<DragExport> ExportFolderForDrag(PakArchive& archive, const std::string& folderPath,
                                              const std::filesystem::path& scratchDirectory,
                                              Prompter& prompter, const NameCodec& codec) {
    ExportPanes panes;
    panes.selectedPath = folderPath;
    // A path-only node has no record; the marker keeps the export to the path's subtree.
    PakFolder* record = folderPath.empty() ? nullptr : archive.FindFolder(folderPath.c_str());
    // Null is kept for the empty path, which drags the whole archive.
    panes.currentFolder = folderPath.empty() ? nullptr : record ? record : PathOnlyFolderMarker();
    panes.hasFileList = false;
    return Run(archive, panes, true, scratchDirectory, prompter, codec);
}
