// A tolerant reader for archives the loader refuses: it takes every folder and file record that
// can still be read and checked, notes what it had to give up and why, and reads the data of
// the entries it kept. Every count, offset and size is checked against the file before use.
#pragma once

#include "archive/ArchiveKind.h"
#include "archive/FileServices.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class PakBuffer;

struct SalvagedFolder {
    std::uint32_t number = 0;  // 1-based position in the folder table
    std::string name;
};

struct SalvagedEntry {
    std::uint32_t number = 0;        // 1-based position in the file table
    std::uint32_t folderNumber = 0;  // a SalvagedFolder's number; 0 for the root
    std::string folder;              // that folder's name; empty for the root
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t unpackedSize = 0;
};

// Something that could not be recovered: an entry ("folder\name", as archive bytes), or a part
// of the archive as a whole (empty path).
struct SalvageLoss {
    std::string entryPath;
    std::string reason;
};

class PakSalvage {
public:
    // Opens the file and reads its tables; false (see GetError) when it cannot be read at all or
    // its header names no known layout, so that nothing in it can be trusted.
    bool Open(const std::filesystem::path& path);
    // The same for an archive that is bytes in memory (a copy is kept).
    bool OpenBytes(const void* data, std::size_t size);
    const std::string& GetError() const { return m_error; }

    ArchiveKind GetKind() const { return m_kind; }
    // The file count the header gives; damaged counts are shown as they are.
    std::uint32_t GetRecordedFileCount() const { return m_recordedFiles; }
    const std::vector<SalvagedFolder>& GetFolders() const { return m_folders; }
    // The entries whose records could be read and whose data lies inside the file, in table order.
    const std::vector<SalvagedEntry>& GetEntries() const { return m_entries; }
    // What the tables lost, in file order; ReadEntry reports data losses itself.
    const std::vector<SalvageLoss>& GetLosses() const { return m_losses; }
    // Notes on the header that cost nothing (such as a version that does not fit its layout).
    const std::vector<std::string>& GetNotes() const { return m_notes; }

    // Fills `buffer` with the entry's stored bytes and sizes. A compressed entry must expand to
    // exactly its unpacked size; false with the reason otherwise, or when the read fails.
    bool ReadEntry(const SalvagedEntry& entry, PakBuffer& buffer, std::string& reason) const;

private:
    // Open's work once the file is open, which the reader keeps.
    bool Read(FileHandle file);
    void ReadFolders(std::uint32_t count, std::uint32_t offset, std::uint64_t end);
    void ReadFiles(std::uint32_t count, std::uint32_t offset);
    const SalvagedFolder* FindFolder(std::uint32_t number) const;

    FileHandle m_file;
    std::uint64_t m_size = 0;
    ArchiveKind m_kind;
    std::uint32_t m_recordedFiles = 0;
    std::uint32_t m_recordedFolders = 0;
    std::vector<SalvagedFolder> m_folders;
    std::vector<SalvagedEntry> m_entries;
    std::vector<SalvageLoss> m_losses;
    std::vector<std::string> m_notes;
    std::string m_error;
};
