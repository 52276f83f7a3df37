// Reading an archive file into the lists, checking every count, offset and size on the way.
#include "archive/PakArchiveState.h"
#include "archive/PakLayout.h"
#include "archive/TableReader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A cap of 16,777,216 records. It limits only the reservation made up front: a table with more
// records still loads in full.
constexpr std::uint32_t kLargestReserve = std::uint32_t{1} << 24;  // records per pool

using PakLayout::GetU32;

// Why a record's name cannot be taken, or "" when it can. Names travel as zero-terminated text
// through every operation, so one holding a zero byte would be found, shown and exported as a
// different name.
std::string CheckName(const char* record, std::uint32_t number, std::string_view name) {
    if (name.empty()) return std::string(record) + " " + std::to_string(number) + " has an empty name";
    if (name.find('\0') != std::string_view::npos)
        return std::string(record) + " " + std::to_string(number) + " has a zero byte in its name";
    return {};
}

// Whether `count` records of at least `minimum` bytes each can start at `offset`.
bool TableFits(std::uint64_t count, std::uint64_t offset, std::uint64_t minimum, std::uint64_t fileSize) {
    // An empty table passes whatever its offset, since nothing will be read there.
    if (count == 0) return true;
    // The offset is compared first so that the subtraction cannot wrap below zero. With a file of
    // 100 bytes, an offset of 90 and a minimum of 5, 10 / 5 allows two records and refuses a
    // third.
    return offset <= fileSize && count <= (fileSize - offset) / minimum;
}

}  // namespace

// One load's working data, read step by step: the file, its header fields, the folder numbers.
struct PakArchive::State::Loader {
    explicit Loader(State& owner) : state(owner) {}

    State& state;
    FileHandle file;
    std::uint64_t fileSize = 0;
    // Set by ReadHeader. The smallest file record and the shape of each file record's tail depend
    // on it, so the header must be read before either table.
    ArchiveKind tag;
    std::uint32_t folderTotal = 0;
    std::uint32_t folderTableOffset = 0;
    std::uint32_t fileTotal = 0;
    std::uint32_t fileTableOffset = 0;
    // Indexed by the folder number as file records store it, counting from 1. Slot 0 stays null
    // and stands for no folder.
    std::vector<PakFolder*> folderByNumber;
    // Both lengths are summed record by record while reading, because names vary in length and the
    // header gives only where each table starts.
    std::uint64_t folderTableLength = 0;
    std::uint64_t fileTableLength = 0;

    // Always returns false, so that a step can record its reason and stop in one statement.
    bool Fail(std::string reason) {
        state.lastError = std::move(reason);
        return false;
    }
    bool OpenFile(const char* path);
    bool ReadHeader();
    void ReserveRecords();
    bool ReadFolderTable();
    bool ReadFileTable();
};

bool PakArchive::State::Loader::OpenFile(const char* path) {
    std::string openFailure;
    file = OpenForReading(path, &openFailure);
    if (!file.IsOpen())
        return Fail(openFailure == kNotRegularFile ? openFailure : "cannot open the file: " + openFailure);
    const auto size = file.GetSize();
    if (!size) return Fail(std::string("cannot read the file's size: ") + DescribeLastError());
    fileSize = *size;
    return true;
}

bool PakArchive::State::Loader::ReadHeader() {
    unsigned char header[PakLayout::kHeaderFieldsLength];
    // Tested before the read, so that a file that is too short gets its own message and not that
    // of a failed read.
    if (fileSize < sizeof header) return Fail("the file is shorter than an archive header");
    if (!file.ReadAt(header, sizeof header, 0))
        return Fail(std::string("cannot read the archive header: ") + DescribeLastError());
    const PakLayout::HeaderFields fields = PakLayout::ReadHeaderFields(header);
    tag = ArchiveKind::FromTag(std::string_view(fields.tag.data(), fields.tag.size()));
    if (!tag.IsKnown() || fields.version != tag.Version())
        return Fail("not an archive: unknown layout tag or version");
    folderTotal = fields.folderCount;
    folderTableOffset = fields.folderTableOffset;
    fileTotal = fields.fileCount;
    fileTableOffset = fields.fileTableOffset;

    // Refuse counts whose smallest possible records would not fit before allocating anything.
    if (!TableFits(folderTotal, folderTableOffset, PakLayout::kSmallestFolderRecord, fileSize))
        return Fail("folder table runs past the end of the file");
    if (!TableFits(fileTotal, fileTableOffset, PakLayout::SmallestFileRecord(tag.AllowsCompression()),
                   fileSize))
        return Fail("file table runs past the end of the file");
    return true;
}

void PakArchive::State::Loader::ReserveRecords() {
    // The counts fit the file, so one slab each is bounded by its size, and by kLargestReserve
    // so that a damaged count in a large file cannot claim a huge block; past that, and without
    // that much memory in one piece, the pools grow slab by slab.
    state.folderPool.Reserve(std::min(folderTotal, kLargestReserve));
    state.filePool.Reserve(std::min(fileTotal, kLargestReserve));
    // One slot more than the count, as folder numbers start at 1. The count is widened before the
    // addition so that the sum is not computed in 32 bits.
    folderByNumber.assign(std::size_t{folderTotal} + 1, nullptr);
}

bool PakArchive::State::Loader::ReadFolderTable() {
    TableReader folders(file, folderTableOffset, fileSize);
    PakFolder* lastFolder = nullptr;
    for (std::uint32_t number = 1; number <= folderTotal; ++number) {
        // Take gives null both at a failed read and at the end of the data; HasReadError tells the
        // two apart for the message below.
        const unsigned char* lengthByte = folders.Take(PakLayout::kFolderRecordHeadLength);
        const std::size_t length = lengthByte ? *lengthByte : 0;
        const unsigned char* name = lengthByte ? folders.Take(length) : nullptr;
        if (!name)
            return Fail(folders.HasReadError() ? "cannot read the folder table: " + DescribeLastError()
                                               : "folder table runs past the end of the file");
        folderTableLength += PakLayout::FolderRecordLength(length);
        const std::string_view text(reinterpret_cast<const char*>(name), length);
        // An accepted name gives an empty string, so this also clears lastError; a refused one
        // leaves its reason there.
        state.lastError = CheckName("folder", number, text);
        if (!state.lastError.empty()) return false;
        const char* stored = state.names.Store(text);
        PakFolder* folder = stored ? state.folderPool.Create() : nullptr;
        // Running out of memory leaves by exception, while a damaged table returns false with a
        // reason in lastError.
        if (!folder) throw std::bad_alloc();
        folder->m_name.Set(stored);
        folder->m_index = number;
        // Order keys count from 0 and folder numbers from 1, so folder 1 gets key 0. Keys rise
        // along the list, which AppendLoadedFolder relies on.
        folder->m_order = static_cast<std::int32_t>(number - 1);
        folder->m_prev = lastFolder;
        (lastFolder ? lastFolder->m_next : state.firstFolder) = folder;
        lastFolder = folder;
        ++state.folderCount;
        folderByNumber[number] = folder;
        state.index.AppendLoadedFolder(folder);
    }
    return true;
}

bool PakArchive::State::Loader::ReadFileTable() {
    const bool hasUnpackedSize = tag.AllowsCompression();
    // The tail's length is fixed for the whole table: offset and stored size, plus the unpacked
    // size where the layout has one.
    const std::uint32_t tailLength = PakLayout::TailLength(hasUnpackedSize);
    TableReader files(file, fileTableOffset, fileSize);
    PakFile* lastFile = nullptr;
    for (std::uint32_t number = 1; number <= fileTotal; ++number) {
        // The folder number and the length byte, then the name and the tail in one piece.
        const unsigned char* head = files.Take(PakLayout::kFileRecordHeadLength);
        const std::uint32_t folderNumber = head ? GetU32(head + PakLayout::kFolderNumberAt) : 0;
        const std::size_t length = head ? head[PakLayout::kNameLengthAt] : 0;
        const unsigned char* rest = head ? files.Take(length + tailLength) : nullptr;
        if (!rest)
            return Fail(files.HasReadError() ? "cannot read the file table: " + DescribeLastError()
                                             : "file table runs past the end of the file");
        fileTableLength += PakLayout::FileRecordLength(hasUnpackedSize, length);
        const std::string_view text(reinterpret_cast<const char*>(rest), length);
        const unsigned char* tail = rest + length;
        state.lastError = CheckName("file", number, text);
        if (!state.lastError.empty()) return false;
        // Must come before the lookup in folderByNumber, which has folderTotal + 1 slots. With 3
        // folders, numbers 0 to 3 pass and 4 is refused.
        if (folderNumber > folderTotal)
            return Fail("file " + std::to_string(number) + " names folder " + std::to_string(folderNumber) +
                        ", but there are only " + std::to_string(folderTotal) + " folders");
        const std::uint32_t offset = GetU32(tail + PakLayout::kTailOffsetAt);
        const std::uint32_t storedSize = GetU32(tail + PakLayout::kTailStoredSizeAt);
        // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
        // pass. An entry without data may carry any offset.
        if (storedSize != 0 && std::uint64_t{offset} + storedSize > fileSize)
            return Fail("the data of file " + std::to_string(number) + " runs past the end of the file");
        const char* stored = state.names.Store(text);
        PakFile* entry = stored ? state.filePool.Create() : nullptr;
        if (!entry) throw std::bad_alloc();
        entry->m_name.Set(stored);
        entry->m_prev = lastFile;
        (lastFile ? lastFile->m_next : state.firstFile) = entry;
        lastFile = entry;
        ++state.fileCount;
        // Needs the folder table to have been read already. Number 0 yields null, which puts the
        // file in no folder.
        entry->m_folder = folderByNumber[folderNumber];
        entry->m_source = PakDataSource::ArchiveFile;
        entry->m_offset = offset;
        entry->m_storedSize = storedSize;
        // A layout without the field holds no compressed entries, so both sizes are the same.
        entry->m_unpackedSize = hasUnpackedSize ? GetU32(tail + PakLayout::kTailUnpackedSizeAt) : storedSize;
        entry->m_order = static_cast<std::int32_t>(number - 1);
        // Called last, once the record is linked and has its folder and order key.
        state.index.AppendLoadedFile(entry);
    }
    return true;
}

// Expects empty lists, because the first record of each table is written straight into the list
// head. On failure the records read so far stay linked; nothing is undone here.
bool PakArchive::State::Load(const char* path) {
    Loader loader(*this);
    if (!loader.OpenFile(path) || !loader.ReadHeader()) return false;
    kind = loader.tag;
    loader.ReserveRecords();
    if (!loader.ReadFolderTable() || !loader.ReadFileTable()) return false;
    // The handle is handed over only after both tables were accepted. Until then the loader owns
    // it.
    archiveFile = std::move(loader.file);
    // Without an identity the load still succeeds, but onDisk is not set.
    if (const std::optional<FileIdentity> identity = archiveFile.GetIdentity()) {
        // Each range runs from the table's first byte to just past its last: a table at 1000 with
        // 200 bytes of records gives 1000 and 1200.
        onDisk = DiskLayout{*identity,
                            kind,
                            loader.fileTotal,
                            {loader.folderTableOffset, loader.folderTableOffset + loader.folderTableLength},
                            {loader.fileTableOffset, loader.fileTableOffset + loader.fileTableLength}};
    }
    return true;
}
