// One tree of folders and entries over one or more archives, the way the game sees its data:
// an entry of a later archive hides the entry of the same path (ASCII case aside) of an earlier
// one. Names are decoded with the code page and given as file-system names, so the tree can be
// shown as directories and files.
#pragma once

#include "archive/EntryReader.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class NameCodec;
class PakArchive;
class PakFile;

class ArchiveOverlay {
public:
    static constexpr std::uint32_t kRoot = 0;
    static constexpr std::uint32_t kNone = UINT32_MAX;

    struct Node {
        // The file-system name of this level, UTF-8; empty for the root.
        std::string_view name;
        std::uint32_t parent = kNone;
        bool isFolder = true;
        // Folders: the children in the order they were first met.
        std::vector<std::uint32_t> children;
        // Entries: the archive that provides it (its place in the list given to Build), its data,
        // and the archives whose entry of the same path it hides, earliest first.
        std::uint32_t source = 0;
        const PakFile* file = nullptr;
        EntryExtent extent;
        std::vector<std::uint32_t> hidden;
    };

    // Builds the tree of `archives` in order; each must stay open while the tree is used.
    ArchiveOverlay(const std::vector<const PakArchive*>& archives, const NameCodec& codec);

    const Node& Get(std::uint32_t node) const { return m_nodes[node]; }
    std::size_t GetNodeCount() const { return m_nodes.size(); }
    // The node at a file-system path ("a/b/c", leading, trailing and repeated "/" allowed;
    // empty for the root), matched exactly; kNone when there is none.
    std::uint32_t FindByName(std::string_view path) const;
    // The node at an archive path (archive bytes, "\" between levels), ASCII case ignored as the
    // archives' own lookups do; kNone when there is none.
    std::uint32_t FindByArchivePath(std::string_view path) const;
    // "a/b/c" for a node; empty for the root.
    std::string GetPath(std::uint32_t node) const;
    // Entries whose names cannot be shown as file-system names (empty, ".", "..", holding "/"),
    // or that stand where a folder of the same name is (or the other way round).
    std::uint64_t GetHiddenCount() const { return m_hiddenCount; }

private:
    // Children by (parent, name): open addressing over node numbers, each node's hash kept
    // beside it, so that a million entries cost a few bytes each and no allocation.
    class ChildIndex {
    public:
        // The node for which `matches` holds among those with this hash; kNone when none does.
        template <typename Matches>
        std::uint32_t Find(std::uint32_t hash, Matches matches) const;
        void Insert(std::uint32_t node, std::uint32_t hash);

    private:
        void Grow();
        std::vector<std::uint32_t> m_slots;   // kNone where empty; size a power of two
        std::vector<std::uint32_t> m_hashes;  // by node number
        std::size_t m_count = 0;
    };

    void AddArchive(const PakArchive& archive, std::uint32_t index, const NameCodec& codec);
    // The folder for the archive folder name `name` (levels split at "\", empty levels passed
    // over), made where missing; kNone when a level cannot be a folder.
    std::uint32_t EnsureFolder(std::string_view name, const NameCodec& codec);
    // The child `rawName` (archive bytes) of `parent`, made as given where missing; kNone when
    // its name cannot be shown or it would clash with a child of the other kind.
    std::uint32_t EnsureChild(std::uint32_t parent, std::string_view rawName, bool isFolder,
                              const NameCodec& codec, bool& made);
    std::uint32_t FindFolded(std::uint32_t parent, std::string_view rawName) const;
    std::uint32_t FindExact(std::uint32_t parent, std::string_view name) const;
    static bool IsShowableName(std::string_view name);

    std::vector<Node> m_nodes;
    // Each node's archive bytes, for the lookups that ignore case; they point into the archives.
    std::vector<std::string_view> m_rawNames;
    // Decoded names that differ from their archive bytes; a deque never moves its strings, so
    // the nodes' names may point into it. Other names point into the archives.
    std::deque<std::string> m_decodedNames;
    ChildIndex m_byFoldedName;
    ChildIndex m_byName;
    std::uint64_t m_hiddenCount = 0;
};
