// The folder tree's node structure, built from the archive's folder paths, and the folder commands.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/FolderChildIndex.h"
#include "ui/ViewKey.h"

class CommandPoster;
class EditHistory;
class NameCodec;
class PakArchive;
class PakFolder;
class Prompter;
class SettingsStore;
struct FolderBelow;

inline constexpr const char* kRootNodeLabel = "[Root]";
inline constexpr const char* kNewFolderLabel = "New Folder";
inline constexpr const char* kConfirmFolderDeleteText =
    "Are you sure you want to delete the selected folder?";

// The three node images: [Root], a closed folder, an open (selected) folder.
enum FolderImage : int { FolderImageRoot = 0, FolderImageClosed = 1, FolderImageOpen = 2 };

// One node: a path component with its item data. Nodes are owned by their parent; a node's
// address is its identity and stays valid until the node is removed or the tree is refilled.
class FolderNode {
    struct Token {
        explicit Token() = default;
    };

public:
    // Only the tree makes nodes (the token is private to it).
    FolderNode(Token, std::string label, PakFolder* itemData, FolderNode* parent);
    FolderNode(const FolderNode&) = delete;
    FolderNode& operator=(const FolderNode&) = delete;

    // Archive bytes; the display converts them with the name converter.
    const std::string& GetLabel() const { return m_label; }
    // Null for [Root], PathOnlyFolderMarker() for a path-only node, otherwise the folder record.
    PakFolder* GetItemData() const { return m_itemData; }
    bool IsRoot() const { return m_itemData == nullptr; }
    bool IsPathOnly() const;
    FolderNode* GetParent() const { return m_parent; }
    // Position among the parent's children (0 for the top node).
    std::size_t GetRow() const { return m_row; }
    std::size_t GetChildCount() const { return m_children.size(); }
    FolderNode* GetChild(std::size_t row) const { return m_children[row]; }
    bool IsExpanded() const { return m_expanded; }
    int GetImage() const { return IsRoot() ? FolderImageRoot : FolderImageClosed; }
    int GetSelectedImage() const { return IsRoot() ? FolderImageRoot : FolderImageOpen; }
    // The labels below [Root] down to this node joined with "\"; empty for [Root].
    std::string GetPath() const;

private:
    friend class FolderTree;
    friend class FolderChildIndex;

    void RenumberChildren(std::size_t from);

    std::string m_label;
    PakFolder* m_itemData;
    FolderNode* m_parent;
    std::size_t m_row = 0;
    bool m_expanded = false;
    std::vector<FolderNode*> m_children;
    // Labels that more than one child has (case ignored); while 0, reordering the children
    // leaves the tree's child index as it is.
    std::size_t m_sharedLabels = 0;
};

// What the tree needs from the document and tells the window. The notifications come in the
// order a QAbstractItemModel needs them; all have empty defaults.
class FolderTreeHost {
public:
    virtual ~FolderTreeHost() = default;
    // The document's currentFolder.
    virtual PakFolder* GetCurrentFolder() const = 0;
    virtual void SetCurrentFolder(PakFolder* folder) = 0;
    // A node became the selected one after the tree set currentFolder to its item data: the
    // document updates all views with the item data as hint (the file list refills).
    virtual void OnSelectionChanged(FolderNode* node) = 0;
    virtual void SetModifiedFlag() = 0;

    virtual void OnBeginReset() {}
    virtual void OnEndReset() {}
    virtual void OnBeginInsertNode(FolderNode* /*parent*/, std::size_t /*row*/) {}
    virtual void OnEndInsertNode(FolderNode* /*node*/) {}
    virtual void OnBeginRemoveNode(FolderNode* /*node*/) {}
    virtual void OnEndRemoveNode(FolderNode* /*parent*/, std::size_t /*row*/) {}
    virtual void OnLabelChanged(FolderNode* /*node*/) {}
    virtual void OnExpanded(FolderNode* /*node*/) {}
    // SelectPath wants this node scrolled to the top of the view.
    virtual void OnScrollToTop(FolderNode* /*node*/) {}
    // The view should open the label editor on this node.
    virtual void OnBeginLabelEdit(FolderNode* /*node*/) {}
};

class FolderTree {
public:
    // Without a host (the command-line tool) the tree keeps its own current folder and tells
    // nobody.
    explicit FolderTree(FolderTreeHost* host = nullptr);
    ~FolderTree();
    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    // New folders, renames and deletes go through the history when there is one (null: none).
    void SetEditHistory(EditHistory* history) { m_history = history; }

    // [Root]; null before the first FillTree.
    FolderNode* GetTopNode() const { return m_top; }
    FolderNode* GetSelectedNode() const { return m_selected; }

    // Rebuilds every node from the archive's folder records, sorts each level and reselects
    // the path that was selected before.
    void FillTree(const PakArchive& archive);
    // Finds or makes the node of each "\"-separated component below parent; returns the last.
    FolderNode* FindOrAddPath(std::string_view path, FolderNode* parent);
    // Sorts the children of every node by label without regard to ASCII case.
    void SortAllLevels();

    // Empty when the current folder is the root; otherwise the selected node's path.
    std::string GetSelectedPath() const;
    // Selects the deepest node along the path that exists (the empty path selects [Root]),
    // expanding each node on the way; null when the tree is empty.
    FolderNode* SelectPath(std::string_view path);
    // Selects a node as a click does; nothing happens when it is already selected.
    void SelectNode(FolderNode* node);
    // The view collapsed a node. When the selected node was below it, the collapsed node is
    // selected instead (the list follows), so the folder commands never act on a hidden node.
    void Collapse(FolderNode* node);
    // The node whose every component matches the path (case ignored); null when one is missing.
    FolderNode* FindNode(std::string_view path) const;

    // Command 32771: a "New Folder" record below the selected node, selected with its label
    // editor opened; posts the status refresh. Null when nothing was added.
    FolderNode* InsertNewFolder(PakArchive& archive, CommandPoster& poster);
    // Command 32772: opens the label editor on the selected node unless it is [Root].
    bool BeginRenameFolder();
    // [Root]'s label cannot be edited; every other node's can.
    static bool CanEditLabel(const FolderNode* node) { return node && !node->IsRoot(); }
    // The end of a label edit; newLabel is archive bytes, none when the edit was cancelled.
    // True when the label was accepted (the record and every record below it renamed).
    bool EndLabelEdit(PakArchive& archive, FolderNode* node, const std::optional<std::string>& newLabel);
    // The same for text typed by the user (UTF-8); text the code page cannot hold is refused.
    bool EndLabelEditUtf8(PakArchive& archive, FolderNode* node, const std::optional<std::string>& utf8Label,
                          const NameCodec& codec);
    // Command 32773: removes the selected folder, every folder below it and their files after
    // the "ConfirmFolderDelete" question, selects the parent and posts the status refresh.
    // True when something was removed.
    bool DeleteSelectedFolder(PakArchive& archive, Prompter& prompter, SettingsStore& settings,
                              CommandPoster& poster);

    // Insert posts 32771, Delete 32773; 0 for other keys (the control handles them).
    static int GetCommandForKey(ViewKey key);

    // The path of a new child labelled `label` below parent: the labels of parent and its
    // ancestors except [Root], each followed by "\", then label.
    static std::string BuildChildPath(const FolderNode* parent, std::string_view label);
    // Removes the records of every node below node (each before its children), then node's.
    static void RemoveFoldersAt(PakArchive& archive, const FolderNode* node);

private:
    // The records of the nodes below node with their labels below it, each before its children.
    static std::vector<FolderBelow> ListFoldersBelow(const FolderNode* node);
    void Select(FolderNode* node);
    void Expand(FolderNode* node);
    void SetCurrentFolder(PakFolder* folder);
    PakFolder* GetCurrentFolder() const;
    FolderNode* AppendNode(FolderNode* parent, std::string label, PakFolder* itemData);
    // Detaches the node and everything below it; they stay allocated until the next fill.
    void RemoveNode(FolderNode* node);
    void RelabelNode(FolderNode* node, std::string label);

    FolderTreeHost* m_host;
    EditHistory* m_history = nullptr;
    // Every node of the tree, in one allocation per block rather than one per node.
    std::deque<FolderNode> m_nodes;
    FolderChildIndex m_childIndex;
    FolderNode* m_top = nullptr;
    FolderNode* m_selected = nullptr;
    // Stands in for the document's currentFolder when there is no host.
    PakFolder* m_currentFolder = nullptr;
    // FillTree announces one reset instead of each insertion.
    bool m_resetting = false;
    // The node InsertNewFolder opened the label editor on, until that edit ends.
    const FolderNode* m_namingNewFolder = nullptr;
};
