// The desktop's directory and file pickers as the import and export dialogs open them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace DiskPicker {

// A directory picked by the user; none on cancel. Only existing directories can be chosen.
std::optional<QString> ChooseDirectory(QWidget* owner, const QString& prompt);
// Existing files picked by the user (several at once); empty on cancel.
QStringList ChooseFiles(QWidget* owner, const QString& title);

// Makes a file dialog wide and tall enough, and its size, type and date columns wide enough, that
// its listing shows whole (Qt's own first sizes cut it short); never larger than most of the screen.
void GiveRoom(QFileDialog& dialog);

// What the dialogs call, so that tests can answer in the user's place.
using DirectoryChooser = std::function<std::optional<QString>(QWidget* owner, const QString& prompt)>;
using FilesChooser = std::function<QStringList(QWidget* owner, const QString& title)>;

}  // namespace DiskPicker
