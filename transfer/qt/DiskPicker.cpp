// Opens QFileDialog in directory mode and in multi-file mode.
#include "transfer/qt/DiskPicker.h"

#include "document/qt/ApplicationWaitCursor.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QTreeView>

namespace DiskPicker {
namespace {

// The desktop is where the browser starts, as the top of everything the user can reach.
QString StartDirectory() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return !desktop.isEmpty() && QDir(desktop).exists() ? desktop : QDir::homePath();
}

}  // namespace

void GiveRoom(QFileDialog& dialog) {
    QSize size(760, 480);
    if (const QScreen* screen = dialog.screen()) size = size.boundedTo(screen->availableSize() * 9 / 10);
    dialog.resize(size.expandedTo(dialog.size()));
    // Qt's own dialog sizes its size, type and date columns for shorter texts than it shows;
    // a desktop's native dialog has no such view and is left alone.
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return;
    const QFontMetrics metrics(view->font());
    const QLocale locale = QLocale::system();
    const QString samples[] = {
        locale.formattedDataSize(999'999'999), QStringLiteral("PAK Archive"),
        locale.toString(QDateTime(QDate(2026, 12, 28), QTime(22, 58, 58)), QLocale::ShortFormat)};
    for (int column = 1; column <= 3; ++column) {
        const int wanted = metrics.horizontalAdvance(samples[column - 1]) + 2 * metrics.averageCharWidth();
        if (view->header()->sectionSize(column) < wanted) view->header()->resizeSection(column, wanted);
    }
}

std::optional<QString> ChooseDirectory(QWidget* owner, const QString& prompt) {
    // The wait cursor covers building the picker, not the time the user spends in it.
    ScopedWaitCursor wait(ApplicationWaitCursor());
    QFileDialog dialog(owner, prompt, StartDirectory());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    GiveRoom(dialog);
    wait.Release();
    const ScopedInputCursor normalCursor;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return chosen.front();
}

QStringList ChooseFiles(QWidget* owner, const QString& title) {
    // The wait cursor covers building the picker, not the time the user spends in it.
    ScopedWaitCursor wait(ApplicationWaitCursor());
    QFileDialog dialog(owner, title, StartDirectory());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // "*" and not "*.*": here a pattern with a dot would hide every file without one.
    dialog.setNameFilter(QStringLiteral("All Files (*)"));
    GiveRoom(dialog);
    wait.Release();
    const ScopedInputCursor normalCursor;
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace DiskPicker
