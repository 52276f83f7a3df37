// Small archives built in memory for the import and export tests.
#pragma once

#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string>

// Adds an entry holding `bytes` (none when empty), compressed at `level` when it is not 0.
inline PakFile* AddEntry(PakArchive& archive, PakFolder* folder, const std::string& name,
                         const std::string& bytes, int level = 0) {
    PakFile* file = archive.AddFile(name.c_str(), folder);
    if (!file) throw std::runtime_error("AddFile failed");
    if (bytes.empty()) return file;
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!buffer->Allocate(static_cast<std::uint32_t>(bytes.size()), false))
        throw std::runtime_error("Allocate failed");
    std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
    if (level != 0 && !buffer->Compress(level)) throw std::runtime_error("Compress failed");
    if (!archive.SetFileData(file, buffer.get())) throw std::runtime_error("SetFileData failed");
    return file;
}

// Adds an entry whose record claims `claimed` unpacked bytes while its stored zlib stream is
// whole but holds only `bytes`: damaged data that expands short.
inline PakFile* AddShortExpandingEntry(PakArchive& archive, PakFolder* folder, const std::string& name,
                                       const std::string& bytes, std::uint32_t claimed) {
    PakFile* file = archive.AddFile(name.c_str(), folder);
    if (!file) throw std::runtime_error("AddFile failed");
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!buffer->Allocate(static_cast<std::uint32_t>(length), true))
        throw std::runtime_error("Allocate failed");
    if (compress(buffer->GetData(), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                 static_cast<uLong>(bytes.size())) != Z_OK)
        throw std::runtime_error("compress failed");
    PakBuffer stream;
    if (!stream.Allocate(static_cast<std::uint32_t>(length), true))
        throw std::runtime_error("Allocate failed");
    std::memcpy(stream.GetData(), buffer->GetData(), length);
    stream.SetUnpackedSize(claimed);
    if (!archive.SetFileData(file, &stream)) throw std::runtime_error("SetFileData failed");
    return file;
}

// The entry's bytes as stored (still compressed when it is).
inline std::string StoredBytes(PakArchive& archive, const PakFile* file) {
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!archive.ReadFileData(file, buffer.get())) return {};
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

// The entry's bytes expanded.
inline std::string EntryBytes(PakArchive& archive, const PakFile* file) {
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!archive.ReadFileData(file, buffer.get()) || !buffer->Uncompress()) return {};
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}
