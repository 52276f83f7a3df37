#include "archive/PakBuffer.h"

#include "archive/FileServices.h"

#include <zlib.h>
#include <limits>
#include <new>

namespace {

// Deflate cannot expand one stored byte into more than 1032 bytes; a claimed unpacked size
// beyond that bound is a damaged record, and trusting it would mean allocating it.
constexpr std::uint64_t kMaxExpansion = 1032;

std::uint8_t* AllocateBlock(std::uint32_t count, bool zeroFill) {
    return zeroFill ? new (std::nothrow) std::uint8_t[count]() : new (std::nothrow) std::uint8_t[count];
}

}  // namespace

PakBuffer::~PakBuffer() { Free(); }

std::uint32_t PakBuffer::AddRef() { return ++m_refCount; }

std::uint32_t PakBuffer::Release() {
    if (m_refCount == 0) return 0;
    if (--m_refCount == 0) {
        delete this;
        return 0;
    }
    return m_refCount;
}

bool PakBuffer::Allocate(std::uint32_t count, bool zeroFill) {
    Free();
    if (count == 0) return false;
    m_data = AllocateBlock(count, zeroFill);
    if (!m_data) return false;
    m_size = count;
    m_unpackedSize = count;
    return true;
}

void PakBuffer::Free() {
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    m_unpackedSize = 0;
}

bool PakBuffer::IsEmpty() const { return m_data == nullptr; }
bool PakBuffer::IsCompressed() const { return m_size != m_unpackedSize; }
std::uint8_t* PakBuffer::GetData() { return m_data; }
const std::uint8_t* PakBuffer::GetData() const { return m_data; }
std::uint32_t PakBuffer::GetSize() const { return m_size; }
std::uint32_t PakBuffer::GetUnpackedSize() const { return m_unpackedSize; }

int PakBuffer::GetRatio() const {
    if (m_unpackedSize == 0) return -1;
    const std::uint64_t scaled = std::uint64_t{m_size} * 100;
    return static_cast<int>((scaled + m_unpackedSize / 2) / m_unpackedSize);
}

void PakBuffer::SetUnpackedSize(std::uint32_t size) { m_unpackedSize = size; }

bool PakBuffer::LoadFromFile(const std::filesystem::path& path) {
    Free();
    if (path.empty()) return false;
    FileHandle file = OpenForReading(path);
    if (!file.IsOpen()) return false;
    auto length = file.GetSize();
    // Sizes are 32-bit throughout the archive; a larger file cannot become an entry.
    if (!length || *length > std::numeric_limits<std::uint32_t>::max()) return false;
    // An empty file is ordinary data: it loads as an empty buffer.
    if (*length == 0) return file.IsRegularFile();
    if (!Allocate(static_cast<std::uint32_t>(*length), true)) return false;
    if (!file.ReadAt(m_data, m_size, 0)) Free();
    return !IsEmpty();
}

bool PakBuffer::SaveToFile(const std::filesystem::path& path) const {
    if (path.empty() || !path.has_filename()) return false;
    const FileHandle directory = OpenDirectory(path.parent_path());
    return WriteWholeFile(directory, path.filename().string(), m_data, m_size, true);
}

bool PakBuffer::Compress(int level) {
    if (IsEmpty() || IsCompressed()) return true;
    const std::uint64_t capacity = std::uint64_t{m_unpackedSize} + m_unpackedSize / 100 + 16;
    if (capacity > std::numeric_limits<uLongf>::max() || capacity > std::numeric_limits<std::uint32_t>::max())
        return false;
    PakBuffer scratch;
    if (!scratch.Allocate(static_cast<std::uint32_t>(capacity), true)) return false;
    uLongf packedLength = static_cast<uLongf>(capacity);
    if (compress2(scratch.GetData(), &packedLength, m_data, m_unpackedSize, level) != Z_OK) return false;
    if (packedLength < m_unpackedSize) {
        const std::uint32_t unpacked = m_unpackedSize;
        Attach(scratch.Detach(), static_cast<std::uint32_t>(packedLength), unpacked);
    }
    return true;
}

bool PakBuffer::Uncompress() {
    if (IsEmpty() || !IsCompressed()) return true;
    if (m_unpackedSize == 0 || m_unpackedSize > kMaxExpansion * (std::uint64_t{m_size} + 1)) return false;
    PakBuffer scratch;
    if (!scratch.Allocate(m_unpackedSize, true)) return false;
    uLongf expandedLength = m_unpackedSize;
    if (uncompress(scratch.GetData(), &expandedLength, m_data, m_size) != Z_OK) return false;
    // Bytes that expand to less than the size their record gives are damaged too.
    if (expandedLength != m_unpackedSize) return false;
    const std::uint32_t length = m_unpackedSize;
    Attach(scratch.Detach(), length, length);
    return true;
}

void PakBuffer::Attach(std::uint8_t* block, std::uint32_t size, std::uint32_t unpackedSize) {
    Free();
    if (!block || size == 0 || unpackedSize == 0) return;
    m_data = block;
    m_size = size;
    m_unpackedSize = unpackedSize;
}

std::uint8_t* PakBuffer::Detach() {
    std::uint8_t* block = m_data;
    m_data = nullptr;
    m_size = 0;
    m_unpackedSize = 0;
    return block;
}
