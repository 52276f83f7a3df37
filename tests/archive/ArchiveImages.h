// Builders of archive images for the engine's tests, written byte by byte from the layout.
#pragma once

#include "archive/PakArchive.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct ImageFile {
    std::uint32_t folder;
    std::string name;
    std::uint32_t offset;
    std::uint32_t storedSize;
    std::uint32_t unpackedSize;
};

inline std::string NameRecord(const std::string& name) {
    return std::string(1, static_cast<char>(name.size())) + name;
}

// Header with the given fields, followed by `header` padding to `headerLength` bytes.
inline std::string HeaderBytes(const std::string& tag, std::uint32_t version, std::uint32_t folders,
                               std::uint32_t folderOffset, std::uint32_t files, std::uint32_t fileOffset,
                               std::size_t headerLength = 56) {
    std::string bytes = tag + U32(version) + U32(folders) + U32(folderOffset) + U32(files) + U32(fileOffset);
    bytes.resize(headerLength, '\0');
    return bytes;
}

inline std::string FileRecord(const ImageFile& file, bool withUnpacked) {
    std::string bytes = U32(file.folder) + NameRecord(file.name) + U32(file.offset) + U32(file.storedSize);
    if (withUnpacked) bytes += U32(file.unpackedSize);
    return bytes;
}

// A complete image laid out as the saver lays it out: header, data, folder table, file table.
// Each file's offset and sizes are filled in from `data` (unpacked size kept when non-zero).
inline std::string BuildImage(const ArchiveKind& kind, const std::vector<std::string>& folders,
                              std::vector<ImageFile> files, const std::vector<std::string>& data) {
    std::string body;
    const std::uint32_t headerLength = kind.HeaderLength();
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].offset = headerLength + static_cast<std::uint32_t>(body.size());
        files[i].storedSize = static_cast<std::uint32_t>(data[i].size());
        if (files[i].unpackedSize == 0) files[i].unpackedSize = files[i].storedSize;
        body += data[i];
    }
    std::string folderTable;
    for (const auto& name : folders) folderTable += NameRecord(name);
    std::string fileTable;
    for (const auto& file : files) fileTable += FileRecord(file, kind == ArchiveKind::Docp());
    const auto folderOffset = headerLength + static_cast<std::uint32_t>(body.size());
    const auto fileOffset = folderOffset + static_cast<std::uint32_t>(folderTable.size());
    return HeaderBytes(kind.ToString(), kind.Version(), static_cast<std::uint32_t>(folders.size()),
                       folderOffset, static_cast<std::uint32_t>(files.size()), fileOffset, headerLength) +
           body + folderTable + fileTable;
}

// The bytes an entry holds, read through the archive; "<unreadable>" when the read fails.
inline std::string EntryBytes(PakArchive& archive, const PakFile* file) {
    PakBufferHandle buffer(archive.GetFileData(file));
    if (!buffer) return "<unreadable>";
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

inline bool SetEntryBytes(PakArchive& archive, PakFile* file, const std::string& bytes) {
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!bytes.empty()) {
        if (!buffer->Allocate(static_cast<std::uint32_t>(bytes.size()), true)) return false;
        std::copy(bytes.begin(), bytes.end(), buffer->GetData());
    }
    return archive.SetFileData(file, buffer.get());
}

// Points TMPDIR at a directory for the life of the object, so the scratch file lands there.
class ScopedTempDirectory {
public:
    explicit ScopedTempDirectory(const std::filesystem::path& directory) {
        const char* old = std::getenv("TMPDIR");
        if (old) m_old = old;
        m_hadOld = old != nullptr;
        std::filesystem::create_directories(directory);
        setenv("TMPDIR", directory.c_str(), 1);
    }
    ScopedTempDirectory(const ScopedTempDirectory&) = delete;
    ScopedTempDirectory& operator=(const ScopedTempDirectory&) = delete;
    ~ScopedTempDirectory() {
        if (m_hadOld)
            setenv("TMPDIR", m_old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::string m_old;
    bool m_hadOld = false;
};

// Every file directly in `directory`, by name.
inline std::vector<std::string> ListDirectory(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The whole file in one read (ReadBytes goes byte by byte, slow for large files in debug builds).
inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}
