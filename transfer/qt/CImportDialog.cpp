// The import dialog built in code: the controls keep their ids as object names.
#include "transfer/qt/CImportDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <string>
#include <vector>

// Builds and connects the controls; the model's values, sources and button states arrive in
// OnInitDialog, after the caller has set up the model.
CImportDialog::CImportDialog(Prompter& prompter, QWidget* parent)
    : CModalDialog(parent, "137", ImportDialogModel::kTitle),
      m_prompter(prompter),
      m_chooseFiles(&DiskPicker::ChooseFiles),
      m_chooseFolder(&DiskPicker::ChooseDirectory) {
    // Created in tab order, so the focus chain is the one the user tabs through.
    m_ok = MakeButton(QStringLiteral("OK"), "1");
    m_ok->setDefault(true);
    m_cancel = MakeButton(QStringLiteral("Cancel"), "2");
    QPushButton* files = MakeButton(QStringLiteral("Files..."), "1017");
    QPushButton* folders = MakeButton(QStringLiteral("Folders..."), "1018");
    m_remove = MakeButton(QStringLiteral("Remove"), "1019");

    auto* sourcesLabel = new QLabel(QStringLiteral("Source file(s) and folder(s):"), this);
    m_sources = Named(new QListWidget(this), "1013");
    // Shift and Ctrl extend the selection; the model keeps the list's order.
    m_sources->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_sources->setMinimumSize(Units().Size(160, 64));
    sourcesLabel->setBuddy(m_sources);

    auto* optionsBox = new QGroupBox(QStringLiteral("Options"), this);
    m_compression = Named(new QComboBox(optionsBox), "1020");
    // An entry's position is what UpdateData stores in m_nCompression. The texts must therefore
    // stay in step with the table in GetCompressionLevelForChoice: index 5 reads "Level 7" and
    // gives 7.
    for (const char* text : kCompressionChoiceTexts) m_compression->addItem(QString::fromLatin1(text));
    m_target = new QButtonGroup(this);
    static const char* const targetIds[] = {"1001", "1002"};
    auto* optionsLayout = new QVBoxLayout(optionsBox);
    optionsLayout->addWidget(m_compression);
    for (int target = 0; target < 2; ++target) {
        const QString text = QString::fromLatin1(ImportDialogModel::kTargetTexts[target]);
        auto* radio = Named(new QRadioButton(text, optionsBox), targetIds[target]);
        // The id equals the value of m_nTarget, 0 or 1, so UpdateData needs no mapping.
        m_target->addButton(radio, target);
        optionsLayout->addWidget(radio);
    }
    m_replace = Named(new QCheckBox(QStringLiteral(" replace existing files "), optionsBox), "1014");
    m_includeSubfolders = Named(new QCheckBox(QStringLiteral(" include sub-folders "), optionsBox), "1015");
    optionsLayout->addWidget(m_replace);
    optionsLayout->addWidget(m_includeSubfolders);

    auto* controls = new QVBoxLayout;
    controls->addWidget(sourcesLabel);
    // The stretch factor of 1 lets the source list take the spare height, as the options box has
    // none.
    controls->addWidget(m_sources, 1);
    controls->addWidget(optionsBox);
    ArrangeColumns(controls, 160, {m_ok, m_cancel, files, folders, m_remove}, 239, 180);

    SetTabOrder({m_ok, m_cancel, files, folders, m_remove, m_sources, m_compression, m_target->button(0),
                 m_target->button(1), m_replace, m_includeSubfolders});

    // Both buttons start disabled; from OnInitDialog on, UpdateButtons sets them from the model
    // after each change.
    m_ok->setEnabled(false);
    m_remove->setEnabled(false);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Reaches this class's accept through the virtual call, so the controls are read before the
    // dialog closes.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(files, &QPushButton::clicked, this, &CImportDialog::OnFiles);
    connect(folders, &QPushButton::clicked, this, &CImportDialog::OnFolders);
    connect(m_remove, &QPushButton::clicked, this, &CImportDialog::OnRemove);
    connect(m_sources, &QListWidget::itemSelectionChanged, this, &CImportDialog::OnSelectionChanged);
}

// The model comes first, since every later step asks it. UpdateButtons has to run before the focus
// is set, because that choice depends on whether OK is enabled.
void CImportDialog::OnInitDialog() {
    m_model.OnInitDialog();
    m_target->button(1)->setEnabled(m_model.IsSelectedFolderChoiceEnabled());
    m_compression->setEnabled(m_model.IsCompressionChoiceEnabled());
    UpdateData(false);
    ShowSources();
    UpdateButtons();
    // The first control that can take the focus: OK, or Cancel while OK is disabled.
    (m_ok->isEnabled() ? m_ok : m_cancel)->setFocus();
}

// Passes the picked paths to the model and redraws the list from it. Nothing is appended to the
// list box directly, so its rows keep matching the model's indexes.
void CImportDialog::OnFiles() {
    const QStringList chosen = m_chooseFiles(this, QString::fromLatin1(ImportDialogModel::kFilesTitle));
    if (chosen.isEmpty()) return;
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(chosen.size()));
    for (const QString& path : chosen) paths.push_back(path.toStdString());
    m_model.AddChosenFiles(paths);
    ShowSources();
    UpdateButtons();
}

void CImportDialog::OnFolders() {
    const std::optional<QString> folder =
        m_chooseFolder(this, QString::fromLatin1(ImportDialogModel::kFolderPrompt));
    // A missing folder and an empty path are treated alike: the source list stays unchanged.
    if (!folder || folder->isEmpty()) return;
    m_model.AddChosenFolder(folder->toStdString());
    ShowSources();
    UpdateButtons();
}

void CImportDialog::OnRemove() {
    // Needs no look at the list box, because OnSelectionChanged has already passed each change of
    // selection to the model.
    m_model.RemoveSelected();
    ShowSources();
    UpdateButtons();
}

void CImportDialog::OnSelectionChanged() {
    // The signal does not tell which rows changed, so the state of every row is sent. Row numbers
    // serve as source indexes, which holds because ShowSources adds the rows in the model's order.
    for (int row = 0; row < m_sources->count(); ++row)
        m_model.SetSelected(static_cast<std::size_t>(row), m_sources->item(row)->isSelected());
    UpdateButtons();
}

void CImportDialog::UpdateButtons() {
    m_ok->setEnabled(m_model.IsOkEnabled());
    m_remove->setEnabled(m_model.IsRemoveEnabled());
}

void CImportDialog::ShowSources() {
    // Selecting items below would otherwise emit itemSelectionChanged and run OnSelectionChanged,
    // writing to the model while the list is only partly filled. It also keeps handlers from
    // touching the model while the reference to its sources is in use.
    const QSignalBlocker quiet(m_sources);
    const std::vector<std::string>& sources = m_model.GetSources();
    m_sources->clear();
    for (std::size_t row = 0; row < sources.size(); ++row) {
        // Passing the list box as parent appends the item and gives the box ownership, so clear()
        // deletes it on the next refresh. The item must be in the list before setSelected can take
        // effect.
        auto* item = new QListWidgetItem(QString::fromStdString(sources[row]), m_sources);
        item->setSelected(m_model.IsSelected(row));
    }
}

void CImportDialog::accept() {
    UpdateData(true);
    // When the model turns OK down, the dialog does not stay open: it closes as rejected, so
    // DoModal's caller does not see an accepted import. The prompter is handed over for the
    // model's message.
    if (!m_model.OnOK(m_prompter)) {
        reject();
        return;
    }
    QDialog::accept();
}

void CImportDialog::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        // The list of sources is not read here; the model already holds it and its selection, kept
        // current by the handlers.
        m_model.m_nTarget = m_target->checkedId();
        m_model.m_nCompression = m_compression->currentIndex();
        m_model.m_bReplace = m_replace->isChecked();
        m_model.m_bIncludeSubfolders = m_includeSubfolders->isChecked();
        return;
    }
    // A target number without a button leaves the radio buttons as they were.
    if (QAbstractButton* chosen = m_target->button(m_model.m_nTarget)) chosen->setChecked(true);
    m_compression->setCurrentIndex(m_model.m_nCompression);
    m_replace->setChecked(m_model.m_bReplace);
    m_includeSubfolders->setChecked(m_model.m_bIncludeSubfolders);
}
