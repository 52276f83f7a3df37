// An owned record name: 1 to 255 bytes in one small block with a length byte and a zero after.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

class PakName {
public:
    static constexpr std::size_t kMaxLength = 255;

    // Takes at most the first 255 bytes; false (name unchanged) when memory cannot be had.
    bool Assign(std::string_view bytes) {
        const std::size_t length = bytes.size() < kMaxLength ? bytes.size() : kMaxLength;
        std::unique_ptr<char[]> block(new (std::nothrow) char[length + 2]);
        if (!block) return false;
        block[0] = static_cast<char>(static_cast<unsigned char>(length));
        if (length) std::memcpy(block.get() + 1, bytes.data(), length);
        block[length + 1] = '\0';
        m_block = std::move(block);
        return true;
    }
    void Swap(PakName& other) noexcept { m_block.swap(other.m_block); }

    std::size_t GetLength() const { return m_block ? static_cast<unsigned char>(m_block[0]) : 0; }
    // Zero-terminated; "" when no name was assigned.
    const char* GetText() const { return m_block ? m_block.get() + 1 : ""; }
    std::string_view GetView() const { return std::string_view(GetText(), GetLength()); }
    operator std::string_view() const { return GetView(); }

private:
    std::unique_ptr<char[]> m_block;
};
