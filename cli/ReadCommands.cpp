// pak list, info, cat, verify and repack: reading an archive, and saving it again unchanged.
#include "archive/PakArchive.h"
#include "archive/PakVerifier.h"
#include "cli/Commands.h"
#include "document/VisibleText.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Stored size as a percentage of the unpacked size, rounded; none when nothing is unpacked.
std::optional<int> GetRatio(const PakFile* file) {
    const std::uint64_t unpacked = file->GetUnpackedSize();
    if (unpacked == 0) return std::nullopt;
    return static_cast<int>((std::uint64_t{file->GetStoredSize()} * 100 + unpacked / 2) / unpacked);
}

void WriteOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int RunList(const CommonOptions& common, const ListOptions& options) {
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    const NameCodec codec(common.codePage);

    if (options.asJson) {
        nlohmann::json entries = nlohmann::json::array();
        for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
            std::string path = codec.ToUtf8(GetEntryPath(file));
            if (!options.showSizes) {
                entries.push_back(std::move(path));
                continue;
            }
            nlohmann::json entry = {{"path", std::move(path)},
                                    {"storedSize", file->GetStoredSize()},
                                    {"unpackedSize", file->GetUnpackedSize()},
                                    {"ratio", nullptr}};
            if (std::optional<int> ratio = GetRatio(file)) entry["ratio"] = *ratio;
            entries.push_back(std::move(entry));
        }
        WriteOut(entries.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return 0;
    }

    for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        std::string line;
        if (options.showSizes) {
            const std::optional<int> ratio = GetRatio(file);
            char columns[64];
            std::snprintf(columns, sizeof columns, "%12" PRIu32 " %12" PRIu32 " %5s  ", file->GetStoredSize(),
                          file->GetUnpackedSize(), ratio ? (std::to_string(*ratio) + "%").c_str() : "-");
            line = columns;
        }
        line += EscapeControlCharacters(codec.ToUtf8(GetEntryPath(file)));
        line += '\n';
        WriteOut(line);
    }
    return 0;
}

int RunInfo(const CommonOptions&, const InfoOptions& options) {
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);

    std::uint64_t storedBytes = 0;
    std::uint64_t unpackedBytes = 0;
    std::uint64_t compressedCount = 0;
    for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        storedBytes += file->GetStoredSize();
        unpackedBytes += file->GetUnpackedSize();
        if (file->IsCompressed()) ++compressedCount;
    }
    const ArchiveKind kind = archive.GetKind();
    std::printf("Layout:             %s\n", kind.ToString().c_str());
    std::printf("Version:            %" PRIu32 "\n", kind.Version());
    std::printf("Folders:            %" PRIu32 "\n", archive.GetFolderCount());
    std::printf("Files:              %" PRIu32 "\n", archive.GetFileCount());
    std::printf("Stored bytes:       %" PRIu64 "\n", storedBytes);
    std::printf("Unpacked bytes:     %" PRIu64 "\n", unpackedBytes);
    std::printf("Compressed entries: %" PRIu64 "\n", compressedCount);
    return 0;
}

int RunCat(const CommonOptions& common, const CatOptions& options) {
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    const NameCodec codec(common.codePage);

    const std::string path = ToArchiveName(codec, options.path, "entry path");
    const PakFile* file = archive.FindFileByPath(path.c_str());
    if (!file) throw CommandFailure(options.path + ": no such entry in " + options.archive);
    const std::string shownPath = codec.ToUtf8(GetEntryPath(file));
    // An empty entry prints nothing; one whose record claims bytes it does not store is damaged.
    if (file->GetStoredSize() == 0 && file->GetUnpackedSize() != 0)
        throw CommandFailure(shownPath + ": the entry's record gives " +
                             std::to_string(file->GetUnpackedSize()) + " bytes but it stores none");

    PakBufferHandle buffer(archive.GetFileData(file));
    if (!buffer) throw CommandFailure(shownPath + ": cannot read the entry's data");
    if (!buffer->Uncompress())
        throw CommandFailure(shownPath + ": the entry's data is damaged: it cannot be expanded to the " +
                             std::to_string(file->GetUnpackedSize()) + " bytes its record gives");
    if (buffer->GetSize() > 0 &&
        std::fwrite(buffer->GetData(), 1, buffer->GetSize(), stdout) != buffer->GetSize())
        throw CommandFailure("cannot write to standard output");
    return 0;
}

int RunRepack(const CommonOptions& common, const RepackOptions& options) {
    const std::string& target = options.output.empty() ? options.archive : options.output;
    const ArchiveLock lock = LockArchiveOrThrow(target);
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    SaveArchiveOrThrow(archive, target, common);
    return 0;
}

int RunVerify(const CommonOptions& common, const VerifyOptions& options) {
    constexpr std::size_t kShownFindings = 100;  // of each kind; the rest are only counted
    const PakVerifyReport report = PakVerifier(options.archive, kShownFindings).Run();
    if (!report.opened) throw CommandFailure("cannot open " + options.archive + ": " + report.openFailure);

    const NameCodec codec(common.codePage);
    for (const PakFinding& finding : report.findings) {
        std::string line = finding.entryPath.empty() ? options.archive : codec.ToUtf8(finding.entryPath);
        line += finding.kind == PakFindingKind::Note ? ": note: " : ": ";
        line += finding.description;
        if (!finding.otherEntryPath.empty()) line += " " + codec.ToUtf8(finding.otherEntryPath);
        WriteOut(EscapeControlCharacters(line) + "\n");
    }
    if (report.problemCount > report.keptProblems)
        WriteOut("\xE2\x80\xA6 and " + std::to_string(report.problemCount - report.keptProblems) +
                 " more problems\n");
    if (report.noteCount > report.keptNotes)
        WriteOut("\xE2\x80\xA6 and " + std::to_string(report.noteCount - report.keptNotes) + " more notes\n");
    if (report.problemCount == 0) {
        WriteOut(EscapeControlCharacters(options.archive) + ": no problems found\n");
        return 0;
    }
    std::fflush(stdout);
    PrintMessage(options.archive + ": " + std::to_string(report.problemCount) +
                 (report.problemCount == 1 ? " problem" : " problems") + " found");
    PrintMessage("'pak salvage " + options.archive +
                 " -o GOOD.pak' copies out every entry that can still be read");
    return 1;
}
