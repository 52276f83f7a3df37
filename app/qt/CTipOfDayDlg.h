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

protected:
    // Centred over the main window when shown, and again each time the main window moves or
    // changes size while the dialog is up: at start-up the window manager places the main
    // window only after the dialog has been positioned.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CentreOverParent();
    void OnNextTip();
    void FillControls();

    SettingsStore& m_settings;
    TipOfDayModel m_model;

    QWidget* m_panel = nullptr;
    QLabel* m_tipText = nullptr;
    QCheckBox* m_showAtStartUp = nullptr;
    QPushButton* m_nextTip = nullptr;
};
