// A reference-counted block of entry bytes that knows its stored and unpacked size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

class PakBuffer {
public:
    PakBuffer() = default;
    PakBuffer(const PakBuffer&) = delete;
    PakBuffer& operator=(const PakBuffer&) = delete;
    virtual ~PakBuffer();

    virtual std::uint32_t AddRef();
    // Destroys the buffer when the count reaches 0 (the buffer must then have come from new).
    virtual std::uint32_t Release();

    // Replaces the contents with `count` bytes; false (buffer empty) for 0 or when memory fails.
    virtual bool Allocate(std::uint32_t count, bool zeroFill);
    virtual void Free();
    virtual bool IsEmpty() const;
    // True exactly when the stored size differs from the unpacked size.
    virtual bool IsCompressed() const;
    virtual std::uint8_t* GetData();
    virtual const std::uint8_t* GetData() const;
    virtual std::uint32_t GetSize() const;
    virtual std::uint32_t GetUnpackedSize() const;
    // size x 100 / unpackedSize rounded to the nearest integer; -1 when unpackedSize is 0.
    virtual int GetRatio() const;
    virtual void SetUnpackedSize(std::uint32_t size);

    // Replaces the contents with a disk file's bytes; an empty file gives true and an empty buffer.
    virtual bool LoadFromFile(const std::filesystem::path& path);
    // Writes the bytes (none for an empty buffer) as the file at `path`, whole or not at all: a
    // file already there is replaced, never written through (see WriteWholeFile).
    virtual bool SaveToFile(const std::filesystem::path& path) const;
    // A zlib stream at `level` (0..9, or -1 for 6); keeps the raw bytes when they do not shrink.
    virtual bool Compress(int level);
    // Expands compressed bytes in place; a no-op for raw bytes. Bytes that do not expand to
    // exactly the unpacked size are damaged: false, and the buffer keeps them as they were.
    virtual bool Uncompress();

    // Takes ownership of a block from new[] only when block, size and unpacked size are all non-zero.
    void Attach(std::uint8_t* block, std::uint32_t size, std::uint32_t unpackedSize);
    // Hands the block (allocated with new[]) to the caller and leaves the buffer empty.
    std::uint8_t* Detach();

private:
    std::uint32_t m_refCount = 0;
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_unpackedSize = 0;
};

// What LoadFileInPieces reads between two questions whether to go on: a cancel is seen within
// milliseconds, and the calls cost nothing beside the reading.
inline constexpr std::size_t kFileLoadPiece = std::size_t{4} << 20;

// Loads a whole disk file into the buffer in pieces of kFileLoadPiece bytes, `keepGoing` (when
// given) asked after each piece but the last: its false ends the read there, with the buffer
// empty and false. PakBuffer::LoadFromFile is this without the question.
bool LoadFileInPieces(PakBuffer& buffer, const std::filesystem::path& path,
                      const std::function<bool()>& keepGoing);

// Holds one reference to a buffer and releases it on every path.
class PakBufferHandle {
public:
    PakBufferHandle() = default;
    // Adopts a reference the caller already owns (as CreateBuffer and GetFileData hand out).
    explicit PakBufferHandle(PakBuffer* adopted) : m_buffer(adopted) {}
    PakBufferHandle(const PakBufferHandle&) = delete;
    PakBufferHandle& operator=(const PakBufferHandle&) = delete;
    PakBufferHandle(PakBufferHandle&& other) noexcept : m_buffer(other.m_buffer) { other.m_buffer = nullptr; }
    PakBufferHandle& operator=(PakBufferHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            m_buffer = other.m_buffer;
            other.m_buffer = nullptr;
        }
        return *this;
    }
    ~PakBufferHandle() { Reset(); }

    void Reset() {
        if (m_buffer) m_buffer->Release();
        m_buffer = nullptr;
    }
    PakBuffer* get() const { return m_buffer; }
    PakBuffer* operator->() const { return m_buffer; }
    PakBuffer& operator*() const { return *m_buffer; }
    explicit operator bool() const { return m_buffer != nullptr; }

private:
    PakBuffer* m_buffer = nullptr;
};
