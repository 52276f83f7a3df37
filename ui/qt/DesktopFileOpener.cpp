/*
 * Maps the launcher's outcomes to the opener's result codes, and runs the modal chooser when the
 * user is to pick a program. The chooser path settles the content type once, before the dialog, so
 * the program list, the remember option and the final launch all work with the same type.
 */
#include "ui/qt/DesktopFileOpener.h"

#include "document/qt/ApplicationWaitCursor.h"
#include "ui/qt/AppChooserDialog.h"
#include "ui/qt/DesktopLauncher.h"

FileOpenResult DesktopFileOpener::OpenWithDefault(const std::filesystem::path& file,
                                                  const std::string& contentType) {
    switch (DesktopLauncher::OpenWithDefault(file, contentType)) {
        case DesktopLauncher::LaunchResult::Launched:
            return FileOpenResult::Opened;
        case DesktopLauncher::LaunchResult::NoAssociation:
            return FileOpenResult::NoAssociation;
        case DesktopLauncher::LaunchResult::Failed:
            break;
    }
    return FileOpenResult::Failed;
}

void DesktopFileOpener::ChooseProgram(const std::filesystem::path& file, const std::string& contentType) {
    const std::string type = DesktopLauncher::EffectiveContentType(file, contentType);
    AppChooserDialog dialog(file, DesktopLauncher::ListApplications(file, type),
                            DesktopLauncher::MayRememberProgramFor(type), m_parent);
    // Lives until the function returns, so it covers the launch as well as the dialog.
    const ScopedInputCursor normalCursor;
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string id = dialog.GetSelectedId();
    // An accepted dialog without a selected id starts nothing.
    if (!id.empty()) DesktopLauncher::OpenWith(id, file, dialog.IsRememberChecked(), type);
}
