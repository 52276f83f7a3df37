// Entries dragged out of the window: expanded into a new folder of the scratch directory with the
// export engine's safe writes, so that the drop can hand the desktop their paths.
#pragma once

#include "transfer/ExportEngine.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class NameCodec;
class PakArchive;
class PakFile;
class PakFolder;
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

// Files of the listed folder (folder as the list's current folder), written side by side.
std::optional<DragExport> ExportFilesForDrag(PakArchive& archive, const PakFolder* folder,
                                             const std::vector<const PakFile*>& files,
                                             const std::filesystem::path& scratchDirectory,
                                             Prompter& prompter, const NameCodec& codec);

// A folder of the tree with everything below it, as directories (folderPath in archive bytes,
// "\" between levels; empty for [Root], which drags the whole archive).
std::optional<DragExport> ExportFolderForDrag(PakArchive& archive, const std::string& folderPath,
                                              const std::filesystem::path& scratchDirectory,
                                              Prompter& prompter, const NameCodec& codec);
