// The private state behind PakArchive, shared by the files that implement it.
#pragma once

#include "archive/ByteRanges.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakArchiveIndex.h"
#include "archive/PakNameStore.h"
#include "archive/PakRecordPool.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

struct PakArchive::State {
    std::uint32_t refCount = 0;
    FileHandle archiveFile;
    // Made at the first data that needs it; it has no name, so nothing of it outlives the process.
    FileHandle scratchFile;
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
    std::string lastWarning;
    PakSaveRefusal lastRefusal = PakSaveRefusal::None;
    PakStoreProblem lastStoreProblem;
    // The directory the scratch file was made in.
    std::filesystem::path scratchDirectory;
    PakEditObserver* observer = nullptr;
    // The note of the last save that was asked to save in place but saved in full; "" else.
    std::string lastSaveNote;
    bool lastSavedInPlace = false;

    // The archive file as it was when it was last read or written here: which file, and where
    // its tables lie. None while there is no archive file.
    struct DiskLayout {
        FileIdentity identity;
        ArchiveKind kind;
        std::uint32_t fileCount = 0;
        ByteRange folderTable;
        ByteRange fileTable;
    };
    std::optional<DiskLayout> onDisk;
    // After a save whose tables now stand at `folderTable` and `fileTable` of the archive file:
    // every entry's data is there, at `offsets` in list order, and the scratch file is emptied.
    void BindToArchiveFile(const std::vector<std::uint32_t>& offsets, ByteRange folderTable,
                           ByteRange fileTable);

    // The steps of one Load and one Store, with their working data.
    struct Loader;
    struct Saver;
    struct InPlaceWriter;

    // Frees every record and empties the indexes; counts 0, no archive file, kind "DOCP".
    void ClearRecords();
    // Reads an archive file into the empty lists; on failure they stay empty and lastError says why.
    bool Load(const char* path);
    // The same from a file already open, which the archive keeps on success.
    bool Load(FileHandle file);
    bool Load(Loader& loader);
    // Writes the lists to path in the layout of `kind` and binds every entry to the written file;
    // on failure the target and every entry stay as they were and lastError says why.
    bool Store(const char* path, ProgressCallback callback, void* user, const PakSaveOptions& options);
    // Appends the changed data and fresh tables to the archive file and then switches its header;
    // see PakInPlaceSave.cpp. None when it saved or failed (the result in `saved`); otherwise why
    // the whole save has to be made instead, before anything was reported or written.
    std::optional<std::string> StoreInPlace(const char* path, ProgressCallback callback, void* user,
                                            bool& saved);
    // The bytes of the archive file that no record refers to any more; none without an archive file.
    std::optional<std::uint64_t> CountUnreferencedBytes() const;
    // The header and the data ranges of the live entries whose data lies in the archive file.
    std::vector<ByteRange> GetKeptRanges() const;
    // Puts both lists in the order the saver writes them and renumbers the order keys.
    void SortLists();
    const FileHandle* GetSourceFile(const PakFile* file) const;
    // Makes the scratch data file in the temporary directory unless it is open already.
    bool EnsureScratchFile();

    // Puts a record at the head of its list with an order key below every other one.
    template <class Record>
    static void LinkAtHead(Record*& head, Record* record, PakArchiveIndex& index) {
        if (head && head->m_order == std::numeric_limits<std::int32_t>::min()) index.Reorder();
        record->m_order = head ? head->m_order - 1 : 0;
        record->m_prev = nullptr;
        record->m_next = head;
        if (head) head->m_prev = record;
        head = record;
    }

    // Links a record back after the neighbour it had when it was unlinked, or at the head when
    // that one is not live any more (a live record's next is live, so that one stays right).
    template <class Record, class Pool>
    static void RelinkInPlace(Record*& head, Record* record, const Pool& pool) {
        Record* prev = record->m_prev && pool.IsLive(record->m_prev) ? record->m_prev : nullptr;
        Record* next = prev ? prev->m_next : head;
        record->m_prev = prev;
        record->m_next = next;
        if (next) next->m_prev = record;
        if (prev)
            prev->m_next = record;
        else
            head = record;
    }

    // Leaves the record's own links as they were: RelinkInPlace starts from them.
    template <class Record>
    static void UnlinkFromList(Record*& head, Record* record) {
        if (record->m_prev)
            record->m_prev->m_next = record->m_next;
        else
            head = record->m_next;
        if (record->m_next) record->m_next->m_prev = record->m_prev;
    }
};
