#include "ui/FileList.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "document/CommandPoster.h"
#include "document/NameCodec.h"
#include "document/Prompter.h"
#include "document/SettingsKeys.h"
#include "ui/CommandIds.h"
#include "ui/ViewEditSupport.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

constexpr FileColumnInfo kColumns[] = {
    {"Name", false, 150}, {"Type", false, 150},  {"Size", true, 100},
    {"Ratio", true, 50},  {"Packed", true, 100},
};

struct FileTypeRow {
    const char* extension;
    const char* description;
    int icon;
};

constexpr FileTypeRow kFileTypes[] = {
    {"pic", "Pic Image", FileIconPicture},
    {"tga", "Targa Image", FileIconPicture},
    {"bmp", "Windows Bitmap", FileIconPicture},
    {"wav", "Microsoft Wave", FileIconSound},
    {"odf", "Object Definition File", FileIconConfiguration},
    {"cfg", "Configuration File", FileIconConfiguration},
    {"inf", "Configuration File", FileIconConfiguration},
    {"ini", "Configuration File", FileIconConfiguration},
    {"txt", "Text File", FileIconText},
    {"des", "Description File", FileIconText},
    {"otf", "Objectives File", FileIconText},
    {"wat", "Level Data", FileIconLevelData},
    {"mrq", "Level Data", FileIconLevelData},
    {"ter", "Level Data", FileIconLevelData},
    {"trn", "Level Data", FileIconLevelData},
    {"sky", "Level Data", FileIconLevelData},
    {"hgt", "Level Data (Dunmor)", FileIconLevelData},
    {"lgt", "Level Data (Dunmor)", FileIconLevelData},
    {"mat", "Level Data (Dunmor)", FileIconLevelData},
    {"xsi", "3D Object Data", FileIcon3DData},
    {"msh", "3D Mesh Data", FileIcon3DData},
};

// The Ratio sort key: 100 - r, not clamped (101 for an empty file).
int GetRatioKey(const PakFile& file) {
    return 100 - GetStoredPercent(file.GetStoredSize(), file.GetUnpackedSize());
}

template <typename T>
int CompareValues(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A row's sort key held beside the row, so that sorting 100,000 rows does not chase every
// file's name through memory: text columns keep their first 16 lowered bytes (ties fall back to
// the full comparison), number columns their value.
struct RowKey {
    std::uint64_t high;
    std::uint64_t low;
    // Text length, capped at 17: up to 16 the packed bytes and the length decide alone.
    std::size_t length;
    std::size_t row;
};

std::uint64_t PackLowered(std::string_view text, std::size_t offset) {
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const unsigned char c = offset + i < text.size() ? static_cast<unsigned char>(text[offset + i]) : 0;
        packed = (packed << 8) | AsciiLower(c);
    }
    return packed;
}

// The rows in ascending order of CompareFiles on the column; equal rows keep their order.
std::vector<std::size_t> GetSortedRows(const std::vector<PakFile*>& files, int column) {
    const bool isText = column == FileColumnName || column == FileColumnType;
    std::vector<RowKey> keys;
    keys.reserve(files.size());
    for (std::size_t row = 0; row < files.size(); ++row) {
        const PakFile& file = *files[row];
        RowKey key{0, 0, 0, row};
        switch (column) {
            case FileColumnName:
            case FileColumnType: {
                std::string_view text = column == FileColumnName ? file.GetName() : file.GetExtension();
                key.high = PackLowered(text, 0);
                key.low = PackLowered(text, 8);
                key.length = std::min<std::size_t>(text.size(), 17);
                break;
            }
            case FileColumnSize:
                key.high = file.GetUnpackedSize();
                break;
            case FileColumnPacked:
                key.high = file.GetStoredSize();
                break;
            case FileColumnRatio:
                // Signed key shifted into the unsigned range, order kept.
                key.high = static_cast<std::uint64_t>(static_cast<std::int64_t>(GetRatioKey(file)) +
                                                      (std::int64_t{1} << 32));
                break;
            default:
                break;
        }
        keys.push_back(key);
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const RowKey& a, const RowKey& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        if (!isText) return false;
        if (a.length <= 16 && b.length <= 16) return a.length < b.length;
        return CompareFiles(files[a.row], files[b.row], column) < 0;
    });
    std::vector<std::size_t> rows;
    rows.reserve(keys.size());
    for (const RowKey& key : keys) rows.push_back(key.row);
    return rows;
}

}  // namespace

std::span<const FileColumnInfo> GetFileColumns() { return kColumns; }

FileType LookUpFileType(std::string_view extension) {
    for (const FileTypeRow& row : kFileTypes) {
        if (CompareNoCase(extension, row.extension) == 0) return {row.description, row.icon};
    }
    if (extension.empty()) return {"Unknown Format", FileIconOther};
    std::string description(extension.substr(0, 32));
    for (char& c : description) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return {description + " File", FileIconOther};
}

std::string FormatKiloBytes(std::uint32_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%u,%u KB", bytes / 1000, (bytes % 1000) / 100);
    return text;
}

int GetStoredPercent(std::uint32_t storedSize, std::uint32_t unpackedSize) {
    if (unpackedSize == 0) return -1;
    // Nearest integer, halves up; a result past the int range is -1 as for a zero divisor.
    std::uint64_t percent = (std::uint64_t{storedSize} * 100 + unpackedSize / 2) / unpackedSize;
    return percent > static_cast<std::uint64_t>(INT_MAX) ? -1 : static_cast<int>(percent);
}

int GetSavedPercent(std::uint32_t storedSize, std::uint32_t unpackedSize) {
    int stored = GetStoredPercent(storedSize, unpackedSize);
    return stored >= 0 && stored <= 100 ? 100 - stored : 0;
}

std::string FormatSavedPercent(std::uint32_t storedSize, std::uint32_t unpackedSize) {
    return std::to_string(GetSavedPercent(storedSize, unpackedSize)) + " %";
}

std::string GetFileColumnText(const PakFile& file, int column) {
    switch (column) {
        case FileColumnName:
            return std::string(file.GetName());
        case FileColumnType:
            return LookUpFileType(file.GetExtension()).description;
        case FileColumnSize:
            return FormatKiloBytes(file.GetUnpackedSize());
        case FileColumnRatio:
            return FormatSavedPercent(file.GetStoredSize(), file.GetUnpackedSize());
        case FileColumnPacked:
            return FormatKiloBytes(file.GetStoredSize());
        default:
            return std::string();
    }
}

int CompareFiles(const PakFile* a, const PakFile* b, int column) {
    if (!a || !b) return 0;
    switch (column) {
        case FileColumnName:
            return CompareNoCase(a->GetName(), b->GetName());
        case FileColumnType:
            return CompareNoCase(a->GetExtension(), b->GetExtension());
        case FileColumnSize:
            return CompareValues(a->GetUnpackedSize(), b->GetUnpackedSize());
        case FileColumnRatio:
            return CompareValues(GetRatioKey(*a), GetRatioKey(*b));
        case FileColumnPacked:
            return CompareValues(a->GetStoredSize(), b->GetStoredSize());
        default:
            return 0;
    }
}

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

void FileList::SortByColumn(int column) {
    if (column < 0 || column >= FileColumnCount) return;
    std::vector<std::size_t> order = GetSortedRows(m_files, column);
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
    if (!archive.SetFileName(m_files[row], newName->c_str())) return false;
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

    for (PakFile* file : doomed) archive.RemoveFile(file);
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
