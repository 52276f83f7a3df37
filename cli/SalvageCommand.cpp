// pak salvage: copies every entry of a damaged archive that can still be read into a new
// archive, written by the engine's ordinary save, and says what was lost.
#include "archive/PakArchive.h"
#include "archive/PakSalvage.h"
#include "cli/ToolCommands.h"
#include "document/VisibleText.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace {

struct SalvageOptions {
    std::string damaged;
    std::string output;
    // Used twice: it lets RunSalvage go on when the output exists, and it becomes the save's write
    // protection override.
    bool force = false;
};

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Rebuilds the archive in memory from what PakSalvage can read, saves it, and only then reports,
// so a failed save prints no account of salvaged entries. Returns 1 if anything was lost, even
// though the new archive has been written.
int RunSalvage(const CommonOptions& common, const SalvageOptions& options) {
    std::error_code error;
    // Anything but a clear "not found" refuses without --force, including a status that could not
    // be read and a link whose target is gone.
    if (std::filesystem::symlink_status(options.output, error).type() !=
            std::filesystem::file_type::not_found &&
        !options.force)
        throw CommandFailure(options.output + " already exists (--force replaces it)");

    PakSalvage salvage;
    if (!salvage.Open(ResolveArchivePath(options.damaged)))
        throw CommandFailure("cannot salvage " + options.damaged + ": " + salvage.GetError());

    PakArchive archive;
    if (!archive.SetKind(salvage.GetKind())) throw CommandFailure("cannot set the new archive's layout");
    // Maps the damaged archive's folder numbers to the new folders, as the entries name their
    // folder by number.
    std::unordered_map<std::uint32_t, PakFolder*> folders;
    for (const SalvagedFolder& folder : salvage.GetFolders()) {
        PakFolder* added = archive.AddFolder(folder.name.c_str());
        if (!added) throw std::bad_alloc();
        folders[folder.number] = added;
    }

    // Starts with the losses found on opening; entries that fail to read below are added to them.
    std::vector<SalvageLoss> losses = salvage.GetLosses();
    std::size_t saved = 0;
    // One buffer serves all entries in turn, so only one entry's data is held in it at a time.
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!buffer) throw std::bad_alloc();
    for (const SalvagedEntry& entry : salvage.GetEntries()) {
        std::string reason;
        if (!salvage.ReadEntry(entry, *buffer, reason)) {
            // An entry outside any folder is named alone; otherwise folder "maps" and name
            // "e1.dat" give maps\e1.dat.
            const std::string path = entry.folder.empty() ? entry.name : entry.folder + "\\" + entry.name;
            losses.push_back({path, "file record " + std::to_string(entry.number) + ": " + reason});
            continue;
        }
        // Number 0 means no folder. Any other number must be in the map, or at() throws.
        PakFolder* folder = entry.folderNumber ? folders.at(entry.folderNumber) : nullptr;
        PakFile* file = archive.AddFile(entry.name.c_str(), folder);
        if (!file) throw std::bad_alloc();
        // An empty entry is kept as a record without data. A failure here ends the command before
        // the output is written.
        if (!buffer->IsEmpty() && !archive.SetFileData(file, buffer.get()))
            throw CommandFailure("cannot keep the data of " + entry.name + " in the scratch file");
        ++saved;
    }
    buffer.Reset();

    CommonOptions saving = common;
    // This command's own --force decides, whatever the common options say, so the setting goes
    // into a copy.
    saving.overrideWriteProtection = options.force;
    SaveArchiveOrThrow(archive, options.output, saving);

    const NameCodec codec(common.codePage);
    std::string report;
    for (const std::string& note : salvage.GetNotes()) report += "note: " + note + "\n";
    for (const SalvageLoss& loss : losses) {
        report += "lost: ";
        // A loss tied to no entry has an empty path and shows only its reason.
        if (!loss.entryPath.empty()) report += EscapeControlCharacters(codec.ToUtf8(loss.entryPath)) + ": ";
        report += loss.reason + "\n";
    }
    report += EscapeControlCharacters(options.output) + ": salvaged " + std::to_string(saved) + " of " +
              Count(salvage.GetRecordedFileCount(), "entry", "entries") + " and " +
              Count(salvage.GetFolders().size(), "folder", "folders") + " from " +
              EscapeControlCharacters(options.damaged) + "\n";
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (losses.empty()) return 0;
    std::fflush(stdout);
    PrintMessage(options.damaged + ": " + Count(losses.size(), "loss", "losses") + ", see above");
    return 1;
}

}  // namespace

void AddSalvageCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common) {
    // Shared, because this function returns before the command line is parsed: the option bindings
    // and the callback need the values afterwards, and the copies in the lambdas keep them alive.
    auto options = std::make_shared<SalvageOptions>();
    CLI::App* command = app.add_subcommand(
        "salvage", "copy every readable entry of a damaged archive into a new one and report what was lost");
    command->add_option("DAMAGED", options->damaged, "the damaged archive")->required();
    command->add_option("-o,--output", options->output, "the new archive")->required();
    command->add_flag("--force", options->force, "replace an existing file, even a write-protected one");
    // Parsing only stores the action in run; the caller starts it later. run and common are held
    // by reference and so must outlive that call.
    command->callback(
        [&run, &common, options] { run = [&common, options] { return RunSalvage(common, *options); }; });
}
