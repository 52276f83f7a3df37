// The settings dialog, built in code with the ids of its controls kept as object names.
#include "app/qt/CSettingsDialog.h"

#include "document/qt/DialogUnits.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Control can be any class whose constructor takes a caption and a parent, here push buttons,
// radio buttons and check boxes. The parent owns the result, so nothing in this dialog deletes a
// control. The id becomes the object name as text, so findChild can look the control up by it.
template <typename Control>
Control* MakeControl(QWidget* parent, const char* id, const QString& caption) {
    auto* control = new Control(caption, parent);
    control->setObjectName(QString::fromLatin1(id));
    return control;
}

}  // namespace

// Only a reference to the settings store is kept, so the store must outlive the dialog. No control
// is connected to the store: edits stay in the widgets until OK is chosen.
CSettingsDialog::CSettingsDialog(SettingsStore& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setObjectName(QStringLiteral("147"));
    setWindowTitle(QStringLiteral("Tolvane Settings"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const DialogUnits units(*this);

    auto* ok = MakeControl<QPushButton>(this, "1", QStringLiteral("OK"));
    ok->setDefault(true);
    ok->setFixedSize(units.Size(50, 14));
    auto* cancel = MakeControl<QPushButton>(this, "2", QStringLiteral("Cancel"));
    cancel->setFixedSize(units.Size(50, 14));
    // accept is virtual, so OK reaches this class's override, which saves. Cancel ends in
    // QDialog::reject and leaves the store as it was.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* startUp = new QGroupBox(QStringLiteral("StartUp options"), this);
    m_createNew = MakeControl<QRadioButton>(startUp, "1001", QStringLiteral(" Create a new PAK Archive "));
    m_reloadLast =
        MakeControl<QRadioButton>(startUp, "1002", QStringLiteral(" Reload the last PAK Archive "));
    m_showTip = MakeControl<QCheckBox>(startUp, "1023", QStringLiteral(" Show \"Tip of the Day\" "));
    // The ids 0 and 1 equal the values m_nStartupChoice takes for the two buttons, but
    // FillControls and ReadControls ask the buttons themselves, not the group.
    auto* startUpChoice = new QButtonGroup(this);
    startUpChoice->addButton(m_createNew, 0);
    startUpChoice->addButton(m_reloadLast, 1);
    auto* startUpLayout = new QVBoxLayout(startUp);
    startUpLayout->addWidget(m_createNew);
    startUpLayout->addWidget(m_reloadLast);
    startUpLayout->addWidget(m_showTip);

    auto* confirmation = new QGroupBox(QStringLiteral("Confirmation"), this);
    m_confirmFolderDelete =
        MakeControl<QCheckBox>(confirmation, "1024", QStringLiteral(" Prompt before deleting folder(s) "));
    m_confirmFileDelete =
        MakeControl<QCheckBox>(confirmation, "1025", QStringLiteral(" Prompt before deleting file(s) "));
    auto* confirmationLayout = new QVBoxLayout(confirmation);
    confirmationLayout->addWidget(m_confirmFolderDelete);
    confirmationLayout->addWidget(m_confirmFileDelete);

    // Beside the controls above: saving a small change by appending it to the archive.
    m_saveInPlace = MakeControl<QCheckBox>(
        this, "1026", QStringLiteral("Save changes in place (faster on large archives)"));
    auto* inPlaceNote =
        new QLabel(QStringLiteral("The data of deleted and replaced files stays in the archive "
                                  "until it is saved in full (Save As, or pak repack): "
                                  "repack an archive before handing it on."),
                   this);
    inPlaceNote->setObjectName(QStringLiteral("1027"));
    // Without wrapping, the long note would be laid out as one line and force the dialog to that
    // width.
    inPlaceNote->setWordWrap(true);
    inPlaceNote->setContentsMargins(units.X(12), 0, 0, 0);

    auto* groups = new QVBoxLayout;
    groups->setSpacing(units.Y(5));
    groups->addWidget(startUp);
    groups->addWidget(confirmation);
    groups->addWidget(m_saveInPlace);
    groups->addWidget(inPlaceNote);
    // The stretch takes up spare height, so the groups stay packed at the top.
    groups->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(units.Y(3));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(units.X(7), units.Y(7), units.X(7), units.Y(7));
    layout->setSpacing(units.X(10));
    // Stretch factor 1 gives spare width to the groups; the button column keeps its own.
    layout->addLayout(groups, 1);
    layout->addLayout(buttons);
    startUp->setMinimumWidth(units.X(166));

    // Each call puts its second widget directly after its first, so the calls form one chain that
    // must run in order. A new control has to be linked in at its place.
    setTabOrder(ok, cancel);
    setTabOrder(cancel, m_createNew);
    setTabOrder(m_createNew, m_reloadLast);
    setTabOrder(m_reloadLast, m_showTip);
    setTabOrder(m_showTip, m_confirmFolderDelete);
    setTabOrder(m_confirmFolderDelete, m_confirmFileDelete);
    setTabOrder(m_confirmFileDelete, m_saveInPlace);

    // This comes after the controls are built because FillControls dereferences all of them.
    m_model.Read(m_settings);
    FillControls();
    ok->setFocus();
}

// Any nonzero model value ticks its box. For the start-up choice only 1 selects reloading; a 2,
// for example, selects "Create a new PAK Archive", and ReadControls then turns it into 0.
void CSettingsDialog::FillControls() {
    m_confirmFileDelete->setChecked(m_model.m_nConfirmFileDelete != 0);
    m_confirmFolderDelete->setChecked(m_model.m_nConfirmFolderDelete != 0);
    m_showTip->setChecked(m_model.m_nShowTip != 0);
    (m_model.m_nStartupChoice == 1 ? m_reloadLast : m_createNew)->setChecked(true);
    m_saveInPlace->setChecked(m_model.m_nSaveInPlace != 0);
}

// The inverse of FillControls, which also normalises: a flag held as 5 shows as ticked and comes
// back as 1.
void CSettingsDialog::ReadControls() {
    m_model.m_nConfirmFileDelete = m_confirmFileDelete->isChecked() ? 1 : 0;
    m_model.m_nConfirmFolderDelete = m_confirmFolderDelete->isChecked() ? 1 : 0;
    m_model.m_nShowTip = m_showTip->isChecked() ? 1 : 0;
    m_model.m_nStartupChoice = m_reloadLast->isChecked() ? 1 : 0;
    m_model.m_nSaveInPlace = m_saveInPlace->isChecked() ? 1 : 0;
}

// The controls are copied into the model first, and the store is written once the dialog has ended
// with its accepted result. Closing by any route that does not pass through here writes nothing.
void CSettingsDialog::accept() {
    ReadControls();
    QDialog::accept();
    m_model.Write(m_settings);
}
