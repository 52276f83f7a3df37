// Opens a disk file with the desktop's program for its type, or lets the user choose one.
#pragma once

#include <filesystem>
#include <string>

enum class FileOpenResult {
    Opened,
    // No program is associated with the type, or the association is incomplete.
    NoAssociation,
    // Any other failure; callers ignore it.
    Failed,
};

class FileOpener {
public:
    virtual ~FileOpener() = default;
    // contentType is the desktop's name of the file's type when the caller knows it better
    // than a guess from the name and the contents (the game's text types are "text/plain");
    // empty lets the desktop guess.
    virtual FileOpenResult OpenWithDefault(const std::filesystem::path& file,
                                           const std::string& contentType) = 0;
    // Shows the chooser of installed programs for the file, of the type as above. The chooser
    // never makes a program the default for a type as broad as "text/plain" or unknown binary
    // data ("application/octet-stream").
    virtual void ChooseProgram(const std::filesystem::path& file, const std::string& contentType) = 0;
};
