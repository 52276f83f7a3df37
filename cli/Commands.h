// The pak subcommands as plain functions over the engine; Main.cpp fills their options.
#pragma once

#include "archive/ArchiveLock.h"
#include "document/NameCodec.h"
#include "transfer/ImportRequest.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class PakArchive;
class PakFile;

// A command that could not do its work; Main prints "pak: " and the text and exits with 1.
class CommandFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line that asks for something impossible; Main prints it as a usage error (exit 2).
class UsageFailure : public CommandFailure {
public:
    using CommandFailure::CommandFailure;
};

struct CommonOptions {
    std::string codePage = kDefaultCodePage;
    bool quiet = false;
    // Each file named as it is written, added or removed (and no progress bar).
    bool verbose = false;
    // Paths are taken exactly as stored: no patterns, and "/" is an ordinary character.
    bool literal = false;
    // The editing commands' --force: save over a write-protected archive.
    bool overrideWriteProtection = false;
    // The editing commands' --in-place: append the change to the archive file instead of
    // writing it anew, unless the engine finds that a whole save is needed.
    bool inPlace = false;
};

struct ListOptions {
    std::string archive;
    std::vector<std::string> paths;  // none: every entry
    bool showSizes = false;
    bool asJson = false;
    bool folders = false;
    // -0: each line ends with NUL and shows the name's bytes as they are.
    bool nullTerminated = false;
    // The archive and the paths are archives seen as one tree.
    bool overlay = false;
};

struct InfoOptions {
    std::string archive;
    bool asJson = false;
};

struct CatOptions {
    std::string archive;
    std::vector<std::string> paths;
};

struct RepackOptions {
    std::string archive;
    std::string output;  // empty: in place
};

struct VerifyOptions {
    std::string archive;
    bool asJson = false;
};

struct ExtractOptions {
    std::string archive;
    std::string directory = ".";
    bool flat = false;
    bool overwrite = false;
    bool hasType = false;
    std::string type;
    std::vector<std::string> paths;  // none: the whole archive
};

// What create and add share: where the sources go and how they are stored.
struct ImportOptions {
    std::vector<std::string> sources;
    // The archive path of standard input's data when a source is "-".
    bool hasStdinPath = false;
    std::string stdinPath;
    bool hasInto = false;
    std::string into;
    int level = GetCompressionLevelForChoice(kDefaultCompressionChoice);
    bool replace = false;
    bool recursive = true;
    bool keepGoing = false;
    // Follow links to directories that lead outside the source directory holding them.
    bool dereference = false;
};

struct CreateOptions {
    std::string archive;
    std::string kind = "DOCP";
    bool force = false;
    ImportOptions import;
};

struct AddOptions {
    std::string archive;
    ImportOptions import;
};

struct RemoveOptions {
    std::string archive;
    std::vector<std::string> paths;
};

struct MakeFolderOptions {
    std::string archive;
    std::string folder;
};

struct MoveOptions {
    std::string archive;
    std::string oldPath;
    std::string newPath;
};

// Each gives the exit status: 0 success, 1 failure. Failures with a reason throw CommandFailure.
int RunList(const CommonOptions& common, const ListOptions& options);
int RunInfo(const CommonOptions& common, const InfoOptions& options);
int RunCat(const CommonOptions& common, const CatOptions& options);
int RunRepack(const CommonOptions& common, const RepackOptions& options);
int RunVerify(const CommonOptions& common, const VerifyOptions& options);
int RunExtract(const CommonOptions& common, const ExtractOptions& options);
int RunCreate(const CommonOptions& common, const CreateOptions& options);
int RunAdd(const CommonOptions& common, const AddOptions& options);
int RunRemoveFiles(const CommonOptions& common, const RemoveOptions& options);
int RunRemoveFolders(const CommonOptions& common, const RemoveOptions& options);
int RunMakeFolder(const CommonOptions& common, const MakeFolderOptions& options);
int RunMove(const CommonOptions& common, const MoveOptions& options);

// Writes "pak: TEXT" and a line end to standard error, with control characters made visible.
void PrintMessage(const std::string& text);
// Writes TEXT and a line end to standard output, with control characters made visible.
void PrintLine(const std::string& text);
// "1 entry", "2 entries": the count with the word that fits it.
std::string CountOf(std::uint64_t count, const char* one, const char* many);
// The file to read for an archive argument: the path itself, or for "-" standard input: read
// where it is when it is a regular file, otherwise (a pipe) first copied into an unnamed scratch
// file, since an archive is not read front to back. Throws when standard input is a terminal or
// cannot be read.
std::string ResolveArchivePath(const std::string& path);
// Opens `path` ("-": standard input) into `archive` or throws with the engine's reason.
void OpenArchiveOrThrow(PakArchive& archive, const std::string& path);
// Saves to `path` with a progress bar on a terminal, or throws with the engine's reason; prints
// the engine's warning, if any, as "pak: warning: ...", and when a save asked to be made in place
// was made in full, why, as "pak: ARCHIVE: saved in full: ...".
void SaveArchiveOrThrow(PakArchive& archive, const std::string& path, const CommonOptions& common);
// Locks the archive at `path` for a read-modify-write, waiting a few seconds for another program
// that holds it; throws "ARCHIVE is being changed by another program" when it keeps it. Nothing
// is locked when there is no regular file at the path (opening it then fails with the reason).
ArchiveLock LockArchiveOrThrow(const std::string& path);
// "folder\name", or "name" for a root entry, as archive bytes.
std::string GetEntryPath(const PakFile* file);
// An entry's or folder's path as archive bytes shown as UTF-8 the way it is typed back: "/"
// between levels, or, when `literal`, the stored name with its "\" unchanged.
std::string ShowEntryPath(const NameCodec& codec, std::string_view path, bool literal);
// A folder path typed as UTF-8 ("/" or "\" between levels unless `literal`), as archive bytes;
// throws unless it has 1..255 bytes and no empty level (no leading, trailing or doubled separator).
std::string ToFolderNameOrThrow(const NameCodec& codec, const std::string& utf8, bool literal);
// An argument typed as UTF-8 turned into archive bytes, or a failure naming what it was for and
// the code page, and how to choose another.
std::string ToArchiveName(const NameCodec& codec, const std::string& utf8, const char* what);
// Why a name typed or found on disk cannot become an archive name: "cannot be written in the
// code page windows-1252 (choose another with ...)", or that it is not UTF-8.
std::string DescribeUnwritableName(const NameCodec& codec, const std::string& utf8);
