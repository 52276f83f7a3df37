/*
 * Keeps an archive's folder and file records in memory and lets callers open, walk, look up, edit
 * and save them. The shared State holds two record pools, a linked list for each kind of record, a
 * name index and the counts, and an edit has to keep these in step. Entry data stays on disk: a
 * record says which file holds its bytes and where, either the opened archive or a scratch file
 * that SetFileData appends to. Record references are checked against the pools before use, so a
 * removed or detached record is refused. Open and Close drop the records, while detaching a record
 * keeps it so that undo can put it back.
 */
#include "archive/PakArchive.h"

#include "archive/FileServices.h"
#include "archive/PakArchiveState.h"
#include "archive/TempDirectory.h"

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

// Splits at the last dot: "a.tar.gz" gives "gz", while "name." and "name" both give an empty view.
// The result points into the record's name text and is not a copy.
std::string_view PakFile::GetExtension() const {
    std::string_view name = m_name;
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Leaves the scratch file, the error texts, the observer and the reference count alone. A failed
// load therefore keeps its error message through the Close that follows it.
void PakArchive::State::ClearRecords() {
    index.Clear();
    filePool.Clear();
    folderPool.Clear();
    names.Clear();
    firstFile = nullptr;
    firstFolder = nullptr;
    fileCount = 0;
    folderCount = 0;
    archiveFile.Close();
    onDisk.reset();
    kind = ArchiveKind::Docp();
}

// The handle returned belongs to the State and may be closed, so callers test IsOpen as well as
// null. The file must be a live record, as it is read without a check.
const FileHandle* PakArchive::State::GetSourceFile(const PakFile* file) const {
    switch (file->m_source) {
        case PakDataSource::ArchiveFile:
            return &archiveFile;
        case PakDataSource::ScratchFile:
            return &scratchFile;
        case PakDataSource::None:
            break;
    }
    return nullptr;
}

// Makes the scratch file on first need and keeps it until Close. The directory is stored before
// the attempt so that a failure can name it, and SetFileData reads errno straight after a false
// result, so nothing that changes errno may come between.
bool PakArchive::State::EnsureScratchFile() {
    if (!scratchFile.IsOpen()) {
        scratchDirectory = GetTempDirectory();
        scratchFile = CreateUnnamedFile(scratchDirectory);
        scratchSize = 0;
    }
    return scratchFile.IsOpen();
}

PakArchive::PakArchive() : m_state(std::make_unique<State>()) {}

// A virtual call from a destructor runs this class's own Close, even if a derived class overrides
// it.
PakArchive::~PakArchive() { Close(); }

std::uint32_t PakArchive::AddRef() { return ++m_state->refCount; }

// A count already at 0 is left there, as lowering it would wrap to 4294967295. Once the object has
// deleted itself the State is gone too, so the result is a literal 0 and not the count.
std::uint32_t PakArchive::Release() {
    if (m_state->refCount == 0) return 0;
    if (--m_state->refCount == 0) {
        delete this;
        return 0;
    }
    return m_state->refCount;
}

// The old archive is closed before the path is looked at, so a null or empty path also leaves the
// archive empty.
bool PakArchive::Open(const char* path) {
    Close();
    m_state->lastError.clear();
    if (!path || !*path) {
        m_state->lastError = "no archive path was given";
        return false;
    }
    return Load([&] { return m_state->Load(path); });
}

bool PakArchive::OpenBytes(const void* data, std::size_t size) {
    Close();
    m_state->lastError.clear();
    FileHandle file = OpenBytesAsFile(data, size);
    if (!file.IsOpen()) {
        m_state->lastError = "cannot hold the bytes in memory: " + DescribeLastError();
        return false;
    }
    // The load moves the handle out of this call's variable, so it may run only once, which is
    // what Load does.
    return Load([&] { return m_state->Load(std::move(file)); });
}

// Only a lack of memory is turned into a failure here; other exceptions pass through. Closing
// after a failure drops records that were read before the load stopped.
bool PakArchive::Load(const std::function<bool()>& load) {
    bool loaded = false;
    try {
        loaded = load();
    } catch (const std::bad_alloc&) {
        m_state->lastError = "out of memory";
    }
    if (!loaded) Close();
    return loaded;
}

bool PakArchive::Save(const char* path, ProgressCallback callback, void* user) {
    return Save(path, callback, user, PakSaveOptions{});
}

// The results of the previous save are cleared before the path is checked, so the getters describe
// this call even when it fails at once.
bool PakArchive::Save(const char* path, ProgressCallback callback, void* user,
                      const PakSaveOptions& options) {
    m_state->lastError.clear();
    m_state->lastWarning.clear();
    m_state->lastRefusal = PakSaveRefusal::None;
    m_state->lastSaveNote.clear();
    m_state->lastSavedInPlace = false;
    if (!path || !*path) {
        m_state->lastError = "no archive path was given";
        return false;
    }
    try {
        if (options.inPlace) {
            bool saved = false;
            std::optional<std::string> wholeSave = m_state->StoreInPlace(path, callback, user, saved);
            // No text means that the in-place attempt settled the matter, and saved holds its
            // outcome, which may be a failure. A text is the reason why a whole save is needed,
            // and control then goes on to Store.
            if (!wholeSave) return saved;
            m_state->lastSaveNote = "saved in full: " + *wholeSave;
        }
        const bool saved = m_state->Store(path, callback, user, options);
        // The note tells how a save was made; a save that failed has its own reason.
        if (!saved) m_state->lastSaveNote.clear();
        return saved;
    } catch (const std::bad_alloc&) {
        m_state->lastError = "out of memory";
        m_state->lastSaveNote.clear();
        return false;
    }
}

void PakArchive::Close() {
    m_state->ClearRecords();
    m_state->scratchFile.Close();
    // The size has to fall with the file: SetFileDataLocation checks scratch locations against it,
    // and a stale size would let through locations in a file that is closed.
    m_state->scratchSize = 0;
}

PakFolder* PakArchive::GetFirstFolder() const { return m_state->firstFolder; }

// A removed or detached folder gives null, which looks like the end of the list. A caller that
// removes records while walking has to fetch the next one first.
PakFolder* PakArchive::GetNextFolder(const PakFolder* folder) const {
    return IsLiveFolder(folder) ? folder->m_next : nullptr;
}

PakFile* PakArchive::GetFirstFile() const { return m_state->firstFile; }

PakFile* PakArchive::GetNextFile(const PakFile* file) const {
    return IsLiveFile(file) ? file->m_next : nullptr;
}

// Null passes the check because it means the root; a reference that is not null has to be live.
PakFile* PakArchive::GetFirstFileInFolder(const PakFolder* folder) const {
    if (folder && !IsLiveFolder(folder)) return nullptr;
    return m_state->index.GetFirstFileInFolder(folder);
}

PakFile* PakArchive::GetNextFileInFolder(const PakFile* file) const {
    return IsLiveFile(file) ? file->m_folderNext : nullptr;
}

const char* PakArchive::GetFolderName(const PakFolder* folder) const {
    return IsLiveFolder(folder) ? folder->m_name.GetText() : nullptr;
}

// Renames this record only. Folder names are full paths, so renaming "a" to "b" leaves a folder
// "a\sub" under its old name. A name already in use is not refused.
bool PakArchive::SetFolderName(PakFolder* folder, const char* name) {
    if (!IsLiveFolder(folder) || !name || !*name) return false;
    // The text is stored before the index is touched, so a failure here leaves the folder findable
    // under its old name. The index files records by name, so the folder is unlinked while it
    // still has the old one and linked again under the new one.
    const char* stored = m_state->names.Store(name);
    if (!stored) return false;
    m_state->index.UnlinkFolderName(folder);
    folder->m_name.Set(stored);
    m_state->index.LinkFolderName(folder);
    return true;
}

const char* PakArchive::GetFileName(const PakFile* file) const {
    return IsLiveFile(file) ? file->m_name.GetText() : nullptr;
}

// Follows the same order as SetFolderName. The file stays in its folder and keeps its data, and
// duplicate names are accepted.
bool PakArchive::SetFileName(PakFile* file, const char* name) {
    if (!IsLiveFile(file) || !name || !*name) return false;
    const char* stored = m_state->names.Store(name);
    if (!stored) return false;
    m_state->index.UnlinkFileName(file);
    file->m_name.Set(stored);
    m_state->index.LinkFileName(file);
    return true;
}

// A result of 0 has two meanings: the reference is not live, or the folder was added since the
// last load or save.
std::uint32_t PakArchive::GetFolderIndex(const PakFolder* folder) const {
    return IsLiveFolder(folder) ? folder->m_index : 0;
}

PakFolder* PakArchive::FindFolder(const char* name) const {
    return name ? m_state->index.FindFolder(name) : nullptr;
}

PakFile* PakArchive::FindFile(const char* name) const {
    return name ? m_state->index.FindFile(name) : nullptr;
}

PakFile* PakArchive::FindFileInFolder(const char* name, const PakFolder* folder) const {
    if (!name || (folder && !IsLiveFolder(folder))) return nullptr;
    return m_state->index.FindFileInFolder(name, folder);
}

// Splits at the last backslash: "data\maps\a.txt" looks for "a.txt" in the folder "data\maps". A
// path without a backslash is searched for among the files of all folders, not just the root. At
// most 510 bytes of the path are read.
PakFile* PakArchive::FindFileByPath(const char* path) const {
    if (!path || !*path) return nullptr;
    std::string_view text(path, ::strnlen(path, 510));
    const auto slash = text.rfind('\\');
    if (slash == std::string_view::npos) return m_state->index.FindFile(text);
    PakFolder* folder = m_state->index.FindFolder(text.substr(0, slash));
    if (!folder) return nullptr;
    return m_state->index.FindFileInFolder(text.substr(slash + 1), folder);
}

PakFolder* PakArchive::AddFolder(const char* name) {
    if (!name || !*name) return nullptr;
    // One more folder would wrap the count to 0, and IsEmpty relies on the counts.
    if (m_state->folderCount == std::numeric_limits<std::uint32_t>::max()) return nullptr;
    const char* stored = m_state->names.Store(name);
    PakFolder* folder = stored ? m_state->folderPool.Create() : nullptr;
    if (!folder) return nullptr;
    folder->m_name.Set(stored);
    // The new folder goes to the front of the list. As lookups give the first match in list order,
    // it hides an older folder of the same name.
    State::LinkAtHead(m_state->firstFolder, folder, m_state->index);
    try {
        m_state->index.InsertFolder(folder);
    } catch (const std::bad_alloc&) {
        // Undoes the link and the record, so a failed insertion leaves the lists and the count as
        // they were. The count is raised and the observer told only once the index holds the
        // folder.
        State::UnlinkFromList(m_state->firstFolder, folder);
        m_state->folderPool.Destroy(folder);
        return nullptr;
    }
    ++m_state->folderCount;
    if (m_state->observer) m_state->observer->OnFolderAdded(folder);
    return folder;
}

// Folders below this one are records of their own and stay, so removing "a" keeps "a\b" and its
// files. A result of 0 can also mean that the last folder was removed.
std::uint32_t PakArchive::RemoveFolder(PakFolder* folder) {
    if (!IsLiveFolder(folder)) return 0;
    // The folder's own listing holds exactly the files to remove, already in list order.
    for (PakFile* file = m_state->index.GetFirstFileInFolder(folder); file;) {
        // RemoveFile destroys the record, so its link has to be read first.
        PakFile* next = file->m_folderNext;
        RemoveFile(file);
        file = next;
    }
    m_state->index.EraseFolder(folder);
    State::UnlinkFromList(m_state->firstFolder, folder);
    m_state->folderPool.Destroy(folder);
    return --m_state->folderCount;
}

// Works in the same steps as AddFolder. The new entry has no data source and both sizes 0, so it
// reads as empty until SetFileData gives it data.
PakFile* PakArchive::AddFile(const char* name, PakFolder* folder) {
    if (!name || !*name) return nullptr;
    if (folder && !IsLiveFolder(folder)) return nullptr;
    if (m_state->fileCount == std::numeric_limits<std::uint32_t>::max()) return nullptr;
    const char* stored = m_state->names.Store(name);
    PakFile* file = stored ? m_state->filePool.Create() : nullptr;
    if (!file) return nullptr;
    file->m_name.Set(stored);
    // The folder is set before the index sees the file, because the index also keeps the listing
    // of each folder's files.
    file->m_folder = folder;
    State::LinkAtHead(m_state->firstFile, file, m_state->index);
    try {
        m_state->index.InsertFile(file);
    } catch (const std::bad_alloc&) {
        State::UnlinkFromList(m_state->firstFile, file);
        m_state->filePool.Destroy(file);
        return nullptr;
    }
    ++m_state->fileCount;
    if (m_state->observer) m_state->observer->OnFileAdded(file);
    return file;
}

// The record is destroyed last, as the index and the list still need its links to take it out. The
// observer is not told of removals.
std::uint32_t PakArchive::RemoveFile(PakFile* file) {
    if (!IsLiveFile(file)) return 0;
    m_state->index.EraseFile(file);
    State::UnlinkFromList(m_state->firstFile, file);
    m_state->filePool.Destroy(file);
    return --m_state->fileCount;
}

// Gives null when memory runs out. The caller has to release the reference it gets.
PakBuffer* PakArchive::CreateBuffer() {
    auto* buffer = new (std::nothrow) PakBuffer;
    if (buffer) buffer->AddRef();
    return buffer;
}

bool PakArchive::ReadFileData(const PakFile* file, PakBuffer* buffer) {
    if (!buffer || !IsLiveFile(file)) return false;
    // Freed before the entry is examined, so a failed read does not leave another entry's bytes in
    // the buffer. A reference that is not live is refused earlier and leaves the buffer untouched.
    buffer->Free();
    // An empty entry reads as an empty buffer; one that claims bytes it does not store is damaged.
    if (file->m_storedSize == 0) return file->m_unpackedSize == 0;
    const FileHandle* source = m_state->GetSourceFile(file);
    if (!source || !source->IsOpen()) return false;
    // The read fills every byte or the buffer is freed, so the block need not be cleared first.
    if (!buffer->Allocate(file->m_storedSize, false)) return false;
    if (source->ReadAt(buffer->GetData(), file->m_storedSize, file->m_offset))
        buffer->SetUnpackedSize(file->m_unpackedSize);
    else
        buffer->Free();
    // The stored size is above 0 here, so an empty buffer can only mean that the read failed.
    return !buffer->IsEmpty();
}

bool PakArchive::ReadFileDataStart(const PakFile* file, std::uint32_t count,
                                   std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!IsLiveFile(file)) return false;
    if (file->m_storedSize == 0) return file->m_unpackedSize == 0;
    const FileHandle* source = m_state->GetSourceFile(file);
    if (!source || !source->IsOpen()) return false;
    // A count beyond the entry is cut to its size: 16 bytes asked of a 10-byte entry give 10. A
    // count of 0 succeeds with no bytes.
    bytes.resize(std::min(count, file->m_storedSize));
    if (!bytes.empty() && !source->ReadAt(bytes.data(), bytes.size(), file->m_offset)) {
        bytes.clear();
        return false;
    }
    return true;
}

bool PakArchive::ReadFileDataAt(const PakFile* file, std::uint64_t offset, void* data,
                                std::size_t count) const {
    // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. With 100 stored bytes and offset 90, a count of 10 passes and 20 is refused;
    // offset 100 passes only with count 0.
    if (!IsLiveFile(file) || offset > file->m_storedSize || count > file->m_storedSize - offset) return false;
    if (count == 0) return true;
    const FileHandle* source = m_state->GetSourceFile(file);
    // The offset is 64-bit, so the sum is as well, and a position past 4 GiB does not wrap.
    return source && source->IsOpen() && source->ReadAt(data, count, file->m_offset + offset);
}

FileHandle PakArchive::DuplicateDataFile(PakDataSource source) const {
    const FileHandle* file = source == PakDataSource::ArchiveFile   ? &m_state->archiveFile
                             : source == PakDataSource::ScratchFile ? &m_state->scratchFile
                                                                    : nullptr;
    if (!file || !file->IsOpen()) return FileHandle();
    return file->Duplicate();
}

PakBuffer* PakArchive::GetFileData(const PakFile* file) {
    // The handle takes over the reference from CreateBuffer, so a failed read gives the buffer up
    // without further code. On success the count goes from 1 to 2 and back to 1 as the handle goes
    // away.
    PakBufferHandle buffer(CreateBuffer());
    if (!buffer || !ReadFileData(file, buffer.get())) return nullptr;
    PakBuffer* result = buffer.get();
    result->AddRef();
    return result;  // the handle gives up its reference; the caller holds the one added
}

// Appends the bytes to the scratch file and changes the record only after the write has succeeded.
// Older bytes are not overwritten, so a location taken before the change can still be restored.
// With 1000 bytes in the scratch file, a 200-byte buffer gets offset 1000 and the size becomes
// 1200.
bool PakArchive::SetFileData(PakFile* file, const PakBuffer* buffer) {
    PakStoreProblem& problem = m_state->lastStoreProblem;
    problem = PakStoreProblem{};
    const auto fail = [&problem](PakStoreFailure failure, int error, std::filesystem::path directory) {
        problem.failure = failure;
        problem.error = error;
        problem.directory = std::move(directory);
        return false;
    };
    if (!buffer || !IsLiveFile(file)) return fail(PakStoreFailure::NotLive, 0, {});
    // Records of "NORK" and "LSDP" have no unpacked size: a compressed entry would be unreadable.
    if (!buffer->IsEmpty() && buffer->IsCompressed() && !m_state->kind.AllowsCompression())
        return fail(PakStoreFailure::NotHeld, 0, {});
    // Told before the data is stored, so the observer may hear of a change that then fails and
    // leaves the entry as it was.
    if (m_state->observer) m_state->observer->OnFileDataChanging(file);
    const std::uint64_t position = m_state->scratchSize;
    if (!buffer->IsEmpty()) {
        // A scratch file that cannot be made fails the first change that needs it.
        if (!m_state->EnsureScratchFile())
            return fail(PakStoreFailure::NoDataFile, errno, m_state->scratchDirectory);
        // Entry offsets are 32-bit, so the scratch file cannot grow past 4 GiB.
        if (position + buffer->GetSize() > std::numeric_limits<std::uint32_t>::max())
            return fail(PakStoreFailure::DataFileFull, 0, m_state->scratchDirectory);
        if (!m_state->scratchFile.WriteAt(buffer->GetData(), buffer->GetSize(), position)) {
            // Kept before Truncate, which may change errno. Cutting the file back removes a partly
            // written piece, so its length again matches scratchSize.
            const int error = errno;
            m_state->scratchFile.Truncate(position);
            return fail(PakStoreFailure::WriteFailed, error, m_state->scratchDirectory);
        }
        m_state->scratchSize = position + buffer->GetSize();
    }
    file->m_offset = static_cast<std::uint32_t>(position);
    // An empty buffer is marked this way too, even if no scratch file exists. That works because
    // reads settle an entry with stored size 0 before they ask for its source.
    file->m_source = PakDataSource::ScratchFile;
    file->m_storedSize = buffer->GetSize();
    file->m_unpackedSize = buffer->GetUnpackedSize();
    return true;
}

bool PakArchive::IsEmpty() const { return m_state->folderCount == 0 && m_state->fileCount == 0; }

ArchiveKind PakArchive::GetKind() const { return m_state->kind; }

// SetFileData checks compressed data against the kind in force, so the kind may change only while
// no entries exist. Close puts the kind back to Docp, so a caller has to set it after closing.
bool PakArchive::SetKind(ArchiveKind kind) {
    if (!IsEmpty() || !kind.IsKnown()) return false;
    m_state->kind = kind;
    return true;
}

std::uint32_t PakArchive::GetFileCount() const { return m_state->fileCount; }
std::uint32_t PakArchive::GetFolderCount() const { return m_state->folderCount; }

// Takes references that must not be followed, such as a destroyed record or the path-only marker,
// so it has to be asked before a record's fields are read.
bool PakArchive::IsLiveFolder(const PakFolder* folder) const { return m_state->folderPool.IsLive(folder); }
bool PakArchive::IsLiveFile(const PakFile* file) const { return m_state->filePool.IsLive(file); }

const std::string& PakArchive::GetLastError() const { return m_state->lastError; }

const PakStoreProblem& PakArchive::GetLastStoreProblem() const { return m_state->lastStoreProblem; }

PakSaveRefusal PakArchive::GetLastSaveRefusal() const { return m_state->lastRefusal; }

const std::string& PakArchive::GetLastWarning() const { return m_state->lastWarning; }

const std::string& PakArchive::GetLastSaveNote() const { return m_state->lastSaveNote; }

bool PakArchive::WasLastSaveInPlace() const { return m_state->lastSavedInPlace; }

std::optional<std::uint64_t> PakArchive::GetUnreferencedBytes() const {
    return m_state->CountUnreferencedBytes();
}

std::optional<FileIdentity> PakArchive::GetArchiveFileIdentity() const {
    return m_state->archiveFile.GetIdentity();
}

// Takes the same steps as RemoveFile, but the pool keeps the record instead of destroying it, so
// existing pointers to it stay usable for ReattachFile.
bool PakArchive::DetachFile(PakFile* file) {
    if (!IsLiveFile(file)) return false;
    m_state->index.EraseFile(file);
    State::UnlinkFromList(m_state->firstFile, file);
    m_state->filePool.Detach(file);
    --m_state->fileCount;
    return true;
}

bool PakArchive::ReattachFile(PakFile* file) {
    // The folder has to be live because the file goes back into that folder's listing. To undo the
    // removal of a folder, reattach the folder first and its files after it.
    if (!IsDetachedFile(file) || (file->m_folder && !IsLiveFolder(file->m_folder))) return false;
    State::RelinkInPlace(m_state->firstFile, file, m_state->filePool);
    try {
        m_state->index.ReinsertFile(file);
    } catch (const std::bad_alloc&) {
        // The pool has not marked the file live yet, so unlinking it is enough to leave it
        // detached, and the caller may try again or discard it.
        State::UnlinkFromList(m_state->firstFile, file);
        return false;
    }
    m_state->filePool.Reattach(file);
    ++m_state->fileCount;
    return true;
}

bool PakArchive::DetachFolder(PakFolder* folder) {
    // A folder that still holds files is refused, as they would stay live while pointing to a
    // folder that is not.
    if (!IsLiveFolder(folder) || m_state->index.GetFirstFileInFolder(folder)) return false;
    m_state->index.EraseFolder(folder);
    State::UnlinkFromList(m_state->firstFolder, folder);
    m_state->folderPool.Detach(folder);
    --m_state->folderCount;
    return true;
}

bool PakArchive::ReattachFolder(PakFolder* folder) {
    if (!IsDetachedFolder(folder)) return false;
    State::RelinkInPlace(m_state->firstFolder, folder, m_state->folderPool);
    try {
        m_state->index.ReinsertFolder(folder);
    } catch (const std::bad_alloc&) {
        State::UnlinkFromList(m_state->firstFolder, folder);
        return false;
    }
    m_state->folderPool.Reattach(folder);
    ++m_state->folderCount;
    return true;
}

bool PakArchive::IsDetachedFile(const PakFile* file) const { return m_state->filePool.IsDetached(file); }

bool PakArchive::IsDetachedFolder(const PakFolder* folder) const {
    return m_state->folderPool.IsDetached(folder);
}

// A live record is ignored, because destroying it here would leave the list and the index pointing
// to freed memory.
void PakArchive::DiscardDetachedFile(PakFile* file) {
    if (IsDetachedFile(file)) m_state->filePool.Destroy(file);
}

void PakArchive::DiscardDetachedFolder(PakFolder* folder) {
    if (IsDetachedFolder(folder)) m_state->folderPool.Destroy(folder);
}

PakDataLocation PakArchive::GetFileDataLocation(const PakFile* file) const {
    if (!IsLiveFile(file) && !IsDetachedFile(file)) return {};
    return {file->m_source, file->m_offset, file->m_storedSize, file->m_unpackedSize};
}

// Checks everything before it changes the entry, so a refusal leaves the old data in place. The
// observer is not told.
bool PakArchive::SetFileDataLocation(PakFile* file, const PakDataLocation& location) {
    if (!IsLiveFile(file)) return false;
    // Widened before adding: offset 4294967000 with 500 bytes ends at 4294967500, where a 32-bit
    // sum would wrap to 204 and pass the checks below.
    const std::uint64_t end = std::uint64_t{location.offset} + location.storedSize;
    switch (location.source) {
        case PakDataSource::None:
            if (location.storedSize != 0) return false;
            break;
        case PakDataSource::ScratchFile:
            if (end > m_state->scratchSize) return false;
            break;
        case PakDataSource::ArchiveFile: {
            const std::optional<std::uint64_t> size =
                m_state->archiveFile.IsOpen() ? m_state->archiveFile.GetSize() : std::nullopt;
            if (!size || end > *size) return false;
            break;
        }
    }
    // Unequal sizes mark an entry as compressed, which some kinds cannot record.
    if (location.storedSize != location.unpackedSize && !m_state->kind.AllowsCompression()) return false;
    file->m_source = location.source;
    file->m_offset = location.offset;
    file->m_storedSize = location.storedSize;
    file->m_unpackedSize = location.unpackedSize;
    return true;
}

// The archive does not own the observer, and Close does not unset it, so it has to outlive its use
// here or be replaced with null first.
void PakArchive::SetEditObserver(PakEditObserver* observer) { m_state->observer = observer; }
