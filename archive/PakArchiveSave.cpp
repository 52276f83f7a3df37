// Writing the lists back to disk: sorted, through a temporary file beside the target that is
// flushed and then renamed over it, so that a failed save leaves the target as it was.
#include "archive/AsciiCase.h"
#include "archive/PakArchiveState.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

namespace {

// The save's order of names: "_" sorts before every letter.
bool NameLess(std::string_view a, std::string_view b) { return CompareNoCase(a, b) < 0; }

void PutU32(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value >> 16));
    out.push_back(static_cast<unsigned char>(value >> 24));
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

// One save's working data, written step by step: the target, the temporary file beside it and
// where each entry's data went in it.
struct PakArchive::State::Saver {
    Saver(State& owner, ProgressCallback progress, void* value)
        : state(owner), callback(progress), user(value) {}

    State& state;
    ProgressCallback callback;
    void* user;
    std::filesystem::path target;
    std::filesystem::path directory;
    std::optional<TemporaryFile> temp;
    std::vector<std::uint32_t> offsets;
    std::uint64_t folderTableOffset = 0;
    std::uint64_t fileTableOffset = 0;

    void Report(int stage, const char* text) const {
        if (callback) callback(stage, text, user);
    }
    bool Fail(std::string reason) {
        state.lastError = std::move(reason);
        return false;
    }
    bool ResolveTarget(const char* path);
    bool CreateTemporaryFile();
    bool WriteEntryData();
    bool WriteFolderTable();
    bool WriteFileTable();
    bool WriteHeader();
    // Puts the temporary file in the target's place; `saved` is opened on it first.
    bool ReplaceTarget(FileHandle& saved);
    void BindToSavedFile(FileHandle saved);
};

bool PakArchive::State::Saver::ResolveTarget(const char* path) {
    const auto resolved = ResolveLinks(path);
    if (!resolved) return Fail(std::string("cannot follow the links of the target: ") + DescribeLastError());
    target = *resolved;
    directory = target.parent_path();
    if (directory.empty()) directory = ".";
    return true;
}

bool PakArchive::State::Saver::CreateTemporaryFile() {
    std::filesystem::path tempPath;
    FileHandle created = CreateUniqueFile(directory, ".Pak", tempPath);
    if (!created.IsOpen())
        return Fail("cannot create a temporary file in " + directory.string() + ": " + DescribeLastError());
    temp.emplace(std::move(created), tempPath);
    return true;
}

bool PakArchive::State::Saver::WriteEntryData() {
    const FileHandle& out = temp->GetHandle();
    const std::uint32_t headerLength = state.kind.HeaderLength();
    const std::vector<unsigned char> placeholder(headerLength, 0);
    if (!out.WriteAt(placeholder.data(), placeholder.size(), 0))
        return Fail("cannot write the temporary file: " + DescribeLastError());

    offsets.assign(state.fileCount, 0);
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
        if (!out.CopyFrom(*run.source, run.from, run.length, run.to))
            return Fail(std::string("cannot copy entry data from ") + run.first->m_name.GetText() +
                        " on: " + DescribeLastError());
        run.length = 0;
        return true;
    };
    std::size_t slot = 0;
    for (PakFile* file = state.firstFile; file; file = file->m_next, ++slot) {
        Report(2, file->m_name.GetText());
        offsets[slot] = static_cast<std::uint32_t>(position);
        if (file->m_storedSize == 0) continue;
        const FileHandle* source = state.GetSourceFile(file);
        if (!source || !source->IsOpen())
            return Fail(std::string("the data of ") + file->m_name.GetText() + " is not available");
        if (position + file->m_storedSize > kLargestOffset) return Fail("the archive would grow past 4 GiB");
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
    folderTableOffset = position;
    return true;
}

bool PakArchive::State::Saver::WriteFolderTable() {
    std::vector<unsigned char> table;
    std::size_t folderTableSize = 0;
    for (PakFolder* folder = state.firstFolder; folder; folder = folder->m_next)
        folderTableSize += folder->m_name.GetLength() + 1;
    table.reserve(folderTableSize);
    for (PakFolder* folder = state.firstFolder; folder; folder = folder->m_next)
        PutName(table, folder->m_name);
    fileTableOffset = folderTableOffset + table.size();
    if (fileTableOffset > kLargestOffset) return Fail("the archive would grow past 4 GiB");
    if (!table.empty() && !temp->GetHandle().WriteAt(table.data(), table.size(), folderTableOffset))
        return Fail("cannot write the folder table: " + DescribeLastError());
    return true;
}

bool PakArchive::State::Saver::WriteFileTable() {
    const bool hasUnpackedSize = state.kind == ArchiveKind::Docp();
    std::vector<unsigned char> table;
    std::size_t fileTableSize = 0;
    for (PakFile* file = state.firstFile; file; file = file->m_next)
        fileTableSize += file->m_name.GetLength() + 5 + state.kind.RecordTailLength();
    table.reserve(fileTableSize);
    std::size_t slot = 0;
    for (PakFile* file = state.firstFile; file; file = file->m_next, ++slot) {
        // After the sort a folder's order key is its position in the list, from 0.
        PutU32(table, file->m_folder ? static_cast<std::uint32_t>(file->m_folder->m_order + 1) : 0);
        PutName(table, file->m_name);
        PutU32(table, offsets[slot]);
        PutU32(table, file->m_storedSize);
        if (hasUnpackedSize) PutU32(table, file->m_unpackedSize);
    }
    if (!table.empty() && !temp->GetHandle().WriteAt(table.data(), table.size(), fileTableOffset))
        return Fail("cannot write the file table: " + DescribeLastError());
    return true;
}

bool PakArchive::State::Saver::WriteHeader() {
    const ArchiveKind& kind = state.kind;
    std::vector<unsigned char> header(kind.HeaderLength(), 0);
    std::copy(kind.tag.begin(), kind.tag.end(), header.begin());
    const std::uint32_t fields[] = {kind.Version(), state.folderCount,
                                    static_cast<std::uint32_t>(folderTableOffset), state.fileCount,
                                    static_cast<std::uint32_t>(fileTableOffset)};
    for (std::size_t i = 0; i < 5; ++i) {
        for (int b = 0; b < 4; ++b) header[4 + 4 * i + b] = static_cast<unsigned char>(fields[i] >> (8 * b));
    }
    if (!temp->GetHandle().WriteAt(header.data(), header.size(), 0))
        return Fail("cannot write the archive header: " + DescribeLastError());
    return true;
}

bool PakArchive::State::Saver::ReplaceTarget(FileHandle& saved) {
    const FileHandle& out = temp->GetHandle();
    // The new file takes the target's permission bits, or those a newly created file would get.
    struct stat existing {};
    const mode_t mode =
        ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~GetCreationMask());
    if (!out.SetMode(mode))
        return Fail("cannot set the permissions of the temporary file: " + DescribeLastError());
    if (!out.Flush()) return Fail("cannot flush the temporary file to disk: " + DescribeLastError());
    // Opened before the rename, so that nothing can fail once the target has been replaced.
    saved = OpenForReading(temp->GetPath());
    if (!saved.IsOpen()) return Fail("cannot reopen the saved archive: " + DescribeLastError());
    if (!RenameFile(temp->GetPath(), target))
        return Fail("cannot replace " + target.string() + ": " + DescribeLastError());
    temp->Keep();
    FlushDirectory(directory);  // the rename is done; a failure here only weakens crash safety
    return true;
}

void PakArchive::State::Saver::BindToSavedFile(FileHandle saved) {
    state.archiveFile = std::move(saved);
    if (state.scratchFile.IsOpen()) state.scratchFile.Truncate(0);
    state.scratchSize = 0;
    std::size_t slot = 0;
    for (PakFile* file = state.firstFile; file; file = file->m_next, ++slot) {
        file->m_source = PakDataSource::ArchiveFile;
        file->m_offset = offsets[slot];
    }
    std::uint32_t number = 1;
    for (PakFolder* folder = state.firstFolder; folder; folder = folder->m_next) folder->m_index = number++;
}

bool PakArchive::State::Store(const char* path, ProgressCallback callback, void* user) {
    Saver saver(*this, callback, user);
    saver.Report(1, nullptr);
    SortLists();
    if (!saver.ResolveTarget(path) || !saver.CreateTemporaryFile() || !saver.WriteEntryData()) return false;
    saver.Report(3, nullptr);
    if (!saver.WriteFolderTable() || !saver.WriteFileTable() || !saver.WriteHeader()) return false;
    saver.Report(4, path);
    FileHandle saved;
    if (!saver.ReplaceTarget(saved)) return false;
    saver.Report(5, nullptr);
    saver.BindToSavedFile(std::move(saved));
    return true;
}
