// The Tip of the Day: one hint at a time from the tip file, remembering the next one.
#pragma once

#include <QDialog>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class SettingsStore;

class CTipOfDayDlg : public QDialog {
    Q_OBJECT
public:
    // Reads "NextTip", "ShowTip" and the tip file and shows the next tip.
    CTipOfDayDlg(SettingsStore& settings, const std::filesystem::path& tipFile, QWidget* parent = nullptr);
    // Stores "ShowTip" and "NextTip", however the dialog was left.
    ~CTipOfDayDlg() override;

    void accept() override;
    void PickNextTip();

    QString GetTipText() const { return m_strTip; }

private:
    void OnNextTip();
    void FillControls();

    SettingsStore& m_settings;
    int m_bStartup = 1;
    QString m_strTip;
    int m_nNextTip = 0;
    std::vector<std::string> m_tips;

    QWidget* m_panel = nullptr;
    QLabel* m_tipText = nullptr;
    QCheckBox* m_showAtStartUp = nullptr;
    QPushButton* m_nextTip = nullptr;
};
