// The "PAK Export" dialog: target folder, scope and options for an export run.
#pragma once

#include "transfer/ExportDialogModel.h"
#include "transfer/qt/CModalDialog.h"
#include "transfer/qt/DiskPicker.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class SettingsStore;

// The caller presets the scope through GetModel().m_nScope, runs DoModal and, after OK, reads
// GetModel().GetResult(). The settings are read when the dialog is first shown and written on
// OK only. Every decision lives in ExportDialogModel; this class shows it and forwards clicks.
class CExportDialog : public CModalDialog {
    Q_OBJECT

public:
    explicit CExportDialog(SettingsStore& settings, QWidget* parent = nullptr);

    ExportDialogModel& GetModel() { return m_model; }
    const ExportDialogModel& GetModel() const { return m_model; }
    // Replaces the desktop's folder browser.
    void SetFolderChooser(DiskPicker::DirectoryChooser chooser) { m_chooseFolder = std::move(chooser); }

    void accept() override;

protected:
    void OnInitDialog() override;

private:
    void OnBrowse();
    void OnOnlyType();
    // true: the controls into the model; false: the model into the controls.
    void UpdateData(bool saveAndValidate);

    ExportDialogModel m_model;
    DiskPicker::DirectoryChooser m_chooseFolder;

    QPushButton* m_ok = nullptr;
    QLineEdit* m_targetPath = nullptr;
    QButtonGroup* m_scope = nullptr;
    QCheckBox* m_overwrite = nullptr;
    QCheckBox* m_useFolderNames = nullptr;
    QCheckBox* m_onlyType = nullptr;
    QComboBox* m_fileType = nullptr;
};
