// "Find in Archive": a window beside the main one listing every file whose name matches, with
// its folder, or, with "containing text", every line of those files that holds the text, with
// the line's number; activating a result shows that file in the tree and the list, and the line
// in the preview. The search inside files runs on worker threads and can be cancelled.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

class ContentSearch;
class NameCodec;
class PakArchive;
class PakFile;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

class FindDialog : public QDialog {
    Q_OBJECT
public:
    FindDialog(PakArchive& archive, const NameCodec& codec, QWidget* parent = nullptr);
    ~FindDialog() override;

    // Lists the files matching the name text (UTF-8, converted to the archive's code page), or,
    // when `content` is not empty, starts the search for the lines of those files (of every file
    // when the name text is empty) that hold it.
    void Find(const QString& text, const QString& content = QString());
    // Stops a search inside files; what it found stays listed.
    void CancelSearch();
    // Empties the results and stops the search (the archive they pointed into has gone).
    void ClearResults();
    // Before a save, which empties the scratch data file the search may be reading: a search
    // inside files is stopped and waited for. After the save it runs again from the start, for
    // what was asked then, so that the list comes out whole, as if the save had not happened.
    void PauseForSave();
    void ResumeAfterSave();
    QLineEdit* GetTextBox() const { return m_text; }
    QLineEdit* GetContentBox() const { return m_content; }
    QCheckBox* GetMatchCaseBox() const { return m_matchCase; }
    QPushButton* GetCancelButton() const { return m_cancel; }
    QTreeWidget* GetResults() const { return m_results; }
    QString GetSummary() const;
    bool IsSearching() const;

signals:
    // A result was activated (double click or Enter); the file is a live record of the archive.
    void fileActivated(PakFile* file);
    // After fileActivated, for a line of a search inside files.
    void lineActivated(PakFile* file, quint64 line);
    // A search inside files has ended (finished, cancelled or stopped at its limit).
    void searchEnded();

private:
    // What a search inside files was asked: name text, content text, match case.
    struct ContentQuery {
        QString text;
        QString content;
        bool matchCase = false;
    };
    void StartContentSearch(const ContentQuery& query);
    void CollectMatches();

    PakArchive& m_archive;
    const NameCodec& m_codec;
    QLineEdit* m_text;
    QLineEdit* m_content;
    QCheckBox* m_matchCase;
    QPushButton* m_cancel;
    QTreeWidget* m_results;
    QLabel* m_summary;
    QTimer* m_poll;
    std::unique_ptr<ContentSearch> m_search;
    // The last search inside files asked, to run again after a save.
    ContentQuery m_query;
    bool m_pausedForSave = false;
};
