// `pak which` and `pak list --overlay`: which archive of several gives each entry, the later
// archives' entries hiding the earlier ones'. Built on every system; `pak mount` shows the same
// tree as a file system where there is FUSE (MountCommand.cpp).
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "cli/Commands.h"
#include "cli/OverlaidArchives.h"
#include "cli/PathSelection.h"
#include "cli/ToolCommands.h"
#include "document/ArchiveOverlay.h"
#include "document/NameCodec.h"
#include "document/VisibleText.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

OverlaidArchives::OverlaidArchives(const std::vector<std::string>& paths, const std::string& codePage)
    : m_codec(codePage) {
    for (const std::string& path : paths) m_paths.push_back(std::filesystem::absolute(path).string());
}

bool OverlaidArchives::Load(std::string& failure) {
    std::vector<Source> sources;
    for (const std::string& path : m_paths) {
        Source source;
        source.archive = std::make_unique<PakArchive>();
        if (!source.archive->Open(path.c_str())) {
            failure = "cannot open " + path + ": " +
                      (source.archive->GetLastError().empty() ? std::string("not a readable archive")
                                                              : source.archive->GetLastError());
            return false;
        }
        std::string reason;
        source.file = std::make_shared<FileHandle>(OpenForReading(path, &reason));
        const std::optional<FileIdentity> opened = source.archive->GetArchiveFileIdentity();
        const std::optional<FileIdentity> identity =
            source.file->IsOpen() ? source.file->GetIdentity() : std::nullopt;
        // The file was replaced between the two opens: read it again next time.
        if (!identity || !opened || !identity->IsSameFile(*opened)) {
            failure =
                "cannot open " + path + ": " + (reason.empty() ? "it changed while it was read" : reason);
            return false;
        }
        source.identity = *identity;
        sources.push_back(std::move(source));
    }
    std::vector<const PakArchive*> archives;
    for (const Source& source : sources) archives.push_back(source.archive.get());
    auto overlay = std::make_unique<ArchiveOverlay>(archives, m_codec);
    // The old tree goes before the archives its names point into.
    m_overlay = std::move(overlay);
    m_sources = std::move(sources);
    return true;
}

bool OverlaidArchives::IsOutOfDate() const {
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        // A file that is gone keeps being read from the descriptor held open.
        const std::optional<FileIdentity> now = GetFileIdentity(m_paths[i]);
        if (now && !(*now == m_sources[i].identity)) return true;
    }
    return false;
}

namespace {

struct WhichOptions {
    std::string path;
    std::vector<std::string> archives;
};

int RunWhich(const CommonOptions& common, const WhichOptions& options) {
    OverlaidArchives overlaid(options.archives, common.codePage);
    std::string reason;
    if (!overlaid.Load(reason)) throw CommandFailure(reason);
    const NameCodec codec(common.codePage);
    const std::string path = ToTypedPath(codec, options.path, common.literal, "entry path");
    const ArchiveOverlay& overlay = overlaid.GetOverlay();
    const std::uint32_t node = overlay.FindByArchivePath(path);
    if (node == ArchiveOverlay::kNone) throw CommandFailure(options.path + ": no archive holds this entry");
    const ArchiveOverlay::Node& n = overlay.Get(node);
    if (n.isFolder) throw CommandFailure(options.path + ": a folder, not an entry");
    PrintLine(options.archives[n.source]);
    for (auto hidden = n.hidden.rbegin(); hidden != n.hidden.rend(); ++hidden)
        PrintLine("hides " + options.archives[*hidden]);
    return 0;
}

}  // namespace

int RunOverlayList(const CommonOptions& common, const std::vector<std::string>& archives) {
    OverlaidArchives overlaid(archives, common.codePage);
    std::string reason;
    if (!overlaid.Load(reason)) throw CommandFailure(reason);
    const ArchiveOverlay& overlay = overlaid.GetOverlay();
    // Depth first, each folder's children in the order they were met.
    std::vector<std::uint32_t> pending{ArchiveOverlay::kRoot};
    while (!pending.empty()) {
        const std::uint32_t node = pending.back();
        pending.pop_back();
        const ArchiveOverlay::Node& n = overlay.Get(node);
        if (!n.isFolder) {
            // A tab between the two, as cut and awk take it; the names' own control bytes are shown.
            const std::string line = EscapeControlCharacters(overlay.GetPath(node)) + "\t" +
                                     EscapeControlCharacters(archives[n.source]) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            continue;
        }
        pending.insert(pending.end(), n.children.rbegin(), n.children.rend());
    }
    return 0;
}

void AddWhichCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common) {
    auto which = std::make_shared<WhichOptions>();
    CLI::App* command = app.add_subcommand("which", "the archive that provides an entry, and those it hides");
    command->add_option("PATH", which->path, "the entry, levels separated by / or \\")->required();
    command->add_option("ARCHIVE", which->archives, "the archives, in the order the game reads them")
        ->required();
    command->callback(
        [&run, &common, which] { run = [&common, which] { return RunWhich(common, *which); }; });
}
