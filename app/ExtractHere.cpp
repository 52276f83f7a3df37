/*
 * Unpacks one archive into a freshly made folder next to it. Run opens the archive before
 * MakeFolder is called, so an unreadable one leaves no empty folder behind, then hands both to the
 * export engine and turns its report into messages and a Result. The engine's decisions and the
 * error messages go through the same prompter.
 */
#include "app/ExtractHere.h"

#include "archive/PakArchive.h"
#include "document/Prompter.h"
#include "transfer/ExportEngine.h"
#include "ui/DesktopTransfer.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <optional>

namespace ExtractHere {

namespace {
constexpr unsigned kMaxAttempts = 1000;

void Tell(Prompter& prompter, const std::string& text) {
    prompter.Ask(text, PromptButtons::Ok, PromptIcon::Exclamation);
}
}  // namespace

std::filesystem::path CandidateFolder(const std::filesystem::path& archive, unsigned attempt) {
    std::string name = archive.filename().string();
    const std::string::size_type dot = name.rfind('.');
    // Only the last extension goes: "a.b.pak" gives "a.b".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    if (attempt > 1) name += " (" + std::to_string(attempt) + ")";
    return archive.parent_path() / name;
}

std::filesystem::path MakeFolder(const std::filesystem::path& archive, std::string& error) {
    for (unsigned attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::filesystem::path folder = CandidateFolder(archive, attempt);
        // mkdir is both the test and the claim, so no other process can take the name between a
        // check and the creation. The umask narrows the mode.
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        // Only a taken name is worth another attempt; an error such as a read-only directory would
        // meet the next candidate as well.
        if (errno != EEXIST) {
            error = folder.string() + ": " + std::strerror(errno);
            return {};
        }
    }
    error = "every name from " + CandidateFolder(archive, 1).filename().string() + " to " +
            CandidateFolder(archive, kMaxAttempts).filename().string() + " is taken";
    return {};
}

Result Run(const std::filesystem::path& archive, ProgressSink& progress, Prompter& prompter,
           const NameCodec& codec) {
    const std::string shown = archive.filename().string();
    PakArchive pak;
    if (!pak.Open(archive.c_str())) {
        const std::string& reason = pak.GetLastError();
        Tell(prompter,
             "Cannot extract " + shown + ": " + (reason.empty() ? "not a readable archive" : reason));
        return Result::Failed;
    }
    std::string error;
    const std::filesystem::path folder = MakeFolder(archive, error);
    if (folder.empty()) {
        Tell(prompter, "Cannot extract " + shown + ": no folder could be made for it (" + error + ")");
        return Result::Failed;
    }

    ExportOptions options;
    options.target = folder.string() + "/";
    options.useFolderNames = true;
    // The folder is new, but nothing already there is ever replaced.
    options.overwrite = false;
    DesktopTransferDecisions decisions(prompter);
    ExportEngine engine(pak, progress, decisions, codec);
    const ExportReport report = engine.ExportArchive(options);
    // Tested first, so a cancelled run shows one message and is not reported as failed.
    if (report.cancelled) {
        Tell(prompter, DescribeExportCancel(report));
        return Result::Cancelled;
    }
    const std::string problems = DescribeExportProblems(report);
    if (!problems.empty()) Tell(prompter, problems);
    // A run that reached its end still counts as Failed when there are problems to describe; the
    // folder and the entries written stay.
    return report.completed && problems.empty() ? Result::Extracted : Result::Failed;
}

}  // namespace ExtractHere
