// The "PAK Import" dialog: the disk files and folders to import, the target, compression and options.
#pragma once

#include "transfer/ImportDialogModel.h"
#include "transfer/qt/CModalDialog.h"
#include "transfer/qt/DiskPicker.h"

class Prompter;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

// The caller sets GetModel().m_nTarget, m_bCompressionAllowed and, for a drop, m_droppedPaths,
// runs DoModal and, after OK, reads GetModel().MakeImportRequest(). Nothing is stored between
// openings. Every decision lives in ImportDialogModel; this class shows it and forwards clicks.
class CImportDialog : public CModalDialog {
    Q_OBJECT

public:
    // The prompter shows the message of a source list that could not be built.
    explicit CImportDialog(Prompter& prompter, QWidget* parent = nullptr);

    ImportDialogModel& GetModel() { return m_model; }
    const ImportDialogModel& GetModel() const { return m_model; }
    // Replace the desktop's pickers of Files... and Folders....
    void SetFilesChooser(DiskPicker::FilesChooser chooser) { m_chooseFiles = std::move(chooser); }
    void SetFolderChooser(DiskPicker::DirectoryChooser chooser) { m_chooseFolder = std::move(chooser); }

    void accept() override;

protected:
    void OnInitDialog() override;

private:
    void OnFiles();
    void OnFolders();
    void OnRemove();
    void OnSelectionChanged();
    void UpdateButtons();
    // The model's list and its selection into the list box.
    void ShowSources();
    void UpdateData(bool saveAndValidate);

    ImportDialogModel m_model;
    Prompter& m_prompter;
    DiskPicker::FilesChooser m_chooseFiles;
    DiskPicker::DirectoryChooser m_chooseFolder;

    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_remove = nullptr;
    QListWidget* m_sources = nullptr;
    QComboBox* m_compression = nullptr;
    QButtonGroup* m_target = nullptr;
    QCheckBox* m_replace = nullptr;
    QCheckBox* m_includeSubfolders = nullptr;
};
