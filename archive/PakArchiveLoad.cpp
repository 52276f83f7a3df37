// Reading an archive file into the lists, checking every count, offset and size on the way.
#include "archive/PakArchiveState.h"
#include "archive/PakLayout.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReadStep = std::size_t{1} << 20;
constexpr std::uint32_t kLargestReserve = std::uint32_t{1} << 24;  // records per pool

// Reads a table front to back through a bounded window, never past the end of the file.
class TableReader {
public:
    TableReader(const FileHandle& file, std::uint64_t fileSize, std::uint64_t start)
        : m_file(file), m_fileSize(fileSize), m_position(start), m_windowStart(start) {}

    // The next `count` bytes, valid only until the next call; null at the end of the file or on a
    // read error (then HasReadError is true).
    const unsigned char* Take(std::size_t count) {
        if (m_position + count > m_fileSize) return nullptr;
        if (m_position + count > m_windowStart + m_window.size()) {
            if (!Refill(count)) return nullptr;
        }
        const unsigned char* bytes = m_window.data() + (m_position - m_windowStart);
        m_position += count;
        return bytes;
    }
    bool HasReadError() const { return m_readError; }

private:
    bool Refill(std::size_t atLeast) {
        const std::uint64_t left = m_fileSize - m_position;
        std::size_t length = atLeast > kReadStep ? atLeast : kReadStep;
        if (length > left) length = static_cast<std::size_t>(left);
        m_window.resize(length);
        m_windowStart = m_position;
        if (!m_file.ReadAt(m_window.data(), length, m_position)) {
            m_window.clear();
            m_readError = true;
            return false;
        }
        return true;
    }

    const FileHandle& m_file;
    std::uint64_t m_fileSize;
    std::uint64_t m_position;
    std::uint64_t m_windowStart;
    std::vector<unsigned char> m_window;
    bool m_readError = false;
};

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
    if (count == 0) return true;
    return offset <= fileSize && count <= (fileSize - offset) / minimum;
}

}  // namespace

bool PakArchive::State::Load(const char* path) {
    std::string openFailure;
    FileHandle file = OpenForReading(path, &openFailure);
    if (!file.IsOpen()) {
        lastError = openFailure == kNotRegularFile ? openFailure : "cannot open the file: " + openFailure;
        return false;
    }
    const auto fileSize = file.GetSize();
    if (!fileSize) {
        lastError = std::string("cannot read the file's size: ") + DescribeLastError();
        return false;
    }
    unsigned char header[PakLayout::kHeaderFieldsLength];
    if (*fileSize < sizeof header) {
        lastError = "the file is shorter than an archive header";
        return false;
    }
    if (!file.ReadAt(header, sizeof header, 0)) {
        lastError = std::string("cannot read the archive header: ") + DescribeLastError();
        return false;
    }
    const PakLayout::HeaderFields fields = PakLayout::ReadHeaderFields(header);
    ArchiveKind tag = ArchiveKind::FromTag(std::string_view(fields.tag.data(), fields.tag.size()));
    if (!tag.IsKnown() || fields.version != tag.Version()) {
        lastError = "not an archive: unknown layout tag or version";
        return false;
    }
    const std::uint32_t folderTotal = fields.folderCount;
    const std::uint32_t folderTableOffset = fields.folderTableOffset;
    const std::uint32_t fileTotal = fields.fileCount;
    const std::uint32_t fileTableOffset = fields.fileTableOffset;
    const bool hasUnpackedSize = tag.AllowsCompression();
    const std::uint32_t tailLength = PakLayout::TailLength(hasUnpackedSize);

    // Refuse counts whose smallest possible records would not fit before allocating anything.
    if (!TableFits(folderTotal, folderTableOffset, PakLayout::kSmallestFolderRecord, *fileSize)) {
        lastError = "folder table runs past the end of the file";
        return false;
    }
    if (!TableFits(fileTotal, fileTableOffset, PakLayout::SmallestFileRecord(hasUnpackedSize), *fileSize)) {
        lastError = "file table runs past the end of the file";
        return false;
    }

    kind = tag;
    // The counts fit the file, so one slab each is bounded by its size, and by kLargestReserve
    // so that a damaged count in a large file cannot claim a huge block; past that, and without
    // that much memory in one piece, the pools grow slab by slab.
    folderPool.Reserve(std::min(folderTotal, kLargestReserve));
    filePool.Reserve(std::min(fileTotal, kLargestReserve));
    std::vector<PakFolder*> folderByNumber(std::size_t{folderTotal} + 1, nullptr);

    TableReader folders(file, *fileSize, folderTableOffset);
    PakFolder* lastFolder = nullptr;
    for (std::uint32_t number = 1; number <= folderTotal; ++number) {
        const unsigned char* lengthByte = folders.Take(PakLayout::kFolderRecordHeadLength);
        const std::size_t length = lengthByte ? *lengthByte : 0;
        const unsigned char* name = lengthByte ? folders.Take(length) : nullptr;
        if (!name) {
            lastError = folders.HasReadError() ? "cannot read the folder table: " + DescribeLastError()
                                               : "folder table runs past the end of the file";
            return false;
        }
        const std::string_view text(reinterpret_cast<const char*>(name), length);
        lastError = CheckName("folder", number, text);
        if (!lastError.empty()) return false;
        const char* stored = names.Store(text);
        PakFolder* folder = stored ? folderPool.Create() : nullptr;
        if (!folder) throw std::bad_alloc();
        folder->m_name.Set(stored);
        folder->m_index = number;
        folder->m_order = static_cast<std::int32_t>(number - 1);
        folder->m_prev = lastFolder;
        (lastFolder ? lastFolder->m_next : firstFolder) = folder;
        lastFolder = folder;
        ++folderCount;
        folderByNumber[number] = folder;
        index.AppendLoadedFolder(folder);
    }

    TableReader files(file, *fileSize, fileTableOffset);
    PakFile* lastFile = nullptr;
    for (std::uint32_t number = 1; number <= fileTotal; ++number) {
        // The folder number and the length byte, then the name and the tail in one piece.
        const unsigned char* head = files.Take(PakLayout::kFileRecordHeadLength);
        const std::uint32_t folderNumber = head ? GetU32(head + PakLayout::kFolderNumberAt) : 0;
        const std::size_t length = head ? head[PakLayout::kNameLengthAt] : 0;
        const unsigned char* rest = head ? files.Take(length + tailLength) : nullptr;
        if (!rest) {
            lastError = files.HasReadError() ? "cannot read the file table: " + DescribeLastError()
                                             : "file table runs past the end of the file";
            return false;
        }
        const std::string_view text(reinterpret_cast<const char*>(rest), length);
        const unsigned char* tail = rest + length;
        lastError = CheckName("file", number, text);
        if (!lastError.empty()) return false;
        if (folderNumber > folderTotal) {
            lastError = "file " + std::to_string(number) + " names folder " + std::to_string(folderNumber) +
                        ", but there are only " + std::to_string(folderTotal) + " folders";
            return false;
        }
        const std::uint32_t offset = GetU32(tail + PakLayout::kTailOffsetAt);
        const std::uint32_t storedSize = GetU32(tail + PakLayout::kTailStoredSizeAt);
        if (storedSize != 0 && std::uint64_t{offset} + storedSize > *fileSize) {
            lastError = "the data of file " + std::to_string(number) + " runs past the end of the file";
            return false;
        }
        const char* stored = names.Store(text);
        PakFile* entry = stored ? filePool.Create() : nullptr;
        if (!entry) throw std::bad_alloc();
        entry->m_name.Set(stored);
        entry->m_prev = lastFile;
        (lastFile ? lastFile->m_next : firstFile) = entry;
        lastFile = entry;
        ++fileCount;
        entry->m_folder = folderByNumber[folderNumber];
        entry->m_source = PakDataSource::ArchiveFile;
        entry->m_offset = offset;
        entry->m_storedSize = storedSize;
        entry->m_unpackedSize = hasUnpackedSize ? GetU32(tail + PakLayout::kTailUnpackedSizeAt) : storedSize;
        entry->m_order = static_cast<std::int32_t>(number - 1);
        index.AppendLoadedFile(entry);
    }

    archiveFile = std::move(file);
    return true;
}
