// The listed folder's files as rows: each row's listed type, sorting, selection, rename and delete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/PathPattern.h"
#include "ui/FileColumns.h"
#include "ui/FileTypes.h"
#include "ui/ViewKey.h"

class CommandPoster;
class EditHistory;
class NameCodec;
class PakArchive;
class PakFile;
class PakFolder;
class Prompter;
class SettingsStore;

inline constexpr const char* kConfirmFileDeleteText = "Are you sure you want to delete the selected file(s)?";

// What the list needs from the document and tells the window; all notifications default empty.
class FileListHost {
public:
    virtual ~FileListHost() = default;
    virtual void SetModifiedFlag() = 0;
    virtual void OnBeginReset() {}
    virtual void OnEndReset() {}
    // Rows first..last (inclusive) are about to go, then are gone.
    virtual void OnBeginRemoveRows(std::size_t /*first*/, std::size_t /*last*/) {}
    virtual void OnEndRemoveRows() {}
    // Sorting moves rows; selection and focus move with their files.
    virtual void OnBeginReorder() {}
    virtual void OnEndReorder() {}
    virtual void OnSelectionChanged() {}
    virtual void OnLabelChanged(std::size_t /*row*/) {}
    // A fill left the rows in the folder's own order while they are sorted on another thread:
    // the window calls ApplyPendingSort from time to time until it gives true.
    virtual void OnSortPending() {}
};

// What the list does on a key.
enum class FileKeyAction { None, PostCommand, Beep };

// The items of the list: one PakFile reference per row, with its selected state and the
// focused row. The window's model presents the rows as they are here.
class FileList {
public:
    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

    explicit FileList(FileListHost* host = nullptr);

    // Renames and deletes go through the history when there is one (null: none).
    void SetEditHistory(EditHistory* history) { m_history = history; }

    // Lists the folder the tree named: null for the root, the path-only marker for an empty list.
    // Rows come in ascending name order, then in the chosen sort order when one was chosen
    // (SortByColumn, ClickColumn); the selection and focus are cleared.
    // With a host, a folder of at least SetBackgroundSortRows files listed in name order is
    // shown at once in the folder's own order and sorted on another thread (the host hears
    // OnSortPending); without one the rows are always in order when the fill returns.
    void FillList(const PakArchive& archive, const PakFolder* hint);
    void Clear();

    // Below this many rows a fill sorts before it returns; the default keeps a folder of a
    // million files from holding the window for the length of the sort.
    static constexpr std::size_t kDefaultBackgroundSortRows = 200000;
    void SetBackgroundSortRows(std::size_t rows) { m_backgroundSortRows = rows; }
    bool IsSortPending() const { return m_pendingSort != nullptr; }
    // Puts the rows in the order the background sort found, the selection and focus moving
    // with their files (a reorder for the host). False while the sort still runs, unless wait
    // is set; true when nothing is pending. Whatever changes the rows settles it first.
    bool ApplyPendingSort(bool wait = false);

    std::size_t GetCount() const { return m_files.size(); }
    PakFile* GetFile(std::size_t row) const { return m_files[row]; }
    const std::vector<PakFile*>& GetFiles() const { return m_files; }
    // The type looked up when the row was listed; a rename shows its new type at the next fill.
    const FileType& GetFileType(std::size_t row) const { return m_typeTable[m_rowInfo[row].type]; }
    // Column texts of a row (name and type in archive bytes); empty for another column.
    std::string GetColumnText(std::size_t row, int column) const;
    // kNoRow when the file is not listed.
    std::size_t FindRow(const PakFile* file) const;

    // Sorts the rows by CompareFiles on the column (stable), ascending or descending, and keeps
    // that order for later fills; nothing for a column outside 0..4. While a filter is on, the
    // folder's hidden rows take the same order.
    void SortByColumn(int column, bool descending = false);
    // A click on a column's heading: descending when the last sort chosen was this column
    // ascending, otherwise ascending.
    void ClickColumn(int column);
    // The sort chosen last: -1 while none was (the rows are in name order).
    int GetSortColumn() const { return m_sortColumn; }
    bool IsSortDescending() const { return m_sortDescending; }

    // Narrows the rows to the folder's files whose names match PathPattern::ForName(text) (text
    // in archive bytes); empty text shows every file again. The rows keep their order; the
    // selection and focus are cleared. A refill keeps the filter.
    void SetFilter(std::string_view text);
    // The same for text the user typed: none of the folder's names can match a character the
    // code page cannot hold, so such text shows no rows.
    void SetFilterUtf8(std::string_view utf8, const NameCodec& codec);
    bool IsFiltered() const { return m_filtered; }
    // The listed folder's file count, shown or not.
    std::size_t GetFolderFileCount() const { return m_filtered ? m_folderFiles.size() : m_files.size(); }

    void SetSelected(std::size_t row, bool selected);
    bool IsSelected(std::size_t row) const { return m_selected[row] != 0; }
    void ClearSelection();
    // Command 32776: every item selected.
    void SelectAllFiles();
    std::size_t GetSelectedCount() const { return m_selectedCount; }
    std::vector<PakFile*> GetSelectedFiles() const;
    // Selects exactly the rows of these files (those listed), focusing the first of them.
    void SelectFiles(const std::vector<PakFile*>& files);
    void SetFocusedRow(std::size_t row);
    std::size_t GetFocusedRow() const { return m_focused; }
    // The row that is both focused and selected; kNoRow when there is none.
    std::size_t GetFocusedSelectedRow() const;
    PakFile* GetFocusedSelectedFile() const;

    // The end of a label edit on a row; newName is archive bytes, none when cancelled. True
    // when the archive took the name (the label then shows it).
    bool EndLabelEdit(PakArchive& archive, std::size_t row, const std::optional<std::string>& newName);
    bool EndLabelEditUtf8(PakArchive& archive, std::size_t row, const std::optional<std::string>& utf8Name,
                          const NameCodec& codec);

    // Command 32775: after the "ConfirmFileDelete" question removes every selected file from the
    // archive and the list, then posts the status refresh. True when something was removed.
    bool DeleteSelectedFiles(PakArchive& archive, Prompter& prompter, SettingsStore& settings,
                             CommandPoster& poster);

    // Enter posts 32785, Delete posts 32775, Insert only beeps; commandId is set for PostCommand.
    static FileKeyAction GetKeyAction(ViewKey key, int& commandId);

private:
    struct BackgroundSort;
    std::uint32_t InternType(FileType type);
    // Moves every row to its place in order (order[i] is the row that becomes row i).
    void Reorder(const std::vector<std::size_t>& order);
    void ChangeFilter(std::string_view text, bool matchesNothing);
    // Rebuilds the shown rows from the folder's rows; no notification.
    void ApplyFilter();

    FileListHost* m_host;
    EditHistory* m_history = nullptr;
    int m_sortColumn = -1;
    bool m_sortDescending = false;
    // What a row keeps beside its file: its type (an index into m_typeTable) and where its
    // name lies in m_names.
    struct RowInfo {
        std::uint32_t type;
        std::uint32_t nameKey;
    };
    // The rows shown: files, their types and selected states.
    std::vector<PakFile*> m_files;
    std::vector<RowInfo> m_rowInfo;
    // The distinct types of the listed folder; a row keeps an index, so filtering copies none.
    std::vector<FileType> m_typeTable;
    // While a filter is on: every file of the folder in the rows' order.
    bool m_filtered = false;
    bool m_filterMatchesNothing = false;
    PathPattern m_filter;
    std::vector<PakFile*> m_folderFiles;
    std::vector<RowInfo> m_folderRowInfo;
    // The folder's names end to end, gathered as it was listed, m_nameEnds[key] where each ends:
    // a keystroke reads one block instead of every record. A rename makes them stale.
    std::string m_names;
    std::vector<std::size_t> m_nameEnds;
    bool m_namesStale = false;
    std::vector<std::uint8_t> m_selected;
    std::size_t m_selectedCount = 0;
    std::size_t m_focused = kNoRow;
    std::size_t m_backgroundSortRows = kDefaultBackgroundSortRows;
    // The name sort running on another thread over its own copy of the names; dropped by a
    // refill (the thread then finishes for nobody).
    std::shared_ptr<BackgroundSort> m_pendingSort;
};
