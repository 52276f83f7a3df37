/*
 * Describes a file by its extension from one fixed table, which both functions search from the top
 * without regard to ASCII case. LookUpFileType returns a description and icon, and makes up a
 * description when no row matches. GetKnownContentType derives a content type from the matching
 * row's icon, so the icon chosen for a row also decides how such a file is opened.
 */
#include "ui/FileTypes.h"

#include "archive/AsciiCase.h"

namespace {

struct FileTypeRow {
    const char* extension;
    const char* description;
    int icon;
};

constexpr FileTypeRow kFileTypes[] = {
    {"pic", "Pic Image", FileIconPicture},
    {"tga", "Targa Image", FileIconPicture},
    {"bmp", "Windows Bitmap", FileIconPicture},
    {"wav", "Microsoft Wave", FileIconSound},
    {"odf", "Object Definition File", FileIconConfiguration},
    {"cfg", "Configuration File", FileIconConfiguration},
    {"inf", "Configuration File", FileIconConfiguration},
    {"ini", "Configuration File", FileIconConfiguration},
    {"txt", "Text File", FileIconText},
    {"des", "Description File", FileIconText},
    {"otf", "Objectives File", FileIconText},
    {"wat", "Level Data", FileIconLevelData},
    {"mrq", "Level Data", FileIconLevelData},
    {"ter", "Level Data", FileIconLevelData},
    {"trn", "Level Data", FileIconLevelData},
    {"sky", "Level Data", FileIconLevelData},
    {"hgt", "Level Data (Dunmor)", FileIconLevelData},
    {"lgt", "Level Data (Dunmor)", FileIconLevelData},
    {"mat", "Level Data (Dunmor)", FileIconLevelData},
    {"xsi", "3D Object Data", FileIcon3DData},
    {"msh", "3D Mesh Data", FileIcon3DData},
};

}  // namespace

FileType LookUpFileType(std::string_view extension) {
    for (const FileTypeRow& row : kFileTypes) {
        if (CompareNoCase(extension, row.extension) == 0) return {row.description, row.icon};
    }
    if (extension.empty()) return {"Unknown Format", FileIconOther};
    // At most 32 bytes of the extension are used, and bytes outside a-z stay as they are: "abc"
    // gives "ABC File".
    std::string description(extension.substr(0, 32));
    for (char& c : description) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return {description + " File", FileIconOther};
}

std::string GetKnownContentType(std::string_view extension) {
    for (const FileTypeRow& row : kFileTypes) {
        if (CompareNoCase(extension, row.extension) != 0) continue;
        if (row.icon == FileIconText || row.icon == FileIconConfiguration) return "text/plain";
        // A known picture, sound or level type ends the search with an empty result, which leaves
        // the guess to the desktop.
        return {};
    }
    return {};
}
