// The pictures compiled in from res/icons.qrc, with the desktop theme's icons preferred where fitting.
#include "ui/qt/Icons.h"

#include "ui/CommandIds.h"

#include <QString>

#include <array>
#include <map>

// Outside any namespace: Qt's resource initialiser must be named from the global scope, and a
// static library's resource object is only linked in when something calls it.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace Icons {
namespace {

struct Picture {
    const char* file;   // below :/icons/, without ".svg"
    const char* theme;  // a freedesktop icon name with the same meaning, or none
};

QIcon Load(const Picture& picture) {
    static const bool initialised = (InitIconResources(), true);
    (void)initialised;
    const QIcon ours(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(picture.file)));
    return picture.theme ? QIcon::fromTheme(QLatin1String(picture.theme), ours) : ours;
}

const std::map<int, Picture>& ToolbarPictures() {
    static const std::map<int, Picture> pictures{
        {Command::FileNew, {"file-new", "document-new"}},
        {Command::FileOpen, {"file-open", "document-open"}},
        {Command::FileSave, {"file-save", "document-save"}},
        {Command::InsertFolder, {"folder-insert", "folder-new"}},
        {Command::RenameFolder, {"folder-rename", nullptr}},
        {Command::Move, {"folder-move", nullptr}},
        {Command::DeleteFolder, {"folder-delete", nullptr}},
        {Command::RenameFile, {"file-rename", nullptr}},
        {Command::DeleteFiles, {"file-delete", nullptr}},
        {Command::Import, {"import", nullptr}},
        {Command::Export, {"export", nullptr}},
        {Command::Settings, {"settings", "preferences-system"}},
        {Command::ViewLargeIcons, {"view-large-icons", nullptr}},
        {Command::ViewSmallIcons, {"view-small-icons", nullptr}},
        {Command::ViewList, {"view-list", nullptr}},
        {Command::ViewDetails, {"view-details", nullptr}},
        {Command::AppAbout, {"about", "help-about"}},
        {Command::Undo, {"edit-undo", "edit-undo"}},
        {Command::Redo, {"edit-redo", "edit-redo"}},
    };
    return pictures;
}

constexpr std::array<Picture, 3> kFolderNodePictures{{
    {"node-root", nullptr},
    {"node-folder", "folder"},
    {"node-folder-open", "folder-open"},
}};

constexpr std::array<Picture, 7> kFileTypePictures{{
    {"type-level", nullptr},
    {"type-picture", "image-x-generic"},
    {"type-sound", "audio-x-generic"},
    {"type-text", "text-x-generic"},
    {"type-config", nullptr},
    {"type-3d", nullptr},
    {"type-other", nullptr},
}};

}  // namespace

QIcon GetToolbarIcon(int commandId) {
    const auto& pictures = ToolbarPictures();
    const auto found = pictures.find(commandId);
    return found == pictures.end() ? QIcon() : Load(found->second);
}

QIcon GetFolderNodeIcon(int image) {
    // The list views ask for these once per painted row: keep them.
    static const std::array<QIcon, 3> icons{Load(kFolderNodePictures[0]), Load(kFolderNodePictures[1]),
                                            Load(kFolderNodePictures[2])};
    return image >= 0 && image < 3 ? icons[static_cast<std::size_t>(image)] : icons[1];
}

QIcon GetFileTypeIcon(int icon) {
    static const std::array<QIcon, 7> icons = [] {
        std::array<QIcon, 7> loaded;
        for (std::size_t i = 0; i < loaded.size(); ++i) loaded[i] = Load(kFileTypePictures[i]);
        return loaded;
    }();
    return icon >= 0 && icon < 7 ? icons[static_cast<std::size_t>(icon)] : icons[6];
}

QIcon GetProgramIcon() { return Load({"tolvane", "tolvane"}); }

}  // namespace Icons
