#include "ui/qt/DesktopFileOpener.h"

#include "ui/qt/AppChooserDialog.h"
#include "ui/qt/DesktopLauncher.h"

FileOpenResult DesktopFileOpener::OpenWithDefault(const std::filesystem::path& file) {
    switch (DesktopLauncher::OpenWithDefault(file)) {
        case DesktopLauncher::LaunchResult::Launched:
            return FileOpenResult::Opened;
        case DesktopLauncher::LaunchResult::NoAssociation:
            return FileOpenResult::NoAssociation;
        case DesktopLauncher::LaunchResult::Failed:
            break;
    }
    return FileOpenResult::Failed;
}

void DesktopFileOpener::ChooseProgram(const std::filesystem::path& file) {
    AppChooserDialog dialog(file, DesktopLauncher::ListApplications(file), m_parent);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string id = dialog.GetSelectedId();
    if (!id.empty()) DesktopLauncher::OpenWith(id, file, dialog.IsRememberChecked());
}
