#include "ui/DragExport.h"

#include "archive/PakArchive.h"
#include "document/SilentProgress.h"
#include "ui/DesktopTransfer.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

namespace {

std::optional<DragExport> Run(PakArchive& archive, const ExportPanes& panes, bool wholeFolder,
                              const std::filesystem::path& scratchDirectory, Prompter& prompter,
                              const NameCodec& codec, ProgressSink* shown) {
    std::optional<std::filesystem::path> folder = MakeOwnDirectory(scratchDirectory, "drag-");
    if (!folder) return std::nullopt;
    DragExport result;
    result.folder = *folder;
    ExportOptions options;
    options.target = folder->string() + "/";
    options.useFolderNames = wholeFolder;
    SilentProgress silent(false);
    DesktopTransferDecisions decisions(prompter);
    ExportEngine engine(archive, shown ? *shown : static_cast<ProgressSink&>(silent), decisions, codec);
    result.report =
        wholeFolder ? engine.ExportFolderTree(panes, options) : engine.ExportSelectedFiles(panes, options);
    std::error_code error;
    if (result.report.cancelled) {
        // A cancelled drag hands over nothing, so it leaves nothing behind either.
        std::filesystem::remove_all(*folder, error);
        return result;
    }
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
        if (std::filesystem::create_directory(candidate, error)) return candidate;
        if (error) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<DragExport> ExportFilesForDrag(PakArchive& archive, const PakFolder* folder,
                                             const std::vector<const PakFile*>& files,
                                             const std::filesystem::path& scratchDirectory,
                                             Prompter& prompter, const NameCodec& codec,
                                             ProgressSink* progress) {
    // The drag began a while ago: only records still in the folder are read.
    std::unordered_set<const PakFile*> listed;
    bool folderExists = folder == nullptr;
    for (const PakFolder* f = archive.GetFirstFolder(); f && !folderExists; f = archive.GetNextFolder(f))
        folderExists = f == folder;
    if (folderExists) {
        for (const PakFile* file = archive.GetFirstFileInFolder(folder); file;
             file = archive.GetNextFileInFolder(file))
            listed.insert(file);
    }
    ExportPanes panes;
    panes.currentFolder = folder;
    for (const PakFile* file : files) {
        if (listed.count(file)) panes.listItems.push_back({file, true});
    }
    if (panes.listItems.empty()) return std::nullopt;
    return Run(archive, panes, false, scratchDirectory, prompter, codec, progress);
}

std::optional<DragExport> ExportFolderForDrag(PakArchive& archive, const std::string& folderPath,
                                              const std::filesystem::path& scratchDirectory,
                                              Prompter& prompter, const NameCodec& codec,
                                              ProgressSink* progress) {
    ExportPanes panes;
    panes.selectedPath = folderPath;
    // A path-only node has no record; the marker keeps the export to the path's subtree.
    PakFolder* record = folderPath.empty() ? nullptr : archive.FindFolder(folderPath.c_str());
    panes.currentFolder = folderPath.empty() ? nullptr : record ? record : PathOnlyFolderMarker();
    panes.hasFileList = false;
    return Run(archive, panes, true, scratchDirectory, prompter, codec, progress);
}

const std::vector<std::filesystem::path>& DeferredDragExport::GetItems() {
    if (m_exporter) {
        Exporter exporter = std::move(m_exporter);
        m_exporter = nullptr;
        if (std::optional<DragExport> exported = exporter()) m_items = std::move(exported->items);
    }
    return m_items;
}
