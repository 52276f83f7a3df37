/*
 * Keeps one folder's files as rows in parallel vectors (file, row info, selected state), which
 * have to change together so that one index means the same file in each. FillList gathers types
 * and names from the archive, sorts the rows and applies the filter; a large folder is shown first
 * and its order is fetched later through ApplyPendingSort. Sorting, filtering and deleting settle
 * that pending order before they touch the rows, because it holds indices into the rows as they
 * were filled. Changes to the set or order of rows are bracketed by begin and end calls to the
 * host when there is one.
 */
#include "ui/FileList.h"

#include "archive/PakArchive.h"
#include "document/CommandPoster.h"
#include "document/EditHistory.h"
#include "document/NameCodec.h"
#include "document/Prompter.h"
#include "document/SettingsKeys.h"
#include "ui/CommandIds.h"
#include "ui/ViewEditSupport.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

// Shared by the list and the sorting thread, so it lives until both have let go. names and ends
// are filled before the thread starts and not written afterwards; the mutex guards done and order.
struct FileList::BackgroundSort {
    std::string names;
    std::vector<std::size_t> ends;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::vector<std::size_t> order;
};

FileList::FileList(FileListHost* host) : m_host(host) {}

void FileList::FillList(const PakArchive& archive, const PakFolder* hint) {
    // An order still being computed belongs to the old rows. Dropping it only releases the list's
    // share, and the thread finishes on its own.
    m_pendingSort.reset();
    if (m_host) m_host->OnBeginReset();
    m_files.clear();
    m_rowInfo.clear();
    m_typeTable.clear();
    if (hint != PathOnlyFolderMarker()) {
        for (PakFile* file = archive.GetFirstFileInFolder(hint); file;
             file = archive.GetNextFileInFolder(file)) {
            m_files.push_back(file);
        }
    }
    // Types are looked up and names gathered in list order, which walks the records as they lie
    // in memory; a row keeps its file's place in that order as the key of its name.
    std::vector<RowInfo> types;
    types.reserve(m_files.size());
    m_names.clear();
    m_nameEnds.clear();
    m_nameEnds.reserve(m_files.size());
    // A folder's files share a few extensions: the type found for an extension's exact bytes is
    // reused rather than looked up in the table again (a million lookups cost more than the walk).
    struct SeenExtension {
        std::string bytes;
        std::uint32_t type;
    };
    std::vector<SeenExtension> seen;
    std::size_t lastSeen = 0;
    // Bounds the linear search below. Once 32 extensions are remembered, a new one goes through
    // LookUpFileType and InternType each time, with the same result but more work.
    constexpr std::size_t kMaxSeenExtensions = 32;
    for (const PakFile* file : m_files) {
        const std::string_view extension = file->GetExtension();
        std::uint32_t type;
        if (lastSeen < seen.size() && seen[lastSeen].bytes == extension) {
            type = seen[lastSeen].type;
        } else {
            auto hit = std::find_if(seen.begin(), seen.end(),
                                    [&](const SeenExtension& s) { return s.bytes == extension; });
            if (hit != seen.end()) {
                type = hit->type;
                lastSeen = static_cast<std::size_t>(hit - seen.begin());
            } else {
                type = InternType(LookUpFileType(extension));
                if (seen.size() < kMaxSeenExtensions) {
                    seen.push_back({std::string(extension), type});
                    lastSeen = seen.size() - 1;
                }
            }
        }
        // The key is the count before the push, so the third file gets key 2. Name k runs from
        // m_nameEnds[k - 1] (0 for the first) to m_nameEnds[k]: "a.txt" and "bc" give the block
        // "a.txtbc" with ends 5 and 7.
        types.push_back({type, static_cast<std::uint32_t>(types.size())});
        m_names.append(file->GetName());
        m_nameEnds.push_back(m_names.size());
    }
    m_namesStale = false;
    // GetNameSortedRows only yields ascending name order, so the thread can serve just that order,
    // which is also the one used while no sort was chosen (-1).
    const bool nameOrder = m_sortColumn < 0 || (m_sortColumn == FileColumnName && !m_sortDescending);
    if (m_host && nameOrder && !m_filtered && m_files.size() >= m_backgroundSortRows) {
        // The rows show in the folder's order now; the thread sorts a copy of the names, so a
        // rename meanwhile cannot reach it.
        m_rowInfo = std::move(types);
        auto sort = std::make_shared<BackgroundSort>();
        sort->names = m_names;
        sort->ends = m_nameEnds;
        // The thread captures the shared state and not the list, so the list may be refilled or
        // destroyed while it runs. It sorts before taking the lock, so a poll by ApplyPendingSort
        // is not held up for the length of the sort.
        std::thread([sort] {
            std::vector<std::size_t> order = GetNameSortedRows(sort->names, sort->ends);
            const std::lock_guard<std::mutex> lock(sort->mutex);
            sort->order = std::move(order);
            sort->done = true;
            sort->finished.notify_all();
        }).detach();
        m_pendingSort = std::move(sort);
        m_selected.assign(m_files.size(), 0);
        m_selectedCount = 0;
        m_focused = kNoRow;
        if (m_host) m_host->OnEndReset();
        // Sent after the reset has ended and m_pendingSort is set, so a host that calls
        // ApplyPendingSort at once finds complete rows and a pending sort.
        if (m_host) m_host->OnSortPending();
        return;
    }
    std::vector<PakFile*> sorted;
    sorted.reserve(m_files.size());
    m_rowInfo.reserve(m_files.size());
    // The name sort comes first even when another column was chosen: the second sort is stable, so
    // files of equal size, for example, stay in ascending name order, also when sizes descend.
    for (std::size_t row : GetSortedRows(m_files, FileColumnName)) {
        sorted.push_back(m_files[row]);
        m_rowInfo.push_back(types[row]);
    }
    m_files = std::move(sorted);
    if (m_sortColumn >= 0 && (m_sortColumn != FileColumnName || m_sortDescending)) {
        std::vector<std::size_t> order = GetSortedRows(m_files, m_sortColumn, m_sortDescending);
        std::vector<PakFile*> files;
        std::vector<RowInfo> sortedTypes;
        files.reserve(order.size());
        sortedTypes.reserve(order.size());
        for (std::size_t row : order) {
            files.push_back(m_files[row]);
            sortedTypes.push_back(m_rowInfo[row]);
        }
        m_files = std::move(files);
        m_rowInfo = std::move(sortedTypes);
    }
    if (m_filtered) {
        // The full sorted folder becomes the hidden list, and ApplyFilter rebuilds the shown rows
        // from it. The selection is sized only afterwards, when the final row count is known.
        m_folderFiles = std::move(m_files);
        m_folderRowInfo = std::move(m_rowInfo);
        ApplyFilter();
    }
    m_selected.assign(m_files.size(), 0);
    m_selectedCount = 0;
    m_focused = kNoRow;
    if (m_host) m_host->OnEndReset();
}

// Returns the index of an equal type, or appends the type and returns the new index. Entries are
// not moved or removed until the table is cleared, so indices held by rows stay valid.
std::uint32_t FileList::InternType(FileType type) {
    // A folder holds few distinct types; the last one found is the likeliest next.
    for (std::size_t i = m_typeTable.size(); i-- > 0;) {
        if (m_typeTable[i].icon == type.icon && m_typeTable[i].description == type.description)
            return static_cast<std::uint32_t>(i);
    }
    m_typeTable.push_back(std::move(type));
    return static_cast<std::uint32_t>(m_typeTable.size() - 1);
}

bool FileList::ApplyPendingSort(bool wait) {
    if (!m_pendingSort) return true;
    std::vector<std::size_t> order;
    {
        // The inner block releases the lock before m_pendingSort is reset, since that reset may
        // destroy the mutex.
        std::unique_lock<std::mutex> lock(m_pendingSort->mutex);
        if (!m_pendingSort->done && !wait) return false;
        // The condition is tested before sleeping, so this passes at once when the thread has
        // already finished.
        m_pendingSort->finished.wait(lock, [this] { return m_pendingSort->done; });
        order = std::move(m_pendingSort->order);
    }
    m_pendingSort.reset();
    // The rows are those of the fill, in the folder's order, which is the names' order.
    if (order.size() != m_files.size()) return true;
    Reorder(order);
    return true;
}

// order has to name each row exactly once, or files would be lost or doubled. With order {2, 0,
// 1}, old row 2 comes first and a focus on row 0 moves to row 1. The selected count needs no
// change because the states only move.
void FileList::Reorder(const std::vector<std::size_t>& order) {
    if (m_host) m_host->OnBeginReorder();
    std::vector<PakFile*> files;
    std::vector<RowInfo> types;
    std::vector<std::uint8_t> selected;
    files.reserve(order.size());
    types.reserve(order.size());
    selected.reserve(order.size());
    std::size_t focused = kNoRow;
    for (std::size_t from : order) {
        // files.size() is read before the push, so it is the row this file is about to take. With
        // no focus, kNoRow matches no index and stays.
        if (from == m_focused) focused = files.size();
        files.push_back(m_files[from]);
        types.push_back(m_rowInfo[from]);
        selected.push_back(m_selected[from]);
    }
    m_files = std::move(files);
    m_rowInfo = std::move(types);
    m_selected = std::move(selected);
    m_focused = focused;
    if (m_host) m_host->OnEndReorder();
}

void FileList::SetFilter(std::string_view text) { ChangeFilter(text, false); }

void FileList::SetFilterUtf8(std::string_view utf8, const NameCodec& codec) {
    const std::optional<std::string> bytes = codec.FromUtf8(utf8);
    // When the conversion fails the typed text is passed on just to keep the filter from counting
    // as empty; the flag makes ApplyFilter return before matching it.
    ChangeFilter(bytes ? std::string_view(*bytes) : utf8, !bytes);
}

void FileList::ChangeFilter(std::string_view text, bool matchesNothing) {
    // The filter copies or drops rows, after which the pending indices would no longer fit them.
    ApplyPendingSort(true);
    if (m_host) m_host->OnBeginReset();
    // The folder's rows are saved only when a filter is first turned on. Later changes start from
    // that saved list, so going from "ab" back to "a" brings back rows the longer text had hidden.
    if (!m_filtered) {
        m_folderFiles = m_files;
        m_folderRowInfo = m_rowInfo;
    }
    if (text.empty()) {
        m_files = std::move(m_folderFiles);
        m_rowInfo = std::move(m_folderRowInfo);
        m_folderFiles.clear();
        m_folderRowInfo.clear();
        m_filtered = false;
        m_filterMatchesNothing = false;
    } else {
        m_filter = PathPattern::ForName(text);
        m_filtered = true;
        m_filterMatchesNothing = matchesNothing;
        ApplyFilter();
    }
    m_selected.assign(m_files.size(), 0);
    m_selectedCount = 0;
    m_focused = kNoRow;
    if (m_host) m_host->OnEndReset();
}

// Needs the whole folder in m_folderFiles and m_folderRowInfo. It leaves the selection and focus
// alone, so the caller has to reset them to the new row count.
void FileList::ApplyFilter() {
    m_files.clear();
    m_rowInfo.clear();
    if (m_filterMatchesNothing) return;
    if (m_namesStale) {
        // A rename changed a name: gather them again, in the rows' order, and key the rows anew.
        m_names.clear();
        m_nameEnds.clear();
        for (std::size_t row = 0; row < m_folderFiles.size(); ++row) {
            m_names.append(m_folderFiles[row]->GetName());
            m_nameEnds.push_back(m_names.size());
            // Rewriting the keys here is enough: the shown rows were cleared above and are copied
            // from these entries below, so no row keeps a key into the old block.
            m_folderRowInfo[row].nameKey = static_cast<std::uint32_t>(row);
        }
        m_namesStale = false;
    }
    // The names are matched in one pass over their block, then the rows look their result up.
    std::vector<std::uint8_t> matches(m_nameEnds.size());
    const std::string_view names = m_names;
    std::size_t start = 0;
    // Names of deleted files may still lie in the block. They are matched too, but no row holds
    // their key, so the result goes unused.
    for (std::size_t key = 0; key < m_nameEnds.size(); ++key) {
        matches[key] = m_filter.Matches(names.substr(start, m_nameEnds[key] - start)) ? 1 : 0;
        start = m_nameEnds[key];
    }
    m_files.reserve(m_folderFiles.size());
    m_rowInfo.reserve(m_folderFiles.size());
    for (std::size_t row = 0; row < m_folderFiles.size(); ++row) {
        // Looked up by key rather than by row, because sorting moves the rows and leaves the names
        // where they are.
        if (!matches[m_folderRowInfo[row].nameKey]) continue;
        m_files.push_back(m_folderFiles[row]);
        m_rowInfo.push_back(m_folderRowInfo[row]);
    }
}

// The chosen sort and the filter are kept, so the next fill applies them again.
void FileList::Clear() {
    m_pendingSort.reset();
    if (m_host) m_host->OnBeginReset();
    m_files.clear();
    m_rowInfo.clear();
    m_typeTable.clear();
    m_folderFiles.clear();
    m_folderRowInfo.clear();
    m_names.clear();
    m_nameEnds.clear();
    m_selected.clear();
    m_selectedCount = 0;
    m_focused = kNoRow;
    if (m_host) m_host->OnEndReset();
}

// A linear search over the shown rows; a file hidden by the filter gives kNoRow.
std::size_t FileList::FindRow(const PakFile* file) const {
    auto it = std::find(m_files.begin(), m_files.end(), file);
    return it == m_files.end() ? kNoRow : static_cast<std::size_t>(it - m_files.begin());
}

std::string FileList::GetColumnText(std::size_t row, int column) const {
    if (row >= m_files.size()) return std::string();
    // The type comes from the table filled at listing time, while the other columns are read from
    // the file's record on each call.
    if (column == FileColumnType) return m_typeTable[m_rowInfo[row].type].description;
    return GetFileColumnText(*m_files[row], column);
}

// Three clicks on Size give ascending, descending, ascending. Before any sort the column is -1, so
// a first click on Name sorts ascending.
void FileList::ClickColumn(int column) { SortByColumn(column, column == m_sortColumn && !m_sortDescending); }

void FileList::SortByColumn(int column, bool descending) {
    if (column < 0 || column >= FileColumnCount) return;
    // Settled first, or the thread's order would later be applied to rows this sort had already
    // moved.
    ApplyPendingSort(true);
    m_sortColumn = column;
    m_sortDescending = descending;
    Reorder(GetSortedRows(m_files, column, descending));
    if (m_filtered) {
        // The hidden rows follow, so that clearing the filter keeps the order.
        std::vector<PakFile*> folderFiles;
        std::vector<RowInfo> folderTypes;
        folderFiles.reserve(m_folderFiles.size());
        folderTypes.reserve(m_folderFiles.size());
        for (std::size_t from : GetSortedRows(m_folderFiles, column, descending)) {
            folderFiles.push_back(m_folderFiles[from]);
            folderTypes.push_back(m_folderRowInfo[from]);
        }
        m_folderFiles = std::move(folderFiles);
        m_folderRowInfo = std::move(folderTypes);
    }
}

void FileList::SetSelected(std::size_t row, bool selected) {
    // Leaving early when nothing changes keeps m_selectedCount equal to the number of set flags.
    // The host is not told here, unlike in the calls that change the whole selection.
    if (row >= m_selected.size() || IsSelected(row) == selected) return;
    m_selected[row] = selected ? 1 : 0;
    if (selected) {
        ++m_selectedCount;
    } else {
        --m_selectedCount;
    }
}

void FileList::ClearSelection() {
    std::fill(m_selected.begin(), m_selected.end(), 0);
    m_selectedCount = 0;
    if (m_host) m_host->OnSelectionChanged();
}

void FileList::SelectAllFiles() {
    std::fill(m_selected.begin(), m_selected.end(), 1);
    m_selectedCount = m_selected.size();
    if (m_host) m_host->OnSelectionChanged();
}

std::vector<PakFile*> FileList::GetSelectedFiles() const {
    std::vector<PakFile*> files;
    files.reserve(m_selectedCount);
    for (std::size_t row = 0; row < m_files.size(); ++row) {
        if (m_selected[row]) files.push_back(m_files[row]);
    }
    return files;
}

void FileList::SelectFiles(const std::vector<PakFile*>& files) {
    std::fill(m_selected.begin(), m_selected.end(), 0);
    m_selectedCount = 0;
    m_focused = kNoRow;
    if (!files.empty()) {
        // One pass builds the map, so each requested file costs a lookup instead of a scan of all
        // rows.
        std::unordered_map<const PakFile*, std::size_t> rows;
        rows.reserve(m_files.size());
        for (std::size_t row = 0; row < m_files.size(); ++row) rows.emplace(m_files[row], row);
        for (const PakFile* file : files) {
            auto found = rows.find(file);
            if (found == rows.end()) continue;
            // The focus goes to the first listed file in the caller's order, which need not be the
            // topmost row. A file given twice is counted once, because SetSelected ignores the
            // repeat.
            if (m_focused == kNoRow) m_focused = found->second;
            SetSelected(found->second, true);
        }
    }
    if (m_host) m_host->OnSelectionChanged();
}

// A row past the end clears the focus, which keeps m_focused usable as an index wherever it is not
// kNoRow.
void FileList::SetFocusedRow(std::size_t row) { m_focused = row < m_files.size() ? row : kNoRow; }

std::size_t FileList::GetFocusedSelectedRow() const {
    return m_focused != kNoRow && m_selected[m_focused] ? m_focused : kNoRow;
}

PakFile* FileList::GetFocusedSelectedFile() const {
    std::size_t row = GetFocusedSelectedRow();
    return row == kNoRow ? nullptr : m_files[row];
}

bool FileList::EndLabelEdit(PakArchive& archive, std::size_t row, const std::optional<std::string>& newName) {
    if (row >= m_files.size() || !newName) return false;
    const char* current = archive.GetFileName(m_files[row]);
    // Copied before SetFileName runs, so the history receives the name from before the change; a
    // null name is recorded as empty.
    const std::string oldName = current ? current : "";
    if (!archive.SetFileName(m_files[row], newName->c_str())) return false;
    if (m_history) m_history->RecordFileRenamed(m_files[row], oldName);
    // The next ApplyFilter gathers the names again. The row itself stays where it is, neither
    // sorted nor tested against the filter here.
    m_namesStale = true;
    if (m_host) {
        m_host->SetModifiedFlag();
        m_host->OnLabelChanged(row);
    }
    return true;
}

bool FileList::EndLabelEditUtf8(PakArchive& archive, std::size_t row,
                                const std::optional<std::string>& utf8Name, const NameCodec& codec) {
    std::optional<std::string> bytes;
    return ConvertEditedLabel(utf8Name, codec, bytes) && EndLabelEdit(archive, row, bytes);
}

bool FileList::DeleteSelectedFiles(PakArchive& archive, Prompter& prompter, SettingsStore& settings,
                                   CommandPoster& poster) {
    if (m_selectedCount == 0) return false;
    if (!ConfirmDeletion(Settings::ConfirmFileDelete, kConfirmFileDeleteText, settings, prompter))
        return false;
    // Has to precede the collecting of runs, since the reorder moves rows and their selection.
    ApplyPendingSort(true);
    // Taken before the rows are erased, because the selection flags go with them.
    std::vector<PakFile*> doomed = GetSelectedFiles();

    // The rows go first, so the window never sees a row whose file is already gone.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    // Joins neighbouring selected rows into inclusive ranges: rows 2, 3, 4 and 7 give (2, 4) and
    // (7, 7).
    for (std::size_t row = 0; row < m_files.size(); ++row) {
        if (!m_selected[row]) continue;
        if (!runs.empty() && runs.back().second + 1 == row) {
            runs.back().second = row;
        } else {
            runs.emplace_back(row, row);
        }
    }
    std::size_t removedBeforeFocus = 0;
    bool focusRemoved = false;
    for (const auto& [first, last] : runs) {
        if (m_focused == kNoRow) break;
        // With those ranges and the focus on row 6, three rows go before it and the focus ends on
        // row 3. If the focused row itself is removed, the focus becomes kNoRow.
        if (m_focused > last) removedBeforeFocus += last - first + 1;
        if (m_focused >= first && m_focused <= last) focusRemoved = true;
    }
    auto eraseRows = [this](std::size_t first, std::size_t last) {
        auto from = static_cast<std::ptrdiff_t>(first);
        auto to = static_cast<std::ptrdiff_t>(last + 1);
        m_files.erase(m_files.begin() + from, m_files.begin() + to);
        m_rowInfo.erase(m_rowInfo.begin() + from, m_rowInfo.begin() + to);
        m_selected.erase(m_selected.begin() + from, m_selected.begin() + to);
    };
    // Row-by-row notices for a few runs keep the view's position; many runs are one reset.
    constexpr std::size_t kMostRunsNotified = 64;
    if (runs.size() <= kMostRunsNotified) {
        // Runs from the last to the first, so erasing one does not shift the row numbers of those
        // still to come.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            if (m_host) m_host->OnBeginRemoveRows(it->first, it->second);
            eraseRows(it->first, it->second);
            if (m_host) m_host->OnEndRemoveRows();
        }
    } else {
        if (m_host) m_host->OnBeginReset();
        // Compacts in place: kept never passes row, so no entry is overwritten before it has been
        // read.
        std::size_t kept = 0;
        for (std::size_t row = 0; row < m_files.size(); ++row) {
            if (m_selected[row]) continue;
            m_files[kept] = m_files[row];
            m_rowInfo[kept] = m_rowInfo[row];
            m_selected[kept] = 0;
            ++kept;
        }
        m_files.resize(kept);
        m_rowInfo.resize(kept);
        m_selected.resize(kept);
        if (m_host) m_host->OnEndReset();
    }
    m_selectedCount = 0;
    if (m_focused != kNoRow) m_focused = focusRemoved ? kNoRow : m_focused - removedBeforeFocus;

    if (m_filtered) {
        // The folder's hidden rows lose the same files.
        std::vector<PakFile*> sortedDoomed = doomed;
        // Sorted by address only to allow the binary search; doomed keeps its row order for the
        // removal below.
        std::sort(sortedDoomed.begin(), sortedDoomed.end());
        std::size_t kept = 0;
        for (std::size_t row = 0; row < m_folderFiles.size(); ++row) {
            if (std::binary_search(sortedDoomed.begin(), sortedDoomed.end(), m_folderFiles[row])) continue;
            m_folderFiles[kept] = m_folderFiles[row];
            m_folderRowInfo[kept] = m_folderRowInfo[row];
            ++kept;
        }
        m_folderFiles.resize(kept);
        m_folderRowInfo.resize(kept);
    }
    // With a history the removal goes through it, otherwise straight to the archive. Either way
    // the shown and hidden rows have already dropped these files.
    if (m_history) {
        m_history->RemoveFiles(doomed);
    } else {
        for (PakFile* file : doomed) archive.RemoveFile(file);
    }
    if (m_host) m_host->SetModifiedFlag();
    poster.PostCommand(Command::StatusRefresh);
    return true;
}

FileKeyAction FileList::GetKeyAction(ViewKey key, int& commandId) {
    // Keys that post nothing leave the command at 0, so the caller should go by the returned
    // action.
    commandId = 0;
    switch (key) {
        case ViewKey::Enter:
            commandId = Command::ViewFile;
            return FileKeyAction::PostCommand;
        case ViewKey::Delete:
            commandId = Command::DeleteFiles;
            return FileKeyAction::PostCommand;
        case ViewKey::Insert:
            return FileKeyAction::Beep;
        case ViewKey::Other:
            return FileKeyAction::None;
    }
    return FileKeyAction::None;
}
