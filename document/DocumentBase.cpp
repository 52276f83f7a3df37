/*
 * Runs the prompting and saving around a document whose contents a derived class handles.
 * SaveModified guards whatever would discard changes and leads to DoFileSave, which picks between
 * the known path and a dialog; both end in DoSave, which calls OnSaveDocument. Path and title
 * change only after a save has worked, so a failed or cancelled one leaves the document under its
 * old name.
 */
#include "document/DocumentBase.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {
const char* const kUntitled = "Untitled";
const char* const kAskToSave = "Save changes to %1?";
const char* const kArchiveExtension = ".pak";

const char* const kCannotWrite = "%1 cannot be written: %2.\nChoose another name to save it under.";

// A file that exists and may not be written is saved under a new name instead; the reason why
// (empty when it may be written or does not exist).
std::string WhyNotWritable(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error) || ::access(path.c_str(), W_OK) == 0) return {};
    // Taken at once, because the string work below may change errno.
    const int reason = errno;
    std::string text = kCannotWrite;
    text.replace(text.find("%1"), 2, path.filename().string());
    text.replace(text.find("%2"), 2, std::strerror(reason));
    return text;
}
}  // namespace

void DocumentBase::SetPathName(const std::filesystem::path& path) {
    m_pathName = path;
    m_title = path.filename().string();
}

void DocumentBase::SetDefaultTitle() { m_title = kUntitled; }

void DocumentBase::AddView(DocumentView* view) {
    // A null or already attached view is ignored, so no view is told twice of one update.
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void DocumentBase::RemoveView(DocumentView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void DocumentBase::UpdateAllViews(DocumentView* sender, const UpdateHint& hint) {
    // A view may detach itself while it is told; walk a copy.
    const std::vector<DocumentView*> views = m_views;
    for (DocumentView* view : views) {
        // An earlier view's OnUpdate may have removed this one, whose pointer may then be dead. A
        // view added during the walk is not in the copy and waits for the next update.
        if (std::find(m_views.begin(), m_views.end(), view) != m_views.end()) view->OnUpdate(sender, hint);
    }
}

bool DocumentBase::OnNewDocument() {
    DeleteContents();
    m_pathName.clear();
    // Cleared after DeleteContents, so a flag set while emptying does not survive.
    SetModifiedFlag(false);
    return true;
}

std::string DocumentBase::GetPromptName() const {
    if (!m_pathName.empty()) return m_pathName.filename().string();
    if (!m_title.empty()) return m_title;
    return kUntitled;
}

bool DocumentBase::SaveModified() {
    if (m_beforeClose) m_beforeClose();
    if (!IsModified()) return true;
    std::string text = kAskToSave;
    text.replace(text.find("%1"), 2, GetPromptName());
    switch (m_prompter.Ask(text, PromptButtons::YesNoCancel, PromptIcon::Question)) {
        case PromptAnswer::Yes:
            // A cancelled dialog or failed save gives false here, which stops the close or open
            // and keeps the changes.
            return DoFileSave();
        case PromptAnswer::No:
            return true;
        default:
            return false;
    }
}

bool DocumentBase::DoFileSave() {
    if (m_pathName.empty()) return DoSave(std::nullopt);
    // Said before the file dialog, which would otherwise seem to come from nowhere.
    if (const std::string why = WhyNotWritable(m_pathName); !why.empty()) {
        m_prompter.Ask(why, PromptButtons::Ok, PromptIcon::Exclamation);
        return DoSave(std::nullopt);
    }
    return DoSave(m_pathName);
}

bool DocumentBase::DoSave(const std::optional<std::filesystem::path>& path) {
    std::filesystem::path target;
    const bool asked = !path;
    if (asked) {
        std::filesystem::path suggested = m_pathName;
        if (suggested.empty()) {
            suggested = m_title.empty() ? kUntitled : m_title;
            // "Untitled" is proposed as "Untitled.pak"; a title that already has an extension
            // stays as it is.
            if (!suggested.has_extension()) suggested += kArchiveExtension;
        }
        std::optional<std::filesystem::path> chosen = m_host.AskSavePath(suggested);
        if (!chosen || chosen->empty()) return false;
        std::error_code error;
        // Made absolute so that the stored path and the recent-file entry still hold if the
        // working directory changes.
        target = std::filesystem::absolute(*chosen, error).lexically_normal();
        if (error) target = *chosen;
    } else {
        target = *path;
    }
    if (m_beforeSave) m_beforeSave();
    const bool saved = OnSaveDocument(target);
    // Runs before the result is looked at, so that whatever m_beforeSave stopped can start again
    // after a failure too.
    if (m_afterSave) m_afterSave();
    if (!saved) return false;
    if (asked) {
        SetPathName(target);
        m_host.AddToRecentFileList(target);
    }
    return true;
}
