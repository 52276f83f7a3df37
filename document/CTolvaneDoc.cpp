#include "document/CTolvaneDoc.h"

#include "document/CommandPoster.h"
#include "document/ScopedWaitCursor.h"

#include <memory>
#include <optional>
#include <string>

namespace {
const char* const kFailedToOpen = "Failed to open document.";
const char* const kFailedToSave = "Failed to save document.";
const char* const kSavingTitle = "Saving archive";
// Save stages beyond the per-file ones.
constexpr int kFixedSaveSteps = 4;

// Finish is harmless on a window that was never created, so it runs exactly once on every path
// (a second Finish would release a wait-cursor level that is not ours).
class ProgressScope {
public:
    explicit ProgressScope(std::unique_ptr<ProgressSink> sink) : m_sink(std::move(sink)) {}
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    ~ProgressScope() { Finish(); }
    ProgressSink* get() const { return m_sink.get(); }
    void Finish() {
        if (m_sink && !m_finished) m_sink->Finish();
        m_finished = true;
    }

private:
    std::unique_ptr<ProgressSink> m_sink;
    bool m_finished = false;
};
}  // namespace

CTolvaneDoc::CTolvaneDoc(Prompter& prompter, DocumentHost& host) : DocumentBase(prompter, host) {}

void CTolvaneDoc::DeleteContents() {
    DocumentBase::DeleteContents();
    archive.Close();
    currentFolder = nullptr;
}

bool CTolvaneDoc::OnNewDocument() {
    if (!DocumentBase::OnNewDocument()) return false;
    if (CommandPoster* poster = GetHost().GetMainWindowPoster()) poster->PostCommand(kStatusRefreshCommand);
    return true;
}

bool CTolvaneDoc::OnOpenDocument(const std::filesystem::path& path) {
    currentFolder = nullptr;
    DeleteContents();
    SetModifiedFlag(false);
    if (!archive.Open(path.c_str())) {
        // The message box runs an event loop, and the views would paint items of records that
        // are gone: they refill from the empty archive first.
        UpdateAllViews(nullptr);
        GetPrompter().Ask(kFailedToOpen, PromptButtons::Ok, PromptIcon::Exclamation);
        return false;
    }
    if (CommandPoster* poster = GetHost().GetMainWindowPoster()) poster->PostCommand(kStatusRefreshCommand);
    return true;
}

bool CTolvaneDoc::OnSaveDocument(const std::filesystem::path& path) {
    ScopedWaitCursor waitCursor(GetHost());
    ProgressScope progress(GetHost().CreateProgressSink());

    ProgressCallback callback = nullptr;
    std::optional<SaveProgressTarget> target;
    const std::uint32_t fileCount = archive.GetFileCount();
    if (fileCount > 0 && progress.get() && progress.get()->Create()) {
        progress.get()->Start(kSavingTitle, static_cast<int>(fileCount + kFixedSaveSteps));
        progress.get()->Pump();
        target.emplace(SaveProgressTarget{*progress.get(), m_codec});
        callback = &SaveProgressCallback;
    }
    const bool saved = archive.Save(path.c_str(), callback, target ? &*target : nullptr);
    progress.Finish();

    if (saved) {
        SetModifiedFlag(false);
        return true;
    }
    GetPrompter().Ask(kFailedToSave, PromptButtons::Ok, PromptIcon::Exclamation);
    return false;
}

int SaveProgressCallback(int stage, const char* text, void* user) {
    auto* target = static_cast<SaveProgressTarget*>(user);
    if (!target) return 0;
    ProgressSink* progress = &target->sink;
    switch (stage) {
        case 1:
            progress->SetActionText("sorting archive data");
            break;
        case 2:
            // The save passes the name as the archive holds it, in its code page.
            progress->SetActionText("processing " + target->codec.ToUtf8(text ? text : ""));
            break;
        case 3:
            progress->SetActionText("writing directory structure");
            break;
        case 4:
            progress->SetActionText("copying temporary archive");
            break;
        case 5:
            progress->SetActionText("deleting temporary file(s)");
            break;
        default:
            break;
    }
    progress->Step();
    progress->Pump();
    return 0;
}
