// Helpers for the engine's tests: entry bytes through the archive, the scratch file's directory,
// whole files and directory listings. Archive images come from tests/ArchiveImageBuilder.h.
#pragma once

#include "archive/PakArchive.h"
#include "tests/ArchiveImageBuilder.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The bytes an entry holds, read through the archive; "<unreadable>" when the read fails.
inline std::string EntryBytes(PakArchive& archive, const PakFile* file) {
    PakBufferHandle buffer(archive.GetFileData(file));
    if (!buffer) return "<unreadable>";
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

// The names of a folder's files (the root's for null) in list order.
inline std::vector<std::string> FileNamesIn(const PakArchive& archive, const PakFolder* folder) {
    std::vector<std::string> names;
    for (PakFile* file = archive.GetFirstFileInFolder(folder); file; file = archive.GetNextFileInFolder(file))
        names.emplace_back(file->GetName());
    return names;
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

// The files this process holds open in `directory`, each as the /proc/self/fd path that reaches
// it while it stays open, even when it has no name (as the scratch data file has none).
inline std::vector<std::filesystem::path> OpenFilesIn(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> found;
    const std::filesystem::path resolved = std::filesystem::canonical(directory);
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(it->path(), error);
        if (error) {
            error.clear();
            continue;
        }
        if (target.parent_path() == resolved) found.push_back(it->path());
    }
    return found;
}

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
