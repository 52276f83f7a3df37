// The framework's New, Open, Save, Save As and close commands over the one document, in their order.
#pragma once

#include "document/DocumentBase.h"

#include <filesystem>

// The frame calls these for its menu commands; the dialogs they need come from DocumentHost,
// the message boxes from Prompter. After each the frame refreshes its title from the document.
class DocumentCommands {
public:
    enum class OpenOutcome { Opened, Cancelled, Failed };

    DocumentCommands(DocumentBase& document, DocumentHost& host) : m_document(document), m_host(host) {}

    // New (57600): SaveModified, then the "Untitled" title and OnNewDocument, then every view is
    // told to refill (no hint). False when the user cancelled or the new document failed.
    bool FileNew();
    // Open (57601): asks for a path, then OpenDocumentFile. False when cancelled or failed.
    bool FileOpen();
    // Opens path (the command line, a recent file, the Open dialog): SaveModified, then
    // OnOpenDocument. On success the document takes the path and title, the path goes to the
    // front of the recent-file list and every view is told to refill. On failure the document
    // becomes a fresh untitled one (no path, so a later Save asks for one) and the views are told
    // to refill, so none keeps records of the archive that was emptied. False when cancelled
    // or failed.
    bool OpenDocumentFile(const std::filesystem::path& path) {
        return TryOpenDocumentFile(path) == OpenOutcome::Opened;
    }
    // The same, telling a cancelled "Save changes to %1?" from a failed open.
    OpenOutcome TryOpenDocumentFile(const std::filesystem::path& path);
    // Save (57603) and Save As (57604).
    bool FileSave() { return m_document.DoFileSave(); }
    bool FileSaveAs() { return m_document.DoSave(std::nullopt); }
    // Closing the main window or quitting: true when the program may go on closing.
    bool CanCloseDocument() { return m_document.SaveModified(); }

private:
    // Turns the document into an empty untitled one and tells the views.
    bool MakeNewDocument();

    DocumentBase& m_document;
    DocumentHost& m_host;
};
