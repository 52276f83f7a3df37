/*
 * Merges the folders and entries of several archives into one tree of numbered nodes, where a
 * later archive's entry takes over the node an earlier one made for the same path. The constructor
 * makes the root, then adds the archives in list order, folder records before entries so that
 * entries find their parents. EnsureChild makes every other node and enters it in two hash
 * indexes, one over archive bytes with ASCII case folded, one over exact decoded names. Path
 * lookups walk down from the root through one of these indexes. Nodes are never removed or
 * renumbered, so one number serves m_nodes, m_rawNames and both indexes.
 */
#include "document/ArchiveOverlay.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "document/NameCodec.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Calls `level` for each non-empty part of `path` between `separator`s; stops at a false result.
template <typename Visit>
bool ForEachNonEmptyLevel(std::string_view path, char separator, Visit level) {
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further separator, find gives npos and min makes it the path's end; start then
        // passes the size and the loop stops. An empty path visits no level, which leaves the
        // callers at the root.
        const std::size_t end = std::min(path.find(separator, start), path.size());
        if (end > start && !level(path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

// FNV-1a over the name (ASCII letters lowered when `fold`), mixed with the parent's number.
std::uint32_t HashName(std::uint32_t parent, std::string_view name, bool fold) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash ^= fold ? AsciiLower(static_cast<unsigned char>(c)) : static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    hash ^= std::uint64_t{parent} * 0x9E3779B97F4A7C15ull;
    // The slot is taken from the low bits, so the high bits are folded down into them.
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9ull;
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

template <typename Matches>
std::uint32_t ArchiveOverlay::ChildIndex::Find(std::uint32_t hash, Matches matches) const {
    if (m_slots.empty()) return kNone;
    const std::size_t mask = m_slots.size() - 1;
    // Linear probing may stop at the first empty slot because nodes are never taken out, and it
    // ends because Insert keeps at least half the slots empty. Different names can share a hash,
    // so `matches` decides.
    for (std::size_t slot = hash & mask; m_slots[slot] != kNone; slot = (slot + 1) & mask) {
        const std::uint32_t node = m_slots[slot];
        if (m_hashes[node] == hash && matches(node)) return node;
    }
    return kNone;
}

void ArchiveOverlay::ChildIndex::Insert(std::uint32_t node, std::uint32_t hash) {
    if (m_hashes.size() <= node) m_hashes.resize(std::size_t{node} + 1, 0);
    m_hashes[node] = hash;
    // At most half full after the insert: with 64 slots, the 33rd node gives 66 > 64 and doubles
    // them to 128. An empty table grows here too, before the mask is computed.
    if ((m_count + 1) * 2 > m_slots.size()) Grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = hash & mask;
    while (m_slots[slot] != kNone) slot = (slot + 1) & mask;
    m_slots[slot] = node;
    ++m_count;
}

void ArchiveOverlay::ChildIndex::Grow() {
    std::vector<std::uint32_t> old = std::move(m_slots);
    // Starting at 64 and doubling keeps the size a power of two, which the mask needs. Nodes are
    // placed anew because a wider mask changes their slots.
    m_slots.assign(std::max<std::size_t>(64, old.size() * 2), kNone);
    const std::size_t mask = m_slots.size() - 1;
    for (const std::uint32_t node : old) {
        if (node == kNone) continue;
        std::size_t slot = m_hashes[node] & mask;
        while (m_slots[slot] != kNone) slot = (slot + 1) & mask;
        m_slots[slot] = node;
    }
}

ArchiveOverlay::ArchiveOverlay(const std::vector<const PakArchive*>& archives, const NameCodec& codec) {
    // The root must come first to get number kRoot, and needs a raw name as well to keep the two
    // vectors in step.
    m_nodes.emplace_back();  // the root
    m_rawNames.emplace_back();
    for (std::uint32_t index = 0; index < archives.size(); ++index)
        AddArchive(*archives[index], index, codec);
}

bool ArchiveOverlay::IsShowableName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void ArchiveOverlay::AddArchive(const PakArchive& archive, std::uint32_t index, const NameCodec& codec) {
    const std::size_t expected = m_nodes.size() + archive.GetFileCount() + archive.GetFolderCount();
    m_nodes.reserve(expected);
    m_rawNames.reserve(expected);

    // Every folder record shows, empty ones too.
    std::unordered_map<const PakFolder*, std::uint32_t> folders;
    folders.reserve(archive.GetFolderCount());
    for (const PakFolder* folder = archive.GetFirstFolder(); folder; folder = archive.GetNextFolder(folder)) {
        // A refused folder is kept in the map as kNone, so its entries are refused too: one with
        // three entries adds four to the hidden count.
        const std::uint32_t node = EnsureFolder(folder->GetName(), codec);
        if (node == kNone) ++m_hiddenCount;
        folders.emplace(folder, node);
    }

    for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        std::uint32_t parent = kRoot;
        if (const PakFolder* folder = file->GetFolder()) {
            const auto found = folders.find(folder);
            parent = found != folders.end() ? found->second : EnsureFolder(folder->GetName(), codec);
        }
        if (parent == kNone) {
            ++m_hiddenCount;
            continue;
        }
        bool made = false;
        const std::uint32_t child = EnsureChild(parent, file->GetName(), false, codec, made);
        if (child == kNone) {
            ++m_hiddenCount;
            continue;
        }
        // Taken only after EnsureChild, which may move m_nodes when it makes a node.
        Node& node = m_nodes[child];
        // Within one archive the first of two names equal but for case is the one lookups find.
        if (!made && node.source == index) continue;
        // With the same path in archives 0, 1 and 2, source ends as 2 and hidden as {0, 1}. The
        // node keeps the name spelled as in the archive that made it.
        if (!made) node.hidden.push_back(node.source);
        node.source = index;
        node.file = file;
        node.extent = EntryExtent{file->GetOffset(), file->GetStoredSize(), file->GetUnpackedSize()};
    }
}

std::uint32_t ArchiveOverlay::EnsureFolder(std::string_view name, const NameCodec& codec) {
    std::uint32_t current = kRoot;
    // Levels made before a refused one stay in the tree. A name with no non-empty level gives the
    // root.
    ForEachNonEmptyLevel(name, '\\', [&](std::string_view level) {
        bool made = false;
        current = EnsureChild(current, level, true, codec, made);
        return current != kNone;
    });
    return current;
}

std::uint32_t ArchiveOverlay::EnsureChild(std::uint32_t parent, std::string_view rawName, bool isFolder,
                                          const NameCodec& codec, bool& made) {
    made = false;
    if (const std::uint32_t found = FindFolded(parent, rawName); found != kNone)
        return m_nodes[found].isFolder == isFolder ? found : kNone;

    std::string decoded = codec.ToUtf8(rawName);
    if (!IsShowableName(decoded)) return kNone;
    std::string_view name = rawName;
    // The node holds only a view, so a decoded name must move into the deque to outlive this call.
    if (decoded != rawName) name = m_decodedNames.emplace_back(std::move(decoded));
    // Two archive names that decode to the same text would be one file name.
    if (FindExact(parent, name) != kNone) return kNone;

    const auto index = static_cast<std::uint32_t>(m_nodes.size());
    Node& node = m_nodes.emplace_back();
    node.name = name;
    node.parent = parent;
    node.isFolder = isFolder;
    m_nodes[parent].children.push_back(index);
    // Pushed in the same order as m_nodes, so that index finds both.
    m_rawNames.push_back(rawName);
    m_byFoldedName.Insert(index, HashName(parent, rawName, true));
    m_byName.Insert(index, HashName(parent, name, false));
    made = true;
    return index;
}

std::uint32_t ArchiveOverlay::FindFolded(std::uint32_t parent, std::string_view rawName) const {
    // The folding in HashName must agree with EqualsNoCase: names equal here but hashed
    // differently would not be found.
    return m_byFoldedName.Find(HashName(parent, rawName, true), [&](std::uint32_t node) {
        return m_nodes[node].parent == parent && EqualsNoCase(m_rawNames[node], rawName);
    });
}

std::uint32_t ArchiveOverlay::FindExact(std::uint32_t parent, std::string_view name) const {
    return m_byName.Find(HashName(parent, name, false), [&](std::uint32_t node) {
        return m_nodes[node].parent == parent && m_nodes[node].name == name;
    });
}

std::uint32_t ArchiveOverlay::FindByName(std::string_view path) const {
    std::uint32_t current = kRoot;
    ForEachNonEmptyLevel(path, '/', [&](std::string_view level) {
        // A level below an entry ends the walk with kNone, while "/a//b/" visits just a and b.
        current = m_nodes[current].isFolder ? FindExact(current, level) : kNone;
        return current != kNone;
    });
    return current;
}

std::uint32_t ArchiveOverlay::FindByArchivePath(std::string_view path) const {
    std::uint32_t current = kRoot;
    ForEachNonEmptyLevel(path, '\\', [&](std::string_view level) {
        current = m_nodes[current].isFolder ? FindFolded(current, level) : kNone;
        return current != kNone;
    });
    return current;
}

std::string ArchiveOverlay::GetPath(std::uint32_t node) const {
    std::vector<std::string_view> levels;
    // Collects names from the node upwards, so c under b under a gives c, b, a, and the reverse
    // loop joins them as "a/b/c". kNone gives an empty path, like the root.
    for (std::uint32_t at = node; at != kRoot && at != kNone; at = m_nodes[at].parent)
        levels.push_back(m_nodes[at].name);
    std::string path;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        if (!path.empty()) path += '/';
        path += *level;
    }
    return path;
}
