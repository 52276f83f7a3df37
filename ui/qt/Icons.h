// Looks up the program's pictures: toolbar buttons, folder tree nodes, file types, program icon.
#pragma once

#include <QIcon>

// Every icon comes from the desktop's icon theme where the theme has a fitting one, and from
// our own drawings otherwise; the drawings are SVG, so any size is sharp. Call only while a
// QGuiApplication exists.
namespace Icons {

// The button picture of a toolbar command (the ids of the main window's toolbar); a null icon
// for any other command.
QIcon GetToolbarIcon(int commandId);
// The folder tree's node images: 0 [Root], 1 a closed folder, 2 an open (selected) folder;
// any other value gives the closed folder.
QIcon GetFolderNodeIcon(int image);
// The file list's type icons: 0 level data, 1 pictures, 2 sound, 3 text, 4 configuration,
// 5 3D data, 6 every other type (also for any value outside 0..6). Drawn for 16 and 32 pixels.
QIcon GetFileTypeIcon(int icon);
// The program's own icon, for the main window and the About box.
QIcon GetProgramIcon();

}  // namespace Icons
