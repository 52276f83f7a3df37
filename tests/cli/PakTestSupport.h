// Helpers for the pak tests: run the built tool, compress entries for images, read results back.
#pragma once

#include "archive/PakArchive.h"
#include "tests/ArchiveImageBuilder.h"
#include "tests/TestSupport.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct PakResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The null-terminated pointer array execv takes; it points into `argv`.
inline std::vector<char*> ToArgv(std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The command line that runs the built tool with `arguments`.
inline std::vector<std::string> PakCommandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{PAK_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// In a forked child: takes standard input, output and error from the descriptors given, or ends
// the child with 127 when one of them could not be opened.
inline void UseStandardStreams(int in, int out, int err) {
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
}

// A wait status as an exit code: the process's own, or 128 + the signal that ended it.
inline int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs the tool with `arguments` in `workDir`, standard input empty (or `input`), both outputs
// captured. With `timeoutSeconds`, a run that takes longer is killed (exit code 128 + SIGALRM).
inline PakResult RunPak(const TempDir& scratch, const std::vector<std::string>& arguments,
                        const std::filesystem::path& workDir = {}, unsigned timeoutSeconds = 0,
                        const std::optional<std::string>& input = std::nullopt) {
    const std::filesystem::path outPath = scratch / ".pak-stdout";
    const std::filesystem::path errPath = scratch / ".pak-stderr";
    const std::filesystem::path inPath = scratch / ".pak-stdin";
    if (input) WriteBytes(inPath, *input);
    std::vector<std::string> argv = PakCommandLine(arguments);
    const std::vector<char*> pointers = ToArgv(argv);

    const pid_t child = fork();
    if (child == 0) {
        const int in = open(input ? inPath.c_str() : "/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        UseStandardStreams(in, out, err);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
        // A sanitizer report in the tool must not pass for the tool's own failure status 1.
        for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* old = std::getenv(variable);
            const std::string options =
                std::string(old ? old : "") + (old && *old ? ":" : "") + "exitcode=86";
            setenv(variable, options.c_str(), 1);
        }
        // A pending alarm survives exec.
        if (timeoutSeconds > 0) alarm(timeoutSeconds);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    PakResult result;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return result;
    result.exitCode = ExitCodeOf(status);
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    std::filesystem::remove(inPath);
    return result;
}

// Runs the tool with standard error on a pseudo-terminal (of `columns` columns, or none said)
// whose TERM is `term` (null: none); gives what the terminal received.
inline PakResult RunPakOnTerminal(const TempDir& scratch, const std::vector<std::string>& arguments,
                                  unsigned short columns = 0, const char* term = "xterm") {
    const std::filesystem::path outPath = scratch / ".pak-stdout";
    std::vector<std::string> argv = PakCommandLine(arguments);
    const std::vector<char*> pointers = ToArgv(argv);

    PakResult result;
    int terminal = -1;
    int childSide = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&terminal, &childSide, nullptr, nullptr, columns > 0 ? &size : nullptr) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        close(terminal);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) _exit(127);
        dup2(out, 1);
        dup2(childSide, 2);
        if (term)
            setenv("TERM", term, 1);
        else
            unsetenv("TERM");
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(childSide);
    char chunk[4096];
    ssize_t got = 0;
    // Reading until the child's side closes (EIO) keeps the terminal from filling up.
    while ((got = read(terminal, chunk, sizeof chunk)) > 0)
        result.err.append(chunk, static_cast<std::size_t>(got));
    close(terminal);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return result;
    result.exitCode = ExitCodeOf(status);
    result.out = ReadBytes(outPath);
    std::filesystem::remove(outPath);
    return result;
}

// A compressed "DOCP" entry whose record says it expands to `raw`'s size.
inline RawEntry CompressedEntry(std::uint32_t folderNumber, std::string name, const std::string& raw) {
    return {folderNumber, std::move(name), Zlib(raw), static_cast<std::int64_t>(raw.size())};
}

inline void Patch(std::string& bytes, std::size_t offset, const std::string& with) {
    bytes.replace(offset, with.size(), with);
}

// The archive's entries as "folder\name" and its folder names, both in list order, read by the engine.
struct ArchiveListing {
    bool opened = false;
    std::string kind;
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

inline ArchiveListing ReadListing(const std::filesystem::path& path) {
    ArchiveListing listing;
    PakArchive archive;
    if (!archive.Open(path.c_str())) return listing;
    listing.opened = true;
    listing.kind = archive.GetKind().ToString();
    for (const PakFile* f = archive.GetFirstFile(); f; f = archive.GetNextFile(f))
        listing.files.push_back(f->GetFolder() ? std::string(f->GetFolder()->GetName()) + "\\" +
                                                     std::string(f->GetName())
                                               : std::string(f->GetName()));
    for (const PakFolder* f = archive.GetFirstFolder(); f; f = archive.GetNextFolder(f))
        listing.folders.emplace_back(f->GetName());
    return listing;
}

// An entry's expanded bytes, read by the engine; none when it is missing or cannot be read.
inline std::optional<std::string> ReadEntry(const std::filesystem::path& path, const std::string& entryPath) {
    PakArchive archive;
    if (!archive.Open(path.c_str())) return std::nullopt;
    const PakFile* file = archive.FindFileByPath(entryPath.c_str());
    if (!file) return std::nullopt;
    if (file->GetStoredSize() == 0) return std::string();
    PakBufferHandle buffer(archive.GetFileData(file));
    if (!buffer || !buffer->Uncompress()) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

// Whether the entry at `entryPath` is stored compressed; none when it is missing.
inline std::optional<bool> IsEntryCompressed(const std::filesystem::path& path,
                                             const std::string& entryPath) {
    PakArchive archive;
    if (!archive.Open(path.c_str())) return std::nullopt;
    const PakFile* file = archive.FindFileByPath(entryPath.c_str());
    if (!file) return std::nullopt;
    return file->IsCompressed();
}
