// The private state behind PakArchive, shared by the files that implement it.
#pragma once

#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakArchiveIndex.h"
#include "archive/PakNameStore.h"
#include "archive/PakRecordPool.h"

#include <filesystem>
#include <string>

struct PakArchive::State {
    std::uint32_t refCount = 0;
    FileHandle archiveFile;
    FileHandle scratchFile;
    std::filesystem::path scratchPath;
    std::uint64_t scratchSize = 0;
    std::uint32_t folderCount = 0;
    std::uint32_t fileCount = 0;
    PakFolder* firstFolder = nullptr;
    PakFile* firstFile = nullptr;
    ArchiveKind kind = ArchiveKind::Docp();
    PakRecordPool<PakFolder> folderPool;
    PakRecordPool<PakFile> filePool;
    PakNameStore names;
    PakArchiveIndex index{firstFolder, firstFile};
    std::string lastError;

    // Frees every record and empties the indexes; counts 0, no archive file, kind "DOCP".
    void ClearRecords();
    // Reads an archive file into the empty lists; on failure they stay empty and lastError says why.
    bool Load(const char* path);
    bool Store(const char* path, ProgressCallback callback, void* user);
    // Puts both lists in the order the saver writes them and renumbers the order keys.
    void SortLists();
    const FileHandle* GetSourceFile(const PakFile* file) const;
};
