// The small modeless window that long operations drive: a title line, an action line and a bar.
#pragma once

#include "document/ProgressSink.h"
#include "document/ProgressThrottle.h"

#include <QPointer>
#include <QString>

#include <string>
#include <utility>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// Lives as a local object of the operation that drives it. While its window is shown the
// parent is disabled and the wait cursor is on, so no other command can reach the archive
// from inside a Pump. Start, Step and Pump do nothing while there is no window.
// Pump paints and delivers events at most once per ProgressThrottle interval, and always after
// Start, SetTitleText and the Step that fills the bar; in between it only records the texts.
// The Cancel button at the bottom, or Escape, makes every later Pump give 1; the window
// system's close is ignored. The pointer over the Cancel button shows the normal cursor.
class CProgressDialog : public ProgressSink {
public:
    // parent may be none: Create then uses the application's main window, if there is one.
    explicit CProgressDialog(QWidget* parent = nullptr);
    // Finishes a window that is still shown, so an operation that leaves early never leaves
    // the main window disabled or the wait cursor on.
    ~CProgressDialog() override;
    CProgressDialog(const CProgressDialog&) = delete;
    CProgressDialog& operator=(const CProgressDialog&) = delete;

    bool Create() override;
    void Start(const std::string& title, int range) override;
    void SetTitleText(const std::string& text) override;
    void SetActionText(const std::string& text) override;
    void Step() override;
    int Pump() override;
    void Finish() override;

    // The window while it exists (between Create and Finish), else none.
    QDialog* GetWindow() const { return m_window.data(); }
    // The time source of the painting throttle (tests give a simulated one).
    void SetClock(ProgressThrottle::Clock clock) { m_throttle.SetClock(std::move(clock)); }
    bool IsCancelRequested() const { return m_cancelRequested; }

private:
    void ExchangeToControls();
    void ShowBarPosition();
    void ReassertWaitCursor() const;
    void RequestCancel();

    QPointer<QWidget> m_requestedParent;
    QPointer<QWidget> m_parent;  // the window Create disabled
    QPointer<QDialog> m_window;
    QLabel* m_titleLine = nullptr;
    QLabel* m_actionLine = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* m_cancelButton = nullptr;
    ProgressThrottle m_throttle;
    QString actionText;
    QString titleText;
    int m_range = 0;
    int m_position = 0;
    bool m_holdsWaitCursor = false;
    bool m_cancelRequested = false;
    bool m_pointerOnCancel = false;
};
