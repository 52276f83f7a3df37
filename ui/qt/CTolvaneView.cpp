/*
 * Shows the rows of one FileList in a details tree and an icon list that share one model and one
 * selection model. A change in the list reaches the widgets through the FileListHost callbacks,
 * which bracket resets, removals and reorders for the model; a selection the user makes travels
 * back through TakeSelectionFromView. m_showingSelection is set while the widgets are being
 * brought in line with the list, so that this is not read back as the user's doing. Document
 * updates count only after OnInitialUpdate, and they refill the list through FillList as it does.
 */
#include "ui/qt/CTolvaneView.h"

#include "document/CTolvaneDoc.h"
#include "document/CommandPoster.h"
#include "document/Prompter.h"
#include "document/qt/ApplicationWaitCursor.h"
#include "ui/CommandIds.h"
#include "ui/ViewStyle.h"
#include "ui/qt/FileListModel.h"
#include "ui/qt/ThumbnailLoader.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

namespace {

// A slow second click opens the label editor only on the row that was already the only
// selected one when it was pressed; a click inside a larger selection just narrows it.
template <typename View>
class ClickToEditView : public View {
public:
    using View::View;
    // Tells whether a row is selected and no other is (the list's own count, not the view's).
    void SetOnlySelectedTest(std::function<bool(int row)> test) { m_isOnlySelected = std::move(test); }
    bool IsEditing() const { return this->state() == QAbstractItemView::EditingState; }

protected:
    // The test runs before the base class handles the press, because that handling can already
    // change the selection. With rows 2 and 5 selected, a press on row 5 finds two selected rows
    // and stores false; the click then leaves row 5 alone selected, and a later press on it stores
    // true.
    void mousePressEvent(QMouseEvent* event) override {
        const QModelIndex at = this->indexAt(event->position().toPoint());
        m_pressedOnlySelected = at.isValid() && event->modifiers() == Qt::NoModifier && m_isOnlySelected &&
                                m_isOnlySelected(at.row());
        View::mousePressEvent(event);
    }
    // Only the click trigger is held back here. The public edit(index) that BeginRenameFile uses
    // arrives with AllEditTriggers and passes, whatever was pressed last.
    bool edit(const QModelIndex& index, QAbstractItemView::EditTrigger trigger, QEvent* event) override {
        if (trigger == QAbstractItemView::SelectedClicked && !m_pressedOnlySelected) return false;
        return View::edit(index, trigger, event);
    }

private:
    std::function<bool(int)> m_isOnlySelected;
    bool m_pressedOnlySelected = false;
};

// The details style.
using FileDetailsView = ClickToEditView<QTreeView>;

// Gives every item of the icon styles the same size, so that names are cut at one width and the
// layout of many items stays cheap; in the large-icon style the picture stands above the name,
// as in the icon view of the desktop's list controls.
class IconStyleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void SetItemSize(QSize size) { m_size = size; }
    void SetPictureAbove(bool above) { m_pictureAbove = above; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return m_size.isValid() ? m_size : QStyledItemDelegate::sizeHint(option, index);
    }

protected:
    // The base call fills the option from the model, alignment included, so the placement set here
    // has to come after it.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_pictureAbove) {
            option->decorationPosition = QStyleOptionViewItem::Top;
            option->decorationAlignment = Qt::AlignHCenter;
            option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
            option->features |= QStyleOptionViewItem::WrapText;
        }
    }

private:
    QSize m_size;
    bool m_pictureAbove = false;
};

// The three icon styles share one list view; only the details style uses the tree view.
class FileIconsView : public ClickToEditView<QListView> {
public:
    explicit FileIconsView(QWidget* parent)
        : ClickToEditView(parent), m_delegate(new IconStyleDelegate(this)) {
        setItemDelegate(m_delegate);
    }
    void SetPictureAbove(bool above) { m_delegate->SetPictureAbove(above); }
    void SetItemSize(QSize size) {
        m_delegate->SetItemSize(size);
        setGridSize(size);
    }

private:
    IconStyleDelegate* m_delegate;
};

ViewKey KeyOf(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Insert:
            return ViewKey::Insert;
        case Qt::Key_Delete:
            return ViewKey::Delete;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return ViewKey::Enter;
        default:
            return ViewKey::Other;
    }
}

}  // namespace

// The order of the body matters. The tree gets its model first, since that creates the selection
// model the icon list then shares; the thumbnail loader needs the icon list; SetViewStyle needs
// the filled stack and the loader; and the document learns of the view last, when everything an
// update touches exists.
CTolvaneView::CTolvaneView(CTolvaneDoc& document, CommandPoster& frame, std::function<void(int)> sendCommand,
                           Prompter& prompter, SettingsStore& settings, const NameCodec& codec,
                           QWidget* parent)
    : QWidget(parent),
      m_document(document),
      m_frame(frame),
      m_sendCommand(std::move(sendCommand)),
      m_prompter(prompter),
      m_settings(settings),
      m_codec(codec),
      m_list(this),
      m_model(new FileListModel(m_list, codec, this)),
      m_sortPoll(new QTimer(this)) {
    setObjectName(QStringLiteral("CTolvaneView"));
    // A large folder's rows show at once and take their order when the sort is done; an open
    // label editor keeps its row until it closes.
    m_sortPoll->setInterval(10);
    // While a label editor is open the first test fails and ApplyPendingSort is not called, so the
    // sorted order waits and the next tick tries again. The timer stops once ApplyPendingSort
    // returns true.
    connect(m_sortPoll, &QTimer::timeout, this, [this] {
        if (!IsLabelEditOpen() && m_list.ApplyPendingSort()) m_sortPoll->stop();
    });
    m_list.SetEditHistory(&m_document.history);
    m_model->SetRenameHandler([this](int row, const QString& text) { return RenameRow(row, text); });

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto* details = new FileDetailsView(this);
    m_details = details;
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setModel(m_model);
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);
    m_details->setAllColumnsShowFocus(true);
    m_details->setIconSize(QSize(16, 16));
    m_details->setSortingEnabled(false);
    QHeaderView* header = m_details->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    const auto columns = GetFileColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) header->resizeSection(int(i), columns[i].width);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { SortByColumn(column); });

    auto* icons = new FileIconsView(this);
    m_icons = icons;
    const auto isOnlySelected = [this](int row) {
        return row >= 0 && m_list.GetSelectedCount() == 1 && m_list.IsSelected(std::size_t(row));
    };
    details->SetOnlySelectedTest(isOnlySelected);
    icons->SetOnlySelectedTest(isOnlySelected);
    m_icons->setObjectName(QStringLiteral("icons"));
    m_icons->setModel(m_model);
    // This must follow setModel, which gives a view a new selection model of its own. Sharing one
    // carries the selection over between styles and lets the connections below serve both views.
    m_icons->setSelectionModel(m_details->selectionModel());
    m_icons->setUniformItemSizes(true);
    m_icons->setMovement(QListView::Static);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setWrapping(true);

    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_icons)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // A click on a selected item opens its label editor; F2 comes through the frame.
        view->setEditTriggers(QAbstractItemView::SelectedClicked);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this, [this] { m_sendCommand(Command::ViewFile); });
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { ShowContextMenu(view, pos); });
        m_stack->addWidget(view);
    }
    QItemSelectionModel* selection = m_details->selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                TakeSelectionFromView(selected, deselected);
            });
    connect(selection, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (m_showingSelection) return;
        m_list.SetFocusedRow(current.isValid() ? std::size_t(current.row()) : FileList::kNoRow);
    });

    m_thumbnails = new ThumbnailLoader(
        *m_icons, m_list, m_document.archive, m_codec,
        [this](int row) { m_model->NotifyPictureChanged(row); }, this);
    m_model->SetPictureProvider([this](int row) { return m_thumbnails->GetIcon(row); });

    SetViewStyle(ReadViewStyle(m_settings));
    m_document.AddView(this);
}

CTolvaneView::~CTolvaneView() { m_document.RemoveView(this); }

void CTolvaneView::OnInitialUpdate() {
    m_initialized = true;
    FillList(nullptr);
}

// Updates with this view as their sender are skipped. The hint is tested for being there, not for
// its folder, so a hint that holds a null folder passes null on and does not fall back to the
// current folder.
void CTolvaneView::OnUpdate(DocumentView* sender, const UpdateHint& hint) {
    if (!m_initialized || sender == this) return;
    FillList(hint ? *hint : m_document.currentFolder);
}

// The scroll offset of the last folder means nothing in the new one, hence scrollToTop. The
// thumbnails are asked for after it, when the rows on show are settled.
void CTolvaneView::FillList(const PakFolder* folder) {
    ScopedWaitCursor wait(ApplicationWaitCursor());
    m_thumbnails->SetArchiveName(m_document.GetPathName());
    m_list.FillList(m_document.archive, folder);
    GetCurrentItemView()->scrollToTop();
    m_thumbnails->LookSoon();
}

QAbstractItemView* CTolvaneView::GetCurrentItemView() const {
    return m_viewStyle == ViewStyleDetails ? static_cast<QAbstractItemView*>(m_details)
                                           : static_cast<QAbstractItemView*>(m_icons);
}

// hadFocus is read before m_viewStyle changes, because GetCurrentItemView answers by that field.
// Read later, it would ask the view about to appear, and the keyboard focus would not follow from
// the view being hidden.
void CTolvaneView::SetViewStyle(int style) {
    style = NormalizeViewStyle(style);
    const bool hadFocus = GetCurrentItemView()->hasFocus();
    m_viewStyle = style;
    auto* icons = static_cast<FileIconsView*>(m_icons);
    if (style != ViewStyleDetails) {
        icons->SetPictureAbove(style == ViewStyleLargeIcons);
        // All three icon styles use ListMode; the picture above the name comes from the delegate,
        // not from IconMode.
        icons->setViewMode(QListView::ListMode);
        icons->setMovement(QListView::Static);
        icons->setWrapping(true);
        icons->setWordWrap(style == ViewStyleLargeIcons);
        // A shortened name under a large icon keeps its end, so the extension stays visible.
        icons->setTextElideMode(style == ViewStyleLargeIcons ? Qt::ElideMiddle : Qt::ElideRight);
        icons->setFlow(style == ViewStyleList ? QListView::TopToBottom : QListView::LeftToRight);
        icons->setSpacing(0);
        if (style == ViewStyleLargeIcons) {
            icons->setIconSize(QSize(32, 32));
            // Leaves room for two lines of name under the picture: with a font 16 high, 32 + 2 *
            // 16 + 12 gives items of 100 by 76.
            icons->SetItemSize(QSize(100, 32 + 2 * icons->fontMetrics().height() + 12));
        } else {
            icons->setIconSize(QSize(16, 16));
            // The 18 keeps the 16-pixel icon inside the item when the font is small: a font height
            // of 12 gives 16 and so 18, a height of 16 gives 20.
            icons->SetItemSize(
                QSize(style == ViewStyleList ? 200 : 160, qMax(18, icons->fontMetrics().height() + 4)));
        }
    }
    m_stack->setCurrentWidget(GetCurrentItemView());
    m_thumbnails->SetEnabled(style == ViewStyleLargeIcons);
    ShowSelectionOfList();
    if (hadFocus) GetCurrentItemView()->setFocus();
}

bool CTolvaneView::IsLabelEditOpen() const {
    return m_viewStyle == ViewStyleDetails ? static_cast<const FileDetailsView*>(m_details)->IsEditing()
                                           : static_cast<const FileIconsView*>(m_icons)->IsEditing();
}

// Works on the focused row only if it is also selected. The text typed comes back through the
// model to RenameRow.
void CTolvaneView::BeginRenameFile() {
    const std::size_t row = m_list.GetFocusedSelectedRow();
    if (row == FileList::kNoRow) return;
    QAbstractItemView* view = GetCurrentItemView();
    view->setFocus();
    view->edit(m_model->index(int(row), FileColumnName));
}

void CTolvaneView::DeleteSelectedFiles() {
    m_list.DeleteSelectedFiles(m_document.archive, m_prompter, m_settings, m_frame);
}

void CTolvaneView::SelectAllFiles() { m_list.SelectAllFiles(); }

void CTolvaneView::SortByColumn(int column) {
    ScopedWaitCursor wait(ApplicationWaitCursor());
    m_list.ClickColumn(column);
    ShowSortIndicator();
}

void CTolvaneView::SetSortOrder(int column, bool descending) {
    ScopedWaitCursor wait(ApplicationWaitCursor());
    m_list.SortByColumn(column, descending);
    ShowSortIndicator();
}

// A negative column means no sort, and the arrow is hidden. The tree's own sorting is off, so
// setting the indicator moves the arrow and sorts nothing.
void CTolvaneView::ShowSortIndicator() {
    QHeaderView* header = m_details->header();
    const int column = m_list.GetSortColumn();
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        header->setSortIndicator(column,
                                 m_list.IsSortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CTolvaneView::SelectFiles(const std::vector<PakFile*>& files) {
    m_list.SelectFiles(files);
    const std::size_t focused = m_list.GetFocusedRow();
    if (focused != FileList::kNoRow) GetCurrentItemView()->scrollTo(m_model->index(int(focused), 0));
}

void CTolvaneView::SetDragHandler(std::function<QMimeData*()> handler) {
    m_model->SetDragHandler(std::move(handler));
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_icons)}) {
        view->setDragEnabled(true);
        view->setDragDropMode(QAbstractItemView::DragOnly);
        view->setDefaultDropAction(Qt::CopyAction);
    }
}

void CTolvaneView::SetFilterText(const QString& text) {
    ScopedWaitCursor wait(ApplicationWaitCursor());
    m_list.SetFilterUtf8(text.toStdString(), m_codec);
    GetCurrentItemView()->scrollToTop();
}

// The row is looked up before anything is cleared, so a file that is not listed leaves the
// selection as it was.
bool CTolvaneView::SelectFile(const PakFile* file) {
    const std::size_t row = m_list.FindRow(file);
    if (row == FileList::kNoRow) return false;
    m_list.ClearSelection();
    m_list.SetSelected(row, true);
    m_list.SetFocusedRow(row);
    ShowSelectionOfList();
    GetCurrentItemView()->scrollTo(m_model->index(int(row), 0));
    return true;
}

// The model's rename handler. The sign is tested before the cast, as -1 would become a huge
// unsigned row, and a row past the end is refused.
bool CTolvaneView::RenameRow(int row, const QString& text) {
    if (row < 0 || std::size_t(row) >= m_list.GetCount()) return false;
    return m_list.EndLabelEditUtf8(m_document.archive, std::size_t(row), text.toStdString(), m_codec);
}

// Each row's state is read from the selection model and not from the set it came in, so a row
// named in both sets ends up right. If rows 3 to 5 were selected and row 7 is clicked, 3, 4 and 5
// come as deselected and store false, while 7 stores true.
void CTolvaneView::TakeSelectionFromView(const QItemSelection& selected, const QItemSelection& deselected) {
    if (m_showingSelection) return;
    QItemSelectionModel* model = m_details->selectionModel();
    const std::size_t count = m_list.GetCount();
    for (const QItemSelection* ranges : {&deselected, &selected}) {
        for (const QItemSelectionRange& range : *ranges) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                if (row < 0 || std::size_t(row) >= count) continue;
                // Column 0 is part of every selection, whichever view made it.
                m_list.SetSelected(std::size_t(row), model->isSelected(m_model->index(row, 0)));
            }
        }
    }
}

// Replaces the shared selection with the list's. Neighbouring rows are gathered into ranges, so
// that a large folder with every row selected makes one range and not one per row.
void CTolvaneView::ShowSelectionOfList() {
    QItemSelectionModel* model = m_details->selectionModel();
    QItemSelection selection;
    const std::size_t count = m_list.GetCount();
    for (std::size_t row = 0; row < count;) {
        if (!m_list.IsSelected(row)) {
            ++row;
            continue;
        }
        // With rows 2, 3, 4 and 7 selected, end runs from 2 to 4, the range 2 to 4 is added and
        // the search goes on at 5; row 7 then makes a range of its own.
        std::size_t end = row;
        while (end + 1 < count && m_list.IsSelected(end + 1)) ++end;
        selection.select(m_model->index(int(row), 0), m_model->index(int(end), FileColumnCount - 1));
        row = end + 1;
    }
    // The calls below emit their signals at once, and without the flag the handlers would write
    // half-made states back into the list.
    m_showingSelection = true;
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    const std::size_t focused = m_list.GetFocusedRow();
    if (focused != FileList::kNoRow && focused < count) {
        // NoUpdate moves the current item without touching the selection just made.
        model->setCurrentIndex(m_model->index(int(focused), 0), QItemSelectionModel::NoUpdate);
    } else {
        model->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_showingSelection = false;
}

// Returns true when the key is used up; false leaves it to the view. An open label editor keeps
// its keys, so that Delete edits the name there and does not act on the file.
bool CTolvaneView::HandleKey(QKeyEvent* event) {
    if (IsLabelEditOpen()) return false;
    // The keypad flag is let through because the keypad's Enter carries it; with Ctrl, Shift, Alt
    // or Meta held the key is left to the view.
    if (event->modifiers() & ~(Qt::KeypadModifier)) return false;
    int command = 0;
    switch (FileList::GetKeyAction(KeyOf(event), command)) {
        case FileKeyAction::PostCommand:
            m_frame.PostCommand(command);
            return true;
        case FileKeyAction::Beep:
            m_prompter.Beep();
            return true;
        case FileKeyAction::None:
            break;
    }
    return false;
}

bool CTolvaneView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == m_details || watched == m_icons)) {
        if (HandleKey(static_cast<QKeyEvent*>(event))) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The position arrives in viewport coordinates, so it is mapped from the viewport and not from the
// view, whose frame and header would shift it.
void CTolvaneView::ShowContextMenu(QAbstractItemView* view, const QPoint& pos) {
    if (m_contextMenu) m_contextMenu->exec(view->viewport()->mapToGlobal(pos));
}

void CTolvaneView::SetModifiedFlag() { m_document.SetModifiedFlag(true); }

void CTolvaneView::OnBeginReset() {
    m_showingSelection = true;
    m_model->BeginReset();
}

void CTolvaneView::OnEndReset() {
    m_model->EndReset();
    m_showingSelection = false;
    m_thumbnails->LookSoon();
}

// Qt takes removed rows out of the selection and moves the current item by itself. The flag stays
// set until OnEndRemoveRows, so that neither is written to the list as the user's choice.
void CTolvaneView::OnBeginRemoveRows(std::size_t first, std::size_t last) {
    m_showingSelection = true;
    m_model->BeginRemoveRows(int(first), int(last));
}

// The selection is shown after EndRemoveRows, since it needs indexes made with the new row
// numbers.
void CTolvaneView::OnEndRemoveRows() {
    m_model->EndRemoveRows();
    m_showingSelection = false;
    m_thumbnails->LookSoon();
    ShowSelectionOfList();
}

void CTolvaneView::OnBeginReorder() {
    m_showingSelection = true;
    m_model->BeginReorder();
}

// After a reorder a selected file can sit on another row, so the selection is rebuilt from the
// list's state at the new rows.
void CTolvaneView::OnEndReorder() {
    m_model->EndReorder();
    m_showingSelection = false;
    m_thumbnails->LookSoon();
    ShowSelectionOfList();
}

void CTolvaneView::OnSelectionChanged() { ShowSelectionOfList(); }

void CTolvaneView::OnLabelChanged(std::size_t row) { m_model->NotifyRowChanged(int(row)); }

// Starting a running timer only restarts its interval, so repeated calls leave one poll going.
void CTolvaneView::OnSortPending() { m_sortPoll->start(); }
