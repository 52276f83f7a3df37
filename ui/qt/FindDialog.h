// "Find in Archive": a window beside the main one listing every file whose name matches, with
// its folder; activating a result shows that file in the tree and the list.
#pragma once

#include <QDialog>

class NameCodec;
class PakArchive;
class PakFile;
class QLabel;
class QLineEdit;
class QTreeWidget;

class FindDialog : public QDialog {
    Q_OBJECT
public:
    FindDialog(PakArchive& archive, const NameCodec& codec, QWidget* parent = nullptr);

    // Lists the files matching the text (UTF-8, converted to the archive's code page).
    void Find(const QString& text);
    // Empties the results (the archive they pointed into has gone).
    void ClearResults();
    QLineEdit* GetTextBox() const { return m_text; }
    QTreeWidget* GetResults() const { return m_results; }
    QString GetSummary() const;

signals:
    // A result was activated (double click or Enter); the file is a live record of the archive.
    void fileActivated(PakFile* file);

private:
    PakArchive& m_archive;
    const NameCodec& m_codec;
    QLineEdit* m_text;
    QTreeWidget* m_results;
    QLabel* m_summary;
};
