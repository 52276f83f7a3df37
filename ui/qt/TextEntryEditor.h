// The preview pane's editor for text entries: the entry's text converted from the code page,
// undo inside the editor, Apply (Ctrl+Enter) storing it as one step of the archive's history,
// the question when changes not applied would be left behind, and colours for the game's
// text formats.
#pragma once

#include "document/NameCodec.h"
#include "ui/TextEntryEdit.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>

class EditHistory;
class PakArchive;
class PakFile;
class Prompter;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSyntaxHighlighter;

class TextEntryEditor : public QWidget {
    Q_OBJECT
public:
    // The archive, history, prompter and compression are kept by reference for the editor's life.
    TextEntryEditor(PakArchive& archive, EditHistory& history, Prompter& prompter, const NameCodec& codec,
                    const EditedTextCompression& compression, QWidget* parent = nullptr);

    // Shows the entry's whole unpacked bytes for editing; false (nothing changes) when they do not
    // come back unchanged from the code page, with the reason in `reason`.
    bool Open(const PakFile* file, std::span<const std::uint8_t> bytes, std::string* reason = nullptr);
    // Stores the text; false, with the reason shown under the text, when it cannot be.
    bool Apply();
    // Before another entry, folder or archive is shown: with changes not applied, asks whether to
    // apply them (Yes applies, No drops them). Then the editor holds no entry.
    void Leave();
    // Before the archive is saved: with changes not applied, asks whether the save should hold
    // them (Yes applies them first). Either way the entry stays open with what was typed, so a No
    // loses nothing: the changes are still there to apply or to be asked about on leaving.
    void OfferToApplyBeforeSave();
    const PakFile* GetFile() const { return m_file; }
    bool HasUnappliedChanges() const;
    QPlainTextEdit* GetTextEdit() const { return m_edit; }
    QPushButton* GetApplyButton() const { return m_apply; }
    QString GetProblem() const;

signals:
    // The entry's data was replaced.
    void applied(PakFile* file);

private:
    // Asks "NAME has changes that are not applied. <question>" when there are any, and applies
    // them on Yes (a failure is said); false when there was nothing to ask.
    bool OfferToApply(const char* question);
    void UpdateState();

    PakArchive& m_archive;
    EditHistory& m_history;
    Prompter& m_prompter;
    NameCodec m_codec;
    const EditedTextCompression& m_compression;
    const PakFile* m_file = nullptr;
    EditableText m_original;
    QPlainTextEdit* m_edit;
    QPushButton* m_apply;
    QLabel* m_problem;
    QSyntaxHighlighter* m_highlighter;
};
