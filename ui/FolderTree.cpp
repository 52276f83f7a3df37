/*
 * Keeps a tree of labelled nodes in step with the archive's flat list of folder records, whose
 * names are whole paths joined with "\". A fill splits those paths, makes path-only nodes for
 * levels that have no record yet, and sorts the result; lookups by label then go through the
 * shared child index. The folder commands act on m_selected, and Select moves it together with the
 * current folder before telling the host. An edit touches three things that must agree: the
 * archive's records, the nodes with their rows, and the index. Until FillTree has run there is no
 * top node and the commands do nothing.
 */
#include "ui/FolderTree.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "archive/PathLevels.h"
#include "document/CommandPoster.h"
#include "document/EditHistory.h"
#include "document/FolderSubtree.h"
#include "document/NameCodec.h"
#include "document/Prompter.h"
#include "document/SettingsKeys.h"
#include "ui/CommandIds.h"
#include "ui/ViewEditSupport.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// Splits at every "\"; the empty text has no components.
std::vector<std::string_view> SplitPath(std::string_view path) {
    if (path.empty()) return {};
    return SplitLevels(path, kArchiveSeparator, EmptyLevels::Keep);
}

}  // namespace

FolderNode::FolderNode(Token, std::string label, PakFolder* itemData, FolderNode* parent)
    : m_label(std::move(label)), m_itemData(itemData), m_parent(parent) {}

bool FolderNode::IsPathOnly() const { return m_itemData == PathOnlyFolderMarker(); }

std::string FolderNode::GetPath() const {
    std::vector<const FolderNode*> chain;
    // Climbs to [Root], which is recognised by its null item data and adds no label. For "b" below
    // "a" the chain is b, a; reading it backwards gives "a\b".
    for (const FolderNode* node = this; node && !node->IsRoot(); node = node->m_parent) chain.push_back(node);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) path += '\\';
        path += (*it)->m_label;
    }
    return path;
}

// Rows before `from` are still right after an erase: taking row 2 out of five children renumbers
// just the two that followed it.
void FolderNode::RenumberChildren(std::size_t from) {
    for (std::size_t row = from; row < m_children.size(); ++row) m_children[row]->m_row = row;
}

FolderTree::FolderTree(FolderTreeHost* host) : m_host(host) {}

FolderTree::~FolderTree() = default;

PakFolder* FolderTree::GetCurrentFolder() const {
    return m_host ? m_host->GetCurrentFolder() : m_currentFolder;
}

void FolderTree::SetCurrentFolder(PakFolder* folder) {
    if (m_host) {
        m_host->SetCurrentFolder(folder);
    } else {
        m_currentFolder = folder;
    }
}

void FolderTree::FillTree(const PakArchive& archive) {
    // The path has to be copied out first, because the selected node and its labels are destroyed
    // below.
    std::string previous = GetSelectedPath();
    m_selected = nullptr;
    m_namingNewFolder = nullptr;
    if (m_host) m_host->OnBeginReset();
    m_resetting = true;
    m_top = nullptr;
    m_nodes.clear();
    m_childIndex.Reset(archive.GetFolderCount() + 1);
    m_top = AppendNode(nullptr, kRootNodeLabel, nullptr);
    for (PakFolder* folder = archive.GetFirstFolder(); folder; folder = archive.GetNextFolder(folder)) {
        // A level made earlier as path-only gets its record here: after "a\b", a later record "a"
        // finds the existing node and replaces its marker. If two records differ only in case,
        // they share one node and the later record stays on it.
        if (FolderNode* node = FindOrAddPath(folder->GetName(), m_top)) node->m_itemData = folder;
    }
    SortAllLevels();
    m_resetting = false;
    if (m_host) m_host->OnEndReset();
    // Selecting waits until the reset has ended, since it sends expand, scroll and selection
    // notifications about the new nodes.
    SelectPath(previous);
}

FolderNode* FolderTree::FindOrAddPath(std::string_view path, FolderNode* parent) {
    if (!parent) return nullptr;
    // One trailing "\" adds no level of its own.
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    FolderNode* node = parent;
    // With "a" already present, the path "a\b\c" finds "a", then appends "b" below it and "c"
    // below that. `node` moves down one level per component, so it ends on the last one.
    ForEachLevel(path, kArchiveSeparator, EmptyLevels::Keep, [&](std::string_view head) {
        FolderNode* child = m_childIndex.Find(node, head);
        if (!child) {
            // The announced row is the child count because AppendNode puts the node last; sorted
            // order returns only with SortAllLevels.
            if (m_host && !m_resetting) m_host->OnBeginInsertNode(node, node->GetChildCount());
            child = AppendNode(node, std::string(head), PathOnlyFolderMarker());
            if (m_host && !m_resetting) m_host->OnEndInsertNode(child);
        }
        node = child;
    });
    return node;
}

void FolderTree::SortAllLevels() {
    if (!m_top) return;
    // An explicit stack replaces recursion, so a deeply nested path cannot exhaust the call stack.
    std::vector<FolderNode*> pending{m_top};
    while (!pending.empty()) {
        FolderNode* node = pending.back();
        pending.pop_back();
        auto& children = node->m_children;
        // The sort is stable, so labels that compare equal keep their relative order and the same
        // one stays first in the index.
        std::stable_sort(children.begin(), children.end(), [](const FolderNode* a, const FolderNode* b) {
            return CompareNoCase(a->m_label, b->m_label) < 0;
        });
        // Rows must be current before the index is refreshed, because they decide which of several
        // children with the same label is first.
        node->RenumberChildren(0);
        m_childIndex.RefreshShared(node);
        for (FolderNode* child : children) {
            if (!child->m_children.empty()) pending.push_back(child);
        }
    }
}

std::string FolderTree::GetSelectedPath() const {
    // A null current folder stands for [Root], whose path is empty as well.
    if (!GetCurrentFolder() || !m_selected) return std::string();
    return m_selected->GetPath();
}

FolderNode* FolderTree::SelectPath(std::string_view path) {
    if (!m_top) return nullptr;
    FolderNode* node = m_top;
    // At most the first 256 bytes are followed. A component cut short there, or one that does not
    // exist, ends the walk at the deepest node matched so far.
    for (std::string_view component : SplitPath(path.substr(0, 256))) {
        Expand(node);
        FolderNode* child = m_childIndex.Find(node, component);
        if (!child) break;
        node = child;
    }
    Expand(node);
    if (m_host) m_host->OnScrollToTop(node);
    Select(node);
    // Select returns early when the node is already selected; setting the current folder here
    // covers that case too.
    SetCurrentFolder(node->m_itemData);
    return node;
}

void FolderTree::SelectNode(FolderNode* node) { Select(node); }

void FolderTree::Collapse(FolderNode* node) {
    if (!node) return;
    node->m_expanded = false;
    // The search starts at the selected node's parent, so collapsing the selected node itself
    // leaves the selection alone.
    for (const FolderNode* above = m_selected ? m_selected->m_parent : nullptr; above;
         above = above->m_parent) {
        if (above == node) {
            Select(node);
            return;
        }
    }
}

// Changes nothing on the way, unlike SelectPath, and gives the top node for an empty path.
FolderNode* FolderTree::FindNode(std::string_view path) const {
    FolderNode* node = m_top;
    for (std::string_view component : SplitPath(path)) {
        if (!node) break;
        node = m_childIndex.Find(node, component);
    }
    return node;
}

void FolderTree::Expand(FolderNode* node) {
    if (node->m_expanded) return;
    node->m_expanded = true;
    if (m_host) m_host->OnExpanded(node);
}

void FolderTree::Select(FolderNode* node) {
    if (!node || node == m_selected) return;
    // The selection and current folder are both set before the host is told, so a handler sees the
    // new state, and selecting the same node again from there does nothing.
    m_selected = node;
    SetCurrentFolder(node->m_itemData);
    if (m_host) m_host->OnSelectionChanged(node);
}

FolderNode* FolderTree::InsertNewFolder(PakArchive& archive, CommandPoster& poster) {
    FolderNode* parent = m_selected ? m_selected : m_top;
    if (!parent) return nullptr;
    if (m_host) m_host->OnBeginInsertNode(parent, parent->GetChildCount());
    // The node starts as path-only and receives its record once the archive has accepted the path;
    // on refusal it is taken out again.
    FolderNode* node = AppendNode(parent, kNewFolderLabel, PathOnlyFolderMarker());
    if (m_host) m_host->OnEndInsertNode(node);

    std::string path = BuildChildPath(parent, kNewFolderLabel);
    PakFolder* folder = archive.AddFolder(path.c_str());
    if (!folder) {
        RemoveNode(node);
        Select(parent);
        return nullptr;
    }
    node->m_itemData = folder;
    if (m_history) m_history->RecordFolderAdded(folder);
    if (m_host) m_host->SetModifiedFlag();
    Expand(parent);
    Select(node);
    // Set before the host opens the editor, so that an edit ending within that call still counts
    // as naming the new folder.
    m_namingNewFolder = node;
    if (m_host) m_host->OnBeginLabelEdit(node);
    poster.PostCommand(Command::StatusRefresh);
    return node;
}

bool FolderTree::BeginRenameFolder() {
    if (!CanEditLabel(m_selected)) return false;
    if (m_host) m_host->OnBeginLabelEdit(m_selected);
    return true;
}

bool FolderTree::EndLabelEdit(PakArchive& archive, FolderNode* node,
                              const std::optional<std::string>& newLabel) {
    // Only the edit the insert opened names a new folder; any later one is a rename.
    const bool naming = node && node == m_namingNewFolder;
    // Cleared ahead of every return, so a cancelled or refused edit also ends the naming.
    m_namingNewFolder = nullptr;
    if (!CanEditLabel(node) || !newLabel) return false;
    // An empty label would name the parent's path followed by "\" and pass the archive's test.
    if (newLabel->empty() || node->IsPathOnly()) return false;
    std::string newPath = BuildChildPath(node->m_parent, *newLabel);
    // The names before the rename, for the history: the node's record, then those below it.
    std::vector<std::pair<PakFolder*, std::string>> oldNames;
    // These paths are relative to the node and leave out its own label, for example "sub" and
    // "sub\deep", so they still hold after the rename.
    const std::vector<FolderBelow> below = ListFoldersBelow(node);
    if (m_history) {
        const char* name = archive.GetFolderName(node->m_itemData);
        oldNames.emplace_back(node->m_itemData, name ? name : "");
        for (const FolderBelow& folder : below) {
            const char* belowName = archive.GetFolderName(folder.record);
            oldNames.emplace_back(folder.record, belowName ? belowName : "");
        }
    }
    // The archive decides first: if it refuses the name, the node, the records below and the
    // history are left as they were.
    if (!archive.SetFolderName(node->m_itemData, newPath.c_str())) return false;
    RelabelNode(node, *newLabel);
    RenameFolderRecords(archive, below, newPath);
    // A new folder that already has records below it is recorded as an ordinary rename, since
    // several names change.
    if (m_history && naming && oldNames.size() == 1) {
        m_history->RecordNewFolderNamed(oldNames[0].first, oldNames[0].second);
    } else if (m_history) {
        m_history->RecordFoldersRenamed(oldNames);
    }
    if (m_host) m_host->SetModifiedFlag();
    return true;
}

bool FolderTree::EndLabelEditUtf8(PakArchive& archive, FolderNode* node,
                                  const std::optional<std::string>& utf8Label, const NameCodec& codec) {
    std::optional<std::string> bytes;
    // Text that fails to convert never reaches EndLabelEdit.
    return ConvertEditedLabel(utf8Label, codec, bytes) && EndLabelEdit(archive, node, bytes);
}

bool FolderTree::DeleteSelectedFolder(PakArchive& archive, Prompter& prompter, SettingsStore& settings,
                                      CommandPoster& poster) {
    FolderNode* selected = m_selected;
    if (!selected || selected->IsRoot()) return false;
    if (!ConfirmDeletion(Settings::ConfirmFolderDelete, kConfirmFolderDeleteText, settings, prompter))
        return false;
    // Read now, because RemoveNode clears the node's parent link.
    FolderNode* parent = selected->m_parent;
    if (m_history) {
        // The same records in the same order as RemoveFoldersAt, kept for undo.
        std::vector<PakFolder*> records;
        for (const FolderBelow& folder : ListFoldersBelow(selected)) records.push_back(folder.record);
        if (!selected->IsPathOnly()) records.push_back(selected->m_itemData);
        m_history->RemoveFolders(records);
    } else {
        RemoveFoldersAt(archive, selected);
    }
    // The nodes go after the records, because the list of records is gathered by walking them.
    // RemoveNode also clears the selection, which the next line gives to the parent.
    RemoveNode(selected);
    Select(parent ? parent : m_top);
    if (m_host) m_host->SetModifiedFlag();
    poster.PostCommand(Command::StatusRefresh);
    return true;
}

int FolderTree::GetCommandForKey(ViewKey key) {
    switch (key) {
        case ViewKey::Insert:
            return Command::InsertFolder;
        case ViewKey::Delete:
            return Command::DeleteFolder;
        case ViewKey::Enter:
        case ViewKey::Other:
            return 0;
    }
    return 0;
}

std::string FolderTree::BuildChildPath(const FolderNode* parent, std::string_view label) {
    std::string path = parent ? parent->GetPath() : std::string();
    // [Root] has an empty path, so its children get no leading "\": "New Folder" there, but "a\New
    // Folder" below "a".
    if (!path.empty()) path += '\\';
    path += label;
    return path;
}

std::vector<FolderBelow> FolderTree::ListFoldersBelow(const FolderNode* node) {
    std::vector<FolderBelow> below;
    // Each node before the nodes below it; the last pending one is visited next.
    std::vector<std::pair<const FolderNode*, std::string>> pending;
    // Children are pushed last to first so that they pop in row order. With "a" holding "a1", and
    // "b" beside it, the result is "a", "a\a1", "b".
    for (auto child = node->m_children.rbegin(); child != node->m_children.rend(); ++child)
        pending.emplace_back(*child, std::string());
    while (!pending.empty()) {
        auto [current, parentPath] = std::move(pending.back());
        pending.pop_back();
        const std::string path = parentPath + current->m_label;
        // Path-only nodes have no record; the walk still goes on below them.
        if (!current->IsPathOnly()) below.push_back({current->m_itemData, path});
        for (auto child = current->m_children.rbegin(); child != current->m_children.rend(); ++child)
            pending.emplace_back(*child, path + '\\');
    }
    return below;
}

void FolderTree::RemoveFoldersAt(PakArchive& archive, const FolderNode* node) {
    RemoveFolderRecords(archive, ListFoldersBelow(node), node->m_itemData);
}

FolderNode* FolderTree::AppendNode(FolderNode* parent, std::string label, PakFolder* itemData) {
    // Growing a deque at its end does not move its elements, so the node pointers held elsewhere
    // stay valid.
    FolderNode& node = m_nodes.emplace_back(FolderNode::Token{}, std::move(label), itemData, parent);
    if (parent) {
        parent->m_children.push_back(&node);
        // The row is set before the index sees the node, since the index compares rows among equal
        // labels.
        node.m_row = parent->m_children.size() - 1;
        m_childIndex.Add(&node);
    }
    return &node;
}

void FolderTree::RemoveNode(FolderNode* node) {
    FolderNode* parent = node->m_parent;
    if (!parent) return;
    // The selection is dropped if it is the node or lies below it; callers choose the next one.
    for (FolderNode* n = m_selected; n; n = n->m_parent) {
        if (n == node) {
            m_selected = nullptr;
            break;
        }
    }
    std::size_t row = node->m_row;
    if (m_host) m_host->OnBeginRemoveNode(node);
    // Must come before the parent link is cleared, because the index finds a child by its parent
    // and label.
    m_childIndex.Remove(node);
    parent->m_children.erase(parent->m_children.begin() + static_cast<std::ptrdiff_t>(row));
    parent->RenumberChildren(row);
    node->m_parent = nullptr;
    if (m_host) m_host->OnEndRemoveNode(parent, row);
}

void FolderTree::RelabelNode(FolderNode* node, std::string label) {
    // The index finds a label through its first child's label: unindex before it changes.
    const bool reindex = node->m_parent && CompareNoCase(node->m_label, label) != 0;
    if (reindex) m_childIndex.Remove(node);
    node->m_label = std::move(label);
    if (reindex) m_childIndex.Add(node);
    if (m_host) m_host->OnLabelChanged(node);
}
