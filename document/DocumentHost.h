// What the document needs from the program around it: file dialogs, wait cursor, progress window.
#pragma once

#include "document/CommandPoster.h"
#include "document/ProgressSink.h"
#include "document/ScopedWaitCursor.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The wait cursor (WaitCursorHost) shows while the document saves.
class DocumentHost : public WaitCursorHost {
public:
    virtual ~DocumentHost() = default;

    // The Open file dialog ("PAK Archives (*.pak)", "All Files (*)", which shows every file); none when
    // cancelled.
    virtual std::optional<std::filesystem::path> AskOpenPath() = 0;
    // The Save As file dialog, proposing suggestedName (e.g. "Untitled.pak" or the current
    // path) with the filter "PAK Archives (*.pak)" and the default extension ".pak"; none when
    // cancelled.
    virtual std::optional<std::filesystem::path> AskSavePath(const std::filesystem::path& suggestedName) = 0;

    // A progress window object whose Create parents it to the main window; never null.
    virtual std::unique_ptr<ProgressSink> CreateProgressSink() = 0;

    // The main window's command queue; null while there is no main window.
    virtual CommandPoster* GetMainWindowPoster() = 0;

    // Called after a document was opened or saved under a new name (an absolute path).
    virtual void AddToRecentFileList(const std::filesystem::path& path) = 0;

    // Shows one line in the status bar for a while, as after a save that had to be made another
    // way than the user chose; nothing where there is no status bar.
    virtual void ShowStatusMessage(const std::string& text) { static_cast<void>(text); }
};
