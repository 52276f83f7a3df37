/*
 * Keeps a set of addresses in one open-addressed table and compares them as plain values. A hash
 * picks a pointer's home slot, and probing walks on from there, wrapping round, until it meets the
 * pointer or an empty slot. This relies on a table size that is a power of two, on a table at most
 * half full, and on Erase leaving no gap inside a probe run.
 */
#include "archive/PakPointerSet.h"

namespace {

std::size_t CapacityFor(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;  // at most half full keeps probes short
    return capacity;
}

}  // namespace

std::size_t PakPointerSet::GetSlot(const void* pointer) const {
    auto value = reinterpret_cast<std::uintptr_t>(pointer);
    value ^= value >> 29;
    value *= 0x9E3779B97F4A7C15ull;
    value ^= value >> 32;
    return static_cast<std::size_t>(value) & (m_slots.size() - 1);
}

bool PakPointerSet::Contains(const void* pointer) const {
    if (!pointer || m_slots.empty()) return false;
    for (std::size_t slot = GetSlot(pointer);; slot = (slot + 1) & (m_slots.size() - 1)) {
        if (m_slots[slot] == pointer) return true;
        if (!m_slots[slot]) return false;
    }
}

void PakPointerSet::Insert(const void* pointer) {
    if (!pointer || Contains(pointer)) return;
    // Grown before the slot is chosen, since the slot depends on the table's size. Eight members
    // half fill 16 slots; the ninth gives 18 > 16 and regrows the table to 32.
    if ((m_size + 1) * 2 > m_slots.size()) Regrow(CapacityFor(m_size + 1));
    std::size_t slot = GetSlot(pointer);
    while (m_slots[slot]) slot = (slot + 1) & (m_slots.size() - 1);
    m_slots[slot] = pointer;
    ++m_size;
}

void PakPointerSet::Erase(const void* pointer) {
    if (!pointer || m_slots.empty()) return;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = GetSlot(pointer);
    while (m_slots[slot] != pointer) {
        if (!m_slots[slot]) return;
        slot = (slot + 1) & mask;
    }
    // Backward-shift deletion: pull later members of the probe run into the gap.
    std::size_t gap = slot;
    for (std::size_t next = (gap + 1) & mask; m_slots[next]; next = (next + 1) & mask) {
        const std::size_t home = GetSlot(m_slots[next]);
        // A member may move back only if its home is not after the gap, or a probe from its home
        // would miss it. With the gap at 3 and a member at 5, home 3 gives 2 >= 2 and it moves;
        // home 4 gives 1 >= 2 and it stays. The mask keeps the distances right across the table's
        // end.
        const bool homeOutsideGapRun = ((next - home) & mask) >= ((next - gap) & mask);
        if (homeOutsideGapRun) {
            m_slots[gap] = m_slots[next];
            gap = next;
        }
    }
    m_slots[gap] = nullptr;
    --m_size;
}

void PakPointerSet::Clear() {
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_size = 0;
}

void PakPointerSet::Reserve(std::size_t count) {
    if (count * 2 > m_slots.size()) Regrow(CapacityFor(count));
}

void PakPointerSet::Regrow(std::size_t capacity) {
    // Allocated before anything is touched, so a throw leaves the set as it was. After the swap
    // GetSlot already works with the new size.
    std::vector<const void*> old(capacity, nullptr);
    old.swap(m_slots);
    for (const void* pointer : old) {
        if (!pointer) continue;
        std::size_t slot = GetSlot(pointer);
        while (m_slots[slot]) slot = (slot + 1) & (capacity - 1);
        m_slots[slot] = pointer;
    }
}
