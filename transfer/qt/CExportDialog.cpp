// The export dialog built in code: the controls keep their ids as object names.
#include "transfer/qt/CExportDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The model keeps UTF-8 strings; toStdString is the way back in UpdateData.
QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

// Builds the controls, lays them out and connects them. No model value is shown yet: OnInitDialog
// fills the controls later, so the caller can still preset the model after construction.
CExportDialog::CExportDialog(SettingsStore& settings, QWidget* parent)
    : CModalDialog(parent, "134", ExportDialogModel::kTitle),
      m_model(settings),
      m_chooseFolder(&DiskPicker::ChooseDirectory) {
    // Created in tab order, so the focus chain is the one the user tabs through.
    m_ok = MakeButton(QStringLiteral("OK"), "1");
    m_ok->setDefault(true);
    QPushButton* cancel = MakeButton(QStringLiteral("Cancel"), "2");
    QPushButton* browse = MakeButton(QStringLiteral("&Browse..."), "1009");

    auto* targetLabel = new QLabel(QStringLiteral("Target folder:"), this);
    m_targetPath = Named(new QLineEdit(this), "1000");
    targetLabel->setBuddy(m_targetPath);

    auto* scopeBox = new QGroupBox(QStringLiteral("Export"), this);
    auto* scopeLayout = new QVBoxLayout(scopeBox);
    m_scope = new QButtonGroup(this);
    static const char* const scopeIds[] = {"1001", "1002", "1003", "1004"};
    for (int scope = 0; scope < 4; ++scope) {
        // "&&" in these texts shows as one "&", as it does on the desktop's buttons.
        const QString text = QString::fromLatin1(ExportDialogModel::kScopeTexts[scope]);
        auto* radio = Named(new QRadioButton(text, scopeBox), scopeIds[scope]);
        // The button's id is the scope number itself, so checkedId and button(scope) translate
        // directly to and from m_nScope.
        m_scope->addButton(radio, scope);
        scopeLayout->addWidget(radio);
    }

    auto* optionsBox = new QGroupBox(QStringLiteral("Options"), this);
    m_overwrite = Named(new QCheckBox(QStringLiteral(" overwrite existing files "), optionsBox), "1005");
    m_useFolderNames = Named(new QCheckBox(QStringLiteral(" use folder names "), optionsBox), "1006");
    m_onlyType = Named(new QCheckBox(QStringLiteral(" only files of type "), optionsBox), "1007");
    m_fileType = Named(new QComboBox(optionsBox), "1008");
    // Besides letting the user type a type the list lacks, this gives the box the line edit that
    // setEditText in UpdateData writes to.
    m_fileType->setEditable(true);
    // A typed type is used as it is; it does not join the list.
    m_fileType->setInsertPolicy(QComboBox::NoInsert);
    m_fileType->setMinimumWidth(Units().X(48));
    // Sorts a copy, so the model's own list keeps its order.
    std::vector<std::string> types(ExportDialogModel::kFileTypes.begin(),
                                   ExportDialogModel::kFileTypes.end());
    std::sort(types.begin(), types.end());
    for (const std::string& type : types) m_fileType->addItem(Text(type));
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(m_onlyType);
    typeRow->addWidget(m_fileType);
    typeRow->addStretch();
    auto* optionsLayout = new QVBoxLayout(optionsBox);
    optionsLayout->addWidget(m_overwrite);
    optionsLayout->addWidget(m_useFolderNames);
    // The row was created without a parent; adding it here hands it to the options layout.
    optionsLayout->addLayout(typeRow);

    auto* controls = new QVBoxLayout;
    controls->addWidget(targetLabel);
    controls->addWidget(m_targetPath);
    controls->addSpacing(Units().Y(7));
    controls->addWidget(scopeBox);
    controls->addWidget(optionsBox);
    controls->addStretch();
    ArrangeColumns(controls, 160, {m_ok, cancel, browse}, 239, 169);

    // The radio buttons are looked up by id, so this has to come after the loop that adds them to
    // the group.
    SetTabOrder({m_ok, cancel, browse, m_targetPath, m_scope->button(0), m_scope->button(1),
                 m_scope->button(2), m_scope->button(3), m_overwrite, m_useFolderNames, m_onlyType,
                 m_fileType});

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // QDialog::accept is virtual, so the click ends in this class's accept, which reads the
    // controls before the dialog closes.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(browse, &QPushButton::clicked, this, &CExportDialog::OnBrowse);
    // clicked comes from the user only, while toggled would also fire on the setChecked in
    // UpdateData(false). The handler would then read the type and path controls before they were
    // filled and overwrite the model's values with the old ones.
    connect(m_onlyType, &QCheckBox::clicked, this, &CExportDialog::OnOnlyType);
}

// The model is initialised first because the enabled states and the values shown are all taken
// from it.
void CExportDialog::OnInitDialog() {
    m_model.OnInitDialog();
    for (int scope = 0; scope < 4; ++scope) m_scope->button(scope)->setEnabled(m_model.IsScopeEnabled(scope));
    m_fileType->setEnabled(m_model.IsTypeListEnabled());
    UpdateData(false);
    m_ok->setFocus();
}

void CExportDialog::OnBrowse() {
    // Brings the user's edits into the model first; the UpdateData(false) at the end rewrites
    // every control and would otherwise undo whatever was typed or ticked since the last exchange.
    UpdateData(true);
    const std::optional<QString> folder =
        m_chooseFolder(this, QString::fromLatin1(ExportDialogModel::kBrowsePrompt));
    // Without a chosen folder the controls stay as they are, and they already match the model.
    if (!folder) return;
    m_model.OnBrowseChosen(folder->toStdString());
    UpdateData(false);
}

void CExportDialog::OnOnlyType() {
    // The new tick has to reach the model before it is asked whether the type list is enabled.
    UpdateData(true);
    m_fileType->setEnabled(m_model.IsTypeListEnabled());
}

// The order matters: OnOK must see the final control values, and the base call then closes the
// dialog with the accepted result.
void CExportDialog::accept() {
    UpdateData(true);
    m_model.OnOK();
    QDialog::accept();
}

void CExportDialog::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        // checkedId is -1 when no radio button is checked, so the model must cope with a scope
        // outside 0..3.
        m_model.m_nScope = m_scope->checkedId();
        m_model.m_bUseFolderNames = m_useFolderNames->isChecked();
        m_model.m_bOverwrite = m_overwrite->isChecked();
        m_model.m_bOnlyType = m_onlyType->isChecked();
        m_model.m_strFileType = m_fileType->currentText().toStdString();
        m_model.m_strTargetPath = m_targetPath->text().toStdString();
        return;
    }
    // button gives null for a number without a radio button, such as -1 or 4. Checking a button
    // that exists unchecks the previous one through the exclusive group.
    if (QAbstractButton* chosen = m_scope->button(m_model.m_nScope)) {
        chosen->setChecked(true);
    } else if (QAbstractButton* checked = m_scope->checkedButton()) {
        // No choice matches: show none, as an unchecked radio group does.
        m_scope->setExclusive(false);
        // An exclusive group does not let its checked button be unchecked, so this works only
        // between the two setExclusive calls.
        checked->setChecked(false);
        m_scope->setExclusive(true);
    }
    m_useFolderNames->setChecked(m_model.m_bUseFolderNames);
    m_overwrite->setChecked(m_model.m_bOverwrite);
    m_onlyType->setChecked(m_model.m_bOnlyType);
    // Sets the text rather than picking an entry, so a type missing from the list is shown as
    // well.
    m_fileType->setEditText(Text(m_model.m_strFileType));
    m_targetPath->setText(Text(m_model.m_strTargetPath));
}
