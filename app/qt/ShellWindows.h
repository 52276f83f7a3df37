// The application shell's small windows, opened by the frame's and the application's commands.
#pragma once

#include <QString>

#include <filesystem>
#include <utility>
#include <vector>

class QWidget;
class SettingsStore;

namespace ShellWindows {

// Command 32781 (Edit > Settings..., F8, toolbar): the settings dialog, modal.
void ShowSettingsDialog(QWidget* parent, SettingsStore& settings);

// Command 105 and start-up: the Tip of the Day, modal, reading tips from tipFile.
void ShowTipOfTheDay(QWidget* parent, SettingsStore& settings, const std::filesystem::path& tipFile);

// The framework's About command (57664): the About box, modal.
void ShowAboutBox(QWidget* parent);

// Commands 32791..32794: the Help menu's websites, as (command id, menu label) in menu order.
std::vector<std::pair<int, QString>> WebsiteMenuItems();
// Opens the site of one of those commands with the desktop's browser.
void OpenWebsite(QWidget* parent, int commandId);

// Start-up: shows the splash screen over the main window for two seconds or until the first
// key press or mouse button anywhere in the program (that input is dropped). The caller
// decides whether the splash is allowed at all.
void ShowSplash(QWidget* mainWindow);

}  // namespace ShellWindows
