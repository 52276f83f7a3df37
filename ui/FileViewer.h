// Viewing an archive file: a copy in the scratch directory opened with the desktop's program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class FileOpener;
class NameCodec;
class PakArchive;
class PakFile;
class Prompter;

inline constexpr const char* kNoAssociationQuestion =
    "This file type has no associated Program registered.\nDo you want to register a program now?\n"
    "(NOTE: May not work on Windows NT!)";

// One file name for the entry that stays inside a directory: no "/", "\\", ":", control
// characters or NUL, never "." or "..", no leading "." (a "_" goes before it); the extension
// is kept so the desktop picks the right program.
std::string MakeScratchFileName(std::string_view archiveName, const NameCodec& codec);

enum class ViewFileOutcome {
    // No file, no document, data that cannot be read or expanded to its size, or a failed write.
    NothingDone,
    Opened,
    // The copy is written but no program opened it (other desktop errors are ignored).
    NotOpened,
    // No program for the type; the user answered No.
    NoProgramDeclined,
    // No program for the type; the user answered Yes and was shown the chooser.
    ChooserShown,
};

struct ViewFileResult {
    ViewFileOutcome outcome = ViewFileOutcome::NothingDone;
    // The copy written, empty when none was.
    std::filesystem::path copyPath;
};

// Command 32785: expands the entry's data into scratchDirectory under MakeScratchFileName,
// replacing an earlier copy of that name, and opens it; asks kNoAssociationQuestion (Yes/No)
// when the desktop has no program for the type. A type the file-type table knows as text opens
// as "text/plain" whatever the desktop makes of its name. Nothing is reported on failure.
ViewFileResult ViewArchiveFile(PakArchive* archive, const PakFile* file,
                               const std::filesystem::path& scratchDirectory, const NameCodec& codec,
                               FileOpener& opener, Prompter& prompter);
