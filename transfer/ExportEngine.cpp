#include "transfer/ExportEngine.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "archive/PakBuffer.h"
#include "document/NameCodec.h"
#include "document/ProgressSink.h"
#include "document/Prompter.h"
#include "transfer/TransferNames.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <string_view>

namespace {

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SomethingExistsAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The longest name one directory level may have below `directory`.
std::size_t GetNameMax(const std::string& directory) {
    const long value = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return value > 0 ? static_cast<std::size_t>(value) : static_cast<std::size_t>(NAME_MAX);
}

bool HasLevelLongerThan(std::string_view relativePath, std::size_t nameMax) {
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t end = relativePath.find('/', start);
        if (end == std::string_view::npos) end = relativePath.size();
        if (end - start > nameMax) return true;
        start = end + 1;
    }
    return false;
}

// The archive gives null for a reference that is not a live record.
std::string_view TextOf(const char* name) { return name ? std::string_view(name) : std::string_view(); }

int ToRange(std::uint32_t count) {
    return count > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace

bool CreateDirectoryPath(const std::string& path) {
    std::string last;
    bool hasSeparator = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        hasSeparator = true;
        last = path.substr(0, i);
        // Failures do not matter here: the level may exist already, or be the empty text
        // before a leading "/"; only the final check decides.
        if (!last.empty()) ::mkdir(last.c_str(), 0777);
    }
    return hasSeparator && !last.empty() && IsDirectory(last);
}

struct ExportEngine::Run {
    explicit Run(PakArchive& archive) : buffer(archive.CreateBuffer()) {}
    PakBufferHandle buffer;
    ExportReport report;
    std::size_t nameMax = NAME_MAX;
};

ExportEngine::ExportEngine(PakArchive& archive, ProgressSink& progress, Prompter& prompter,
                           const NameCodec& codec)
    : m_archive(archive), m_progress(progress), m_prompter(prompter), m_codec(codec) {}

ExportReport ExportEngine::ExportSelectedFiles(const ExportPanes& panes, const ExportOptions& options) {
    return ExportListEntries(panes, options, true);
}

ExportReport ExportEngine::ExportFolderFiles(const ExportPanes& panes, const ExportOptions& options) {
    return ExportListEntries(panes, options, false);
}

ExportReport ExportEngine::ExportFolderTree(const ExportPanes& panes, const ExportOptions& options) {
    if (panes.currentFolder == nullptr) return ExportArchive(options);
    return ExportFolders(&panes.selectedPath, options);
}

ExportReport ExportEngine::ExportArchive(const ExportOptions& options) {
    return ExportFolders(nullptr, options);
}

ExportReport ExportEngine::ExportListEntries(const ExportPanes& panes, const ExportOptions& options,
                                             bool selectedOnly) {
    Run run(m_archive);
    run.nameMax = GetNameMax(options.target);
    std::uint32_t count = 0;
    for (const ExportListItem& item : panes.listItems) {
        if (item.selected || !selectedOnly) ++count;
    }
    const PakFolder* folder = panes.currentFolder;
    if (options.useFolderNames && m_archive.IsLiveFolder(folder)) {
        const std::string name = m_codec.ToUtf8(TextOf(m_archive.GetFolderName(folder)));
        if (IsNameBelowTarget(name) &&
            !CreateDirectoryPath(options.target + ToDiskRelativePath(name) + "/")) {
            m_prompter.Ask(kExportDirectoriesFailedText, PromptButtons::Ok, PromptIcon::None);
            return run.report;
        }
    }
    m_progress.Create();
    m_progress.Start(kExportTitle, ToRange(count));
    m_progress.Pump();
    for (const ExportListItem& item : panes.listItems) {
        if (!selectedOnly || item.selected) VisitEntry(run, item.file, folder, item.file != nullptr, options);
    }
    return FinishRun(run);
}

ExportReport ExportEngine::ExportFolders(const std::string* prefix, const ExportOptions& options) {
    Run run(m_archive);
    run.nameMax = GetNameMax(options.target);
    const auto inScope = [&](const PakFolder* folder) {
        return prefix == nullptr || StartsWithNoCase(TextOf(m_archive.GetFolderName(folder)), *prefix);
    };
    m_progress.Create();
    m_progress.Start(kExportTitle, ToRange(m_archive.GetFolderCount()));
    m_progress.Pump();
    if (options.useFolderNames) {
        m_progress.SetTitleText(kExportDirectoriesTitle);
        m_progress.Pump();
        for (const PakFolder* folder = m_archive.GetFirstFolder(); folder;
             folder = m_archive.GetNextFolder(folder)) {
            if (inScope(folder)) {
                const std::string name = m_codec.ToUtf8(TextOf(m_archive.GetFolderName(folder)));
                if (IsNameBelowTarget(name)) {
                    m_progress.SetActionText(name);
                    m_progress.Pump();
                    if (!CreateDirectoryPath(options.target + ToDiskRelativePath(name) + "/")) {
                        m_progress.Finish();
                        m_prompter.Ask(kExportDirectoriesFailedText, PromptButtons::Ok, PromptIcon::None);
                        return run.report;
                    }
                }
            }
            m_progress.Step();
            m_progress.Pump();
        }
    }
    m_progress.Start(kExportTitle, ToRange(m_archive.GetFileCount()));
    m_progress.Pump();
    for (const PakFile* entry = m_archive.GetFirstFile(); entry; entry = m_archive.GetNextFile(entry)) {
        const PakFolder* folder = entry->GetFolder();
        VisitEntry(run, entry, folder, prefix == nullptr || (folder != nullptr && inScope(folder)), options);
    }
    return FinishRun(run);
}

void ExportEngine::VisitEntry(Run& run, const PakFile* entry, const PakFolder* folderPart, bool inScope,
                              const ExportOptions& options) {
    m_progress.SetActionText(m_codec.ToUtf8(TextOf(m_archive.GetFileName(entry))));
    m_progress.Pump();
    if (inScope && PassesTypeFilter(entry, options)) WriteEntry(run, entry, folderPart, options);
    m_progress.Step();
    m_progress.Pump();
}

ExportReport ExportEngine::FinishRun(Run& run) {
    m_progress.Finish();
    run.report.completed = true;
    if (run.report.skippedTooLong > 0) {
        m_prompter.Ask("ERROR: " + std::to_string(run.report.skippedTooLong) +
                           " file(s) were not exported because their disk paths are too long!",
                       PromptButtons::Ok, PromptIcon::Exclamation);
    }
    return run.report;
}

void ExportEngine::WriteEntry(Run& run, const PakFile* entry, const PakFolder* folderPart,
                              const ExportOptions& options) {
    const std::string name = m_codec.ToUtf8(TextOf(m_archive.GetFileName(entry)));
    if (!IsNameBelowTarget(name)) {
        ++run.report.skippedUnsafeName;
        return;
    }
    std::string relative;
    if (options.useFolderNames && m_archive.IsLiveFolder(folderPart)) {
        const std::string folderName = m_codec.ToUtf8(TextOf(m_archive.GetFolderName(folderPart)));
        if (!IsNameBelowTarget(folderName)) {
            ++run.report.skippedUnsafeName;
            return;
        }
        relative = ToDiskRelativePath(folderName) + "/";
    }
    relative += ToDiskRelativePath(name);
    const std::string path = options.target + relative;
    // Refused here rather than left to a silent failed write, so the user hears about it.
    if (path.size() >= PATH_MAX || HasLevelLongerThan(relative, run.nameMax)) {
        ++run.report.skippedTooLong;
        return;
    }
    if (!options.overwrite && SomethingExistsAt(path)) {
        ++run.report.skippedExisting;
        return;
    }
    PakBuffer* buffer = run.buffer.get();
    if (buffer == nullptr || !m_archive.ReadFileData(entry, buffer)) {
        ++run.report.skippedNoData;
        return;
    }
    if (!buffer->Uncompress()) {
        buffer->Free();
        ++run.report.skippedNoData;
        return;
    }
    if (buffer->SaveToFile(path))
        ++run.report.written;
    else
        ++run.report.failedWrites;
    buffer->Free();
}

bool ExportEngine::PassesTypeFilter(const PakFile* entry, const ExportOptions& options) const {
    if (!options.typeFilter) return true;
    const std::string_view extension = entry->GetExtension();
    // An entry without a type never passes a filter.
    return !extension.empty() && EqualsNoCase(m_codec.ToUtf8(extension), *options.typeFilter);
}

std::optional<ExportReport> ExportEngine::RunExportCommand(const ExportPanes& panes,
                                                           const ExportDialogResult& result) {
    const ExportOptions options = MakeExportOptions(result);
    if (!CreateDirectoryPath(options.target)) {
        m_prompter.Ask(kExportTargetFailedText, PromptButtons::Ok, PromptIcon::Exclamation);
        return std::nullopt;
    }
    switch (result.scope) {
        case kExportSelectedFiles:
            return ExportSelectedFiles(panes, options);
        case kExportFolderFiles:
            return ExportFolderFiles(panes, options);
        case kExportFolderTree:
            return ExportFolderTree(panes, options);
        default:
            return ExportArchive(options);
    }
}

void ExportEngine::OnExport(
    const ExportPanes& panes,
    const std::function<std::optional<ExportDialogResult>(int presetScope)>& showDialog) {
    if (!IsExportEnabled(m_archive)) {
        m_prompter.Beep();
        return;
    }
    const std::optional<ExportDialogResult> result = showDialog(GetExportScopePreset(panes));
    if (result) RunExportCommand(panes, *result);
}

bool IsExportEnabled(const PakArchive& archive) { return !archive.IsEmpty(); }

int GetExportScopePreset(const ExportPanes& panes) {
    if (!panes.hasFileList || panes.listItems.empty()) return kExportFolderTree;
    for (const ExportListItem& item : panes.listItems) {
        if (item.selected) return kExportSelectedFiles;
    }
    return kExportFolderFiles;
}

ExportOptions MakeExportOptions(const ExportDialogResult& result) {
    ExportOptions options;
    options.target = result.targetPath;
    if (options.target.empty() || options.target.back() != '/') options.target += '/';
    options.useFolderNames = result.useFolderNames;
    options.overwrite = result.overwrite;
    if (result.onlyType && !result.fileType.empty()) options.typeFilter = result.fileType;
    return options;
}
