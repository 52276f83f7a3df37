/*
 * Finds a folder's child by label through one open-addressed table with linear probing. A slot
 * stands for one parent and label without case, and holds the first such child and how many share
 * the label. Add and Remove read the child's parent, label and row, so these must be set before
 * the call and stay unchanged until Remove is done.
 */
#include "ui/FolderChildIndex.h"

#include "archive/AsciiCase.h"
#include "ui/FolderTree.h"

#include <bit>

namespace {

constexpr std::size_t kMinimumSlots = 16;

}  // namespace

void FolderChildIndex::Reset(std::size_t expected) {
    // Twice the expected count, rounded up to a power of two because probing wraps with a bit
    // mask: 100 children give 256 slots.
    std::size_t size = std::bit_ceil(expected * 2 < kMinimumSlots ? kMinimumSlots : expected * 2);
    m_slots.assign(size, Slot{});
    m_used = 0;
}

std::uint32_t FolderChildIndex::Hash(const FolderNode* parent, std::string_view label) {
    // FNV-1a over the parent's address and the lowered label.
    std::uint64_t hash = 14695981039346656037ull;
    auto address = reinterpret_cast<std::uintptr_t>(parent);
    for (int i = 0; i < 8; ++i) hash = (hash ^ ((address >> (8 * i)) & 0xFF)) * 1099511628211ull;
    for (char c : label) {
        // Lowered here because FindSlot compares labels without case; "Data" and "DATA" must start
        // probing at the same slot.
        hash = (hash ^ AsciiLower(static_cast<unsigned char>(c))) * 1099511628211ull;
    }
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

FolderChildIndex::Slot* FolderChildIndex::FindSlot(const FolderNode* parent, std::string_view label,
                                                   std::uint32_t hash) const {
    if (m_slots.empty()) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        // A slot that was never used ends the search, while a removed one is passed over. The loop
        // relies on Add keeping some slots empty.
        if (!slot.parent) return nullptr;
        if (slot.first && slot.parent == parent && slot.hash == hash &&
            CompareNoCase(slot.first->GetLabel(), label) == 0) {
            return const_cast<Slot*>(&slot);
        }
    }
}

FolderNode* FolderChildIndex::Find(const FolderNode* parent, std::string_view label) const {
    const Slot* slot = FindSlot(parent, label, Hash(parent, label));
    return slot ? slot->first : nullptr;
}

void FolderChildIndex::Add(FolderNode* child) {
    const std::uint32_t hash = Hash(child->m_parent, child->m_label);
    if (Slot* slot = FindSlot(child->m_parent, child->m_label, hash)) {
        // m_sharedLabels counts the labels that two or more children have, so it changes as a
        // count goes from 1 to 2 and back.
        if (++slot->count == 2) ++child->m_parent->m_sharedLabels;
        if (child->m_row < slot->first->m_row) slot->first = child;
        return;
    }
    // Removed slots count as used here, since they lengthen probes too. With 16 slots the twelfth
    // one triggers Grow (120 > 112); a table without slots grows to 16.
    if ((m_used + 1) * 10 > m_slots.size() * 7) Grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].parent) i = (i + 1) & mask;
    m_slots[i] = Slot{child->m_parent, child, 1, hash};
    ++m_used;
}

void FolderChildIndex::Remove(FolderNode* child) {
    FolderNode* parent = child->m_parent;
    Slot* slot = FindSlot(parent, child->m_label, Hash(parent, child->m_label));
    if (!slot) return;
    if (--slot->count == 0) {
        // The parent stays in the slot, so keys placed further along the probe path are still
        // found.
        slot->first = nullptr;
        return;
    }
    if (slot->count == 1) --parent->m_sharedLabels;
    if (slot->first != child) return;
    // Only when the first of several equal labels goes: find the next one in order.
    for (FolderNode* other : parent->m_children) {
        if (other != child && CompareNoCase(other->m_label, child->m_label) == 0) {
            slot->first = other;
            return;
        }
    }
}

void FolderChildIndex::RefreshShared(FolderNode* parent) {
    if (parent->m_sharedLabels == 0) return;
    for (FolderNode* child : parent->m_children) {
        Slot* slot = FindSlot(parent, child->m_label, Hash(parent, child->m_label));
        // Rows must already be renumbered; the lowest one wins whatever the order of the loop.
        if (slot && slot->count > 1 && slot->first && slot->first->m_row > child->m_row) slot->first = child;
    }
}

void FolderChildIndex::Grow() {
    std::vector<Slot> old = std::move(m_slots);
    std::size_t live = 0;
    for (const Slot& slot : old) live += slot.first ? 1 : 0;
    // Doubles the table when more than a quarter of the slots are live, otherwise keeps its size
    // and just sheds removed slots: of 64 slots, 40 live give 128, 10 live give 64.
    Reset(live * 2 > old.size() / 2 ? old.size() : old.size() / 2);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.first) continue;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].parent) i = (i + 1) & mask;
        m_slots[i] = slot;
        ++m_used;
    }
}
