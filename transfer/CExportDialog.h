// The "PAK Export" dialog: target folder, scope and options for an export run.
#pragma once

#include "transfer/ExportDialogModel.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QShowEvent;
class SettingsStore;

// The caller presets the scope through GetModel().m_nScope, runs DoModal and, after OK, reads
// GetModel().GetResult(). The settings are read when the dialog is first shown and written on
// OK only. Every decision lives in ExportDialogModel; this class shows it and forwards clicks.
class CExportDialog : public QDialog {
    Q_OBJECT

public:
    // Asks for a directory; none when the user cancels.
    using FolderChooser = std::function<std::optional<QString>(QWidget* owner, const QString& prompt)>;

    explicit CExportDialog(SettingsStore& settings, QWidget* parent = nullptr);

    ExportDialogModel& GetModel() { return m_model; }
    const ExportDialogModel& GetModel() const { return m_model; }
    // QDialog::Accepted or QDialog::Rejected.
    int DoModal() { return exec(); }
    // Replaces the desktop's folder browser (tests answer it themselves).
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    void OnBrowse();
    void OnOnlyType();
    // true: the controls into the model; false: the model into the controls.
    void UpdateData(bool saveAndValidate);

    ExportDialogModel m_model;
    FolderChooser m_chooseFolder;
    bool m_initialised = false;

    QPushButton* m_ok = nullptr;
    QLineEdit* m_targetPath = nullptr;
    QButtonGroup* m_scope = nullptr;
    QCheckBox* m_overwrite = nullptr;
    QCheckBox* m_useFolderNames = nullptr;
    QCheckBox* m_onlyType = nullptr;
    QComboBox* m_fileType = nullptr;
};
