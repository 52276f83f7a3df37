// Compares this archive's saved file with another archive off the window's thread, with
// progress and Cancel, and lists the differences; a changed text entry shows both versions side
// by side with the changed lines marked, an image shows both pictures.
#pragma once

#include "document/ArchiveComparison.h"
#include "document/NameCodec.h"

#include <QDialog>

#include <atomic>
#include <filesystem>
#include <memory>

class PakArchive;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;

class CompareDialog : public QDialog {
    Q_OBJECT
public:
    CompareDialog(const NameCodec& codec, QWidget* parent = nullptr);
    ~CompareDialog() override;

    // Starts comparing the two archive files; an earlier comparison still running is cancelled.
    void Start(const std::filesystem::path& mine, const std::filesystem::path& other);
    void Cancel();

    // For tests.
    bool IsRunning() const { return m_running; }
    QString GetStatus() const;
    QTreeWidget* GetList() const { return m_list; }
    QPlainTextEdit* GetLeftText() const { return m_leftText; }
    QPlainTextEdit* GetRightText() const { return m_rightText; }
    QLabel* GetLeftPicture() const { return m_leftPicture; }
    QLabel* GetRightPicture() const { return m_rightPicture; }
    QPushButton* GetCancelButton() const { return m_cancel; }
    // The marks of the side-by-side rows shown (0 same, 1 changed, 2 only left, 3 only right).
    const std::vector<int>& GetShownMarks() const { return m_shownMarks; }

private:
    struct Run;
    void Finish();
    void ShowSelected();

    NameCodec m_codec;
    std::shared_ptr<Run> m_run;
    bool m_running = false;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QTreeWidget* m_list;
    QStackedWidget* m_sides;
    QPlainTextEdit* m_leftText;
    QPlainTextEdit* m_rightText;
    QLabel* m_leftPicture;
    QLabel* m_rightPicture;
    QLabel* m_message;
    QTimer* m_poll;
    std::vector<int> m_shownMarks;
};
