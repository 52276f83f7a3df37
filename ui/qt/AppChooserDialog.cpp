/*
 * Shows the offered applications in a list with a "remember" box and lets the caller read the
 * choice once the dialog closes. The dialog launches and stores nothing itself. The list row is
 * the link between the widget and m_apps, and OK is enabled only while a row is current.
 */
#include "ui/qt/AppChooserDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

AppChooserDialog::AppChooserDialog(const std::filesystem::path& file,
                                   std::vector<DesktopLauncher::Application> apps, bool mayRemember,
                                   QWidget* parent)
    : QDialog(parent), m_apps(std::move(apps)) {
    setWindowTitle(QStringLiteral("Open With"));
    setObjectName(QStringLiteral("AppChooserDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("Choose the program you want to use to open this file:\n%1")
                                  .arg(QString::fromStdString(file.filename().string())),
                              this);
    layout->addWidget(prompt);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("applications"));
    m_list->setIconSize(QSize(24, 24));
    // Rows are added in the order of m_apps, and GetSelectedId uses the row as an index into it,
    // so the list must not be sorted on its own.
    for (const auto& app : m_apps) {
        auto* item = new QListWidgetItem(QIcon::fromTheme(QString::fromStdString(app.iconName)),
                                         QString::fromStdString(app.name), m_list);
        if (app.recommended) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    if (m_list->count() > 0) m_list->setCurrentRow(0);
    layout->addWidget(m_list);

    m_remember = new QCheckBox(QStringLiteral("Always use this program to open this kind of file"), this);
    m_remember->setObjectName(QStringLiteral("remember"));
    // Choosing a program for one file must not change what the desktop does for others unasked.
    m_remember->setChecked(false);
    m_remember->setEnabled(mayRemember);
    layout->addWidget(m_remember);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // Set by hand, because the first row was selected before the signal below was connected.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(m_list->count() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Accepts without going through the OK button; a double click needs an item, so there is a
    // choice by then.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(m_list, &QListWidget::currentRowChanged, this,
            [buttons](int row) { buttons->button(QDialogButtonBox::Ok)->setEnabled(row >= 0); });
    resize(420, 460);
}

std::string AppChooserDialog::GetSelectedId() const {
    const int row = m_list->currentRow();
    // The row is -1 when nothing is current, as with an empty list.
    if (row < 0 || row >= static_cast<int>(m_apps.size())) return {};
    return m_apps[static_cast<std::size_t>(row)].id;
}

bool AppChooserDialog::IsRememberChecked() const {
    // A disabled box counts as unticked, whatever state it carries.
    return m_remember->isEnabled() && m_remember->isChecked();
}
