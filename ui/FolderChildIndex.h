// One hash table for the whole folder tree: (parent, label without case) -> first such child.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class FolderNode;

// Open addressing over a flat array, so that filling a tree of 100,000 folders costs no
// allocation per node and lookups never scan the siblings.
class FolderChildIndex {
public:
    // Empties the table and sizes it for about `expected` children.
    void Reset(std::size_t expected);
    // The first child of parent, in current order, whose label equals `label` without regard
    // to ASCII case; null when there is none.
    FolderNode* Find(const FolderNode* parent, std::string_view label) const;
    // Indexes a child under its parent and label (the child's row decides which comes first).
    void Add(FolderNode* child);
    // Unindexes a child under its current label; the next child with that label in the
    // parent's current order becomes the first.
    void Remove(FolderNode* child);
    // After the parent's children were reordered: each label shared by several children points
    // at the first of them again.
    void RefreshShared(FolderNode* parent);

private:
    struct Slot {
        const FolderNode* parent = nullptr;  // null: empty
        FolderNode* first = nullptr;         // null with a parent: removed (keeps probes going)
        std::uint32_t count = 0;
        std::uint32_t hash = 0;
    };

    static std::uint32_t Hash(const FolderNode* parent, std::string_view label);
    // The slot holding the key, or null.
    Slot* FindSlot(const FolderNode* parent, std::string_view label, std::uint32_t hash) const;
    void Grow();

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;  // slots that are not empty, removed ones included
};
