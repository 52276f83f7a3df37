// A compact hash set of record addresses, so that a reference can be checked for being a live
// record without ever reading through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PakPointerSet {
public:
    bool Contains(const void* pointer) const;
    // Throws std::bad_alloc when the table cannot grow; the set is then unchanged.
    void Insert(const void* pointer);
    void Erase(const void* pointer);
    void Clear();
    // Makes room for `count` pointers at once (throws std::bad_alloc).
    void Reserve(std::size_t count);
    std::size_t GetSize() const { return m_size; }

private:
    std::size_t GetSlot(const void* pointer) const;
    void Regrow(std::size_t capacity);

    std::vector<const void*> m_slots;  // open addressing, linear probing; null = empty
    std::size_t m_size = 0;
};
