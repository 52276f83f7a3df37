#include "document/ArchiveOverlay.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "document/NameCodec.h"

#include <algorithm>
#include <functional>

namespace {

// Calls `level` for each non-empty part of `path` between `separator`s; stops at a false result.
template <typename Visit>
bool ForEachNonEmptyLevel(std::string_view path, char separator, Visit level) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(separator, start), path.size());
        if (end > start && !level(path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

std::size_t Mix(std::size_t hash, std::uint32_t parent) {
    return hash ^ (std::size_t{parent} * 0x9E3779B97F4A7C15ull);
}

}  // namespace

std::size_t ArchiveOverlay::ChildKeyHash::operator()(const ChildKey& key) const noexcept {
    return Mix(std::hash<std::string_view>{}(key.name), key.parent);
}

std::size_t ArchiveOverlay::FoldedKeyHash::operator()(const ChildKey& key) const noexcept {
    std::size_t hash = 14695981039346656037ull;
    for (const char c : key.name) {
        hash ^= AsciiLower(static_cast<unsigned char>(c));
        hash *= 1099511628211ull;
    }
    return Mix(hash, key.parent);
}

bool ArchiveOverlay::FoldedKeyEqual::operator()(const ChildKey& a, const ChildKey& b) const noexcept {
    return a.parent == b.parent && EqualsNoCase(a.name, b.name);
}

ArchiveOverlay::ArchiveOverlay(const std::vector<const PakArchive*>& archives, const NameCodec& codec) {
    m_nodes.emplace_back();  // the root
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
    m_byFoldedName.reserve(expected);
    m_byName.reserve(expected);

    // Every folder record shows, empty ones too.
    std::unordered_map<const PakFolder*, std::uint32_t> folders;
    folders.reserve(archive.GetFolderCount());
    for (const PakFolder* folder = archive.GetFirstFolder(); folder; folder = archive.GetNextFolder(folder)) {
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
        Node& node = m_nodes[child];
        // Within one archive the first of two names equal but for case is the one lookups find.
        if (!made && node.source == index) continue;
        if (!made) node.hidden.push_back(node.source);
        node.source = index;
        node.file = file;
        node.extent = EntryExtent{file->GetOffset(), file->GetStoredSize(), file->GetUnpackedSize()};
    }
}

std::uint32_t ArchiveOverlay::EnsureFolder(std::string_view name, const NameCodec& codec) {
    std::uint32_t current = kRoot;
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
    if (const auto found = m_byFoldedName.find(ChildKey{parent, rawName}); found != m_byFoldedName.end())
        return m_nodes[found->second].isFolder == isFolder ? found->second : kNone;

    std::string decoded = codec.ToUtf8(rawName);
    if (!IsShowableName(decoded)) return kNone;
    std::string_view name = rawName;
    if (decoded != rawName) name = m_decodedNames.emplace_back(std::move(decoded));
    // Two archive names that decode to the same text would be one file name.
    if (m_byName.contains(ChildKey{parent, name})) return kNone;

    const auto index = static_cast<std::uint32_t>(m_nodes.size());
    Node& node = m_nodes.emplace_back();
    node.name = name;
    node.parent = parent;
    node.isFolder = isFolder;
    m_nodes[parent].children.push_back(index);
    m_byFoldedName.emplace(ChildKey{parent, rawName}, index);
    m_byName.emplace(ChildKey{parent, name}, index);
    made = true;
    return index;
}

std::uint32_t ArchiveOverlay::FindByName(std::string_view path) const {
    std::uint32_t current = kRoot;
    ForEachNonEmptyLevel(path, '/', [&](std::string_view level) {
        const auto found = m_byName.find(ChildKey{current, level});
        current = found == m_byName.end() || !m_nodes[current].isFolder ? kNone : found->second;
        return current != kNone;
    });
    return current;
}

std::uint32_t ArchiveOverlay::FindByArchivePath(std::string_view path) const {
    std::uint32_t current = kRoot;
    ForEachNonEmptyLevel(path, '\\', [&](std::string_view level) {
        const auto found = m_byFoldedName.find(ChildKey{current, level});
        current = found == m_byFoldedName.end() || !m_nodes[current].isFolder ? kNone : found->second;
        return current != kNone;
    });
    return current;
}

std::string ArchiveOverlay::GetPath(std::uint32_t node) const {
    std::vector<std::string_view> levels;
    for (std::uint32_t at = node; at != kRoot && at != kNone; at = m_nodes[at].parent)
        levels.push_back(m_nodes[at].name);
    std::string path;
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        if (!path.empty()) path += '/';
        path += *level;
    }
    return path;
}
