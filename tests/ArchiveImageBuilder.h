// Archive images for the tests, written byte by byte from the layout: the records one by one,
// and whole images laid out as the saver lays them out.
#pragma once

#include "archive/ArchiveKind.h"
#include "tests/TestSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A folder record, or a file record's name: the length byte, then the bytes.
inline std::string NameRecord(const std::string& name) {
    return std::string(1, static_cast<char>(name.size())) + name;
}

// Header with the given fields, followed by zero padding to `headerLength` bytes.
inline std::string HeaderBytes(const std::string& tag, std::uint32_t version, std::uint32_t folders,
                               std::uint32_t folderOffset, std::uint32_t files, std::uint32_t fileOffset,
                               std::size_t headerLength = 56) {
    std::string bytes = tag + U32(version) + U32(folders) + U32(folderOffset) + U32(files) + U32(fileOffset);
    bytes.resize(headerLength, '\0');
    return bytes;
}

// The fields of one file record as they are written.
struct FileRecordFields {
    std::uint32_t folder;
    std::string name;
    std::uint32_t offset;
    std::uint32_t storedSize;
    std::uint32_t unpackedSize;
};

// A file record; the unpacked size only where the layout has one ("DOCP").
inline std::string FileRecord(const FileRecordFields& file, bool withUnpacked) {
    std::string bytes = U32(file.folder) + NameRecord(file.name) + U32(file.offset) + U32(file.storedSize);
    if (withUnpacked) bytes += U32(file.unpackedSize);
    return bytes;
}

// One file entry of an image: its record's fields apart from where its data lands.
struct RawEntry {
    std::uint32_t folderNumber;  // 0 = root
    std::string name;
    std::string stored;
    // The unpacked size written in a "DOCP" record; the stored size when left unset.
    std::int64_t unpackedSize = -1;
};

// The layout the saver writes: header, data in table order, folder table, file table.
struct ArchiveImage {
    std::string bytes;
    std::uint32_t folderTableOffset = 0;
    std::uint32_t fileTableOffset = 0;
    std::vector<std::uint32_t> recordOffsets;  // where each file record starts
};

// Any four-byte tag; the version and header length are those of `kind` (2 and 56 for "DOCP",
// 1 and 24 for "LSDP", 1 and 56 otherwise).
inline ArchiveImage BuildArchive(const ArchiveKind& kind, const std::vector<std::string>& folders,
                                 const std::vector<RawEntry>& files) {
    const bool docp = kind == ArchiveKind::Docp();
    const std::uint32_t headerLength = kind.HeaderLength();
    ArchiveImage image;
    std::string data;
    std::vector<std::uint32_t> dataOffsets;
    for (const RawEntry& f : files) {
        dataOffsets.push_back(headerLength + static_cast<std::uint32_t>(data.size()));
        data += f.stored;
    }
    image.folderTableOffset = headerLength + static_cast<std::uint32_t>(data.size());
    std::string folderTable;
    for (const std::string& name : folders) folderTable += NameRecord(name);
    image.fileTableOffset = image.folderTableOffset + static_cast<std::uint32_t>(folderTable.size());
    std::string fileTable;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const RawEntry& f = files[i];
        image.recordOffsets.push_back(image.fileTableOffset + static_cast<std::uint32_t>(fileTable.size()));
        const auto storedSize = static_cast<std::uint32_t>(f.stored.size());
        const auto unpackedSize =
            f.unpackedSize < 0 ? storedSize : static_cast<std::uint32_t>(f.unpackedSize);
        fileTable += FileRecord({f.folderNumber, f.name, dataOffsets[i], storedSize, unpackedSize}, docp);
    }
    image.bytes = HeaderBytes(kind.ToString(), kind.Version(), static_cast<std::uint32_t>(folders.size()),
                              image.folderTableOffset, static_cast<std::uint32_t>(files.size()),
                              image.fileTableOffset, headerLength) +
                  data + folderTable + fileTable;
    return image;
}

inline ArchiveImage BuildArchive(const std::string& tag, const std::vector<std::string>& folders,
                                 const std::vector<RawEntry>& files) {
    return BuildArchive(ArchiveKind::FromTag(tag), folders, files);
}
