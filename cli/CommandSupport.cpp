// Opening, saving and naming helpers shared by the pak subcommands.
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "archive/PakName.h"
#include "archive/TempDirectory.h"
#include "cli/Commands.h"
#include "cli/PathSelection.h"
#include "cli/TerminalProgress.h"
#include "document/CTolvaneDoc.h"
#include "document/Utf8.h"
#include "document/VisibleText.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The engine's reason can be empty, and the fallback then keeps the caller's message from ending
// in a bare colon.
std::string DescribeFailure(const PakArchive& archive, const char* fallback) {
    const std::string& reason = archive.GetLastError();
    return reason.empty() ? std::string(fallback) : reason;
}

}  // namespace

// The text goes in as an argument, not as the format, so a "%" in a file name is printed as it
// stands.
void PrintMessage(const std::string& text) {
    std::fprintf(stderr, "pak: %s\n", EscapeControlCharacters(text).c_str());
}

std::string ResolveArchivePath(const std::string& path) {
    if (path != "-") return path;
    // One copy serves every "-" of the run (diff - -): standard input can be read only once.
    static FileHandle copy;
    // A non-empty value doubles as the mark that standard input has been dealt with. A failed
    // attempt leaves it empty.
    static std::string resolved;
    if (!resolved.empty()) return resolved;
    if (isatty(STDIN_FILENO) == 1)
        throw CommandFailure(
            "-: standard input is a terminal, not an archive (pipe one in: cat a.pak | pak list -)");
    struct stat status {};
    if (fstat(STDIN_FILENO, &status) != 0)
        throw CommandFailure(std::string("-: cannot read standard input: ") + std::strerror(errno));
    // A regular file can be read at any offset through a second opening, so it needs no copy. An
    // empty reopen path is no error here: the copy below takes over.
    if (S_ISREG(status.st_mode)) {
        resolved = GetReopenPath(STDIN_FILENO);
        if (!resolved.empty()) return resolved;
    }
    FileHandle scratch = CreateUnnamedFile(GetTempDirectory());
    if (!scratch.IsOpen())
        throw CommandFailure("-: cannot make a scratch file for standard input in " +
                             GetTempDirectory().string() + ": " + std::strerror(errno));
    std::vector<char> buffer(1 << 16);
    // A pipe may hand over less than a full buffer, so each piece is written at the running total:
    // reads of 65536 and 4464 bytes land at 0 and 65536 and leave the offset at 70000.
    for (std::uint64_t offset = 0;;) {
        const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
        // A signal arrived before any byte was read, so nothing is lost by asking again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw CommandFailure(std::string("-: cannot read standard input: ") + std::strerror(errno));
        // Zero means the end of input. An empty pipe therefore gives an empty scratch file, which
        // is left for the opening of the archive to judge.
        if (got == 0) break;
        if (!scratch.WriteAt(buffer.data(), static_cast<std::size_t>(got), offset))
            throw CommandFailure("-: cannot copy standard input to a scratch file in " +
                                 GetTempDirectory().string() + ": " + std::strerror(errno));
        offset += static_cast<std::uint64_t>(got);
    }
    // The handle moves to the static before its path is taken: the path is derived from the
    // descriptor, which must stay open after this function returns.
    copy = std::move(scratch);
    resolved = GetReopenPath(copy.GetDescriptor());
    if (resolved.empty())
        throw CommandFailure("-: the scratch copy of standard input in " + GetTempDirectory().string() +
                             " cannot be opened again");
    return resolved;
}

// Failures name the path as it was typed, so standard input shows as "-" and not as the path it
// resolved to.
void OpenArchiveOrThrow(PakArchive& archive, const std::string& path) {
    if (!archive.Open(ResolveArchivePath(path).c_str()))
        throw CommandFailure("cannot open " + path + ": " +
                             DescribeFailure(archive, "not a readable archive"));
}

void SaveArchiveOrThrow(PakArchive& archive, const std::string& path, const CommonOptions& common) {
    TerminalProgress progress(!common.quiet);
    // The bar is created only when there are files to save. Without one, the save gets neither the
    // progress callback nor the keep-alive.
    const bool withProgress = archive.GetFileCount() > 0 && progress.Create();
    if (withProgress) {
        // The sum is made in 64 bits and then capped, because the bar takes an int: 10 files give
        // a range of 14, and a huge count stops at INT_MAX.
        const std::uint64_t range = std::uint64_t{archive.GetFileCount()} + 4;
        progress.Start("Saving archive", static_cast<int>(std::min<std::uint64_t>(range, INT_MAX)));
        progress.Pump();
    }
    const NameCodec codec(common.codePage);
    SaveProgressTarget target{progress, codec};
    PakSaveOptions options;
    options.overrideWriteProtection = common.overrideWriteProtection;
    options.inPlace = common.inPlace;
    // The lambda refers to the local target, so these options must not be used after this function
    // returns.
    if (withProgress) options.keepAlive = [&target] { return SaveKeepAlive(target); };
    const bool saved =
        archive.Save(path.c_str(), withProgress ? SaveProgressCallback : nullptr, &target, options);
    // Ended on success and failure alike, before any message below is printed.
    progress.Finish();
    if (!saved) {
        std::string reason = DescribeFailure(archive, "the save failed");
        // The hint is added for this refusal alone, since --force would not help with other
        // failures.
        if (archive.GetLastSaveRefusal() == PakSaveRefusal::WriteProtected)
            reason += " (--force saves over it)";
        throw CommandFailure("cannot save " + path + ": " + reason);
    }
    // The save has succeeded by now: the note and the warning inform without changing the outcome,
    // and --quiet does not silence them.
    if (!archive.GetLastSaveNote().empty()) PrintMessage(path + ": " + archive.GetLastSaveNote());
    if (!archive.GetLastWarning().empty())
        std::fprintf(stderr, "pak: warning: %s\n", archive.GetLastWarning().c_str());
}

// The caller keeps the returned object through reading, editing and saving. It also comes back
// without a lock when there was no file.
ArchiveLock LockArchiveOrThrow(const std::string& path) {
    if (path == "-")
        throw CommandFailure(
            "-: an archive read from standard input cannot be changed in place "
            "(write the result elsewhere, as repack - -o OUT does)");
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

// A null folder means a root entry. File "b.txt" in folder "maps\old" gives "maps\old\b.txt".
std::string GetEntryPath(const PakFile* file) {
    std::string path;
    if (const PakFolder* folder = file->GetFolder()) {
        path = folder->GetName();
        path += '\\';
    }
    path += file->GetName();
    return path;
}

std::string ShowEntryPath(const NameCodec& codec, std::string_view path, bool literal) {
    if (literal) return codec.ToUtf8(path);
    // Level by level: in a code page such as Shift_JIS the separator byte reads as another
    // character when the whole path is converted.
    std::string shown;
    // For "maps\old\a.txt" the separators are at 4 and 8, so the levels start at 0, 5 and 9 and
    // the result is "maps/old/a.txt". A path without a separator returns in the first round.
    for (std::size_t start = 0;;) {
        const std::size_t split = path.find('\\', start);
        shown +=
            codec.ToUtf8(path.substr(start, split == std::string::npos ? std::string::npos : split - start));
        if (split == std::string::npos) return shown;
        shown += '/';
        start = split + 1;
    }
}

std::string DescribeUnwritableName(const NameCodec& codec, const std::string& utf8) {
    // Tested first, because text that is not UTF-8 would not be helped by the advice to choose
    // another code page.
    if (!IsValidUtf8(utf8)) return "is not valid UTF-8 text";
    return "cannot be written in the code page " + codec.GetCodePage() +
           " (choose another with --code-page or the environment variable PAK_CODE_PAGE)";
}

std::string ToArchiveName(const NameCodec& codec, const std::string& utf8, const char* what) {
    std::optional<std::string> bytes = codec.FromUtf8(utf8);
    if (!bytes) throw CommandFailure(utf8 + ": the " + what + " " + DescribeUnwritableName(codec, utf8));
    return *bytes;
}

// The result of the write is not looked at here. A failure stays in the stream's error flag for a
// later check.
void PrintLine(const std::string& text) {
    const std::string line = EscapeControlCharacters(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// Zero takes the plural: "0 entries", "1 entry", "2 entries".
std::string CountOf(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string ToFolderNameOrThrow(const NameCodec& codec, const std::string& utf8, bool literal) {
    const std::string name = ToTypedPath(codec, utf8, literal, "folder name");
    // This check comes before the ones below because front() and back() are undefined on an empty
    // string.
    if (name.empty()) throw CommandFailure("a folder name cannot be empty");
    // The limit counts archive bytes, not typed ones: "é" is two bytes in UTF-8 but one in
    // windows-1252.
    if (name.size() > PakName::kMaxLength)
        throw CommandFailure(utf8 + ": a folder name holds at most " + std::to_string(PakName::kMaxLength) +
                             " bytes");
    // Refuses "\maps", "maps\" and "maps\\old", while "maps\old" passes. The rule holds for
    // literal names too.
    if (name.front() == '\\' || name.back() == '\\' || name.find("\\\\") != std::string::npos)
        throw CommandFailure(utf8 + ": a folder name cannot have an empty level");
    return name;
}
