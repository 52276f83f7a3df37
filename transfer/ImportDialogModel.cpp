/*
 * Keeps the dialog's source list and turns it into an import request. m_sources and m_selected run
 * in parallel, one flag for each row, so InsertSorted and RemoveSelected change both together.
 * OnInitDialog applies the caller's presets, OnOK turns the list into the source block, and
 * MakeImportRequest reads that block rather than the list, so it belongs after an OnOK that
 * returned true.
 */
#include "transfer/ImportDialogModel.h"

#include "archive/AsciiCase.h"
#include "document/Prompter.h"

#include <algorithm>
#include <new>

void ImportDialogModel::OnInitDialog() {
    // Noted once here, so a later change of m_nTarget to 0 does not disable the selected-folder
    // choice.
    m_bSelectedFolderOffered = m_nTarget != 0;
    if (m_droppedPaths) {
        for (const std::string& path : *m_droppedPaths) InsertSorted(path);
        // The drop is finished: its paths are listed once.
        m_droppedPaths.reset();
    }
    if (!m_bCompressionAllowed) m_nCompression = 0;
}

void ImportDialogModel::SetSelected(std::size_t row, bool selected) {
    // A row past the end of the list is ignored.
    if (row < m_selected.size()) m_selected[row] = selected;
}

void ImportDialogModel::ClearSelection() { std::fill(m_selected.begin(), m_selected.end(), false); }

void ImportDialogModel::AddChosenFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const bool listed = std::any_of(m_sources.begin(), m_sources.end(), [&](const std::string& entry) {
            return StartsWithNoCase(entry, path);
        });
        if (!listed) InsertSorted(path);
    }
}

void ImportDialogModel::AddChosenFolder(const std::string& path) { InsertSorted(path); }

void ImportDialogModel::RemoveSelected() {
    // Goes from the last row down, since erasing a row shifts the ones after it: with rows 1 and 2
    // selected, 2 goes first and 1 keeps its place.
    for (std::size_t row = m_sources.size(); row-- > 0;) {
        if (m_selected[row]) {
            m_sources.erase(m_sources.begin() + static_cast<std::ptrdiff_t>(row));
            m_selected.erase(m_selected.begin() + static_cast<std::ptrdiff_t>(row));
        }
    }
    ClearSelection();
}

bool ImportDialogModel::IsRemoveEnabled() const {
    return std::find(m_selected.begin(), m_selected.end(), true) != m_selected.end();
}

bool ImportDialogModel::OnOK(Prompter& prompter) {
    if (m_sources.empty()) return false;
    try {
        m_sourceBlock = BuildSourceBlock(m_sources);
    } catch (const std::bad_alloc&) {
        m_sourceBlock.clear();
        prompter.Ask(kOutOfMemoryText, PromptButtons::Ok, PromptIcon::Exclamation);
        return false;
    }
    return true;
}

ImportRequest ImportDialogModel::MakeImportRequest() const {
    ImportRequest request;
    request.sources = ParseSourceBlock(m_sourceBlock);
    request.level = GetCompressionLevel();
    request.intoRoot = m_nTarget == 0;
    request.replaceExisting = m_bReplace;
    request.includeSubfolders = m_bIncludeSubfolders;
    return request;
}

void ImportDialogModel::InsertSorted(const std::string& path) {
    // Equal texts keep the order they were added in.
    const auto position =
        std::upper_bound(m_sources.begin(), m_sources.end(), path,
                         [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    // The row is worked out before the insert, which makes `position` invalid.
    const auto row = position - m_sources.begin();
    m_sources.insert(position, path);
    m_selected.insert(m_selected.begin() + row, false);
}
