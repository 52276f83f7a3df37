// The "PAK Import" dialog: the disk files and folders to import, the target, compression and options.
#pragma once

#include "transfer/ImportDialogModel.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Prompter;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QShowEvent;

// The caller sets GetModel().m_nTarget, m_bCompressionAllowed and, for a drop, m_droppedPaths,
// runs DoModal and, after OK, reads GetModel().MakeImportRequest(). Nothing is stored between
// openings. Every decision lives in ImportDialogModel; this class shows it and forwards clicks.
class CImportDialog : public QDialog {
    Q_OBJECT

public:
    // Pickers for Files... (several existing files; empty on cancel) and Folders... (none on cancel).
    using FilesChooser = std::function<QStringList(QWidget* owner, const QString& title)>;
    using FolderChooser = std::function<std::optional<QString>(QWidget* owner, const QString& prompt)>;

    // The prompter shows the message of a source list that could not be built.
    explicit CImportDialog(Prompter& prompter, QWidget* parent = nullptr);

    ImportDialogModel& GetModel() { return m_model; }
    const ImportDialogModel& GetModel() const { return m_model; }
    int DoModal() { return exec(); }
    // Replace the desktop's pickers (tests answer them themselves).
    void SetFilesChooser(FilesChooser chooser) { m_chooseFiles = std::move(chooser); }
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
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
    FilesChooser m_chooseFiles;
    FolderChooser m_chooseFolder;
    bool m_initialised = false;

    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_remove = nullptr;
    QListWidget* m_sources = nullptr;
    QComboBox* m_compression = nullptr;
    QButtonGroup* m_target = nullptr;
    QCheckBox* m_replace = nullptr;
    QCheckBox* m_includeSubfolders = nullptr;
};
