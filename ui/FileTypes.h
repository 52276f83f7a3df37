// The file-type table: a file's type description and icon, looked up by its extension.
#pragma once

#include <string>
#include <string_view>

// The seven file-type icons, at 16 and 32 pixels.
enum FileTypeIcon : int {
    FileIconLevelData = 0,
    FileIconPicture = 1,
    FileIconSound = 2,
    FileIconText = 3,
    FileIconConfiguration = 4,
    FileIcon3DData = 5,
    FileIconOther = 6,
};

struct FileType {
    // Archive bytes (the fallback is built from the extension).
    std::string description;
    int icon;
};
// The first table row whose extension equals this one (ASCII case ignored); otherwise
// "Unknown Format" for an empty extension and "<EXT> File" for any other.
FileType LookUpFileType(std::string_view extension);

// The desktop's content type for the extension when the table knows the file's kind better than
// a guess from the name: "text/plain" for the text and configuration types (.odf and .otf are
// not OpenDocument files here); empty for every other extension.
std::string GetKnownContentType(std::string_view extension);
