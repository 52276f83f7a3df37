// What the import dialog decides without a window: its source list, defaults, enabling and request.
#pragma once

#include "transfer/ImportRequest.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class Prompter;

class ImportDialogModel {
public:
    static constexpr const char* kTitle = "PAK Import";
    static constexpr const char* kFilesTitle = "Import Files";
    static constexpr const char* kFilesFilter = "All Files (*.*)|*.*||";
    static constexpr const char* kFolderPrompt = "Please select the folder you want to import.";
    static constexpr const char* kOutOfMemoryText = "ERROR: Insufficient memory to build File list!";
    // Radio buttons 1001 and 1002 in target order.
    static constexpr std::array<const char*, 2> kTargetTexts{
        " import into [Root] folder ",
        " import into selected folder ",
    };

    // 0 [Root], 1 the selected folder; the caller sets 1 when the current folder is not [Root].
    int m_nTarget = 0;
    // Index into kCompressionChoiceTexts.
    int m_nCompression = kDefaultCompressionChoice;
    // Cleared by the caller for archives whose layout cannot hold compressed data.
    bool m_bCompressionAllowed = true;
    bool m_bReplace = false;
    bool m_bIncludeSubfolders = false;
    // Set by the caller when the dialog opens for a drop: the dropped paths in drop order.
    std::optional<std::vector<std::string>> m_droppedPaths;

    // Lists the dropped paths (no duplicate check), and fixes the compression at "Don't compress
    // data" when compression is not allowed. Remembers whether the selected-folder choice is offered.
    void OnInitDialog();
    bool IsSelectedFolderChoiceEnabled() const { return m_bSelectedFolderOffered; }
    bool IsCompressionChoiceEnabled() const { return m_bCompressionAllowed; }

    // The list, kept sorted without regard to case as the list box shows it.
    const std::vector<std::string>& GetSources() const { return m_sources; }
    bool IsSelected(std::size_t row) const { return row < m_selected.size() && m_selected[row]; }
    // The list's selection as the user changed it.
    void SetSelected(std::size_t row, bool selected);
    void ClearSelection();

    // Files...: adds each path unless an entry already begins with it, ignoring case.
    void AddChosenFiles(const std::vector<std::string>& paths);
    // Folders...: adds the path without looking for duplicates.
    void AddChosenFolder(const std::string& path);
    // Remove: deletes every selected entry and clears the selection.
    void RemoveSelected();

    // OK needs at least one entry; Remove needs at least one selected entry.
    bool IsOkEnabled() const { return !m_sources.empty(); }
    bool IsRemoveEnabled() const;

    int GetCompressionLevel() const { return GetCompressionLevelForChoice(m_nCompression); }

    // Builds the source block. False means the dialog closes as if Cancel had been pressed:
    // the list is empty, or the block could not be allocated (the prompter then shows why).
    bool OnOK(Prompter& prompter);
    // The block built by OnOK; empty before it.
    const std::string& GetSourceBlock() const { return m_sourceBlock; }
    // The request for the import run after OK.
    ImportRequest MakeImportRequest() const;

private:
    void InsertSorted(const std::string& path);

    std::vector<std::string> m_sources;
    std::vector<bool> m_selected;
    std::string m_sourceBlock;
    bool m_bSelectedFolderOffered = false;
};
