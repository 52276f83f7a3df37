// The engine's reader of record tables: front to back through a window, never past an end.
// Used by the loader and the salvage reader; not part of the engine's interface.
#pragma once

#include "archive/FileServices.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class TableReader {
public:
    // Reads from `start` up to `end` (usually the file's size).
    TableReader(const FileHandle& file, std::uint64_t start, std::uint64_t end)
        : m_file(file), m_position(start), m_end(end), m_windowStart(start) {}

    // The next `count` bytes, valid only until the next call; null past the end or on a read
    // error (then HasReadError is true).
    const unsigned char* Take(std::size_t count) {
        if (m_position > m_end || count > m_end - m_position) return nullptr;
        if (m_position + count > m_windowStart + m_window.size() && !Refill(count)) return nullptr;
        const unsigned char* bytes = m_window.data() + (m_position - m_windowStart);
        m_position += count;
        return bytes;
    }
    bool HasReadError() const { return m_readError; }

private:
    static constexpr std::size_t kWindow = std::size_t{1} << 20;

    bool Refill(std::size_t atLeast) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(atLeast, kWindow), m_end - m_position));
        m_window.resize(length);
        m_windowStart = m_position;
        if (!m_file.ReadAt(m_window.data(), length, m_position)) {
            m_window.clear();
            m_readError = true;
            return false;
        }
        return true;
    }

    const FileHandle& m_file;
    std::uint64_t m_position;
    std::uint64_t m_end;
    std::uint64_t m_windowStart;
    std::vector<unsigned char> m_window;
    bool m_readError = false;
};
