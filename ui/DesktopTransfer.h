// The desktop's import and export commands over the engines, and the words of their messages:
// the one place that maps the engines' problem kinds to the message boxes, texts and buttons
// the Parts give them.
#pragma once

#include "transfer/ExportDialogModel.h"
#include "transfer/ExportEngine.h"
#include "transfer/ImportDialogModel.h"
#include "transfer/ImportEngine.h"
#include "transfer/TransferProblems.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CommandPoster;
class PakArchive;
class Prompter;

inline constexpr const char* kImportFolderFailedText = "ERROR: Failed to insert new folder!";
inline constexpr const char* kImportFileFailedText = "ERROR: Failed to insert new file!";
inline constexpr const char* kImportLoadFailedText = "ERROR: Failed to load file!";
inline constexpr const char* kImportStoreFailedText = "ERROR: Failed to import file!";
inline constexpr const char* kExportTargetFailedText = "ERROR: The Target directory could not be created!";
inline constexpr const char* kExportDirectoriesFailedText = "ERROR: Failed to create directory structure!";
inline constexpr std::size_t kExportProblemsListed = 10;

// The desktop's message for an import problem: one of the four kImport…Text, by its step.
const char* DescribeImportProblem(const ImportProblem& problem);

// The desktop's message after a cancelled run: "Import cancelled: 12 files were added."
std::string DescribeImportCancel(const ImportReport& report);
// The desktop's message after a cancelled run: "Export cancelled: 12 files were written."
std::string DescribeExportCancel(const ExportReport& report);
// The desktop's message after a run that left entries unwritten for too long a disk path: their
// count. Empty when there are none.
std::string DescribeExportTooLong(const ExportReport& report);
// The desktop's one message after a run that left entries unwritten for reasons other than too
// long a path: their count and the first few paths with their reasons. Empty when there are none.
std::string DescribeExportProblems(const ExportReport& report);

// The engines' decisions answered as the desktop answers them: an import problem asks OK
// (skip it) or Cancel (stop) with an information icon; an export that could not make a folder's
// directory, or that refused entries for too long a path, says so with OK.
class DesktopTransferDecisions : public TransferDecisions {
public:
    // `prompter` is borrowed and must outlive this.
    explicit DesktopTransferDecisions(Prompter& prompter) : m_prompter(prompter) {}
    TransferDecision OnImportProblem(const ImportProblem& problem) override;
    void OnExportStopped(const ExportStop& stop) override;
    void OnExportFinished(const ExportReport& report) override;

private:
    Prompter& m_prompter;
};

// The import command (and a drop, with `droppedPaths`): presets the dialog model (target,
// whether compression is offered), shows it through `showDialog` (true for OK), runs the import,
// tells of a cancel (DescribeImportCancel) and posts the status refresh.
void OnImport(ImportEngine& engine, Prompter& prompter, CommandPoster& poster, PakFolder* currentFolder,
              const std::string& selectedPath, std::optional<std::vector<std::string>> droppedPaths,
              const std::function<bool(ImportDialogModel&)>& showDialog);

// Command 32779 is enabled when the archive holds at least one folder or file.
bool IsExportEnabled(const PakArchive& archive);
// The scope the dialog opens with: 2 without a list pane or with an empty list, otherwise 0
// when a list entry is selected, else 1.
int GetExportScopePreset(const ExportPanes& panes);
// The options the dialog's answer gives: the type filter only when "only files of type" is on
// and the type is not empty; the target with "/" appended when it does not end in one.
ExportOptions MakeExportOptions(const ExportDialogResult& result);

// The export command after the dialog's OK: makes and opens the target directory (or tells the
// user it could not) and runs the worker of the chosen scope. None when the target could not be
// made.
std::optional<ExportReport> RunExportCommand(ExportEngine& engine, Prompter& prompter,
                                             const ExportPanes& panes, const ExportDialogResult& result);
// The whole command: beeps on an empty archive; otherwise shows the dialog through
// `showDialog` (given the preset scope; none for any answer but OK), runs the export and tells
// of a cancel (DescribeExportCancel) and of entries not written (DescribeExportProblems), with
// an exclamation icon.
void OnExport(ExportEngine& engine, Prompter& prompter, const ExportPanes& panes,
              const std::function<std::optional<ExportDialogResult>(int presetScope)>& showDialog);
