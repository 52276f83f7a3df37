// Opens a disk file with the desktop's program for its type, or lets the user choose one.
#pragma once

#include <filesystem>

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
    virtual FileOpenResult OpenWithDefault(const std::filesystem::path& file) = 0;
    // Shows the chooser of installed programs for the file.
    virtual void ChooseProgram(const std::filesystem::path& file) = 0;
};
