// Writing the lists back to disk: sorted, through a temporary file beside the target that is
// flushed and then renamed over it, so that a failed save leaves the target as it was.
#include "archive/AsciiCase.h"
#include "archive/PakArchiveState.h"
#include "archive/PakLayout.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

namespace {

// The save's order of names: "_" sorts before every letter.
bool NameLess(std::string_view a, std::string_view b) { return CompareNoCase(a, b) < 0; }

void PutU32(std::vector<unsigned char>& out, std::uint32_t value) {
    unsigned char bytes[4];
    PakLayout::PutU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

void PutName(std::vector<unsigned char>& out, const PakName& name) {
    out.push_back(static_cast<unsigned char>(name.GetLength()));
    std::string_view bytes = name;
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Removes the temporary file unless the save got as far as putting it in place.
class TemporaryFile {
public:
    TemporaryFile(FileHandle handle, std::filesystem::path path)
        : m_handle(std::move(handle)), m_path(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        m_handle.Close();
        if (!m_kept) RemoveFile(m_path);
    }
    const FileHandle& GetHandle() const { return m_handle; }
    const std::filesystem::path& GetPath() const { return m_path; }
    void Keep() { m_kept = true; }

private:
    FileHandle m_handle;
    std::filesystem::path m_path;
    bool m_kept = false;
};

constexpr std::uint64_t kLargestOffset = std::numeric_limits<std::uint32_t>::max();

}  // namespace

void PakArchive::State::SortLists() {
    auto relink = [](const auto& order, auto*& head) {
        head = order.front();
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i]->m_prev = i ? order[i - 1] : nullptr;
            order[i]->m_next = i + 1 < order.size() ? order[i + 1] : nullptr;
        }
    };
    if (folderCount > 1 || fileCount > 1) {
        try {
            if (folderCount > 1) {
                std::vector<PakFolder*> order;
                order.reserve(folderCount);
                for (PakFolder* folder = firstFolder; folder; folder = folder->m_next)
                    order.push_back(folder);
                std::stable_sort(order.begin(), order.end(), [](const PakFolder* a, const PakFolder* b) {
                    return NameLess(a->m_name, b->m_name);
                });
                relink(order, firstFolder);
            }
            std::int32_t position = 0;
            for (PakFolder* folder = firstFolder; folder; folder = folder->m_next)
                folder->m_order = position++;
            if (fileCount > 1) {
                std::vector<PakFile*> order;
                order.reserve(fileCount);
                for (PakFile* file = firstFile; file; file = file->m_next) order.push_back(file);
                std::stable_sort(order.begin(), order.end(), [](const PakFile* a, const PakFile* b) {
                    if (a->m_folder == b->m_folder) return NameLess(a->m_name, b->m_name);
                    if (!a->m_folder || !b->m_folder) return !a->m_folder;
                    return a->m_folder->m_order < b->m_folder->m_order;
                });
                relink(order, firstFile);
            }
        } catch (const std::bad_alloc&) {
            // Without memory for the sort the lists are written in their present order.
        }
    }
    index.Reorder();
}

bool PakArchive::State::Store(const char* path, ProgressCallback callback, void* user) {
    auto report = [&](int stage, const char* text) {
        if (callback) callback(stage, text, user);
    };
    report(1, nullptr);
    SortLists();

    const auto resolved = ResolveLinks(path);
    if (!resolved) {
        lastError = std::string("cannot follow the links of the target: ") + DescribeLastError();
        return false;
    }
    const std::filesystem::path target = *resolved;
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) directory = ".";

    std::filesystem::path tempPath;
    FileHandle created = CreateUniqueFile(directory, ".Pak", tempPath);
    if (!created.IsOpen()) {
        lastError = "cannot create a temporary file in " + directory.string() + ": " + DescribeLastError();
        return false;
    }
    TemporaryFile temp(std::move(created), tempPath);
    const FileHandle& out = temp.GetHandle();

    const std::uint32_t headerLength = kind.HeaderLength();
    const std::vector<unsigned char> placeholder(headerLength, 0);
    if (!out.WriteAt(placeholder.data(), placeholder.size(), 0)) {
        lastError = "cannot write the temporary file: " + DescribeLastError();
        return false;
    }

    std::vector<std::uint32_t> offsets(fileCount);
    std::uint64_t position = headerLength;
    // Entries that lie back to back in one source are copied as one run, which makes a save
    // of an unchanged archive a single large copy.
    struct Run {
        const FileHandle* source = nullptr;
        std::uint64_t from = 0;
        std::uint64_t length = 0;
        std::uint64_t to = 0;
        const PakFile* first = nullptr;
    } run;
    auto copyRun = [&]() {
        if (run.length == 0) return true;
        if (!out.CopyFrom(*run.source, run.from, run.length, run.to)) {
            lastError = std::string("cannot copy entry data from ") + run.first->m_name.GetText() +
                        " on: " + DescribeLastError();
            return false;
        }
        run.length = 0;
        return true;
    };
    std::size_t slot = 0;
    for (PakFile* file = firstFile; file; file = file->m_next, ++slot) {
        report(2, file->m_name.GetText());
        offsets[slot] = static_cast<std::uint32_t>(position);
        if (file->m_storedSize == 0) continue;
        const FileHandle* source = GetSourceFile(file);
        if (!source || !source->IsOpen()) {
            lastError = std::string("the data of ") + file->m_name.GetText() + " is not available";
            return false;
        }
        if (position + file->m_storedSize > kLargestOffset) {
            lastError = "the archive would grow past 4 GiB";
            return false;
        }
        const bool continuesRun =
            run.length != 0 && run.source == source && run.from + run.length == file->m_offset;
        if (!continuesRun) {
            if (!copyRun()) return false;
            run = Run{source, file->m_offset, 0, position, file};
        }
        run.length += file->m_storedSize;
        position += file->m_storedSize;
    }
    if (!copyRun()) return false;
    report(3, nullptr);

    std::vector<unsigned char> table;
    std::size_t folderTableSize = 0;
    for (PakFolder* folder = firstFolder; folder; folder = folder->m_next)
        folderTableSize += PakLayout::FolderRecordLength(folder->m_name.GetLength());
    table.reserve(folderTableSize);
    for (PakFolder* folder = firstFolder; folder; folder = folder->m_next) PutName(table, folder->m_name);
    const std::uint64_t folderTableOffset = position;
    const std::uint64_t fileTableOffset = folderTableOffset + table.size();
    if (fileTableOffset > kLargestOffset) {
        lastError = "the archive would grow past 4 GiB";
        return false;
    }
    if (!table.empty() && !out.WriteAt(table.data(), table.size(), folderTableOffset)) {
        lastError = "cannot write the folder table: " + DescribeLastError();
        return false;
    }

    const bool hasUnpackedSize = kind.AllowsCompression();
    table.clear();
    std::size_t fileTableSize = 0;
    for (PakFile* file = firstFile; file; file = file->m_next)
        fileTableSize += PakLayout::FileRecordLength(hasUnpackedSize, file->m_name.GetLength());
    table.reserve(fileTableSize);
    slot = 0;
    for (PakFile* file = firstFile; file; file = file->m_next, ++slot) {
        // After the sort a folder's order key is its position in the list, from 0.
        PutU32(table, file->m_folder ? static_cast<std::uint32_t>(file->m_folder->m_order + 1) : 0);
        PutName(table, file->m_name);
        PutU32(table, offsets[slot]);
        PutU32(table, file->m_storedSize);
        if (hasUnpackedSize) PutU32(table, file->m_unpackedSize);
    }
    if (!table.empty() && !out.WriteAt(table.data(), table.size(), fileTableOffset)) {
        lastError = "cannot write the file table: " + DescribeLastError();
        return false;
    }

    PakLayout::HeaderFields fields;
    fields.tag = kind.tag;
    fields.version = kind.Version();
    fields.folderCount = folderCount;
    fields.folderTableOffset = static_cast<std::uint32_t>(folderTableOffset);
    fields.fileCount = fileCount;
    fields.fileTableOffset = static_cast<std::uint32_t>(fileTableOffset);
    // Written over the placeholder with its length; the bytes after the fields stay zero.
    std::vector<unsigned char> header(headerLength, 0);
    PakLayout::WriteHeaderFields(fields, header.data());
    if (!out.WriteAt(header.data(), header.size(), 0)) {
        lastError = "cannot write the archive header: " + DescribeLastError();
        return false;
    }
    report(4, path);

    // The new file takes the target's permission bits, or those a newly created file would get.
    struct stat existing {};
    const mode_t mode =
        ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~GetCreationMask());
    if (!out.SetMode(mode)) {
        lastError = "cannot set the permissions of the temporary file: " + DescribeLastError();
        return false;
    }
    if (!out.Flush()) {
        lastError = "cannot flush the temporary file to disk: " + DescribeLastError();
        return false;
    }
    // Opened before the rename, so that nothing can fail once the target has been replaced.
    FileHandle reopened = OpenForReading(temp.GetPath());
    if (!reopened.IsOpen()) {
        lastError = "cannot reopen the saved archive: " + DescribeLastError();
        return false;
    }
    if (!RenameFile(temp.GetPath(), target)) {
        lastError = "cannot replace " + target.string() + ": " + DescribeLastError();
        return false;
    }
    temp.Keep();
    FlushDirectory(directory);  // the rename is done; a failure here only weakens crash safety
    report(5, nullptr);

    archiveFile = std::move(reopened);
    if (scratchFile.IsOpen()) scratchFile.Truncate(0);
    scratchSize = 0;
    slot = 0;
    for (PakFile* file = firstFile; file; file = file->m_next, ++slot) {
        file->m_source = PakDataSource::ArchiveFile;
        file->m_offset = offsets[slot];
    }
    std::uint32_t number = 1;
    for (PakFolder* folder = firstFolder; folder; folder = folder->m_next) folder->m_index = number++;
    return true;
}
