// The in-memory archive: folder and file records, the archive file entries are read from,
// and the scratch data file that holds entry data changed since the last save.
#pragma once

#include "archive/ArchiveKind.h"
#include "archive/FileIdentity.h"
#include "archive/FileServices.h"
#include "archive/PakBuffer.h"
#include "archive/PakName.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PakArchive;
class PakFolder;
class PakFile;

// Reports save progress: stage 1..5, the stage's text (may be null), and the caller's value.
// Stage 2 comes once per entry, as the copy reaches the entry's data, so a save reports exactly
// file count + 4 times; a long copy with no new entry keeps the caller alive through the
// options' keepAlive instead. A nonzero result cancels the save: the target stays exactly as it
// was and the temporary file is removed. The result of stage 5, which comes once the target has
// been replaced, is ignored.
using ProgressCallback = int (*)(int stage, const char* text, void* user);

// Stands for a folder-tree node that is a path component without a folder record of its
// own. Every archive operation treats it like any other reference that is not a live record.
inline PakFolder* PathOnlyFolderMarker() {
    return reinterpret_cast<PakFolder*>(static_cast<std::intptr_t>(-1));
}

// Where an entry's stored bytes lie.
enum class PakDataSource : std::uint8_t { None, ArchiveFile, ScratchFile };

// An entry's data as the archive refers to it: the file its stored bytes lie in, where, and
// both sizes. Stays valid until the next Save or Close, as the bytes stay where they are.
struct PakDataLocation {
    PakDataSource source = PakDataSource::None;
    std::uint32_t offset = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t unpackedSize = 0;
    friend bool operator==(const PakDataLocation&, const PakDataLocation&) = default;
};

// Told of the records an archive gains and of the entries whose data SetFileData is about to
// replace, for whoever keeps a record of the changes (the undo history during an import).
class PakEditObserver {
public:
    virtual void OnFolderAdded(PakFolder* folder) = 0;
    virtual void OnFileAdded(PakFile* file) = 0;
    // Before the change: the entry still holds its old data.
    virtual void OnFileDataChanging(PakFile* file) = 0;

protected:
    ~PakEditObserver() = default;
};

// A folder record. Its name is the full path inside the archive with "\" between levels.
class PakFolder {
public:
    std::string_view GetName() const { return m_name; }
    // 1-based position in the folder table as last loaded or saved; 0 for a folder added since.
    std::uint32_t GetIndex() const { return m_index; }

private:
    friend class PakArchive;
    friend class PakArchiveIndex;
    PakName m_name;
    std::uint32_t m_index = 0;
    std::uint32_t m_hash = 0;  // of the name with ASCII letters lowered
    std::int32_t m_order = 0;  // ascending in list order
    PakFolder* m_prev = nullptr;
    PakFolder* m_next = nullptr;
    PakFolder* m_hashPrev = nullptr;  // chain of folders whose names share a hash slot
    PakFolder* m_hashNext = nullptr;
    PakFile* m_firstFile = nullptr;  // the files directly in this folder, in list order
    PakFile* m_lastFile = nullptr;
};

// A file entry: name without path, its folder (null for the root) and where its data lies.
class PakFile {
public:
    std::string_view GetName() const { return m_name; }
    // The part of the name after its last "."; empty when the name has no ".".
    std::string_view GetExtension() const;
    PakFolder* GetFolder() const { return m_folder; }
    PakDataSource GetSource() const { return m_source; }
    std::uint32_t GetOffset() const { return m_offset; }
    std::uint32_t GetStoredSize() const { return m_storedSize; }
    std::uint32_t GetUnpackedSize() const { return m_unpackedSize; }
    bool IsCompressed() const { return m_storedSize != m_unpackedSize; }

private:
    friend class PakArchive;
    friend class PakArchiveIndex;
    PakName m_name;
    PakFolder* m_folder = nullptr;
    std::uint32_t m_offset = 0;
    std::uint32_t m_storedSize = 0;
    std::uint32_t m_unpackedSize = 0;
    std::uint32_t m_hash = 0;  // of the name with ASCII letters lowered
    std::int32_t m_order = 0;  // ascending in list order
    PakDataSource m_source = PakDataSource::None;
    PakFile* m_prev = nullptr;
    PakFile* m_next = nullptr;
    PakFile* m_folderPrev = nullptr;  // neighbours among the files of the same folder
    PakFile* m_folderNext = nullptr;
    PakFile* m_hashPrev = nullptr;  // chain of files whose names share a hash slot
    PakFile* m_hashNext = nullptr;
    PakFile* m_pathHashNext = nullptr;  // chain of files whose folder and name share a hash slot
};

// A target a save does not replace as it is.
enum class PakSaveRefusal {
    None,
    // The file may not be written by this user, or has no write permission at all; a save
    // replaces it only when told to.
    WriteProtected,
    // The file has more than one hard link; the other names would keep the old archive, so a
    // save never replaces it.
    MultipleLinks,
};

// Why the last SetFileData failed.
enum class PakStoreFailure {
    None,
    // The entry is not a live record, or no buffer was given.
    NotLive,
    // Compressed data for a layout whose records have no unpacked size.
    NotHeld,
    // The data file entry data is kept in until the save could not be made in `directory`.
    NoDataFile,
    // Writing to that data file failed (a full disk, say).
    WriteFailed,
    // The data file would grow past 4 GiB, which entry offsets cannot reach.
    DataFileFull,
};

struct PakStoreProblem {
    PakStoreFailure failure = PakStoreFailure::None;
    // The errno of NoDataFile and WriteFailed, else 0.
    int error = 0;
    // Where the data file is, or was to be made (the temporary directory); empty for None,
    // NotLive and NotHeld.
    std::filesystem::path directory;
};

struct PakSaveOptions {
    // Saves over a write-protected file as over any other.
    bool overrideWriteProtection = false;
    // Saving to the file the archive was opened from, appends the new and changed entries' data
    // and fresh tables to it and then switches its header to them, instead of writing a whole
    // new file. The bytes no table refers to any more stay in the file (a reader that opened it
    // before keeps reading them) until a whole save. The whole save is made instead when the
    // change is large, the dead space or the size would grow too far, or the file cannot be
    // written in place; GetLastSaveNote then says why.
    bool inPlace = false;
    // Called while the copy of entry data goes on with nothing new to report, at most once per
    // keepAliveInterval since the last report or call, so that a window stays painted and can
    // be cancelled through the copy of one large entry. A nonzero result cancels the save as
    // the progress callback's does. May be empty.
    std::function<int()> keepAlive{};
    std::chrono::milliseconds keepAliveInterval{50};
};

// What a save to path would refuse (following links to the file it would replace); None also
// when there is no file there yet or it cannot be examined.
PakSaveRefusal CheckSaveTarget(const char* path);

class PakArchive {
public:
    // The scratch data file is made in the temporary directory (see TempDirectory.h) when entry
    // data is first set, so an archive that is only read makes none.
    PakArchive();
    PakArchive(const PakArchive&) = delete;
    PakArchive& operator=(const PakArchive&) = delete;
    // Close.
    virtual ~PakArchive();

    virtual std::uint32_t AddRef();
    virtual std::uint32_t Release();

    virtual bool Open(const char* path);
    // Open for an archive that is bytes in memory (a copy is kept, so data may go away after
    // the call); the archive is bound to no file on disk.
    bool OpenBytes(const void* data, std::size_t size);
    // Writes the archive to path through a temporary file beside it, keeping the owner, group
    // and permissions of the file it replaces. Refuses (false, see GetLastSaveRefusal) a target
    // with several hard links, and a write-protected one unless the options say otherwise.
    virtual bool Save(const char* path, ProgressCallback callback, void* user);
    bool Save(const char* path, ProgressCallback callback, void* user, const PakSaveOptions& options);
    virtual void Close();

    virtual PakFolder* GetFirstFolder() const;
    virtual PakFolder* GetNextFolder(const PakFolder* folder) const;
    virtual PakFile* GetFirstFile() const;
    virtual PakFile* GetNextFile(const PakFile* file) const;
    // folder null = the root.
    virtual PakFile* GetFirstFileInFolder(const PakFolder* folder) const;
    virtual PakFile* GetNextFileInFolder(const PakFile* file) const;

    // Null for a reference that is not a live record.
    virtual const char* GetFolderName(const PakFolder* folder) const;
    virtual bool SetFolderName(PakFolder* folder, const char* name);
    virtual const char* GetFileName(const PakFile* file) const;
    virtual bool SetFileName(PakFile* file, const char* name);
    virtual std::uint32_t GetFolderIndex(const PakFolder* folder) const;

    // Lookups ignore ASCII letter case and give the first match in list order. The first one
    // after an open builds the name index, so lookups must not run on several threads at once.
    virtual PakFolder* FindFolder(const char* name) const;
    virtual PakFile* FindFile(const char* name) const;
    virtual PakFile* FindFileInFolder(const char* name, const PakFolder* folder) const;
    virtual PakFile* FindFileByPath(const char* path) const;

    virtual PakFolder* AddFolder(const char* name);
    // Removes the folder and every file directly in it; gives the new folder count (0 for a
    // reference that is not a live folder).
    virtual std::uint32_t RemoveFolder(PakFolder* folder);
    // Null when the name is empty or the folder is neither null nor a live folder.
    virtual PakFile* AddFile(const char* name, PakFolder* folder);
    // Gives the new file count (0 for a reference that is not a live file). The entry's stored
    // bytes stay where they are until the next Save or Close.
    virtual std::uint32_t RemoveFile(PakFile* file);

    // A new empty buffer holding one reference (hold it in a PakBufferHandle).
    virtual PakBuffer* CreateBuffer();
    // Puts the entry's stored bytes (compressed or not) into the buffer. An entry with both sizes
    // 0 gives true and an empty buffer; one with no stored bytes but an unpacked size gives false.
    virtual bool ReadFileData(const PakFile* file, PakBuffer* buffer);
    // CreateBuffer plus ReadFileData; none on failure.
    virtual PakBuffer* GetFileData(const PakFile* file);
    // False when the data could not be stored (GetLastStoreProblem says why); the entry then
    // keeps its data.
    virtual bool SetFileData(PakFile* file, const PakBuffer* buffer);
    // The first min(count, stored size) stored bytes (compressed or not) into bytes, for a look at
    // an entry's start without reading all of it. False (bytes empty) as ReadFileData fails.
    bool ReadFileDataStart(const PakFile* file, std::uint32_t count, std::vector<std::uint8_t>& bytes);
    // `count` stored bytes (compressed or not) from `offset` within the entry's stored data, for
    // reading it in pieces. False when they lie beyond it or cannot be read.
    bool ReadFileDataAt(const PakFile* file, std::uint64_t offset, void* data, std::size_t count) const;

    virtual bool IsEmpty() const;
    virtual ArchiveKind GetKind() const;
    virtual bool SetKind(ArchiveKind kind);
    virtual std::uint32_t GetFileCount() const;
    virtual std::uint32_t GetFolderCount() const;

    // True for a folder record of this archive; false for null and the path-only marker.
    bool IsLiveFolder(const PakFolder* folder) const;
    bool IsLiveFile(const PakFile* file) const;

    // Taking records out and putting them back, for undo. A detached record leaves the lists,
    // the indexes and the counts as a removed one does, and every operation above treats it as
    // not live; but it keeps its name, folder, data and place, and the reattach puts it back
    // there. Reattach in the reverse order of the detaches, each into the archive as it was
    // right after its detach; in another order the lists stay whole but places may differ.
    // A folder is detached only while no file is directly in it, and a file is reattached only
    // while its folder is live (or it lies in the root). Save keeps detached records as they
    // are but their data is no longer where they say; Close and Open free them.
    bool DetachFile(PakFile* file);
    bool ReattachFile(PakFile* file);
    bool DetachFolder(PakFolder* folder);
    bool ReattachFolder(PakFolder* folder);
    bool IsDetachedFile(const PakFile* file) const;
    bool IsDetachedFolder(const PakFolder* folder) const;
    // Frees a detached record for good; nothing for any other reference.
    void DiscardDetachedFile(PakFile* file);
    void DiscardDetachedFolder(PakFolder* folder);

    // A descriptor of its own for the file that `source` names (the archive file or the scratch
    // data file), closed if none is open. Its positioned reads see the bytes the locations that
    // GetFileDataLocation gives refer to, from any thread, while this archive goes on changing:
    // the data files only grow until the next Save or Close, and a whole save replaces the
    // archive file by another, which leaves this one as it was.
    FileHandle DuplicateDataFile(PakDataSource source) const;

    // The entry's data, live or detached; an empty location for anything else.
    PakDataLocation GetFileDataLocation(const PakFile* file) const;
    // Points a live entry at data it held before since the last Save or Close (what
    // GetFileDataLocation gave then), for undo. False for a location outside its file.
    bool SetFileDataLocation(PakFile* file, const PakDataLocation& location);

    // Null for none. Told from AddFolder, AddFile and SetFileData until set to another.
    void SetEditObserver(PakEditObserver* observer);

    // Why the last Open or Save failed, for callers that tell the user ("" when it did not).
    const std::string& GetLastError() const;
    // The identity of the file the archive was last opened from or saved to, as it is now (it
    // stays open); none before the first Open or Save and after Close.
    std::optional<FileIdentity> GetArchiveFileIdentity() const;
    // Why the last SetFileData failed; None when it stored the data.
    const PakStoreProblem& GetLastStoreProblem() const;
    // Why the last Save refused its target; None when it did not.
    PakSaveRefusal GetLastSaveRefusal() const;
    // Why the last Save that was asked to save in place saved the whole archive instead, as one
    // line ("" when it saved in place or was not asked to).
    const std::string& GetLastSaveNote() const;
    // True when the last Save succeeded in place.
    bool WasLastSaveInPlace() const;
    // The bytes of the archive file that no table or record refers to any more (data that an
    // in-place save replaced or removed, and the tables it superseded); none without a file.
    std::optional<std::uint64_t> GetUnreferencedBytes() const;
    // Something the last successful Save could not do as asked but that did not stop it (the
    // owner of the replaced file that could not be kept), as a sentence; "" when there was none.
    const std::string& GetLastWarning() const;

private:
    // Writes large entries' data into the scratch data file piece by piece.
    friend class PakScratchAppender;
    struct State;
    // Runs one of Open's loads, turning a lack of memory into a failure and closing on failure.
    bool Load(const std::function<bool()>& load);
    std::unique_ptr<State> m_state;
};
