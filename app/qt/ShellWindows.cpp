// The entry points through which the frame and the application open the shell's small windows.
#include "app/qt/ShellWindows.h"

#include "app/Websites.h"
#include "app/qt/CAboutBox.h"
#include "app/qt/CSettingsDialog.h"
#include "app/qt/CSplashScreen.h"
#include "app/qt/CTipOfDayDlg.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

namespace ShellWindows {

void ShowSettingsDialog(QWidget* parent, SettingsStore& settings) {
    CSettingsDialog dialog(settings, parent);
    dialog.exec();
}

void ShowTipOfTheDay(QWidget* parent, SettingsStore& settings, const std::filesystem::path& tipFile) {
    CTipOfDayDlg dialog(settings, tipFile, parent);
    dialog.exec();
}

void ShowAboutBox(QWidget* parent) {
    CAboutBox dialog(parent);
    dialog.exec();
}

std::vector<std::pair<int, QString>> WebsiteMenuItems() {
    std::vector<std::pair<int, QString>> items;
    for (const Website& site : Websites::All) items.emplace_back(site.commandId, ToQString(site.label));
    return items;
}

void OpenWebsite(QWidget*, int commandId) {
    // Nothing is reported when no browser takes the address.
    if (const Website* site = Websites::Find(commandId))
        QDesktopServices::openUrl(QUrl(ToQString(site->url)));
}

void ShowSplash(QWidget* mainWindow) { CSplashScreen::ShowSplash(mainWindow); }

}  // namespace ShellWindows
