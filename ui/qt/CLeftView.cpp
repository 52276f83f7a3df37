/*
 * Shows the archive's folders by joining three parts: the FolderTree that holds nodes and
 * selection, the Qt model that exposes them, and this view. User actions go into m_tree, which
 * answers through the FolderTreeHost callbacks: they bracket model changes, move the highlight and
 * pass the selected folder's item data to the document's other views. m_followingTree marks
 * highlight moves that come from the tree, so they are not sent back into it. The view is
 * registered with the document from construction to destruction, but updates have no effect until
 * OnInitialUpdate has run.
 */
#include "ui/qt/CLeftView.h"

#include "document/CTolvaneDoc.h"
#include "document/CommandPoster.h"
#include "document/NameCodec.h"
#include "document/qt/ApplicationWaitCursor.h"
#include "ui/CommandIds.h"
#include "ui/qt/FolderTreeModel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

CLeftView::CLeftView(CTolvaneDoc& document, CommandPoster& frame, Prompter& prompter, SettingsStore& settings,
                     const NameCodec& codec, QWidget* parent)
    : QTreeView(parent),
      m_document(document),
      m_frame(frame),
      m_prompter(prompter),
      m_settings(settings),
      m_codec(codec),
      m_tree(this),
      m_model(new FolderTreeModel(m_tree, codec, this)) {
    setObjectName(QStringLiteral("CLeftView"));
    m_tree.SetEditHistory(&m_document.history);
    // Text typed in the label editor comes back through the model to RenameNode, so the tree
    // decides whether a new name is taken.
    m_model->SetRenameHandler(
        [this](FolderNode* node, const QString& text) { return RenameNode(node, text); });
    setModel(m_model);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // F2 reaches the label editor through the frame's rename command; a click on the selected
    // node opens it directly, as in the desktop's tree controls.
    setEditTriggers(QAbstractItemView::SelectedClicked);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Collapsing an ancestor of the current folder makes the collapsed node current, so the
    // highlighted node is always a visible one and the list shows its files.
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& at) {
        if (FolderNode* node = FolderTreeModel::NodeAt(at)) m_tree.Collapse(node);
    });
    // Registration comes last, when the tree and model that an update would use are in place; the
    // destructor undoes it.
    m_document.AddView(this);
}

CLeftView::~CLeftView() { m_document.RemoveView(this); }

void CLeftView::OnInitialUpdate() {
    // The flag must be set first, because OnUpdate returns at once while it is false. The null
    // sender keeps the call from being skipped as this view's own update.
    m_initialized = true;
    OnUpdate(nullptr, std::nullopt);
}

void CLeftView::OnUpdate(DocumentView* sender, const UpdateHint&) {
    // OnSelectionChanged sends updates with this view as sender. Without the second test,
    // selecting a folder would rebuild the whole tree.
    if (!m_initialized || sender == this) return;
    ScopedWaitCursor wait(ApplicationWaitCursor());
    m_tree.FillTree(m_document.archive);
}

TreeSelection CLeftView::GetTreeSelection() const {
    const FolderNode* node = m_tree.GetSelectedNode();
    if (!node) return TreeSelection::None;
    if (node->IsRoot()) return TreeSelection::Root;
    return node->IsPathOnly() ? TreeSelection::PathOnly : TreeSelection::Folder;
}

void CLeftView::InsertNewFolder() { m_tree.InsertNewFolder(m_document.archive, m_frame); }

void CLeftView::BeginRenameFolder() { m_tree.BeginRenameFolder(); }

void CLeftView::DeleteSelectedFolder() {
    m_tree.DeleteSelectedFolder(m_document.archive, m_prompter, m_settings, m_frame);
}

bool CLeftView::RenameNode(FolderNode* node, const QString& text) {
    return m_tree.EndLabelEditUtf8(m_document.archive, node, text.toStdString(), m_codec);
}

void CLeftView::keyPressEvent(QKeyEvent* event) {
    // Insert and Delete are commands only when pressed alone and with no label being edited;
    // Shift+Delete, for example, goes on to the base class.
    if (state() != QAbstractItemView::EditingState && event->modifiers() == Qt::NoModifier) {
        const ViewKey key = event->key() == Qt::Key_Insert   ? ViewKey::Insert
                            : event->key() == Qt::Key_Delete ? ViewKey::Delete
                                                             : ViewKey::Other;
        // Zero means that the key has no command. A command is posted to the frame instead of
        // being run inside the key handler.
        if (const int command = FolderTree::GetCommandForKey(key)) {
            m_frame.PostCommand(command);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void CLeftView::contextMenuEvent(QContextMenuEvent* event) {
    // A right click first selects the node under the pointer, so the menu acts on it. A menu
    // opened from the keyboard keeps the present selection.
    if (event->reason() == QContextMenuEvent::Mouse) {
        if (FolderNode* node = FolderTreeModel::NodeAt(indexAt(event->pos()))) m_tree.SelectNode(node);
    }
    if (m_contextMenu) m_contextMenu->exec(event->globalPos());
    event->accept();
}

void CLeftView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    // SelectNode leads to OnSelectionChanged and ShowSelectedNode, which changes the current index
    // and arrives here again; the flag ends that circle.
    if (m_followingTree) return;
    if (FolderNode* node = FolderTreeModel::NodeAt(current)) m_tree.SelectNode(node);
}

void CLeftView::mousePressEvent(QMouseEvent* event) {
    // The base class does not see a press on empty space, since it would clear the selection.
    m_pressedOnEmptySpace = !indexAt(event->position().toPoint()).isValid();
    if (m_pressedOnEmptySpace) {
        // The pane still becomes the active one.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void CLeftView::mouseMoveEvent(QMouseEvent* event) {
    // A left drag begun on empty space is swallowed so that it selects nothing on its way over
    // nodes. The first move without the left button ends this state.
    if (m_pressedOnEmptySpace && (event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    m_pressedOnEmptySpace = false;
    QTreeView::mouseMoveEvent(event);
}

void CLeftView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    // Whatever empties the window's selection, the highlight comes back on the tree's node, so
    // the highlighted node is always the one the folder commands act on.
    if (m_followingTree || !selectionModel()->selection().isEmpty()) return;
    // Later, not from inside the selection model's signal; the tree may be rebuilding meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The node is looked up when the queued call runs, not captured earlier, so a rebuild
            // in between cannot leave a stale pointer here.
            FolderNode* node = m_tree.GetSelectedNode();
            if (node && selectionModel()->selection().isEmpty()) ShowSelectedNode(node);
        },
        Qt::QueuedConnection);
}

bool CLeftView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (trigger == SelectedClicked && event && (event->type() == QEvent::MouseButtonRelease)) {
        if (static_cast<QMouseEvent*>(event)->modifiers() != Qt::NoModifier) return false;
    }
    return QTreeView::edit(index, trigger, event);
}

void CLeftView::ShowSelectedNode(FolderNode* node) {
    const QModelIndex at = m_model->IndexOf(node);
    // setCurrentIndex runs currentChanged and selectionChanged before it returns, so the flag has
    // to cover the whole call.
    m_followingTree = true;
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_followingTree = false;
}

PakFolder* CLeftView::GetCurrentFolder() const { return m_document.currentFolder; }

void CLeftView::SetDragHandler(std::function<QMimeData*()> handler) {
    m_model->SetDragHandler(std::move(handler));
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

void CLeftView::SetCurrentFolder(PakFolder* folder) { m_document.currentFolder = folder; }

void CLeftView::OnSelectionChanged(FolderNode* node) {
    // The highlight moves before the other views are told. With no node it stays as it is and the
    // views receive a null hint.
    if (node) ShowSelectedNode(node);
    m_document.UpdateAllViews(this, node ? UpdateHint(node->GetItemData()) : UpdateHint(nullptr));
}

void CLeftView::SetModifiedFlag() { m_document.SetModifiedFlag(true); }

void CLeftView::OnBeginReset() {
    // Painting stays off until OnEndReset, so a half-built tree is not drawn. The two calls must
    // come in pairs or the view stays frozen.
    setUpdatesEnabled(false);
    m_model->BeginReset();
}

void CLeftView::OnEndReset() {
    m_model->EndReset();
    setUpdatesEnabled(true);
}

// Qt models must announce a row change before it happens and confirm it afterwards, hence the
// begin and end callbacks around the tree's own insertion and removal.
void CLeftView::OnBeginInsertNode(FolderNode* parent, std::size_t row) {
    m_model->BeginInsertNode(parent, static_cast<int>(row));
}

void CLeftView::OnEndInsertNode(FolderNode*) { m_model->EndInsertNode(); }

void CLeftView::OnBeginRemoveNode(FolderNode* node) { m_model->BeginRemoveNode(node); }

void CLeftView::OnEndRemoveNode(FolderNode*, std::size_t) { m_model->EndRemoveNode(); }

void CLeftView::OnLabelChanged(FolderNode* node) { m_model->NotifyLabelChanged(node); }

void CLeftView::OnExpanded(FolderNode* node) { expand(m_model->IndexOf(node)); }

void CLeftView::OnScrollToTop(FolderNode* node) {
    scrollTo(m_model->IndexOf(node), QAbstractItemView::PositionAtTop);
}

void CLeftView::OnBeginLabelEdit(FolderNode* node) {
    const QModelIndex at = m_model->IndexOf(node);
    setFocus();
    // The class name is needed because the three-argument override hides this overload. The call
    // still reaches that override, with a trigger other than SelectedClicked, and so passes its
    // modifier test.
    QTreeView::edit(at);
}
