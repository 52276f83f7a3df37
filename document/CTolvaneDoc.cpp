#include "document/CTolvaneDoc.h"

#include "archive/ArchiveLock.h"
#include "archive/FileServices.h"
#include "document/CommandPoster.h"
#include "document/ScopedWaitCursor.h"
#include "document/SettingsKeys.h"

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {
const char* const kFailedToOpen = "Failed to open document.";
const char* const kFailedToSave = "Failed to save document.";
const char* const kSavingTitle = "Saving archive";
const char* const kChangedOnDisk = "%1 was changed by another program since it was opened.\nSave over it?";
const char* const kWriteProtected = "%1 is write-protected.\nSave over it anyway?";
const char* const kHardLinked =
    "%1 has other hard links, which would keep the old archive.\nSave it under another name instead.";
const char* const kLockedByOther = "%1 is being changed by another program.\nTry again when it is done.";
// The failure's first line stays as it is; the engine's reason, when it gave one, follows below.
std::string WithReason(const char* message, const std::string& reason) {
    return reason.empty() ? std::string(message) : std::string(message) + "\n" + reason;
}
// The reason line of a failed open starts with the file, so that a start from the recent-file
// list or a drop says which file it was.
std::string NameFileInReason(const std::filesystem::path& path, const std::string& reason) {
    const std::string file = path.string();
    if (reason.empty()) return file;
    if (reason.rfind(file, 0) == 0) return reason;
    return file + ": " + reason;
}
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
// The progress of a save in place, which is usually over before a window could paint: the
// window is made only once the save has taken longer than CTolvaneDoc::kInPlaceQuiet, and from
// then on is driven as for any save.
struct QuietStartProgress {
    ProgressSink* sink;
    const NameCodec& codec;
    const ProgressThrottle::Clock& clock;
    std::chrono::steady_clock::time_point start;
    int range;
    const char* title;
    std::optional<SaveProgressTarget> target;
    bool unavailable;

    std::chrono::steady_clock::time_point Now() const {
        return clock ? clock() : std::chrono::steady_clock::now();
    }
    static int Callback(int stage, const char* text, void* user) {
        auto* quiet = static_cast<QuietStartProgress*>(user);
        if (!quiet->target) {
            if (quiet->unavailable || quiet->Now() - quiet->start < CTolvaneDoc::kInPlaceQuiet) return 0;
            if (!quiet->sink || !quiet->sink->Create()) {
                quiet->unavailable = true;
                return 0;
            }
            quiet->sink->Start(quiet->title, quiet->range);
            quiet->target.emplace(SaveProgressTarget{*quiet->sink, quiet->codec});
        }
        return SaveProgressCallback(stage, text, &*quiet->target);
    }
};

// The text with %1 replaced by the file name of path, as "Save changes to %1?" names it.
std::string NameFile(const char* text, const std::filesystem::path& path) {
    std::string message = text;
    message.replace(message.find("%1"), 2, path.filename().string());
    return message;
}
}  // namespace

CTolvaneDoc::CTolvaneDoc(Prompter& prompter, DocumentHost& host) : DocumentBase(prompter, host) {}

void CTolvaneDoc::DeleteContents() {
    DocumentBase::DeleteContents();
    history.Clear();
    history.MarkSaved();
    archive.Close();
    currentFolder = nullptr;
    m_diskPath.clear();
    m_diskIdentity.reset();
}

void CTolvaneDoc::RememberDiskFile(const std::filesystem::path& path) {
    m_diskPath = path;
    m_diskIdentity = archive.GetArchiveFileIdentity();
}

bool CTolvaneDoc::ConfirmSaveTarget(const std::filesystem::path& path, PakSaveOptions& options) {
    if (m_diskIdentity && path == m_diskPath) {
        const std::optional<FileIdentity> now = GetFileIdentity(path);
        // A file that is gone has nothing left to lose.
        if (now && *now != *m_diskIdentity &&
            GetPrompter().Ask(NameFile(kChangedOnDisk, path), PromptButtons::YesNo,
                              PromptIcon::Exclamation) != PromptAnswer::Yes)
            return false;
    }
    switch (CheckSaveTarget(path.string().c_str())) {
        case PakSaveRefusal::MultipleLinks:
            GetPrompter().Ask(NameFile(kHardLinked, path), PromptButtons::Ok, PromptIcon::Exclamation);
            return false;
        case PakSaveRefusal::WriteProtected:
            if (GetPrompter().Ask(NameFile(kWriteProtected, path), PromptButtons::YesNo,
                                  PromptIcon::Exclamation) != PromptAnswer::Yes)
                return false;
            options.overrideWriteProtection = true;
            break;
        case PakSaveRefusal::None:
            break;
    }
    return true;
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
    if (!archive.Open(path.string().c_str())) {
        const std::string reason = archive.GetLastError();
        // The message box runs an event loop, and the views would paint items of records that
        // are gone: they refill from the empty archive first.
        UpdateAllViews(nullptr);
        GetPrompter().Ask(WithReason(kFailedToOpen, NameFileInReason(path, reason)), PromptButtons::Ok,
                          PromptIcon::Exclamation);
        return false;
    }
    RememberDiskFile(path);
    if (CommandPoster* poster = GetHost().GetMainWindowPoster()) poster->PostCommand(kStatusRefreshCommand);
    return true;
}

bool CTolvaneDoc::OnSaveDocument(const std::filesystem::path& path) {
    // Held from the questions to the end of the save, so that what the user agreed to is what
    // the save replaces, and a pak edit of the same archive waits for it.
    ArchiveLock lock;
    if (lock.Acquire(path) == ArchiveLock::Result::Busy) {
        GetPrompter().Ask(NameFile(kLockedByOther, path), PromptButtons::Ok, PromptIcon::Exclamation);
        return false;
    }
    // Only a save to the file the archive was read from can append to it; Save As writes anew.
    const bool toReadFile = m_diskIdentity && path == m_diskPath;
    const bool diskAsRemembered = toReadFile && GetFileIdentity(path) == m_diskIdentity;
    PakSaveOptions options;
    if (!ConfirmSaveTarget(path, options)) return false;
    options.inPlace = toReadFile && m_settings && Settings::SaveInPlace.ReadFlag(*m_settings);

    ScopedWaitCursor waitCursor(GetHost());
    ProgressScope progress(GetHost().CreateProgressSink());

    ProgressCallback callback = nullptr;
    void* user = nullptr;
    std::optional<SaveProgressTarget> target;
    const std::uint32_t fileCount = archive.GetFileCount();
    const int range = static_cast<int>(fileCount + kFixedSaveSteps);
    QuietStartProgress quiet{progress.get(), m_codec, m_clock, {}, range, kSavingTitle, {}, false};
    if (fileCount > 0 && options.inPlace) {
        quiet.start = quiet.Now();
        callback = &QuietStartProgress::Callback;
        user = &quiet;
    } else if (fileCount > 0 && progress.get() && progress.get()->Create()) {
        progress.get()->Start(kSavingTitle, range);
        progress.get()->Pump();
        target.emplace(SaveProgressTarget{*progress.get(), m_codec});
        callback = &SaveProgressCallback;
        user = &*target;
        options.keepAlive = [&target] { return SaveKeepAlive(*target); };
    }
    const bool saved = archive.Save(path.string().c_str(), callback, user, options);
    progress.Finish();

    if (saved) {
        // The records the history kept detached still point at data the save has moved.
        history.Clear();
        history.MarkSaved();
        SetModifiedFlag(false);
        RememberDiskFile(path);
        if (const std::string& note = archive.GetLastSaveNote(); !note.empty())
            GetHost().ShowStatusMessage(static_cast<char>(std::toupper(static_cast<unsigned char>(note[0]))) +
                                        note.substr(1));
        if (!archive.GetLastWarning().empty())
            GetPrompter().Ask(archive.GetLastWarning(), PromptButtons::Ok, PromptIcon::Exclamation);
        return true;
    }
    // A save in place that failed cut the file back to what it was; only its times changed.
    if (options.inPlace && diskAsRemembered) RememberDiskFile(path);
    // A save the user cancelled left the file as it was; there is nothing to tell.
    if ((target && target->cancelled) || (quiet.target && quiet.target->cancelled)) return false;
    GetPrompter().Ask(WithReason(kFailedToSave, archive.GetLastError()), PromptButtons::Ok,
                      PromptIcon::Exclamation);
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
    if (progress->Pump() != 0) target->cancelled = true;
    return target->cancelled ? 1 : 0;
}

int SaveKeepAlive(SaveProgressTarget& target) {
    if (target.sink.Pump() != 0) target.cancelled = true;
    return target.cancelled ? 1 : 0;
}
