// The Tip of the Day: one hint at a time from the tip file, remembering the next one.
#pragma once

#include "app/TipFile.h"

#include <QDialog>
#include <QString>

#include <filesystem>

class QCheckBox;
class QLabel;
class QPushButton;

class CTipOfDayDlg : public QDialog {
    Q_OBJECT
public:
    // Reads "NextTip", "ShowTip" and the tip file and shows the next tip.
    CTipOfDayDlg(SettingsStore& settings, const std::filesystem::path& tipFile, QWidget* parent = nullptr);
    // Stores "ShowTip" and "NextTip", however the dialog was left.
    ~CTipOfDayDlg() override;

    void accept() override;
    void PickNextTip();

    const TipOfDayModel& GetModel() const { return m_model; }

private:
    void OnNextTip();
    void FillControls();

    SettingsStore& m_settings;
    TipOfDayModel m_model;

    QWidget* m_panel = nullptr;
    QLabel* m_tipText = nullptr;
    QCheckBox* m_showAtStartUp = nullptr;
    QPushButton* m_nextTip = nullptr;
};
