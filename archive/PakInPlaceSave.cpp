// Saving a small change in place: the new and changed entries' data and fresh tables are appended
// to the archive file and synced, and only then are the header's counts and table offsets (the 16
// bytes from offset 8, in the file's first sector) switched to them and synced. Until that write the old
// header describes the old archive, whole; after it, the new one. Nothing the old tables refer to is
// overwritten, so a reader that opened the file before keeps reading every entry it knew.
#include "archive/EntryDataCopier.h"
#include "archive/PakArchiveState.h"
#include "archive/PakLayout.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kLargestSize = std::numeric_limits<std::uint32_t>::max();
// The header's counts and table offsets: everything a switch to new tables changes.
constexpr std::size_t kSwitchAt = PakLayout::kFolderCountAt;
constexpr std::size_t kSwitchLength = PakLayout::kHeaderFieldsLength - PakLayout::kFolderCountAt;

void PutU32(std::vector<unsigned char>& out, std::uint32_t value) {
    unsigned char bytes[4];
    PakLayout::PutU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

void PutName(std::vector<unsigned char>& out, const PakName& name) {
    out.push_back(static_cast<unsigned char>(name.GetLength()));
    const std::string_view bytes = name;
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

UnreferencedSpace MeasureUnreferenced(std::vector<ByteRange>& ranges, std::uint64_t fileSize) {
    const auto before = [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; };
    // Tables written in data order need no sort, which keeps a save of a large archive quick.
    if (!std::is_sorted(ranges.begin(), ranges.end(), before))
        std::sort(ranges.begin(), ranges.end(), before);
    UnreferencedSpace space;
    std::uint64_t reach = 0;
    for (const ByteRange& range : ranges) {
        const std::uint64_t begin = std::min(range.begin, fileSize);
        const std::uint64_t end = std::min(range.end, fileSize);
        if (begin >= end) continue;
        if (begin > reach) {
            space.bytes += begin - reach;
            ++space.runs;
        }
        reach = std::max(reach, end);
    }
    if (fileSize > reach) {
        space.bytes += fileSize - reach;
        ++space.runs;
    }
    return space;
}

std::vector<ByteRange> PakArchive::State::GetKeptRanges() const {
    std::vector<ByteRange> ranges;
    ranges.reserve(std::size_t{fileCount} + 3);
    ranges.push_back({0, kind.HeaderLength()});
    for (const PakFile* file = firstFile; file; file = file->m_next) {
        if (file->m_source == PakDataSource::ArchiveFile && file->m_storedSize != 0)
            ranges.push_back({file->m_offset, std::uint64_t{file->m_offset} + file->m_storedSize});
    }
    return ranges;
}

std::optional<std::uint64_t> PakArchive::State::CountUnreferencedBytes() const {
    if (!onDisk || !archiveFile.IsOpen()) return std::nullopt;
    const std::optional<std::uint64_t> size = archiveFile.GetSize();
    if (!size) return std::nullopt;
    std::vector<ByteRange> ranges = GetKeptRanges();
    ranges.push_back(onDisk->folderTable);
    ranges.push_back(onDisk->fileTable);
    return MeasureUnreferenced(ranges, *size).bytes;
}

// One in-place save's writes: the archive file opened for writing, as it was before, and where
// each entry's data lies once the save is done.
struct PakArchive::State::InPlaceWriter {
    InPlaceWriter(State& owner, ProgressCallback progress, void* value)
        : state(owner), callback(progress), user(value) {}

    State& state;
    ProgressCallback callback;
    void* user;
    FileHandle file;
    std::uint64_t oldSize = 0;
    unsigned char oldSwitch[kSwitchLength] = {};
    std::vector<std::uint32_t> offsets;
    std::uint64_t folderTableOffset = 0;
    std::uint64_t fileTableOffset = 0;
    std::uint64_t end = 0;

    bool Report(int stage, const char* text) const { return !callback || callback(stage, text, user) == 0; }
    // Leaves the file as it was before the save and fails with `reason`.
    bool Fail(std::string reason) {
        CutOffAppended();
        state.lastError = std::move(reason);
        return false;
    }
    // After a failed header write or sync: puts the old counts and offsets back, then cuts the
    // rest off. If even that fails, the header is the old one or the new one, and both are whole
    // because the appended bytes stay.
    bool FailAfterSwitch(std::string reason) {
        if (file.WriteAt(oldSwitch, sizeof oldSwitch, kSwitchAt) && file.Flush()) CutOffAppended();
        state.lastError = std::move(reason);
        return false;
    }
    // A file that cannot be cut is still the old archive, with bytes no table refers to at its end.
    // One that was cut is the archive as read, whose times alone changed: the next save in place
    // may append to it again.
    void CutOffAppended() const {
        if (!file.Truncate(oldSize) || !file.Flush()) return;
        const std::optional<FileIdentity> identity = file.GetIdentity();
        if (identity && identity->size == oldSize && state.onDisk) state.onDisk->identity = *identity;
    }

    bool AppendEntryData();
    bool AppendTables(std::uint64_t tablesSize);
    bool SwitchHeader();
    void BindToAppended();
};

bool PakArchive::State::InPlaceWriter::AppendEntryData() {
    offsets.assign(state.fileCount, 0);
    std::uint64_t position = oldSize;
    EntryDataCopier copier(file);
    std::size_t slot = 0;
    for (const PakFile* entry = state.firstFile; entry; entry = entry->m_next, ++slot) {
        if (entry->m_source == PakDataSource::ArchiveFile) {
            offsets[slot] = entry->m_offset;
            continue;
        }
        // The size check made sure every position fits 32 bits.
        offsets[slot] = static_cast<std::uint32_t>(position);
        if (entry->m_storedSize == 0) continue;
        if (!Report(2, entry->m_name.GetText())) return Fail("the save was cancelled");
        const FileHandle* source = state.GetSourceFile(entry);
        if (!source || !source->IsOpen())
            return Fail(std::string("the data of ") + entry->m_name.GetText() + " is not available");
        if (!copier.Copy(*source, entry->m_offset, entry->m_storedSize, position))
            return Fail(std::string("cannot append the data of ") + entry->m_name.GetText() + ": " +
                        DescribeLastError());
        position += entry->m_storedSize;
    }
    if (!copier.Flush()) return Fail("cannot append entry data: " + DescribeLastError());
    folderTableOffset = position;
    return true;
}

bool PakArchive::State::InPlaceWriter::AppendTables(std::uint64_t tablesSize) {
    // Both tables in one write, their records in the order the whole save writes them.
    std::vector<unsigned char> tables;
    tables.reserve(static_cast<std::size_t>(tablesSize));
    for (const PakFolder* folder = state.firstFolder; folder; folder = folder->m_next)
        PutName(tables, folder->m_name);
    fileTableOffset = folderTableOffset + tables.size();
    const bool hasUnpackedSize = state.kind.AllowsCompression();
    std::size_t slot = 0;
    for (const PakFile* entry = state.firstFile; entry; entry = entry->m_next, ++slot) {
        // After the sort a folder's order key is its position in the list, from 0.
        PutU32(tables, entry->m_folder ? static_cast<std::uint32_t>(entry->m_folder->m_order + 1) : 0);
        PutName(tables, entry->m_name);
        PutU32(tables, offsets[slot]);
        PutU32(tables, entry->m_storedSize);
        if (hasUnpackedSize) PutU32(tables, entry->m_unpackedSize);
    }
    end = folderTableOffset + tables.size();
    if (!tables.empty() && !file.WriteAt(tables.data(), tables.size(), folderTableOffset))
        return Fail("cannot append the tables: " + DescribeLastError());
    if (!file.Flush()) return Fail("cannot flush the appended data to disk: " + DescribeLastError());
    return true;
}

bool PakArchive::State::InPlaceWriter::SwitchHeader() {
    std::vector<unsigned char> fields;
    PutU32(fields, state.folderCount);
    PutU32(fields, static_cast<std::uint32_t>(folderTableOffset));
    PutU32(fields, state.fileCount);
    PutU32(fields, static_cast<std::uint32_t>(fileTableOffset));
    if (!file.WriteAt(fields.data(), fields.size(), kSwitchAt))
        return FailAfterSwitch("cannot write the archive header: " + DescribeLastError());
    if (!file.Flush())
        return FailAfterSwitch("cannot flush the archive header to disk: " + DescribeLastError());
    return true;
}

void PakArchive::State::InPlaceWriter::BindToAppended() {
    // The archive file, still open for reading, now holds every entry's data.
    state.BindToArchiveFile(offsets, {folderTableOffset, fileTableOffset}, {fileTableOffset, end});
    state.lastSavedInPlace = true;
}

std::optional<std::string> PakArchive::State::StoreInPlace(const char* path, ProgressCallback callback,
                                                           void* user, bool& saved) {
    saved = false;
    if (!onDisk || !archiveFile.IsOpen()) return "the archive has not been read from a file";
    const std::optional<std::filesystem::path> target = ResolveLinks(path);
    if (!target) return "cannot follow the links of the target";
    const std::optional<FileIdentity> atPath = GetFileIdentity(*target);
    if (!atPath || !atPath->IsSameFile(onDisk->identity))
        return "it is not the file the archive was read from";
    if (*atPath != onDisk->identity) return "the file was changed by another program since it was read";
    // The whole save refuses such a file, or saves over it by replacing it when told to.
    switch (CheckSaveTarget(target->string().c_str())) {
        case PakSaveRefusal::MultipleLinks:
            return "the file has other hard links";
        case PakSaveRefusal::WriteProtected:
            return "the file is write-protected";
        case PakSaveRefusal::None:
            break;
    }
    if (!(kind == onDisk->kind)) return "the layout changes";

    SortLists();
    const bool hasUnpackedSize = kind.AllowsCompression();
    std::uint32_t kept = 0;
    std::uint32_t added = 0;
    std::uint64_t appendedData = 0;
    std::uint64_t tablesSize = 0;
    for (const PakFile* entry = firstFile; entry; entry = entry->m_next) {
        tablesSize += PakLayout::FileRecordLength(hasUnpackedSize, entry->m_name.GetLength());
        if (entry->m_source == PakDataSource::ArchiveFile) {
            ++kept;
        } else if (entry->m_storedSize != 0) {
            ++added;
            appendedData += entry->m_storedSize;
        }
    }
    for (const PakFolder* folder = firstFolder; folder; folder = folder->m_next)
        tablesSize += PakLayout::FolderRecordLength(folder->m_name.GetLength());
    // Entries whose data goes and entries whose data comes: a replaced one counts for both.
    const std::uint64_t changed =
        std::uint64_t{added} + (onDisk->fileCount > kept ? onDisk->fileCount - kept : 0);
    if (changed * 2 > std::max(onDisk->fileCount, fileCount)) return "more than half of the entries change";

    const std::uint64_t oldSize = onDisk->identity.size;
    const std::uint64_t newSize = oldSize + appendedData + tablesSize;
    if (newSize > kLargestSize) return "saving in place would grow the file past 4 GiB";
    // What is appended is all referenced, so the dead space is what the kept ranges leave of the old file.
    std::vector<ByteRange> ranges = GetKeptRanges();
    // An archive no save wrote may keep an entry's data in the header; the switch would change it.
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].begin < kSwitchAt + kSwitchLength && ranges[i].end > kSwitchAt)
            return "an entry's data overlaps the archive header";
    }
    if (MeasureUnreferenced(ranges, oldSize).bytes * 4 > newSize)
        return "the space no table refers to would pass a quarter of the file";

    InPlaceWriter writer(*this, callback, user);
    std::string openFailure;
    writer.file = OpenForUpdate(*target, &openFailure);
    if (!writer.file.IsOpen()) return "the file cannot be written in place: " + openFailure;
    // The file opened must still be the one read, as it was.
    const std::optional<FileIdentity> opened = writer.file.GetIdentity();
    if (!opened || *opened != onDisk->identity)
        return "the file was changed by another program since it was read";
    writer.oldSize = oldSize;
    if (!writer.file.ReadAt(writer.oldSwitch, sizeof writer.oldSwitch, kSwitchAt))
        return "the file's header cannot be read: " + DescribeLastError();

    // From here on a failure is the save's own, and what it appended is cut off again.
    if (!writer.Report(1, nullptr)) {
        lastError = "the save was cancelled";
        return std::nullopt;
    }
    if (!writer.AppendEntryData()) return std::nullopt;
    if (!writer.Report(3, nullptr)) {
        writer.Fail("the save was cancelled");
        return std::nullopt;
    }
    if (!writer.AppendTables(tablesSize)) return std::nullopt;
    // The last moment the save can still be cancelled: the header is the old one.
    if (!writer.Report(4, path)) {
        writer.Fail("the save was cancelled");
        return std::nullopt;
    }
    if (!writer.SwitchHeader()) return std::nullopt;
    writer.Report(5, nullptr);
    writer.BindToAppended();
    saved = true;
    return std::nullopt;
}
