// Where the archive keeps its record names: large blocks filled front to back. A renamed or
// removed record's old name stays until Clear, which Close calls.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class PakNameStore {
public:
    // Stores at most the first 255 bytes as a length byte, the bytes and a zero; gives where, for
    // PakName::Set, or null when memory cannot be had.
    const char* Store(std::string_view bytes);
    void Clear();

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_used = 0;  // in the last block
};
