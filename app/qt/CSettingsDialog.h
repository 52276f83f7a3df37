// The settings dialog: how a run begins, the Tip of the Day at start-up, the delete confirmations.
#pragma once

#include "app/SettingsDialogModel.h"

#include <QDialog>

class QCheckBox;
class QRadioButton;

class CSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the four settings when it is made; writes them all only when OK ends it.
    explicit CSettingsDialog(SettingsStore& settings, QWidget* parent = nullptr);

    void accept() override;

private:
    void FillControls();
    void ReadControls();

    SettingsStore& m_settings;
    SettingsDialogModel m_model;

    QRadioButton* m_createNew = nullptr;
    QRadioButton* m_reloadLast = nullptr;
    QCheckBox* m_showTip = nullptr;
    QCheckBox* m_confirmFolderDelete = nullptr;
    QCheckBox* m_confirmFileDelete = nullptr;
    QCheckBox* m_saveInPlace = nullptr;
};
