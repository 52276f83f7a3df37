// A record name: 1 to 255 bytes kept in the archive's name store as a length byte, the bytes
// and a zero; the record holds only where they are.
#pragma once

#include <cstddef>
#include <string_view>

class PakName {
public:
    static constexpr std::size_t kMaxLength = 255;

    // `stored` comes from PakNameStore::Store and lives as long as the store.
    void Set(const char* stored) { m_stored = stored; }

    std::size_t GetLength() const { return m_stored ? static_cast<unsigned char>(m_stored[0]) : 0; }
    // Zero-terminated; "" when no name was set.
    const char* GetText() const { return m_stored ? m_stored + 1 : ""; }
    std::string_view GetView() const { return std::string_view(GetText(), GetLength()); }
    operator std::string_view() const { return GetView(); }

private:
    const char* m_stored = nullptr;
};
