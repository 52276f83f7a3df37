// Our small document base: path name, title, modified flag, the attached views and their updates.
#pragma once

#include "document/DocumentHost.h"
#include "document/Prompter.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class PakFolder;

// What a view is told with an update: a folder reference (null for the root, a PakFolder, or
// PathOnlyFolderMarker()) or no hint at all, which asks the view to refill itself completely.
using UpdateHint = std::optional<PakFolder*>;

class DocumentView {
public:
    virtual ~DocumentView() = default;
    // sender is the view that asked for the update (null when the document or the frame did);
    // it is told as well, and decides itself whether to ignore its own updates.
    virtual void OnUpdate(DocumentView* sender, const UpdateHint& hint) = 0;
};

// The document side of the new / open / save / close cycle. The commands that call these in
// their order (New, Open, Save, Save As, close) are in DocumentCommands.h.
class DocumentBase {
public:
    // Both are kept by reference for the document's whole life.
    DocumentBase(Prompter& prompter, DocumentHost& host) : m_prompter(prompter), m_host(host) {}
    DocumentBase(const DocumentBase&) = delete;
    DocumentBase& operator=(const DocumentBase&) = delete;
    virtual ~DocumentBase() = default;

    // Empty for a document that was never saved or opened.
    const std::filesystem::path& GetPathName() const { return m_pathName; }
    // Sets the path and makes the title its file name.
    void SetPathName(const std::filesystem::path& path);
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const std::string& title) { m_title = title; }
    // The title of a document without a path: "Untitled".
    void SetDefaultTitle();

    virtual bool IsModified() const { return m_modified; }
    virtual void SetModifiedFlag(bool modified = true) { m_modified = modified; }

    // The views are not owned; a view removes itself before it is destroyed.
    void AddView(DocumentView* view);
    void RemoveView(DocumentView* view);
    // Tells every attached view, in the order they were added.
    void UpdateAllViews(DocumentView* sender, const UpdateHint& hint = std::nullopt);

    // The base behaviours; a derived document calls them where it extends them.
    virtual void DeleteContents() {}
    // Empties the document: DeleteContents, no path, modified flag clear.
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const std::filesystem::path& path) = 0;
    virtual bool OnSaveDocument(const std::filesystem::path& path) = 0;
    virtual void OnCloseDocument() { DeleteContents(); }

    // The name "Save changes to %1?" shows: the file name of the path, else the title, else
    // "Untitled".
    std::string GetPromptName() const;

    // Before the document is emptied, replaced or closed: true to go on. A clear modified flag
    // goes on at once; otherwise asks "Save changes to %1?" (Yes, No, Cancel): Yes goes on only
    // when DoFileSave succeeded, No goes on, Cancel stops.
    virtual bool SaveModified();
    // Called first by SaveModified, so that changes held outside the archive (the preview's
    // editor) are applied or dropped before the modified flag is looked at.
    void SetBeforeCloseHandler(std::function<void()> handler) { m_beforeClose = std::move(handler); }
    // Called around every OnSaveDocument, the second whatever its outcome (saved, refused or
    // cancelled): a save empties the scratch data file, so what reads it on other threads (a
    // search inside entries) stops first and may start again after.
    void SetSaveHandlers(std::function<void()> before, std::function<void()> after) {
        m_beforeSave = std::move(before);
        m_afterSave = std::move(after);
    }
    // The Save command: a document without a path, or whose file may not be written, asks for a
    // path as Save As does.
    bool DoFileSave();
    // Saves under path, or asks for one first when path is none (Save As). Only a save under a
    // path that was asked for renames the document and adds it to the recent-file list.
    // False when the dialog was cancelled or OnSaveDocument failed.
    bool DoSave(const std::optional<std::filesystem::path>& path);

protected:
    Prompter& GetPrompter() { return m_prompter; }
    DocumentHost& GetHost() { return m_host; }

private:
    Prompter& m_prompter;
    DocumentHost& m_host;
    std::filesystem::path m_pathName;
    std::string m_title;
    bool m_modified = false;
    std::function<void()> m_beforeClose;
    std::function<void()> m_beforeSave;
    std::function<void()> m_afterSave;
    std::vector<DocumentView*> m_views;
};
