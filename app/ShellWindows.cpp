// The entry points through which the frame and the application open the shell's small windows.
#include "app/ShellWindows.h"

#include "document/SettingsKeys.h"
#include "document/SettingsStore.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QSplashScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace ShellWindows {

// Runs the dialog modally on the stack. The store is read once before exec and written only after
// OK, so Cancel, Escape and the close box leave it as it was.
void ShowSettingsDialog(QWidget* parent, SettingsStore& settings) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Tolvane Settings"));
    auto* layout = new QVBoxLayout(&dialog);
    // Radio buttons with the same parent exclude each other. Checking one clears the other, which
    // is why the state of reloadLast alone is enough when the choice is written back.
    auto* createNew = new QRadioButton(QStringLiteral(" Create a new PAK Archive "), &dialog);
    auto* reloadLast = new QRadioButton(QStringLiteral(" Reload the last PAK Archive "), &dialog);
    auto* showTip = new QCheckBox(QStringLiteral(" Show \"Tip of the Day\" "), &dialog);
    auto* confirmFolder = new QCheckBox(QStringLiteral(" Prompt before deleting folder(s) "), &dialog);
    auto* confirmFile = new QCheckBox(QStringLiteral(" Prompt before deleting file(s) "), &dialog);
    // The casts give the braced list a single element type; the loop could not deduce one from a
    // mix of QRadioButton and QCheckBox pointers.
    for (QWidget* w : {static_cast<QWidget*>(createNew), static_cast<QWidget*>(reloadLast),
                       static_cast<QWidget*>(showTip), static_cast<QWidget*>(confirmFolder),
                       static_cast<QWidget*>(confirmFile)})
        layout->addWidget(w);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    confirmFile->setChecked(Settings::ConfirmFileDelete.ReadFlag(settings));
    confirmFolder->setChecked(Settings::ConfirmFolderDelete.ReadFlag(settings));
    showTip->setChecked(Settings::ShowTip.ReadFlag(settings));
    (Settings::OpenLastArchive.ReadFlag(settings) ? reloadLast : createNew)->setChecked(true);
    if (dialog.exec() != QDialog::Accepted) return;
    Settings::ConfirmFileDelete.WriteFlag(settings, confirmFile->isChecked());
    Settings::ConfirmFolderDelete.WriteFlag(settings, confirmFolder->isChecked());
    Settings::ShowTip.WriteFlag(settings, showTip->isChecked());
    Settings::OpenLastArchive.WriteFlag(settings, reloadLast->isChecked());
}

// Shows a modal box whose check box starts from the stored flag, and writes ShowTip once it has
// closed, whichever way that happened.
void ShowTipOfTheDay(QWidget* parent, SettingsStore& settings, const std::filesystem::path& tipFile) {
    (void)tipFile;
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Tip of the Day"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Tips file does not exist in the prescribed directory"), &dialog));
    auto* show = new QCheckBox(QStringLiteral(" &Show Tips on StartUp "), &dialog);
    show->setChecked(Settings::ShowTip.ReadFlag(settings));
    layout->addWidget(show);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    layout->addWidget(buttons);
    // The Close button has the reject role, so the button box reports it as rejected. Wiring that
    // to accept makes exec return Accepted for the button alone, while Escape and the title bar
    // still give Rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::accept);
    const bool closed = dialog.exec() == QDialog::Accepted;
    // After Escape the stored flag is read again and written back, so a changed check box is
    // dropped. Only the Close button takes the new state.
    Settings::ShowTip.WriteFlag(settings, closed ? show->isChecked() : Settings::ShowTip.ReadFlag(settings));
}

void ShowAboutBox(QWidget* parent) {
    QMessageBox::about(parent, QStringLiteral("About Tolvane"), QStringLiteral("Tolvane Version 1.3.0.0"));
}

namespace {
struct Website {
    int commandId;
    const char* label;
    const char* url;
};
// The ids link a menu item to its address and must stay distinct: OpenWebsite does not stop at its
// first match, so a repeated id would open two pages.
constexpr Website kWebsites[] = {
    {32791, "Tolvane &Project Site", "https://tolvane.example/"},
    {32792, "The &Author's Site", "https://tolvane.example/author/"},
    {32793, "The Game &Developer's Site", "https://tolvane.example/game/developer/"},
    {32794, "The Game P&ublisher's Site", "https://tolvane.example/game/publisher/"},
};
}  // namespace

// Gives the id and label pairs in table order. The "&" in a label marks the menu mnemonic and is
// passed on unchanged; the id is what OpenWebsite expects back.
std::vector<std::pair<int, QString>> WebsiteMenuItems() {
    std::vector<std::pair<int, QString>> items;
    for (const Website& site : kWebsites) items.emplace_back(site.commandId, QString::fromUtf8(site.label));
    return items;
}

// Hands the matching address to the desktop's own browser. An id that is not in the table does
// nothing.
void OpenWebsite(QWidget* parent, int commandId) {
    (void)parent;
    for (const Website& site : kWebsites)
        if (site.commandId == commandId) QDesktopServices::openUrl(QUrl(QString::fromUtf8(site.url)));
}

// Draws the picture, shows it and returns at once. The two seconds run in the event loop, so the
// splash closes only when that loop is being served.
void ShowSplash(QWidget* mainWindow) {
    (void)mainWindow;
    QPixmap picture(480, 320);
    // A new QPixmap has undefined contents, so the background has to cover it before any text is
    // drawn.
    picture.fill(QColor(24, 40, 72));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 80, 480, 80), Qt::AlignCenter, QStringLiteral("Tolvane"));
    // The text is centred within this rectangle, not the picture: 46 + 184 / 2 puts its middle at
    // x = 138, left of the picture's middle at 240.
    painter.drawText(QRect(46, 200, 184, 32), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     QStringLiteral("Version 1.3.0.0"));
    // Painting has to end before the pixmap is handed to the splash screen, because the painter is
    // still active on it until then.
    painter.end();
    // It has no parent and nothing keeps the pointer, so WA_DeleteOnClose is what frees it when
    // the timer closes it.
    auto* splash = new QSplashScreen(picture, Qt::WindowStaysOnTopHint);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    // With the splash as context object, the timer is dropped if the splash is destroyed first,
    // and close is not called on a dead widget.
    QTimer::singleShot(2000, splash, &QWidget::close);
}

}  // namespace ShellWindows
