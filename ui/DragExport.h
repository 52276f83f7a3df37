// Entries dragged out of the window: expanded into a new folder of the scratch directory with the
// export engine's safe writes when a drop target asks for them, so that the drop can hand the
// desktop their paths. A drag that nobody asks for writes nothing.
#pragma once

#include "transfer/ExportEngine.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class NameCodec;
class PakArchive;
class PakFile;
class PakFolder;
class ProgressSink;
class Prompter;

struct DragExport {
    // The drag's own folder below the scratch directory.
    std::filesystem::path folder;
    // What the drop hands over: each file and top-level directory written into the folder.
    std::vector<std::filesystem::path> items;
    ExportReport report;
};

// A new directory "<prefix><n>" below parent that did not exist before; none when none can be made.
std::optional<std::filesystem::path> MakeOwnDirectory(const std::filesystem::path& parent,
                                                      const std::string& prefix);

// Files of the listed folder (folder as the list's current folder), written side by side. Files
// no longer in that folder (removed since the drag began) are left out. progress shows a long
// export (null: none) and its Cancel stops it.
std::optional<DragExport> ExportFilesForDrag(PakArchive& archive, const PakFolder* folder,
                                             const std::vector<const PakFile*>& files,
                                             const std::filesystem::path& scratchDirectory,
                                             Prompter& prompter, const NameCodec& codec,
                                             ProgressSink* progress = nullptr);

// A folder of the tree with everything below it, as directories (folderPath in archive bytes,
// "\" between levels; empty for [Root], which drags the whole archive).
std::optional<DragExport> ExportFolderForDrag(PakArchive& archive, const std::string& folderPath,
                                              const std::filesystem::path& scratchDirectory,
                                              Prompter& prompter, const NameCodec& codec,
                                              ProgressSink* progress = nullptr);

// The export of one drag, run when a drop target first asks for the data and kept for the
// drag's later questions; the copies stay until the scratch directory goes at the end of the run
// (a file manager may still be copying them after the drop).
class DeferredDragExport {
public:
    using Exporter = std::function<std::optional<DragExport>()>;
    explicit DeferredDragExport(Exporter exporter) : m_exporter(std::move(exporter)) {}

    // The items to hand over, exported at the first call; empty when nothing could be written.
    const std::vector<std::filesystem::path>& GetItems();
    bool WasExported() const { return !m_exporter; }

private:
    Exporter m_exporter;
    std::vector<std::filesystem::path> m_items;
};
