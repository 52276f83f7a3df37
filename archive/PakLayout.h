// The byte layout of an archive file in one place: the header's fields, the shapes of the folder
// and file records and the numbers that differ between "DOCP", "NORK" and "LSDP". The loader,
// the saver and the verifier all read and write through these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace PakLayout {

// All integers are unsigned 32-bit little-endian.
inline std::uint32_t GetU32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}
inline void PutU32(unsigned char* bytes, std::uint32_t value) {
    for (int b = 0; b < 4; ++b) bytes[b] = static_cast<unsigned char>(value >> (8 * b));
}

// The header's fields: every layout starts with these 24 bytes, and a reader needs no more.
inline constexpr std::size_t kTagAt = 0;  // four ASCII bytes
inline constexpr std::size_t kVersionAt = 4;
inline constexpr std::size_t kFolderCountAt = 8;
inline constexpr std::size_t kFolderTableAt = 12;
inline constexpr std::size_t kFileCountAt = 16;
inline constexpr std::size_t kFileTableAt = 20;
inline constexpr std::uint32_t kHeaderFieldsLength = 24;

// What differs between the three layouts.
struct Variant {
    std::string_view tag;
    std::uint32_t version;
    // As the saver writes it: the 24 bytes of fields, then zeros up to this length.
    std::uint32_t headerLength;
    // Only records with an unpacked size can mark an entry as compressed.
    bool hasUnpackedSize;
};
inline constexpr std::array<Variant, 3> kVariants = {{
    {"DOCP", 2, 56, true},
    {"NORK", 1, 56, false},
    {"LSDP", 1, kHeaderFieldsLength, false},
}};

// Folder record: a length byte, then that many name bytes (1 to 255).
inline constexpr std::uint32_t kFolderRecordHeadLength = 1;
inline constexpr std::uint64_t FolderRecordLength(std::size_t nameLength) {
    return kFolderRecordHeadLength + nameLength;
}

// File record: the folder number (0 for the root), a length byte, the name bytes, then the tail:
// data offset, stored size and, where the layout has it, unpacked size.
inline constexpr std::uint32_t kFileRecordHeadLength = 5;
inline constexpr std::size_t kFolderNumberAt = 0;
inline constexpr std::size_t kNameLengthAt = 4;
inline constexpr std::size_t kTailOffsetAt = 0;
inline constexpr std::size_t kTailStoredSizeAt = 4;
inline constexpr std::size_t kTailUnpackedSizeAt = 8;
inline constexpr std::uint32_t TailLength(bool hasUnpackedSize) { return hasUnpackedSize ? 12 : 8; }
inline constexpr std::uint64_t FileRecordLength(bool hasUnpackedSize, std::size_t nameLength) {
    return kFileRecordHeadLength + nameLength + TailLength(hasUnpackedSize);
}

// The smallest records a table can hold: names have at least one byte.
inline constexpr std::uint64_t kSmallestFolderRecord = FolderRecordLength(1);
inline constexpr std::uint64_t SmallestFileRecord(bool hasUnpackedSize) {
    return FileRecordLength(hasUnpackedSize, 1);
}

// The header's fields as numbers.
struct HeaderFields {
    std::array<char, 4> tag{};
    std::uint32_t version = 0;
    std::uint32_t folderCount = 0;
    std::uint32_t folderTableOffset = 0;
    std::uint32_t fileCount = 0;
    std::uint32_t fileTableOffset = 0;
};

// `bytes` holds at least kHeaderFieldsLength bytes.
inline HeaderFields ReadHeaderFields(const unsigned char* bytes) {
    HeaderFields fields;
    for (std::size_t i = 0; i < fields.tag.size(); ++i) fields.tag[i] = static_cast<char>(bytes[kTagAt + i]);
    fields.version = GetU32(bytes + kVersionAt);
    fields.folderCount = GetU32(bytes + kFolderCountAt);
    fields.folderTableOffset = GetU32(bytes + kFolderTableAt);
    fields.fileCount = GetU32(bytes + kFileCountAt);
    fields.fileTableOffset = GetU32(bytes + kFileTableAt);
    return fields;
}

inline void WriteHeaderFields(const HeaderFields& fields, unsigned char* bytes) {
    for (std::size_t i = 0; i < fields.tag.size(); ++i)
        bytes[kTagAt + i] = static_cast<unsigned char>(fields.tag[i]);
    PutU32(bytes + kVersionAt, fields.version);
    PutU32(bytes + kFolderCountAt, fields.folderCount);
    PutU32(bytes + kFolderTableAt, fields.folderTableOffset);
    PutU32(bytes + kFileCountAt, fields.fileCount);
    PutU32(bytes + kFileTableAt, fields.fileTableOffset);
}

}  // namespace PakLayout
