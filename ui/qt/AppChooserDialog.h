// "Open With": lets the user pick one of the desktop's installed applications for a file.
#pragma once

#include "ui/qt/DesktopLauncher.h"

#include <QDialog>

#include <filesystem>
#include <vector>

class QCheckBox;
class QListWidget;

class AppChooserDialog : public QDialog {
    Q_OBJECT
public:
    // mayRemember: whether the file's type may get a default program from here; when not, the
    // "Always use" box is shown disabled. The box always starts unticked.
    AppChooserDialog(const std::filesystem::path& file, std::vector<DesktopLauncher::Application> apps,
                     bool mayRemember, QWidget* parent = nullptr);

    // The chosen application's id; empty when none is selected.
    std::string GetSelectedId() const;
    bool IsRememberChecked() const;

private:
    std::vector<DesktopLauncher::Application> m_apps;
    QListWidget* m_list;
    QCheckBox* m_remember;
};
