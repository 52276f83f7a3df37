// Opens QFileDialog in directory mode and in multi-file mode.
#include "transfer/DiskPicker.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStandardPaths>

namespace DiskPicker {
namespace {

// The desktop is where the browser starts, as the top of everything the user can reach.
QString StartDirectory() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return !desktop.isEmpty() && QDir(desktop).exists() ? desktop : QDir::homePath();
}

// The wait cursor covers building the picker, not the time the user spends in it.
class ScopedWaitCursor {
public:
    ScopedWaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~ScopedWaitCursor() { Release(); }
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
    void Release() {
        if (m_held) QGuiApplication::restoreOverrideCursor();
        m_held = false;
    }

private:
    bool m_held = true;
};

}  // namespace

std::optional<QString> ChooseDirectory(QWidget* owner, const QString& prompt) {
    ScopedWaitCursor wait;
    QFileDialog dialog(owner, prompt, StartDirectory());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    wait.Release();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front();
}

QStringList ChooseFiles(QWidget* owner, const QString& title) {
    ScopedWaitCursor wait;
    QFileDialog dialog(owner, title, StartDirectory());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // "*" and not "*.*": here a pattern with a dot would hide every file without one.
    dialog.setNameFilter(QStringLiteral("All Files (*)"));
    wait.Release();
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace DiskPicker
