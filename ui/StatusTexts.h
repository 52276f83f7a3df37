// The three status-bar summaries of the archive: files, folder records and unpacked bytes.
#pragma once

#include <cstdint>
#include <string>

class PakArchive;

// The texts panes 1 to 3 show until the first status refresh (they also size the panes).
inline constexpr const char* kFilesIndicatorTemplate = "0,000,000 File(s)";
inline constexpr const char* kFoldersIndicatorTemplate = "0,000,000 Folder(s)";
inline constexpr const char* kBytesIndicatorTemplate = "0,000,000 KByte(s)";
// Pane 0 when no menu item or button is being prompted.
inline constexpr const char* kIdleStatusText = "Tolvane - Ready";

// "999 Files", "1,000 Files", "1234,567 Files": one thousands separator at most.
std::string FormatFileCount(std::uint32_t count);
std::string FormatFolderCount(std::uint32_t count);
// Below 65536 in bytes ("1,000 Byte"), from there in whole KiB ("1,001 KByte").
std::string FormatByteTotal(std::uint64_t total);

struct StatusSummary {
    std::uint32_t fileCount = 0;
    std::uint32_t folderCount = 0;
    // Sum of the unpacked sizes. 64 bits wide: an archive may hold many entries of up to 4 GiB
    // each, and a 32-bit sum would show a total that wrapped as if it were the real one.
    std::uint64_t byteTotal = 0;

    std::string FilesText() const { return FormatFileCount(fileCount); }
    std::string FoldersText() const { return FormatFolderCount(folderCount); }
    std::string BytesText() const { return FormatByteTotal(byteTotal); }
};

// Walks the whole file list once; a null archive (no active document) gives zeros.
StatusSummary ComputeStatusSummary(const PakArchive* archive);
