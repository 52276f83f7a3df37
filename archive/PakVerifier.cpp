// Every offset, size and count is checked against the file's length before it is used. The
// tables are read once front to back; of each record only what the later checks need is kept,
// and names are read again from the file for the few findings that are kept.
#include "archive/PakVerifier.h"

#include "archive/ArchiveKind.h"
#include "archive/ByteRanges.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakLayout.h"

#include <zlib.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;
// Records between two remembered table positions; a name is found again from the one before it.
constexpr std::uint32_t kCheckpointStep = 64;
constexpr std::size_t kLongestFolderRecord = PakLayout::FolderRecordLength(255);
constexpr std::uint32_t kNoEntry = UINT32_MAX;

std::string Number(std::uint64_t value) { return std::to_string(value); }

std::string Range(std::uint64_t offset, std::uint64_t size) {
    return Number(offset) + ".." + Number(offset + size);
}

// Reads a table front to back through a buffer; every read fails cleanly at the end of the file.
class TableCursor {
public:
    TableCursor(const FileHandle& file, std::uint64_t fileSize, std::uint64_t position)
        : m_file(file), m_fileSize(fileSize), m_position(position) {}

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
    bool ReadU32(std::uint32_t& value) {
        unsigned char bytes[4];
        if (!ReadBytes(bytes, 4)) return false;
        value = PakLayout::GetU32(bytes);
        return true;
    }
    bool ReadName(std::string& name) {
        std::uint8_t length = 0;
        if (!ReadBytes(&length, 1)) return false;
        name.resize(length);
        return ReadBytes(name.data(), length);
    }
    // Where the next byte comes from.
    std::uint64_t GetPosition() const { return m_position - (m_buffer.size() - m_next); }
    bool HasReadError() const { return m_readError; }

private:
    bool Refill() {
        if (m_position >= m_fileSize) return false;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, m_fileSize - m_position));
        m_buffer.resize(count);
        if (!m_file.ReadAt(m_buffer.data(), count, m_position)) {
            m_buffer.clear();
            m_next = 0;
            m_readError = true;
            return false;
        }
        m_position += count;
        m_next = 0;
        return true;
    }

    const FileHandle& m_file;
    std::uint64_t m_fileSize;
    std::uint64_t m_position;
    std::string m_buffer;
    std::size_t m_next = 0;
    bool m_readError = false;
};

// What expanding one stored range gave; the same for every entry that shares the range.
struct Expansion {
    bool readFailed = false;
    bool streamEnded = false;
    bool wholeStreamUsed = false;
    std::uint64_t expanded = 0;
};

// One run of the checks over one file.
class Check {
public:
    Check(const FileHandle& file, std::uint64_t fileSize, std::size_t keep, PakVerifyReport& report)
        : m_file(file), m_fileSize(fileSize), m_keep(keep), m_report(report) {}

    void AddArchiveProblem(std::string description) {
        Add(PakFindingKind::Problem, kNoEntry, std::move(description), kNoEntry);
    }

    void Run() {
        unsigned char header[PakLayout::kHeaderFieldsLength];
        if (m_fileSize < sizeof header) {
            AddArchiveProblem("the file is " + Number(m_fileSize) + " bytes long, too short for the " +
                              Number(sizeof header) + "-byte header");
            return;
        }
        if (!m_file.ReadAt(header, sizeof header, 0)) {
            AddArchiveProblem("the header cannot be read: " + DescribeLastError());
            return;
        }
        const PakLayout::HeaderFields fields = PakLayout::ReadHeaderFields(header);
        m_kind = ArchiveKind::FromTag(std::string_view(fields.tag.data(), fields.tag.size()));
        if (!m_kind.IsKnown()) {
            AddArchiveProblem("the header's tag is not DOCP, NORK or LSDP");
            return;
        }
        if (fields.version != m_kind.Version()) {
            AddArchiveProblem("the header's version " + Number(fields.version) +
                              " does not belong to layout " + m_kind.ToString() + " (version " +
                              Number(m_kind.Version()) + ")");
            return;
        }
        m_hasUnpackedSize = m_kind.AllowsCompression();
        m_folderCount = fields.folderCount;
        ReadFolderTable(fields.folderCount, fields.folderTableOffset);
        ReadFileTable(fields.fileCount, fields.fileTableOffset);
        CheckOverlaps();
        CheckUnreferenced();
        for (std::uint32_t index = 0; index < m_entries.size(); ++index) CheckEntryData(index);
    }

private:
    // What the later checks need of a file record; its name and folder are read again when a
    // finding about it is kept.
    struct Entry {
        std::uint32_t offset = 0;
        std::uint32_t storedSize = 0;
        std::uint32_t unpackedSize = 0;
        // The first entry (by number) with the same data range, or the entry itself.
        std::uint32_t leader = 0;
        bool dataInFile = false;  // its range has bytes and lies inside the file
        bool pastEnd = false;     // its range runs past the end of the file
        bool overlaps = false;    // its range partly overlaps another's
    };

    void Add(PakFindingKind kind, std::uint32_t entry, std::string description, std::uint32_t other) {
        const bool problem = kind == PakFindingKind::Problem;
        std::uint64_t& count = problem ? m_report.problemCount : m_report.noteCount;
        std::uint64_t& kept = problem ? m_report.keptProblems : m_report.keptNotes;
        ++count;
        if (kept >= m_keep) return;
        ++kept;
        PakFinding finding;
        finding.kind = kind;
        if (entry != kNoEntry) finding.entryPath = GetEntryPath(entry);
        finding.description = std::move(description);
        if (other != kNoEntry) finding.otherEntryPath = GetEntryPath(other);
        m_report.findings.push_back(std::move(finding));
    }

    // Up to `length` bytes from `position`, fewer at the end of the file or on a read error.
    std::string ReadBlock(std::uint64_t position, std::size_t length) const {
        if (position >= m_fileSize) return {};
        length = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_fileSize - position));
        std::string block(length, '\0');
        const std::optional<std::size_t> got = m_file.ReadSomeAt(block.data(), length, position);
        block.resize(got ? *got : 0);
        return block;
    }

    // The name of folder `number` (1-based), read again from the table; none when it cannot be.
    std::optional<std::string> GetFolderName(std::uint32_t number) const {
        const std::uint32_t index = number - 1;
        const std::uint32_t skip = index % kCheckpointStep;
        const std::string block =
            ReadBlock(m_folderCheckpoints[index / kCheckpointStep], (skip + 1) * kLongestFolderRecord);
        std::size_t at = 0;
        for (std::uint32_t i = 0; i < skip; ++i) {
            if (at >= block.size()) return std::nullopt;
            at += PakLayout::FolderRecordLength(static_cast<unsigned char>(block[at]));
        }
        if (at >= block.size()) return std::nullopt;
        const std::size_t length = static_cast<unsigned char>(block[at]);
        if (block.size() - at - 1 < length) return std::nullopt;
        return block.substr(at + 1, length);
    }

    // "folder\name", or the bare name for a root entry or one whose folder does not exist.
    std::string GetEntryPath(std::uint32_t index) const {
        const std::uint32_t skip = index % kCheckpointStep;
        const std::size_t longest = PakLayout::FileRecordLength(m_hasUnpackedSize, 255);
        const std::string block = ReadBlock(m_fileCheckpoints[index / kCheckpointStep], (skip + 1) * longest);
        std::size_t at = 0;
        for (std::uint32_t i = 0; i <= skip; ++i) {
            if (block.size() - std::min(at, block.size()) < PakLayout::kFileRecordHeadLength) return "?";
            const auto* record = reinterpret_cast<const unsigned char*>(block.data() + at);
            const std::size_t length = record[PakLayout::kNameLengthAt];
            if (i < skip) {
                at += PakLayout::FileRecordLength(m_hasUnpackedSize, length);
                continue;
            }
            if (block.size() - at - PakLayout::kFileRecordHeadLength < length) return "?";
            std::string path = block.substr(at + PakLayout::kFileRecordHeadLength, length);
            const std::uint32_t folder = PakLayout::GetU32(record + PakLayout::kFolderNumberAt);
            if (folder == 0 || folder > m_folderCheckpointsCover) return path;
            const std::optional<std::string> folderName = GetFolderName(folder);
            return (folderName ? *folderName : std::string("?")) + "\\" + path;
        }
        return "?";
    }

    // A table of a kind ("folder", "file") that holds records must start inside the file.
    bool TableStartsInFile(const char* kind, std::uint32_t count, std::uint32_t offset) {
        if (count == 0 || offset < m_fileSize) return true;
        AddArchiveProblem(std::string("the ") + kind + " table's offset " + Number(offset) +
                          " lies outside the file (" + Number(m_fileSize) + " bytes)");
        return false;
    }

    // The record numbered `number` of `count` could not be read whole.
    void AddTableCutShort(const char* kind, const TableCursor& cursor, std::uint32_t number,
                          std::uint32_t count) {
        const std::string table = std::string("the ") + kind + " table ";
        const std::string record = std::string(kind) + " record " + Number(number);
        AddArchiveProblem(cursor.HasReadError()
                              ? table + "cannot be read at " + record + ": " + DescribeLastError()
                              : table + "runs past the end of the file in " + record + " of " +
                                    Number(count));
    }

    void ReadFolderTable(std::uint32_t count, std::uint32_t offset) {
        if (!TableStartsInFile("folder", count, offset)) return;
        TableCursor cursor(m_file, m_fileSize, offset);
        std::string name;
        for (std::uint32_t number = 1; number <= count; ++number) {
            if ((number - 1) % kCheckpointStep == 0) m_folderCheckpoints.push_back(cursor.GetPosition());
            if (!cursor.ReadName(name)) {
                AddTableCutShort("folder", cursor, number, count);
                return;
            }
            m_folderCheckpointsCover = number;
            if (name.empty()) AddArchiveProblem("folder record " + Number(number) + " has an empty name");
            if (name.find('\0') != std::string::npos)
                AddArchiveProblem("folder record " + Number(number) + " has a zero byte in its name");
        }
        m_tableRanges.push_back({offset, cursor.GetPosition()});
    }

    void ReadFileTable(std::uint32_t count, std::uint32_t offset) {
        if (!TableStartsInFile("file", count, offset)) return;
        // Every record has at least its head and tail, so the file bounds how many there can be.
        const std::uint64_t fitting = (m_fileSize - std::min<std::uint64_t>(offset, m_fileSize)) /
                                      PakLayout::FileRecordLength(m_hasUnpackedSize, 0);
        m_entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, fitting)));
        TableCursor cursor(m_file, m_fileSize, offset);
        std::string name;
        for (std::uint32_t number = 1; number <= count; ++number) {
            const std::uint32_t index = number - 1;
            if (index % kCheckpointStep == 0) m_fileCheckpoints.push_back(cursor.GetPosition());
            std::uint32_t folderNumber = 0;
            Entry entry;
            const bool complete = cursor.ReadU32(folderNumber) && cursor.ReadName(name) &&
                                  cursor.ReadU32(entry.offset) && cursor.ReadU32(entry.storedSize) &&
                                  (!m_hasUnpackedSize || cursor.ReadU32(entry.unpackedSize));
            if (!complete) {
                AddTableCutShort("file", cursor, number, count);
                return;
            }
            if (!m_hasUnpackedSize) entry.unpackedSize = entry.storedSize;
            entry.leader = index;
            const std::uint64_t end = std::uint64_t{entry.offset} + entry.storedSize;
            entry.pastEnd = end > m_fileSize;
            entry.dataInFile = entry.storedSize > 0 && !entry.pastEnd;
            m_entries.push_back(entry);

            if (folderNumber > m_folderCount)
                Add(PakFindingKind::Problem, index,
                    "folder number " + Number(folderNumber) + " is beyond the folder count " +
                        Number(m_folderCount),
                    kNoEntry);
            if (name.empty())
                Add(PakFindingKind::Problem, index, "file record " + Number(number) + " has an empty name",
                    kNoEntry);
            if (name.find('\0') != std::string::npos)
                Add(PakFindingKind::Problem, index,
                    "file record " + Number(number) + " has a zero byte in its name", kNoEntry);
            if (entry.pastEnd)
                Add(PakFindingKind::Problem, index,
                    "data at " + Range(entry.offset, entry.storedSize) + " runs past the end of the file (" +
                        Number(m_fileSize) + " bytes)",
                    kNoEntry);
        }
        m_tableRanges.push_back({offset, cursor.GetPosition()});
    }

    // A save in place leaves the data it replaced or removed and the tables it superseded where
    // they were, for readers that opened the file before; they are harmless, but the user may
    // want them gone before handing the archive on. Only whole tables tell what is referenced.
    void CheckUnreferenced() {
        if (m_tableRanges.size() != 2) return;
        std::vector<ByteRange> ranges = m_tableRanges;
        ranges.push_back({0, m_kind.HeaderLength()});
        for (const Entry& entry : m_entries) {
            if (entry.dataInFile)
                ranges.push_back({entry.offset, std::uint64_t{entry.offset} + entry.storedSize});
        }
        const UnreferencedSpace space = MeasureUnreferenced(ranges, m_fileSize);
        if (space.bytes == 0) return;
        Add(PakFindingKind::Note, kNoEntry,
            Number(space.bytes) + (space.bytes == 1 ? " byte" : " bytes") + " in " + Number(space.runs) +
                (space.runs == 1 ? " range" : " ranges") +
                " no table or entry refers to (left by saves in place; a full save, as pak repack makes, "
                "reclaims them)",
            kNoEntry);
    }

    // A save writes every entry's data to a range of its own. Ranges that partly overlap another
    // let a small file expand to far more than its size, so they are problems; entries whose
    // ranges are identical only share their data, which is a note. The ranges are sorted once,
    // so the check takes n log n steps however many entries overlap.
    void CheckOverlaps() {
        std::vector<std::uint32_t> order;
        for (std::uint32_t index = 0; index < m_entries.size(); ++index) {
            if (m_entries[index].dataInFile) order.push_back(index);
        }
        std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
            const Entry& x = m_entries[a];
            const Entry& y = m_entries[b];
            if (x.offset != y.offset) return x.offset < y.offset;
            if (x.storedSize != y.storedSize) return x.storedSize < y.storedSize;
            return a < b;
        });
        std::uint64_t reach = 0;  // the furthest end of the ranges before the current group
        std::uint32_t reachEntry = kNoEntry;
        for (std::size_t first = 0; first < order.size();) {
            const Entry& head = m_entries[order[first]];
            std::size_t last = first + 1;
            while (last < order.size() && m_entries[order[last]].offset == head.offset &&
                   m_entries[order[last]].storedSize == head.storedSize)
                ++last;
            const std::uint64_t end = std::uint64_t{head.offset} + head.storedSize;
            const bool overlaps = reachEntry != kNoEntry && reach > head.offset;
            std::uint32_t groupLimit = 0;
            for (std::size_t k = first; k < last; ++k) {
                Entry& entry = m_entries[order[k]];
                if (overlaps) {
                    const Entry& other = m_entries[reachEntry];
                    entry.overlaps = true;
                    Add(PakFindingKind::Problem, order[k],
                        "data at " + Range(entry.offset, entry.storedSize) + " partly overlaps the data at " +
                            Range(other.offset, other.storedSize) + " of",
                        reachEntry);
                    continue;
                }
                entry.leader = order[first];
                groupLimit = std::max(groupLimit, entry.unpackedSize);
                if (k > first)
                    Add(PakFindingKind::Note, order[k],
                        "shares its data at " + Range(entry.offset, entry.storedSize) + " with",
                        order[first]);
            }
            if (!overlaps && last - first > 1) m_groupLimits[order[first]] = groupLimit;
            if (end > reach) {
                reach = end;
                reachEntry = order[first];
            }
            first = last;
        }
    }

    bool StartsLikeZlibStream(const Entry& entry) const {
        unsigned char start[2];
        if (entry.storedSize < 2 || !m_file.ReadAt(start, sizeof start, entry.offset)) return false;
        const unsigned method = start[0] & 0x0F;
        const unsigned windowBits = start[0] >> 4;
        return method == Z_DEFLATED && windowBits <= 7 && (start[0] * 256u + start[1]) % 31 == 0;
    }

    // Inflates the range until its stream ends, it fails, or more than `limit` bytes come out.
    Expansion Expand(const Entry& entry, std::uint64_t limit) {
        Expansion outcome;
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();
        m_input.resize(kChunkSize);
        m_output.resize(kChunkSize);
        const std::uint64_t end = std::uint64_t{entry.offset} + entry.storedSize;
        std::uint64_t position = entry.offset;
        int result = Z_OK;
        while (result == Z_OK && outcome.expanded <= limit) {
            if (stream.avail_in == 0) {
                if (position == end) break;
                const std::size_t count =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, end - position));
                if (!m_file.ReadAt(m_input.data(), count, position)) {
                    outcome.readFailed = true;
                    break;
                }
                position += count;
                stream.next_in = m_input.data();
                stream.avail_in = static_cast<uInt>(count);
            }
            stream.next_out = m_output.data();
            stream.avail_out = static_cast<uInt>(m_output.size());
            result = inflate(&stream, Z_NO_FLUSH);
            outcome.expanded += m_output.size() - stream.avail_out;
        }
        outcome.streamEnded = result == Z_STREAM_END;
        outcome.wholeStreamUsed = outcome.streamEnded && position == end && stream.avail_in == 0;
        inflateEnd(&stream);
        return outcome;
    }

    void CheckEntryData(std::uint32_t index) {
        const Entry& entry = m_entries[index];
        // Ranges outside the file were reported with the record; overlapping ones are not
        // expanded again and again.
        if (entry.overlaps || entry.pastEnd) return;
        if (m_hasUnpackedSize) {
            if (entry.storedSize == entry.unpackedSize) return;
            if (entry.unpackedSize == 0) {
                // Compressed to something from nothing: no save writes this, and the reader refuses it.
                Add(PakFindingKind::Problem, index, "compressed entry has an unpacked size of 0", kNoEntry);
                return;
            }
            if (entry.storedSize == 0) {
                Add(PakFindingKind::Problem, index,
                    "compressed entry holds no data for its " + Number(entry.unpackedSize) +
                        " unpacked bytes",
                    kNoEntry);
                return;
            }
        }
        if (!m_hasUnpackedSize && !StartsLikeZlibStream(entry)) return;

        // Entries with the same range share one expansion, made with the largest limit among them.
        const auto group = m_groupLimits.find(entry.leader);
        const bool shared = group != m_groupLimits.end();
        Expansion outcome;
        if (const auto done = m_expansions.find(entry.leader); done != m_expansions.end()) {
            outcome = done->second;
        } else {
            // Nothing of an entry can be larger than the 32-bit sizes allow, so expansion stops there.
            const std::uint64_t limit = !m_hasUnpackedSize ? std::uint64_t{UINT32_MAX}
                                                           : (shared ? group->second : entry.unpackedSize);
            outcome = Expand(entry, limit);
            if (shared) m_expansions.emplace(entry.leader, outcome);
        }

        if (outcome.readFailed) {
            Add(PakFindingKind::Problem, index, "its data could not be read", kNoEntry);
            return;
        }
        if (!m_hasUnpackedSize) {
            // These layouts cannot mark an entry as compressed, so a zlib stream here would be read as raw
            // bytes.
            if (outcome.wholeStreamUsed)
                Add(PakFindingKind::Problem, index,
                    "holds zlib-compressed data, which a " + m_kind.ToString() +
                        " archive cannot mark as compressed",
                    kNoEntry);
            return;
        }
        if (outcome.expanded > entry.unpackedSize) {
            Add(PakFindingKind::Problem, index,
                "compressed data expands to more than its unpacked size " + Number(entry.unpackedSize),
                kNoEntry);
        } else if (!outcome.streamEnded) {
            Add(PakFindingKind::Problem, index,
                "compressed data is damaged or cut short (" + Number(outcome.expanded) + " of " +
                    Number(entry.unpackedSize) + " bytes expanded)",
                kNoEntry);
        } else if (outcome.expanded != entry.unpackedSize) {
            Add(PakFindingKind::Problem, index,
                "compressed data expands to " + Number(outcome.expanded) + " bytes, not its unpacked size " +
                    Number(entry.unpackedSize),
                kNoEntry);
        }
    }

    const FileHandle& m_file;
    const std::uint64_t m_fileSize;
    const std::size_t m_keep;
    PakVerifyReport& m_report;
    ArchiveKind m_kind;
    bool m_hasUnpackedSize = false;
    std::uint32_t m_folderCount = 0;
    // Where every kCheckpointStep-th record starts, and how many folder records were read whole.
    std::vector<std::uint64_t> m_folderCheckpoints;
    std::uint32_t m_folderCheckpointsCover = 0;
    std::vector<std::uint64_t> m_fileCheckpoints;
    std::vector<Entry> m_entries;
    // The folder table and the file table as far as they were read, once each was read whole.
    std::vector<ByteRange> m_tableRanges;
    // Groups of entries with one range: the largest unpacked size by leader, and its expansion.
    std::unordered_map<std::uint32_t, std::uint32_t> m_groupLimits;
    std::unordered_map<std::uint32_t, Expansion> m_expansions;
    std::vector<Bytef> m_input;
    std::vector<Bytef> m_output;
};

}  // namespace

PakVerifier::PakVerifier(std::filesystem::path path, std::size_t keepPerKind)
    : m_path(std::move(path)), m_keepPerKind(keepPerKind) {}

PakVerifier PakVerifier::ForBytes(const void* data, std::size_t size, std::size_t keepPerKind) {
    PakVerifier verifier({}, keepPerKind);
    verifier.m_bytes = data;
    verifier.m_byteCount = size;
    return verifier;
}

PakVerifyReport PakVerifier::Run() const {
    PakVerifyReport report;
    std::string failure;
    const FileHandle file =
        m_bytes ? OpenBytesAsFile(m_bytes, m_byteCount) : OpenForReading(m_path, &failure);
    if (!file.IsOpen()) {
        report.openFailure = m_bytes ? "cannot hold the bytes in memory: " + DescribeLastError() : failure;
        return report;
    }
    const std::optional<std::uint64_t> size = file.GetSize();
    if (!size) {
        report.openFailure = "cannot read the file's size: " + DescribeLastError();
        return report;
    }
    report.opened = true;
    Check check(file, *size, m_keepPerKind, report);
    // The loader may refuse what the table reader lets through; its word counts too.
    {
        PakArchive archive;
        if (!(m_bytes ? archive.OpenBytes(m_bytes, m_byteCount) : archive.Open(m_path.string().c_str()))) {
            const std::string& reason = archive.GetLastError();
            check.AddArchiveProblem("the loader rejects the archive" +
                                    (reason.empty() ? std::string() : ": " + reason));
        }
    }
    check.Run();
    return report;
}
