// Every offset, size and count is checked against the file's length before it is used.
#include "cli/ArchiveVerifier.h"

#include "archive/ArchiveKind.h"
#include "cli/Commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Checks an archive in one pass from header to folder table to file table, and from each file
// record straight on to that entry's data. Bytes come through RawFile, which refuses ranges
// outside the file, and the tables are read through a TableCursor on top of it. ReadFolderTable
// has to run before CheckFileTable, which uses the collected folder names to build the paths shown
// in problems. Damage is added to m_problems and checking goes on where it can, while a file that
// cannot be opened throws CommandFailure.
constexpr std::size_t kChunkSize = 64 * 1024;
// Six 4-byte fields: tag, version, folder count, folder table offset, file count and file table
// offset.
constexpr std::uint32_t kCommonHeaderLength = 24;

// Built byte by byte, so neither the host's byte order nor the alignment of `bytes` matters: 01 02
// 00 00 gives 0x0201, which is 513.
std::uint32_t ReadLittleEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// A read-only descriptor with positioned reads that never go past the file's end.
class ArchiveVerifier::RawFile {
public:
    explicit RawFile(const std::string& path) : m_descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (m_descriptor < 0) throw CommandFailure("cannot open " + path + ": " + std::strerror(errno));
        struct stat status {};
        if (fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            // The destructor does not run when a constructor throws, so the descriptor is closed
            // by hand here.
            close(m_descriptor);
            throw CommandFailure("cannot open " + path + ": not a regular file");
        }
        m_size = static_cast<std::uint64_t>(status.st_size);
    }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    ~RawFile() { close(m_descriptor); }

    std::uint64_t GetSize() const { return m_size; }

    // False when the range is not wholly inside the file or the read fails.
    bool ReadAt(std::uint64_t offset, void* target, std::size_t count) const {
        // Written as a subtraction so that offset + count cannot wrap. With a size of 100, offset
        // 90 and count 20 the test is 20 > 10, and the read is refused.
        if (offset > m_size || count > m_size - offset) return false;
        auto* out = static_cast<unsigned char*>(target);
        while (count > 0) {
            // pread may deliver fewer bytes than asked, so the loop goes on from where it stopped.
            // A result of 0 means the file has become shorter than the size taken at opening, and
            // counts as a failure.
            const ssize_t got = pread(m_descriptor, out, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int m_descriptor;
    std::uint64_t m_size = 0;
};

namespace {

// Reads a table front to back through a buffer; every read fails cleanly at the end of the file.
template <typename File>
class TableCursor {
public:
    TableCursor(const File& file, std::uint64_t position) : m_file(file), m_position(position) {}

    // Copies across refills, so a record may straddle two chunks. On false the target may be
    // partly filled and the cursor is not to be used again; both table readers stop at that point.
    bool ReadBytes(void* target, std::size_t count) {
        auto* out = static_cast<unsigned char*>(target);
        while (count > 0) {
            if (m_next == m_buffer.size() && !Refill()) return false;
            const std::size_t take = std::min(count, m_buffer.size() - m_next);
            std::memcpy(out, m_buffer.data() + m_next, take);
            m_next += take;
            out += take;
            count -= take;
        }
        return true;
    }
    bool ReadByte(std::uint8_t& value) { return ReadBytes(&value, 1); }
    bool ReadU32(std::uint32_t& value) {
        unsigned char bytes[4];
        if (!ReadBytes(bytes, 4)) return false;
        value = ReadLittleEndian32(bytes);
        return true;
    }
    // One length byte and then that many bytes, so a name has 0 to 255 bytes. Length 0 succeeds
    // with an empty name, which the callers report themselves.
    bool ReadName(std::string& name) {
        std::uint8_t length = 0;
        if (!ReadByte(length)) return false;
        name.resize(length);
        return ReadBytes(name.data(), length);
    }

private:
    bool Refill() {
        const std::uint64_t size = m_file.GetSize();
        if (m_position >= size) return false;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, size - m_position));
        m_buffer.resize(count);
        if (!m_file.ReadAt(m_position, m_buffer.data(), count)) return false;
        m_position += count;
        m_next = 0;
        return true;
    }

    const File& m_file;
    std::uint64_t m_position;
    std::string m_buffer;
    std::size_t m_next = 0;
};

}  // namespace

ArchiveVerifier::ArchiveVerifier(std::string path) : m_path(std::move(path)) {}

void ArchiveVerifier::AddProblem(std::string entryPath, std::string description) {
    m_problems.push_back({std::move(entryPath), std::move(description)});
}

std::vector<VerifyProblem> ArchiveVerifier::Run() {
    // Folder names are looked up by position, so names left from an earlier run would shift the
    // lookup.
    m_problems.clear();
    m_folderNameBytes.clear();
    m_folderNameEnds.clear();
    const RawFile file(m_path);

    unsigned char header[kCommonHeaderLength];
    if (!file.ReadAt(0, header, sizeof header)) {
        AddProblem("", "the file is " + Number(file.GetSize()) + " bytes long, too short for the " +
                           Number(kCommonHeaderLength) + "-byte header");
        return m_problems;
    }
    const ArchiveKind kind = ArchiveKind::FromTag(std::string_view(reinterpret_cast<const char*>(header), 4));
    const std::uint32_t version = ReadLittleEndian32(header + 4);
    if (!kind.IsKnown()) {
        AddProblem("", "the header's tag is not DOCP, NORK or LSDP");
        return m_problems;
    }
    m_tag = kind.ToString();
    if (version != kind.Version()) {
        AddProblem("", "the header's version " + Number(version) + " does not belong to layout " + m_tag +
                           " (version " + Number(kind.Version()) + ")");
        return m_problems;
    }
    // The header's count is kept apart from the number of names actually read, so that a folder
    // lost to a damaged table is not mistaken for a folder number out of range.
    m_folderCount = ReadLittleEndian32(header + 8);
    ReadFolderTable(file, m_folderCount, ReadLittleEndian32(header + 12));
    CheckFileTable(file, ReadLittleEndian32(header + 16), ReadLittleEndian32(header + 20));
    return m_problems;
}

void ArchiveVerifier::ReadFolderTable(const RawFile& file, std::uint32_t count, std::uint32_t offset) {
    // With a count of 0 nothing is read, so the offset may then have any value.
    if (count > 0 && offset >= file.GetSize()) {
        AddProblem("", "the folder table's offset " + Number(offset) + " lies outside the file (" +
                           Number(file.GetSize()) + " bytes)");
        return;
    }
    TableCursor<RawFile> cursor(file, offset);
    for (std::uint32_t number = 1; number <= count; ++number) {
        std::string name;
        if (!cursor.ReadName(name)) {
            AddProblem("", "the folder table runs past the end of the file in folder record " +
                               Number(number) + " of " + Number(count));
            return;
        }
        if (name.empty()) AddProblem("", "folder record " + Number(number) + " has an empty name");
        m_folderNameBytes += name;
        m_folderNameEnds.push_back(m_folderNameBytes.size());
    }
}

void ArchiveVerifier::CheckFileTable(const RawFile& file, std::uint32_t count, std::uint32_t offset) {
    if (count > 0 && offset >= file.GetSize()) {
        AddProblem("", "the file table's offset " + Number(offset) + " lies outside the file (" +
                           Number(file.GetSize()) + " bytes)");
        return;
    }
    const bool hasUnpackedSize = ArchiveKind::FromTag(m_tag).AllowsCompression();
    TableCursor<RawFile> cursor(file, offset);
    for (std::uint32_t number = 1; number <= count; ++number) {
        FileRecord record;
        record.number = number;
        // The operands run left to right in the order the fields are stored, and the first failed
        // read stops the chain. The unpacked size is present only in layouts that allow
        // compression.
        const bool complete = cursor.ReadU32(record.folderNumber) && cursor.ReadName(record.name) &&
                              cursor.ReadU32(record.offset) && cursor.ReadU32(record.storedSize) &&
                              (!hasUnpackedSize || cursor.ReadU32(record.unpackedSize));
        if (!complete) {
            AddProblem("", "the file table runs past the end of the file in file record " + Number(number) +
                               " of " + Number(count));
            return;
        }
        if (!hasUnpackedSize) record.unpackedSize = record.storedSize;

        // The bare name stays as the path for a root entry (folder number 0), for a number beyond
        // the count, and for a folder whose name could not be read; the last was already reported
        // with the folder table.
        std::string path = record.name;
        if (record.folderNumber > m_folderCount) {
            AddProblem(path, "folder number " + Number(record.folderNumber) + " is beyond the folder count " +
                                 Number(m_folderCount));
        } else if (record.folderNumber > 0 && record.folderNumber <= m_folderNameEnds.size()) {
            // Folder n spans from the end of folder n - 1 to its own end. Names "ab" and "cde" are
            // kept as "abcde" with ends 2 and 5, so folder 2 starts at 2 and is 3 bytes long.
            const std::size_t end = m_folderNameEnds[record.folderNumber - 1];
            const std::size_t start = record.folderNumber > 1 ? m_folderNameEnds[record.folderNumber - 2] : 0;
            path = m_folderNameBytes.substr(start, end - start) + "\\" + record.name;
        }
        if (record.name.empty()) AddProblem(path, "file record " + Number(number) + " has an empty name");
        CheckEntryData(file, record, path);
    }
}

// Looks only at the two-byte zlib header: deflate as the method, a window size code of at most 7,
// and a big-endian value divisible by 31. 78 9C passes, as 0x789C is 30876 = 31 * 996. Raw data
// can match by chance, so the caller still expands the whole entry before it reports anything.
bool ArchiveVerifier::StartsLikeZlibStream(const RawFile& file, const FileRecord& record) {
    unsigned char start[2];
    if (record.storedSize < 2 || !file.ReadAt(record.offset, start, sizeof start)) return false;
    const unsigned method = start[0] & 0x0F;
    const unsigned windowBits = start[0] >> 4;
    return method == Z_DEFLATED && windowBits <= 7 && (start[0] * 256u + start[1]) % 31 == 0;
}

void ArchiveVerifier::CheckEntryData(const RawFile& file, const FileRecord& record, const std::string& path) {
    // Added in 64 bits: offset 4294967000 plus 1000 stored bytes would wrap to 704 in 32 bits and
    // seem to lie inside the file.
    const std::uint64_t end = std::uint64_t{record.offset} + record.storedSize;
    if (end > file.GetSize()) {
        AddProblem(path, "data at " + Number(record.offset) + ".." + Number(end) +
                             " runs past the end of the file (" + Number(file.GetSize()) + " bytes)");
        return;
    }
    const bool allowsCompression = ArchiveKind::FromTag(m_tag).AllowsCompression();
    const bool markedCompressed = record.storedSize != record.unpackedSize;
    // Equal sizes mean the entry is stored raw, and raw data has no structure to check.
    if (allowsCompression && !markedCompressed) return;
    if (allowsCompression && record.storedSize == 0) {
        AddProblem(path, "compressed entry holds no data for its " + Number(record.unpackedSize) +
                             " unpacked bytes");
        return;
    }
    if (!allowsCompression && !StartsLikeZlibStream(file, record)) return;
    // Nothing of an entry can be larger than the 32-bit sizes allow, so expansion stops there.
    const std::uint64_t limit = allowsCompression ? record.unpackedSize : std::uint64_t{UINT32_MAX};

    // Zeroing the struct leaves the allocator hooks null, which makes zlib use its own.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw CommandFailure("zlib could not be set up");
    std::string input(kChunkSize, '\0');
    std::string output(kChunkSize, '\0');
    std::uint64_t position = record.offset;
    std::uint64_t expanded = 0;
    int result = Z_OK;
    bool readFailed = false;
    // Stops once the output passes the limit, so a small entry that expands enormously costs at
    // most one output buffer beyond it. With a limit of 100, a first round that yields 65536 bytes
    // ends the loop.
    while (result == Z_OK && expanded <= limit) {
        if (stream.avail_in == 0) {
            // Input is used up without an end of stream; result stays Z_OK, which is reported
            // below as cut short.
            if (position == end) break;
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, end - position));
            if (!file.ReadAt(position, input.data(), count)) {
                readFailed = true;
                break;
            }
            position += count;
            stream.next_in = reinterpret_cast<Bytef*>(input.data());
            stream.avail_in = static_cast<uInt>(count);
        }
        // Each round overwrites the same output buffer, since only the number of expanded bytes is
        // needed.
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = static_cast<uInt>(output.size());
        result = inflate(&stream, Z_NO_FLUSH);
        expanded += output.size() - stream.avail_out;
    }
    // True only when the stream ends exactly at the entry's last byte. This is what separates a
    // compressed entry from raw data that merely begins like one.
    const bool wholeStreamUsed = result == Z_STREAM_END && position == end && stream.avail_in == 0;
    inflateEnd(&stream);

    if (readFailed) {
        AddProblem(path, "its data could not be read");
        return;
    }
    if (!allowsCompression) {
        // These layouts cannot mark an entry as compressed, so a zlib stream here would be read as raw bytes.
        if (wholeStreamUsed)
            AddProblem(path,
                       "holds zlib-compressed data, which a " + m_tag + " archive cannot mark as compressed");
        return;
    }
    // Tested before the result, because passing the limit can end the loop with Z_OK, and the
    // entry would then be called damaged instead of too large.
    if (expanded > record.unpackedSize) {
        AddProblem(path,
                   "compressed data expands to more than its unpacked size " + Number(record.unpackedSize));
    } else if (result != Z_STREAM_END) {
        AddProblem(path, "compressed data is damaged or cut short (" + Number(expanded) + " of " +
                             Number(record.unpackedSize) + " bytes expanded)");
    } else if (expanded != record.unpackedSize) {
        AddProblem(path, "compressed data expands to " + Number(expanded) + " bytes, not its unpacked size " +
                             Number(record.unpackedSize));
    }
}
