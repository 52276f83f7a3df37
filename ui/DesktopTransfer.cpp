/*
 * Connects the import and export dialogs with the engines that do the work, and words the messages
 * shown to the user. OnImport and OnExport each show a dialog, turn its result into a request, run
 * the engine and report what happened. DesktopTransferDecisions answers the engine's questions
 * during a run, while the Describe functions only build text. Export problems are split between
 * two messages: overlong paths are told by OnExportFinished, the others by OnExport.
 */
#include "ui/DesktopTransfer.h"

#include "archive/PakArchive.h"
#include "document/CommandPoster.h"
#include "document/Prompter.h"
#include "document/VisibleText.h"

#include <utility>

const char* DescribeImportProblem(const ImportProblem& problem) {
    switch (problem.stage) {
        case ImportStage::AddFolder:
            return kImportFolderFailedText;
        case ImportStage::AddFile:
            return kImportFileFailedText;
        case ImportStage::Read:
            return kImportLoadFailedText;
        // Store leaves the switch to share the final return, which also serves a value outside the
        // enum.
        case ImportStage::Store:
            break;
    }
    return kImportStoreFailedText;
}

std::string DescribeImportCancel(const ImportReport& report) {
    return "Import cancelled: " + std::to_string(report.imported) +
           (report.imported == 1 ? " file was added." : " files were added.");
}

std::string DescribeExportCancel(const ExportReport& report) {
    return "Export cancelled: " + std::to_string(report.written) +
           (report.written == 1 ? " file was written." : " files were written.");
}

// An empty string means there is nothing to tell, and OnExportFinished then shows no message.
std::string DescribeExportTooLong(const ExportReport& report) {
    if (report.skippedTooLong == 0) return {};
    return "ERROR: " + std::to_string(report.skippedTooLong) +
           " file(s) were not exported because their disk paths are too long!";
}

std::string DescribeExportProblems(const ExportReport& report) {
    std::size_t count = 0;
    std::string listed;
    for (const ExportProblem& problem : report.problems) {
        // The count goes on past the listing limit, so the heading gives the full number. With
        // three problems more than kExportProblemsListed, the text ends in "... and 3 more".
        if (problem.kind == ExportProblemKind::PathTooLong) continue;  // told in a message of its own
        // A control character in a name would break or fake a line of the message.
        if (++count <= kExportProblemsListed)
            listed += "\n" + EscapeControlCharacters(problem.path) + ": " + problem.reason;
    }
    if (count == 0) return {};
    std::string text = "ERROR: " + std::to_string(count) + " file(s) were not exported:" + listed;
    if (count > kExportProblemsListed)
        text += "\n... and " + std::to_string(count - kExportProblemsListed) + " more";
    return text;
}

// Ok skips the failed item and lets the import go on; any other answer, such as Cancel, stops it.
TransferDecision DesktopTransferDecisions::OnImportProblem(const ImportProblem& problem) {
    return m_prompter.Ask(DescribeImportProblem(problem), PromptButtons::OkCancel, PromptIcon::Information) ==
                   PromptAnswer::Ok
               ? TransferDecision::Skip
               : TransferDecision::Stop;
}

// Only a folder that could not be made is told here; other kinds of stop pass without a message
// from this method.
void DesktopTransferDecisions::OnExportStopped(const ExportStop& stop) {
    if (stop.kind == ExportStopKind::FolderNotMade)
        m_prompter.Ask(kExportDirectoriesFailedText, PromptButtons::Ok, PromptIcon::None);
}

void DesktopTransferDecisions::OnExportFinished(const ExportReport& report) {
    const std::string tooLong = DescribeExportTooLong(report);
    if (!tooLong.empty()) m_prompter.Ask(tooLong, PromptButtons::Ok, PromptIcon::Exclamation);
}

void OnImport(ImportEngine& engine, Prompter& prompter, CommandPoster& poster, PakFolder* currentFolder,
              const std::string& selectedPath, std::optional<std::vector<std::string>> droppedPaths,
              const std::function<bool(ImportDialogModel&)>& showDialog) {
    ImportDialogModel dialog;
    if (currentFolder != nullptr) dialog.m_nTarget = 1;
    // An archive kind that does not compress its data takes the compression choice away before the
    // dialog is shown.
    if (!CompressesData(engine.GetArchive().GetKind(), -1)) dialog.m_bCompressionAllowed = false;
    dialog.m_droppedPaths = std::move(droppedPaths);
    if (!showDialog(dialog)) return;
    const ImportReport& report = engine.RunImport(dialog.MakeImportRequest(), currentFolder, selectedPath);
    if (report.cancelled)
        prompter.Ask(DescribeImportCancel(report), PromptButtons::Ok, PromptIcon::Information);
    // Posted after a cancelled import too, because files added before the cancel have already
    // changed the totals. Closing the dialog without importing returns earlier and posts nothing.
    poster.PostCommand(kStatusRefreshCommand);
}

bool IsExportEnabled(const PakArchive& archive) { return !archive.IsEmpty(); }

// Offers the narrowest scope that fits the panes: the selected files if there are any, else the
// folder's files, else the folder tree when the list is absent or empty.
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
    // "out" becomes "out/" and "out/" stays as it is. The empty test must come first, since back()
    // on an empty string is undefined.
    if (options.target.empty() || options.target.back() != '/') options.target += '/';
    options.useFolderNames = result.useFolderNames;
    options.overwrite = result.overwrite;
    // Both the tick and a type are needed; a ticked box with an empty type exports files of every
    // type.
    if (result.onlyType && !result.fileType.empty()) options.typeFilter = result.fileType;
    return options;
}

std::optional<ExportReport> RunExportCommand(ExportEngine& engine, Prompter& prompter,
                                             const ExportPanes& panes, const ExportDialogResult& result) {
    ExportOptions options = MakeExportOptions(result);
    const ExportTarget target = OpenExportTarget(options.target);
    if (!target.directory.IsOpen()) {
        prompter.Ask(kExportTargetFailedText, PromptButtons::Ok, PromptIcon::Exclamation);
        return std::nullopt;
    }
    // The options only borrow the opened directory, so target has to outlive the engine call. It
    // does, because every case below returns the finished report while target is still in scope.
    options.targetDirectory = &target.directory;
    switch (result.scope) {
        case kExportSelectedFiles:
            return engine.ExportSelectedFiles(panes, options);
        case kExportFolderFiles:
            return engine.ExportFolderFiles(panes, options);
        case kExportFolderTree:
            return engine.ExportFolderTree(panes, options);
        // Any scope other than the three above exports the whole archive.
        default:
            return engine.ExportArchive(options);
    }
}

// No report means the target could not be opened and the user has been told, so nothing more is
// shown. Otherwise a cancelled run can give two messages: first the number of files written, then
// the problems met before the cancel.
void OnExport(ExportEngine& engine, Prompter& prompter, const ExportPanes& panes,
              const std::function<std::optional<ExportDialogResult>(int presetScope)>& showDialog) {
    // The archive is tested again here, so a call that did not pass the command's enabling rule
    // ends in a beep instead of an empty export.
    if (!IsExportEnabled(engine.GetArchive())) {
        prompter.Beep();
        return;
    }
    const std::optional<ExportDialogResult> result = showDialog(GetExportScopePreset(panes));
    if (!result) return;
    const std::optional<ExportReport> report = RunExportCommand(engine, prompter, panes, *result);
    if (!report) return;
    if (report->cancelled)
        prompter.Ask(DescribeExportCancel(*report), PromptButtons::Ok, PromptIcon::Information);
    const std::string problems = DescribeExportProblems(*report);
    if (!problems.empty()) prompter.Ask(problems, PromptButtons::Ok, PromptIcon::Exclamation);
}
