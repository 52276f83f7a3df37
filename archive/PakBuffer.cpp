#include "archive/PakBuffer.h"

#include "archive/FileServices.h"
#include "archive/WholeDeflate.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>

namespace {

// Deflate cannot expand one stored byte into more than 1032 bytes; a claimed unpacked size
// beyond that bound is a damaged record, and trusting it would mean allocating it.
constexpr std::uint64_t kMaxExpansion = 1032;

std::uint8_t* AllocateBlock(std::uint32_t count, bool zeroFill) {
    return zeroFill ? new (std::nothrow) std::uint8_t[count]() : new (std::nothrow) std::uint8_t[count];
}

// The levels a caller may ask for: zlib's 0 to 9, and -1 for its default, which is 6.
constexpr int kDefaultLevel = 6;
constexpr int kHighestLevel = 9;

// Scratch room for compressing, kept per thread.
class DeflateTools {
public:
    // Room for a compressed stream that is of use only when it is smaller than the input; kept
    // between calls up to a size where a fresh block costs little beside compressing it.
    std::uint8_t* Scratch(std::size_t count) {
        constexpr std::size_t kKeptScratch = std::size_t{4} << 20;
        if (count > kKeptScratch) {
            m_large.reset(new (std::nothrow) std::uint8_t[count]);
            return m_large.get();
        }
        m_large.reset();
        if (count > m_scratchSize) {
            m_scratch.reset(new (std::nothrow) std::uint8_t[count]);
            m_scratchSize = m_scratch ? count : 0;
        }
        return m_scratch.get();
    }
    void ReleaseLargeScratch() { m_large.reset(); }

private:
    std::unique_ptr<std::uint8_t[]> m_scratch;
    std::size_t m_scratchSize = 0;
    std::unique_ptr<std::uint8_t[]> m_large;
};

DeflateTools& ThreadDeflateTools() {
    thread_local DeflateTools tools;
    return tools;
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
    if (!m_data) {
        errno = ENOMEM;  // so that a caller can tell a lack of memory from a failed read
        return false;
    }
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
    return LoadFileInPieces(*this, path, nullptr);
}

bool LoadFileInPieces(PakBuffer& buffer, const std::filesystem::path& path,
                      const std::function<bool()>& keepGoing) {
    buffer.Free();
    if (path.empty()) return false;
    FileHandle file = OpenForReading(path);
    if (!file.IsOpen()) return false;
    auto length = file.GetSize();
    // Sizes are 32-bit throughout the archive; a larger file cannot become an entry.
    if (!length || *length > std::numeric_limits<std::uint32_t>::max()) return false;
    // An empty file is ordinary data: it loads as an empty buffer.
    if (*length == 0) return file.IsRegularFile();
    const auto size = static_cast<std::uint32_t>(*length);
    // Every byte is read or the buffer is freed, so the block need not be cleared first.
    if (!buffer.Allocate(size, false)) return false;
    for (std::uint32_t offset = 0; offset < size;) {
        const std::uint32_t piece =
            static_cast<std::uint32_t>(std::min<std::size_t>(kFileLoadPiece, size - offset));
        if (!file.ReadAt(buffer.GetData() + offset, piece, offset) ||
            (offset + piece < size && keepGoing && !keepGoing())) {
            buffer.Free();
            return false;
        }
        offset += piece;
    }
    return true;
}

bool PakBuffer::SaveToFile(const std::filesystem::path& path) const {
    if (path.empty() || !path.has_filename()) return false;
    const FileHandle directory = OpenDirectory(path.parent_path());
    return WriteWholeFile(directory, path.filename().string(), m_data, m_size, true);
}

bool PakBuffer::Compress(int level) {
    if (IsEmpty() || IsCompressed()) return true;
    if (level == -1) level = kDefaultLevel;
    if (level < 0 || level > kHighestLevel) return false;
    const std::uint64_t capacity = std::uint64_t{m_unpackedSize} + m_unpackedSize / 100 + 16;
    if (capacity > std::numeric_limits<std::uint32_t>::max()) return false;
    DeflateTools& tools = ThreadDeflateTools();
    std::uint8_t* scratch = tools.Scratch(static_cast<std::size_t>(capacity));
    if (!scratch) return false;
    // A stream that does not fit the capacity is a failure; one that fits but does not shrink
    // leaves the bytes raw.
    const std::size_t packedLength =
        WholeDeflate::Compress(level, m_data, m_unpackedSize, scratch, static_cast<std::size_t>(capacity));
    bool result = packedLength != 0;
    if (result && packedLength < m_unpackedSize) {
        std::uint8_t* block = AllocateBlock(static_cast<std::uint32_t>(packedLength), false);
        if (block) {
            std::copy(scratch, scratch + packedLength, block);
            const std::uint32_t unpacked = m_unpackedSize;
            Attach(block, static_cast<std::uint32_t>(packedLength), unpacked);
        } else {
            result = false;
        }
    }
    tools.ReleaseLargeScratch();
    return result;
}

bool PakBuffer::Uncompress() {
    if (IsEmpty() || !IsCompressed()) return true;
    if (m_unpackedSize == 0 || m_unpackedSize > kMaxExpansion * (std::uint64_t{m_size} + 1)) return false;
    std::unique_ptr<std::uint8_t[]> block(AllocateBlock(m_unpackedSize, false));
    if (!block) {
        errno = ENOMEM;
        return false;
    }
    // Without a length to report, the stream must expand to exactly the unpacked size: a stream
    // that gives fewer or more bytes is damaged.
    if (!WholeDeflate::Expand(m_data, m_size, block.get(), m_unpackedSize)) return false;
    const std::uint32_t length = m_unpackedSize;
    Attach(block.release(), length, length);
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
