// Reads an archive file's header, tables and entry data directly and reports every problem found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VerifyProblem {
    // The entry's path as archive bytes ("folder\name"), or empty for the archive as a whole.
    std::string entryPath;
    std::string description;
};

// Unlike the loader, this never stops at the first damaged record where later ones can still be read.
class ArchiveVerifier {
public:
    explicit ArchiveVerifier(std::string path);

    // Every problem, in file order; throws CommandFailure when the file cannot be read at all.
    std::vector<VerifyProblem> Run();

private:
    struct FileRecord {
        std::uint32_t number = 0;  // 1-based position in the file table
        std::uint32_t folderNumber = 0;
        std::string name;
        std::uint32_t offset = 0;
        std::uint32_t storedSize = 0;
        std::uint32_t unpackedSize = 0;
    };

    class RawFile;

    void ReadFolderTable(const RawFile& file, std::uint32_t count, std::uint32_t offset);
    void CheckFileTable(const RawFile& file, std::uint32_t count, std::uint32_t offset);
    static bool StartsLikeZlibStream(const RawFile& file, const FileRecord& record);
    void CheckEntryData(const RawFile& file, const FileRecord& record, const std::string& path);
    void AddProblem(std::string entryPath, std::string description);

    std::string m_path;
    std::string m_tag;
    std::uint32_t m_folderCount = 0;
    // Names of the folders that could be read, back to back, and where each one ends (by number - 1);
    // a damaged table of millions of records then costs little more than its own size.
    std::string m_folderNameBytes;
    std::vector<std::size_t> m_folderNameEnds;
    std::vector<VerifyProblem> m_problems;
};
