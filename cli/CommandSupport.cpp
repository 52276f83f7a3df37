// Opening, saving and naming helpers shared by the pak subcommands.
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakName.h"
#include "cli/Commands.h"
#include "cli/PathSelection.h"
#include "cli/TerminalProgress.h"
#include "document/CTolvaneDoc.h"
#include "document/Utf8.h"
#include "document/VisibleText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::string DescribeFailure(const PakArchive& archive, const char* fallback) {
    const std::string& reason = archive.GetLastError();
    return reason.empty() ? std::string(fallback) : reason;
}

}  // namespace

void PrintMessage(const std::string& text) {
    std::fprintf(stderr, "pak: %s\n", EscapeControlCharacters(text).c_str());
}

void OpenArchiveOrThrow(PakArchive& archive, const std::string& path) {
    if (!archive.Open(path.c_str()))
        throw CommandFailure("cannot open " + path + ": " +
                             DescribeFailure(archive, "not a readable archive"));
}

void SaveArchiveOrThrow(PakArchive& archive, const std::string& path, const CommonOptions& common) {
    TerminalProgress progress(!common.quiet);
    const bool withProgress = archive.GetFileCount() > 0 && progress.Create();
    if (withProgress) {
        const std::uint64_t range = std::uint64_t{archive.GetFileCount()} + 4;
        progress.Start("Saving archive", static_cast<int>(std::min<std::uint64_t>(range, INT_MAX)));
        progress.Pump();
    }
    const NameCodec codec(common.codePage);
    SaveProgressTarget target{progress, codec};
    PakSaveOptions options;
    options.overrideWriteProtection = common.overrideWriteProtection;
    const bool saved =
        archive.Save(path.c_str(), withProgress ? SaveProgressCallback : nullptr, &target, options);
    progress.Finish();
    if (!saved) {
        std::string reason = DescribeFailure(archive, "the save failed");
        if (archive.GetLastSaveRefusal() == PakSaveRefusal::WriteProtected)
            reason += " (--force saves over it)";
        throw CommandFailure("cannot save " + path + ": " + reason);
    }
    if (!archive.GetLastWarning().empty())
        std::fprintf(stderr, "pak: warning: %s\n", archive.GetLastWarning().c_str());
}

ArchiveLock LockArchiveOrThrow(const std::string& path) {
    // Where a file that another program holds cannot be replaced (Windows, where the game keeps
    // its archives open), the edit is refused before any work rather than failing at its end.
    if (IsHeldByAnotherProgram(path))
        throw CommandFailure(path +
                             " is in use by another program (close the game or the editor that holds it)");
    ArchiveLock lock;
    switch (lock.Acquire(path)) {
        case ArchiveLock::Result::Busy:
            throw CommandFailure(path + " is being changed by another program");
        case ArchiveLock::Result::Failed:
            // Without a lock the edit could lose another program's change.
            throw CommandFailure("cannot lock " + path + ": " + std::strerror(errno));
        case ArchiveLock::Result::Locked:
        case ArchiveLock::Result::NoFile:
            break;
    }
    return lock;
}

std::string GetEntryPath(const PakFile* file) {
    std::string path;
    if (const PakFolder* folder = file->GetFolder()) {
        path = folder->GetName();
        path += '\\';
    }
    path += file->GetName();
    return path;
}

std::string DescribeUnwritableName(const NameCodec& codec, const std::string& utf8) {
    if (!IsValidUtf8(utf8)) return "is not valid UTF-8 text";
    return "cannot be written in the code page " + codec.GetCodePage() +
           " (choose another with --code-page or the environment variable PAK_CODE_PAGE)";
}

std::string ToArchiveName(const NameCodec& codec, const std::string& utf8, const char* what) {
    std::optional<std::string> bytes = codec.FromUtf8(utf8);
    if (!bytes) throw CommandFailure(utf8 + ": the " + what + " " + DescribeUnwritableName(codec, utf8));
    return *bytes;
}

void PrintLine(const std::string& text) {
    const std::string line = EscapeControlCharacters(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string CountOf(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string ToFolderNameOrThrow(const NameCodec& codec, const std::string& utf8, bool literal) {
    const std::string name = ToTypedPath(codec, utf8, literal, "folder name");
    if (name.empty()) throw CommandFailure("a folder name cannot be empty");
    if (name.size() > PakName::kMaxLength)
        throw CommandFailure(utf8 + ": a folder name holds at most " + std::to_string(PakName::kMaxLength) +
                             " bytes");
    if (name.front() == '\\' || name.back() == '\\' || name.find("\\\\") != std::string::npos)
        throw CommandFailure(utf8 + ": a folder name cannot have an empty level");
    return name;
}
