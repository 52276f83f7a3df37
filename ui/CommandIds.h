// The numeric ids of every command, status-bar indicator and string the main window uses.
#pragma once

#include "document/CommandPoster.h"
#include "document/SettingsKeys.h"

namespace Command {

// Application and framework commands.
inline constexpr int TipOfTheDay = 105;
inline constexpr int FileNew = 57600;
inline constexpr int FileOpen = 57601;
inline constexpr int FileSave = 57603;
inline constexpr int FileSaveAs = 57604;
// The recent-file entries: slot 1 is FirstRecentFile, slot n is FirstRecentFile + n - 1.
inline constexpr int FirstRecentFile = 57616;
inline constexpr int LastRecentFile = FirstRecentFile + Settings::RecentFileCount - 1;
inline constexpr int AppAbout = 57664;
inline constexpr int AppExit = 57665;
inline constexpr int NextPane = 57680;
inline constexpr int PreviousPane = 57681;
// Accelerators without a handler anywhere: always disabled.
inline constexpr int EditCopy = 57634;
inline constexpr int EditCut = 57635;
inline constexpr int EditPaste = 57637;
inline constexpr int EditUndo = 57643;
inline constexpr int ViewToolbar = 59392;
inline constexpr int ViewStatusBar = 59393;

// Folder and file commands.
inline constexpr int InsertFolder = 32771;
inline constexpr int RenameFolder = 32772;
inline constexpr int DeleteFolder = 32773;
inline constexpr int RenameFile = 32774;
inline constexpr int DeleteFiles = 32775;
inline constexpr int SelectAllFiles = 32776;
inline constexpr int Import = 32777;
// Posted only: recomputes the three status-bar summaries.
inline constexpr int StatusRefresh = kStatusRefreshCommand;
inline constexpr int Export = 32779;
inline constexpr int Settings = 32781;
inline constexpr int ViewFile = 32785;
// Has no handler: always disabled.
inline constexpr int Move = 32786;
// F2: rename in the active pane.
inline constexpr int RenameInPane = 32790;
inline constexpr int WebsiteMaker = 32791;
inline constexpr int WebsiteAuthor = 32792;
inline constexpr int WebsiteDeveloper = 32793;
inline constexpr int WebsitePublisher = 32794;

// Commands the window adds to the ones above; their ids start at 33000.
inline constexpr int Undo = 33000;
inline constexpr int Redo = 33001;

// The file list's view styles.
inline constexpr int ViewSmallIcons = 59408;
inline constexpr int ViewLargeIcons = 59409;
inline constexpr int ViewList = 59410;
inline constexpr int ViewDetails = 59411;

// Commands beyond the original set: find and filter, the preview pane, editing in another program.
inline constexpr int FocusFilter = 33020;
inline constexpr int FindInArchive = 33021;
inline constexpr int ViewPreviewPane = 33022;
inline constexpr int EditFile = 33023;
// Compares the archive with another one.
inline constexpr int CompareWith = 33024;

}  // namespace Command

namespace StatusIndicator {
inline constexpr int Files = 130;
inline constexpr int Folders = 131;
inline constexpr int Bytes = 132;
}  // namespace StatusIndicator
