#include "document/DocumentCommands.h"

bool DocumentCommands::MakeNewDocument() {
    m_document.SetDefaultTitle();
    const bool made = m_document.OnNewDocument();
    m_document.UpdateAllViews(nullptr);
    return made;
}

bool DocumentCommands::FileNew() {
    if (!m_document.SaveModified()) return false;
    return MakeNewDocument();
}

bool DocumentCommands::FileOpen() {
    std::optional<std::filesystem::path> path = m_host.AskOpenPath();
    if (!path || path->empty()) return false;
    return OpenDocumentFile(*path);
}

DocumentCommands::OpenOutcome DocumentCommands::TryOpenDocumentFile(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path fullPath = std::filesystem::absolute(path, error).lexically_normal();
    if (error) fullPath = path;

    if (!m_document.SaveModified()) return OpenOutcome::Cancelled;
    if (!m_document.OnOpenDocument(fullPath)) {
        // The archive is empty now; keeping the old path would let a later Save write the
        // emptied archive over the file that was open before.
        MakeNewDocument();
        return OpenOutcome::Failed;
    }
    m_document.SetPathName(fullPath);
    m_host.AddToRecentFileList(fullPath);
    m_document.UpdateAllViews(nullptr);
    return OpenOutcome::Opened;
}
