/*
 * Hands archive entries to other programs as scratch copies and brings their edits back. Start
 * writes a copy and records its hash, TakeChanged later compares the disk with that hash, and
 * TakeBack stores a copy's bytes in its entry. Copies hold plain PakFile pointers whose entries
 * can leave the archive in between, so each of these steps checks IsLiveFile first.
 */
#include "ui/EditedCopies.h"

#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "transfer/ImportRequest.h"
#include "ui/FileViewer.h"

#include <cstdio>
#include <system_error>

std::optional<std::uint64_t> HashDiskFile(const std::filesystem::path& path) {
    PakBuffer buffer;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    if (!buffer.LoadFromFile(path)) return std::nullopt;
    std::uint64_t hash = 14695981039346656037ull;
    const std::uint8_t* data = buffer.GetData();
    for (std::uint32_t i = 0; i < buffer.GetSize(); ++i) {
        hash ^= data[i];
        // Unsigned overflow wraps modulo 2^64, which the hash relies on.
        hash *= 1099511628211ull;
    }
    return hash;
}

std::optional<std::filesystem::path> EditedCopies::Start(PakArchive& archive, PakFile* file,
                                                         const std::filesystem::path& scratchDirectory,
                                                         const NameCodec& codec) {
    if (!archive.IsLiveFile(file)) return std::nullopt;
    for (const EditedCopy& copy : m_copies) {
        if (copy.file == file) return copy.path;
    }
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!buffer || !archive.ReadFileData(file, buffer.get())) return std::nullopt;
    EditedCopy copy;
    copy.file = file;
    // Read before Uncompress, because it records the stored form that TakeBack goes by.
    copy.compressed = buffer->IsCompressed();
    if (!buffer->Uncompress()) return std::nullopt;

    // A folder that did not exist before: two entries of one name never share a copy.
    std::error_code error;
    // The counter lives on between calls: if edit-1 already exists, edit-2 is made and the next
    // call starts at 3.
    for (;; ++m_nextFolder) {
        copy.folder = scratchDirectory / ("edit-" + std::to_string(m_nextFolder));
        if (std::filesystem::create_directory(copy.folder, error)) break;
        if (error) return std::nullopt;
    }
    ++m_nextFolder;
    copy.path = copy.folder / MakeScratchFileName(archive.GetFileName(file), codec);
    if (!buffer->SaveToFile(copy.path)) return std::nullopt;
    // Hashed from disk by the same function TakeChanged uses, so that both compare alike.
    const std::optional<std::uint64_t> hash = HashDiskFile(copy.path);
    if (!hash) return std::nullopt;
    copy.hash = *hash;
    m_copies.push_back(copy);
    return copy.path;
}

std::vector<EditedCopy> EditedCopies::TakeChanged(const PakArchive& archive,
                                                  const std::filesystem::path& folder) {
    std::vector<EditedCopy> changed;
    for (auto it = m_copies.begin(); it != m_copies.end();) {
        if (!archive.IsLiveFile(it->file)) {
            it = m_copies.erase(it);
            continue;
        }
        if (it->folder == folder) {
            // A copy missing for a moment (an editor replacing it) is looked at again next time.
            const std::optional<std::uint64_t> hash = HashDiskFile(it->path);
            if (hash && *hash != it->hash) {
                // Marks the content as seen: a change from A to B is reported once, and a later
                // return to A is reported again.
                it->hash = *hash;
                changed.push_back(*it);
            }
        }
        ++it;
    }
    return changed;
}

std::string EditedCopies::GetQuestion(const EditedCopy& copy) {
    const std::string name = copy.path.filename().string();
    std::string text(kEditedCopyQuestionFormat);
    // The placeholder is sought before the name goes in, so a name containing %s stays as it is.
    text.replace(text.find("%s"), 2, name);
    return text;
}

bool EditedCopies::TakeBack(PakArchive& archive, const EditedCopy& copy) {
    if (!archive.IsLiveFile(copy.file)) return false;
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!buffer) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(copy.path, error) || !buffer->LoadFromFile(copy.path)) return false;
    // When the entry was stored plain, or CompressesData says no, the bytes go in as loaded. A
    // failed Compress returns before SetFileData touches the entry.
    if (copy.compressed && CompressesData(archive.GetKind(), kEditedCopyCompressionLevel) &&
        !buffer->Compress(kEditedCopyCompressionLevel))
        return false;
    return archive.SetFileData(copy.file, buffer.get());
}
