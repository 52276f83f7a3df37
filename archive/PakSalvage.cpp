// Every read goes through ReadAt, which fails rather than read past the end of the file.
#include "archive/PakSalvage.h"

#include "archive/PakBuffer.h"
#include "archive/PakLayout.h"
#include "archive/TableReader.h"

#include <zlib.h>
#include <algorithm>
#include <string_view>

namespace {

// Expanded bytes are only counted, never kept, so one buffer of this size serves every round
// however large the unpacked size claims to be.
constexpr std::size_t kInflateChunk = 64 * 1024;
// This many unusable file records in a row are reported as one damaged stretch of the table.
constexpr std::size_t kNoiseRun = 4;

using PakLayout::GetU32;

std::string Number(std::uint64_t value) { return std::to_string(value); }

// Unusable records in a row. A damaged length byte puts every later record out of step, and what
// is then read as records is noise: a long run is reported as one damaged stretch of the table,
// not record by record.
class LossRun {
public:
    LossRun(std::vector<SalvageLoss>& losses, const char* records) : m_losses(losses), m_records(records) {}

    void Add(std::uint32_t number, SalvageLoss loss) {
        if (m_length++ == 0) m_start = number;
        // Keeping the first four is enough for either outcome of End: a run of up to three is
        // listed whole, and a longer one quotes only its first reason. A run of thousands
        // therefore costs four strings.
        if (m_first.size() < kNoiseRun) m_first.push_back(std::move(loss));
    }
    // Nothing closes a run by itself, so the table readers must call this at every usable record
    // and before each return once records have been read, or the losses held here would vanish.
    // With no run open it does nothing.
    void End() {
        if (m_length < kNoiseRun) {
            for (SalvageLoss& loss : m_first) m_losses.push_back(std::move(loss));
        } else {
            // The last number is start plus length minus one: six bad records from number 10 read
            // "10 to 15". The sum is made in 64 bits so that it cannot wrap.
            m_losses.push_back({"", std::string(m_records) + " " + Number(m_start) + " to " +
                                        Number(std::uint64_t{m_start} + m_length - 1) +
                                        " cannot be used; the table looks damaged from there (the first: " +
                                        m_first.front().reason + ")"});
        }
        m_first.clear();
        m_length = 0;
    }

private:
    std::vector<SalvageLoss>& m_losses;
    const char* m_records;
    std::vector<SalvageLoss> m_first;  // the first few of the run
    std::uint32_t m_start = 0;
    std::uint32_t m_length = 0;
};

// Why a name cannot be taken, or "" when it can: names travel as zero-terminated text.
std::string CheckName(std::string_view name) {
    if (name.empty()) return "its name is empty";
    if (name.find('\0') != std::string_view::npos) return "its name holds a zero byte";
    return {};
}

// Why a compressed entry's bytes do not expand to its unpacked size.
std::string DescribeBadStream(const unsigned char* bytes, std::uint32_t storedSize,
                              std::uint32_t unpackedSize) {
    // The stream is expanded again from its start purely to find the reason; the caller already
    // knows that the entry is refused.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return "zlib could not be set up";
    std::vector<unsigned char> output(kInflateChunk);
    stream.next_in = const_cast<unsigned char*>(bytes);
    stream.avail_in = storedSize;
    std::uint64_t expanded = 0;
    int result = Z_OK;
    // Leaving as soon as the count passes the unpacked size bounds the work to about one chunk
    // beyond it. With a claimed size of 100 and a first round of 65536 bytes the loop stops there.
    // Equality must go on, because zlib may report the end of the stream only in a further round.
    // A stream that is cut short stops making progress, and the result is then no longer Z_OK.
    while (result == Z_OK && expanded <= unpackedSize) {
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        result = inflate(&stream, Z_NO_FLUSH);
        expanded += output.size() - stream.avail_out;
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    inflateEnd(&stream);
    // This has to come before the test of the result: a loop left early for size still holds Z_OK,
    // which would otherwise be reported as damage.
    if (expanded > unpackedSize)
        return "its compressed data expands to more than its unpacked size " + Number(unpackedSize);
    if (result != Z_STREAM_END)
        return "its compressed data is damaged or cut short (" + Number(expanded) + " of " +
               Number(unpackedSize) + " bytes expanded)";
    // Larger counts were answered above, so this speaks of a complete stream that comes out too
    // short, such as 80 bytes where 100 were recorded.
    if (expanded != unpackedSize)
        return "its compressed data expands to " + Number(expanded) + " bytes, not " + Number(unpackedSize);
    return "its unpacked size " + Number(unpackedSize) + " is more than " + Number(storedSize) +
           " stored bytes can hold";
}

}  // namespace

// Assigning a fresh reader first drops the tables, losses and error of an earlier archive, so one
// object can open several in turn.
bool PakSalvage::Open(const std::filesystem::path& path) {
    *this = PakSalvage();
    FileHandle file = OpenForReading(path);
    if (!file.IsOpen()) {
        m_error = "cannot open the file: " + DescribeLastError();
        return false;
    }
    return Read(std::move(file));
}

// The bytes are wrapped as a file handle, so Read and ReadEntry work on them just as on a file
// from disk.
bool PakSalvage::OpenBytes(const void* data, std::size_t size) {
    *this = PakSalvage();
    FileHandle file = OpenBytesAsFile(data, size);
    if (!file.IsOpen()) {
        m_error = "cannot hold the bytes in memory: " + DescribeLastError();
        return false;
    }
    return Read(std::move(file));
}

// True means only that the header could be used: either table may still be lost in part or whole,
// which shows in the losses. The handle is stored before anything else because the table readers,
// and ReadEntry later, read through the member.
bool PakSalvage::Read(FileHandle file) {
    m_file = std::move(file);
    if (!m_file.IsRegularFile()) {
        m_error = "not a regular file";
        return false;
    }
    const auto size = m_file.GetSize();
    if (!size) {
        m_error = "cannot read the file's size: " + DescribeLastError();
        return false;
    }
    // Every later check of an offset or size is made against this value, so it must be set before
    // the header is read.
    m_size = *size;
    unsigned char header[24];
    if (m_size < sizeof header) {
        m_error = "the file is shorter than an archive header";
        return false;
    }
    if (!m_file.ReadAt(header, sizeof header, 0)) {
        m_error = "cannot read the archive header: " + DescribeLastError();
        return false;
    }
    m_kind = ArchiveKind::FromTag(std::string_view(reinterpret_cast<const char*>(header), 4));
    if (!m_kind.IsKnown()) {
        m_error = "the header names no known layout (DOCP, NORK or LSDP), so nothing in it can be trusted";
        return false;
    }
    const std::uint32_t version = GetU32(header + 4);
    // The layout follows from the tag alone, so a wrong version is worth a note but does not stop
    // the reading.
    if (version != m_kind.Version())
        m_notes.push_back("the header's version " + Number(version) + " does not belong to layout " +
                          m_kind.ToString() + "; it is read as version " + Number(m_kind.Version()));
    // The counts are taken over unchecked. Nothing is reserved from them, and the loops stop at
    // the first record that breaks off, so an absurd count costs no more than reading the table's
    // bytes.
    m_recordedFolders = GetU32(header + 8);
    const std::uint32_t folderOffset = GetU32(header + 12);
    m_recordedFiles = GetU32(header + 16);
    const std::uint32_t fileOffset = GetU32(header + 20);
    // The saver writes the file table right after the folder table, so a folder record that
    // would reach into the file table is damage.
    const std::uint64_t folderEnd = folderOffset < fileOffset ? fileOffset : m_size;
    // The file table's offset may itself be damaged: with folders at 24, files at 5000 and a file
    // of 300 bytes, the folder table is read up to 300.
    ReadFolders(m_recordedFolders, folderOffset, std::min<std::uint64_t>(folderEnd, m_size));
    // The folders must already be in place, since each file record's folder number is looked up
    // among them.
    ReadFiles(m_recordedFiles, fileOffset);
    return true;
}

void PakSalvage::ReadFolders(std::uint32_t count, std::uint32_t offset, std::uint64_t end) {
    if (count == 0) return;
    if (offset >= m_size) {
        m_losses.push_back({"", "the folder table's offset " + Number(offset) + " lies outside the file (" +
                                    Number(m_size) + " bytes): all " + Number(count) + " folders are lost"});
        return;
    }
    TableReader cursor(m_file, offset, end);
    LossRun run(m_losses, "folder records");
    for (std::uint32_t number = 1; number <= count; ++number) {
        // A record is a length byte and that many name bytes, so a length of 5 makes six bytes in
        // all. The next record is found only by stepping over this one, which is why an unusable
        // name is still taken whole.
        const unsigned char* length = cursor.Take(1);
        const unsigned char* bytes = length ? cursor.Take(*length) : nullptr;
        if (!bytes) {
            // Closing the run first keeps the losses in table order, with the break-off after the
            // records before it.
            run.End();
            m_losses.push_back({"", "the folder table breaks off in record " + Number(number) + " of " +
                                        Number(count) + ": the folders from there on are lost"});
            return;
        }
        const std::string_view name(reinterpret_cast<const char*>(bytes), *length);
        const std::string why = CheckName(name);
        if (!why.empty()) {
            run.Add(number, {"", "folder record " + Number(number) + " is unusable: " + why});
            continue;
        }
        run.End();
        // The number is the position in the table, not in this vector. If record 2 of 3 is
        // unusable, the vector holds 1 and 3, and files that refer to folder 3 still find the
        // right one.
        m_folders.push_back({number, std::string(name)});
    }
    run.End();
}

// The binary search relies on ReadFolders appending in rising number order. Gaps are normal: with
// 1 and 3 kept, a search for 2 lands on 3, fails the comparison and gives null. The pointer leads
// into m_folders, so it holds only while that vector is not changed.
const SalvagedFolder* PakSalvage::FindFolder(std::uint32_t number) const {
    const auto found =
        std::lower_bound(m_folders.begin(), m_folders.end(), number,
                         [](const SalvagedFolder& f, std::uint32_t n) { return f.number < n; });
    return found != m_folders.end() && found->number == number ? &*found : nullptr;
}

void PakSalvage::ReadFiles(std::uint32_t count, std::uint32_t offset) {
    if (count == 0) return;
    if (offset >= m_size) {
        m_losses.push_back({"", "the file table's offset " + Number(offset) + " lies outside the file (" +
                                    Number(m_size) + " bytes): all " + Number(count) + " entries are lost"});
        return;
    }
    const std::size_t tailLength = m_kind.RecordTailLength();
    const bool hasUnpackedSize = m_kind.AllowsCompression();
    TableReader cursor(m_file, offset, m_size);
    LossRun run(m_losses, "file records");
    for (std::uint32_t number = 1; number <= count; ++number) {
        // The head is four bytes of folder number and one of name length; the name and the fixed
        // tail follow. The name's length must be known before the rest can be taken.
        const unsigned char* head = cursor.Take(5);
        const unsigned char* rest = head ? cursor.Take(head[4] + tailLength) : nullptr;
        if (!rest) {
            run.End();
            m_losses.push_back({"", "the file table breaks off in record " + Number(number) + " of " +
                                        Number(count) + ": the entries from there on are lost"});
            return;
        }
        SalvagedEntry entry;
        entry.number = number;
        entry.name.assign(reinterpret_cast<const char*>(rest), head[4]);
        const unsigned char* tail = rest + head[4];
        entry.offset = GetU32(tail);
        entry.storedSize = GetU32(tail + 4);
        // A layout without this field holds raw data only. Making both sizes equal lets ReadEntry
        // treat such entries as uncompressed without asking for the kind.
        entry.unpackedSize = hasUnpackedSize ? GetU32(tail + 8) : entry.storedSize;

        const std::uint32_t folderNumber = GetU32(head);
        std::string shownPath = entry.name;
        // The first reason found is the one reported, as each later test runs only while this is
        // empty. The folder is looked up even for a bad name, so that the loss can show the full
        // path.
        std::string why = CheckName(entry.name);
        if (folderNumber != 0) {
            const SalvagedFolder* folder = FindFolder(folderNumber);
            if (folder) {
                entry.folderNumber = folderNumber;
                entry.folder = folder->name;
                shownPath = folder->name + "\\" + entry.name;
            } else if (why.empty()) {
                // With 10 folders recorded, number 12 never had a record, while number 7 had one
                // that ReadFolders could not use or reach.
                why = folderNumber > m_recordedFolders
                          ? "its folder number " + Number(folderNumber) + " is beyond the folder count " +
                                Number(m_recordedFolders)
                          : "its folder record " + Number(folderNumber) + " is lost";
            }
        }
        // The sum needs 64 bits: offset 4294967000 plus 500 bytes would wrap to 204 in 32 bits and
        // pass as lying inside the file.
        if (why.empty() && std::uint64_t{entry.offset} + entry.storedSize > m_size)
            why = "its data at " + Number(entry.offset) + ".." +
                  Number(std::uint64_t{entry.offset} + entry.storedSize) +
                  " runs past the end of the file (" + Number(m_size) + " bytes)";
        // This must be caught here, because ReadEntry accepts an entry of no stored bytes without
        // looking at its unpacked size.
        if (why.empty() && hasUnpackedSize && entry.storedSize == 0 && entry.unpackedSize != 0)
            why = "it is marked compressed but holds no data";
        if (!why.empty()) {
            run.Add(number, {shownPath, "file record " + Number(number) + ": " + why});
            continue;
        }
        // A single usable record ends a run: bad records 5 to 7, a good 8 and a bad 9 give four
        // separate losses.
        run.End();
        m_entries.push_back(std::move(entry));
    }
    // The table may end in the middle of a run, which has yet to be reported.
    run.End();
}

// The entry should come from GetEntries of this same reader, since its range was checked against
// this file. The reason is written only on failure.
bool PakSalvage::ReadEntry(const SalvagedEntry& entry, PakBuffer& buffer, std::string& reason) const {
    buffer.Free();
    if (entry.storedSize == 0) return true;
    if (!buffer.Allocate(entry.storedSize, false)) {
        reason = "not enough memory for its " + Number(entry.storedSize) + " bytes";
        return false;
    }
    if (!m_file.ReadAt(buffer.GetData(), entry.storedSize, entry.offset)) {
        buffer.Free();
        reason = "its data cannot be read: " + DescribeLastError();
        return false;
    }
    // Set before the return for raw data, so that the caller finds both sizes in the buffer in
    // either case.
    buffer.SetUnpackedSize(entry.unpackedSize);
    if (entry.storedSize == entry.unpackedSize) return true;

    // A compressed entry is kept only when the engine can expand it, so that the new archive
    // holds no entry it cannot read; the stream is then walked once more to say why not.
    PakBuffer copy;
    // The caller is to receive the bytes as stored, still compressed, so the trial expansion runs
    // on a second buffer.
    if (!copy.Allocate(entry.storedSize, false)) {
        buffer.Free();
        reason = "not enough memory for its " + Number(entry.storedSize) + " bytes";
        return false;
    }
    std::copy(buffer.GetData(), buffer.GetData() + entry.storedSize, copy.GetData());
    copy.SetUnpackedSize(entry.unpackedSize);
    if (copy.Uncompress()) return true;
    buffer.Free();
    // The stored bytes are read from the copy, as the caller's buffer has just been emptied; this
    // relies on a refused Uncompress leaving them in place.
    reason = DescribeBadStream(copy.GetData(), entry.storedSize, entry.unpackedSize);
    return false;
}
