/*
 * Copies record names into 64 KiB blocks, each as a length byte, the bytes and a zero, and hands
 * out pointers into them. Growing the block list moves no name, so a pointer stays good until
 * Clear or the end of the store.
 */
#include "archive/PakNameStore.h"

#include "archive/PakName.h"

#include <cstring>
#include <new>

namespace {
constexpr std::size_t kBlockSize = 64 * 1024;
}

const char* PakNameStore::Store(std::string_view bytes) {
    const std::size_t length = bytes.size() < PakName::kMaxLength ? bytes.size() : PakName::kMaxLength;
    const std::size_t needed = length + 2;
    if (m_blocks.empty() || m_used + needed > kBlockSize) {
        std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
        if (!block) return nullptr;
        try {
            m_blocks.push_back(std::move(block));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // Reset only once the new block is in the list, so that a failed allocation leaves the
        // last block's fill level right.
        m_used = 0;
    }
    char* stored = m_blocks.back().get() + m_used;
    stored[0] = static_cast<char>(static_cast<unsigned char>(length));
    if (length) std::memcpy(stored + 1, bytes.data(), length);
    stored[length + 1] = '\0';
    m_used += needed;
    return stored;
}

void PakNameStore::Clear() {
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_used = 0;
}
