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
#include <unordered_map>

FileList::FileList(FileListHost* host) : m_host(host) {}

void FileList::FillList(const PakArchive& archive, const PakFolder* hint) {
    if (m_host) m_host->OnBeginReset();
    m_files.clear();
    m_types.clear();
    if (hint != PathOnlyFolderMarker()) {
        for (PakFile* file = archive.GetFirstFileInFolder(hint); file;
             file = archive.GetNextFileInFolder(file)) {
            m_files.push_back(file);
        }
    }
    // Types are looked up in list order, which walks the records as they lie in memory.
    std::vector<FileType> types;
    types.reserve(m_files.size());
    for (const PakFile* file : m_files) types.push_back(LookUpFileType(file->GetExtension()));
    std::vector<PakFile*> sorted;
    sorted.reserve(m_files.size());
    m_types.reserve(m_files.size());
    for (std::size_t row : GetSortedRows(m_files, FileColumnName)) {
        sorted.push_back(m_files[row]);
        m_types.push_back(std::move(types[row]));
    }
    m_files = std::move(sorted);
    if (m_sortColumn >= 0 && (m_sortColumn != FileColumnName || m_sortDescending)) {
        std::vector<std::size_t> order = GetSortedRows(m_files, m_sortColumn, m_sortDescending);
        std::vector<PakFile*> files;
        std::vector<FileType> sortedTypes;
        files.reserve(order.size());
        sortedTypes.reserve(order.size());
        for (std::size_t row : order) {
            files.push_back(m_files[row]);
            sortedTypes.push_back(std::move(m_types[row]));
        }
        m_files = std::move(files);
        m_types = std::move(sortedTypes);
    }
    m_selected.assign(m_files.size(), 0);
    m_selectedCount = 0;
    m_focused = kNoRow;
    if (m_host) m_host->OnEndReset();
}

void FileList::Clear() {
    if (m_host) m_host->OnBeginReset();
    m_files.clear();
    m_types.clear();
    m_selected.clear();
    m_selectedCount = 0;
    m_focused = kNoRow;
    if (m_host) m_host->OnEndReset();
}

std::size_t FileList::FindRow(const PakFile* file) const {
    auto it = std::find(m_files.begin(), m_files.end(), file);
    return it == m_files.end() ? kNoRow : static_cast<std::size_t>(it - m_files.begin());
}

std::string FileList::GetColumnText(std::size_t row, int column) const {
    if (row >= m_files.size()) return std::string();
    if (column == FileColumnType) return m_types[row].description;
    return GetFileColumnText(*m_files[row], column);
}

void FileList::ClickColumn(int column) { SortByColumn(column, column == m_sortColumn && !m_sortDescending); }

void FileList::SortByColumn(int column, bool descending) {
    if (column < 0 || column >= FileColumnCount) return;
    m_sortColumn = column;
    m_sortDescending = descending;
    std::vector<std::size_t> order = GetSortedRows(m_files, column, descending);
    if (m_host) m_host->OnBeginReorder();
    std::vector<PakFile*> files;
    std::vector<FileType> types;
    std::vector<std::uint8_t> selected;
    files.reserve(order.size());
    types.reserve(order.size());
    selected.reserve(order.size());
    std::size_t focused = kNoRow;
    for (std::size_t from : order) {
        if (from == m_focused) focused = files.size();
        files.push_back(m_files[from]);
        types.push_back(std::move(m_types[from]));
        selected.push_back(m_selected[from]);
    }
    m_files = std::move(files);
    m_types = std::move(types);
    m_selected = std::move(selected);
    m_focused = focused;
    if (m_host) m_host->OnEndReorder();
}

void FileList::SetSelected(std::size_t row, bool selected) {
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
        std::unordered_map<const PakFile*, std::size_t> rows;
        rows.reserve(m_files.size());
        for (std::size_t row = 0; row < m_files.size(); ++row) rows.emplace(m_files[row], row);
        for (const PakFile* file : files) {
            auto found = rows.find(file);
            if (found == rows.end()) continue;
            if (m_focused == kNoRow) m_focused = found->second;
            SetSelected(found->second, true);
        }
    }
    if (m_host) m_host->OnSelectionChanged();
}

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
    const std::string oldName = current ? current : "";
    if (!archive.SetFileName(m_files[row], newName->c_str())) return false;
    if (m_history) m_history->RecordFileRenamed(m_files[row], oldName);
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
    std::vector<PakFile*> doomed = GetSelectedFiles();

    // The rows go first, so the window never sees a row whose file is already gone.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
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
        if (m_focused > last) removedBeforeFocus += last - first + 1;
        if (m_focused >= first && m_focused <= last) focusRemoved = true;
    }
    auto eraseRows = [this](std::size_t first, std::size_t last) {
        auto from = static_cast<std::ptrdiff_t>(first);
        auto to = static_cast<std::ptrdiff_t>(last + 1);
        m_files.erase(m_files.begin() + from, m_files.begin() + to);
        m_types.erase(m_types.begin() + from, m_types.begin() + to);
        m_selected.erase(m_selected.begin() + from, m_selected.begin() + to);
    };
    // Row-by-row notices for a few runs keep the view's position; many runs are one reset.
    constexpr std::size_t kMostRunsNotified = 64;
    if (runs.size() <= kMostRunsNotified) {
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            if (m_host) m_host->OnBeginRemoveRows(it->first, it->second);
            eraseRows(it->first, it->second);
            if (m_host) m_host->OnEndRemoveRows();
        }
    } else {
        if (m_host) m_host->OnBeginReset();
        std::size_t kept = 0;
        for (std::size_t row = 0; row < m_files.size(); ++row) {
            if (m_selected[row]) continue;
            m_files[kept] = m_files[row];
            m_types[kept] = std::move(m_types[row]);
            m_selected[kept] = 0;
            ++kept;
        }
        m_files.resize(kept);
        m_types.resize(kept);
        m_selected.resize(kept);
        if (m_host) m_host->OnEndReset();
    }
    m_selectedCount = 0;
    if (m_focused != kNoRow) m_focused = focusRemoved ? kNoRow : m_focused - removedBeforeFocus;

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
