/*
 * Holds one archive entry as editable text and writes it back as bytes. Open decodes the bytes and
 * keeps the decoded form in m_original, which Apply needs to encode the typed text again. The
 * document's modified flag, together with m_file, is the record of unapplied work: typing sets it,
 * while Open, Leave and a successful Apply clear it, and the button and both questions follow it.
 * A failed Apply leaves the flag set, so the text can be corrected and applied again.
 */
#include "ui/qt/TextEntryEditor.h"

#include "archive/PakArchive.h"
#include "document/Prompter.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Colours that keep their contrast on the style's own background: dark ones on a light base,
// light ones on a dark base.
class GameTextHighlighter final : public QSyntaxHighlighter {
public:
    GameTextHighlighter(QTextDocument* document, const QPalette& palette) : QSyntaxHighlighter(document) {
        // The palette is read once here, so a later change of the style's colours does not reach
        // the formats. A white base has lightness 1.0 and takes the second colour of each pair; a
        // black one has 0.0 and takes the first.
        const bool dark = palette.color(QPalette::Base).lightnessF() < 0.5;
        m_section.setForeground(dark ? QColor(0x79, 0xb8, 0xff) : QColor(0x1f, 0x4f, 0xa0));
        m_section.setFontWeight(QFont::Bold);
        m_key.setForeground(dark ? QColor(0xd2, 0xa8, 0xff) : QColor(0x7a, 0x2f, 0x8f));
        m_value.setForeground(dark ? QColor(0x7e, 0xe7, 0x87) : QColor(0x1e, 0x6b, 0x24));
        m_comment.setForeground(dark ? QColor(0xa0, 0xa8, 0xb0) : QColor(0x5f, 0x66, 0x6d));
        m_comment.setFontItalic(true);
    }

protected:
    // Each line is classified by itself, with no block state carried over from the line before.
    // The view borrows the string's UTF-16 units, the same units setFormat counts in.
    void highlightBlock(const QString& text) override {
        const std::u16string_view line(reinterpret_cast<const char16_t*>(text.utf16()),
                                       std::size_t(text.size()));
        for (const TextSpan& span : ClassifyTextLine(line)) {
            const QTextCharFormat& format = span.role == TextRole::Section ? m_section
                                            : span.role == TextRole::Key   ? m_key
                                            : span.role == TextRole::Value ? m_value
                                                                           : m_comment;
            setFormat(int(span.start), int(span.length), format);
        }
    }

private:
    QTextCharFormat m_section;
    QTextCharFormat m_key;
    QTextCharFormat m_value;
    QTextCharFormat m_comment;
};

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TextEntryEditor::TextEntryEditor(PakArchive& archive, EditHistory& history, Prompter& prompter,
                                 const NameCodec& codec, const EditedTextCompression& compression,
                                 QWidget* parent)
    : QWidget(parent),
      m_archive(archive),
      m_history(history),
      m_prompter(prompter),
      m_codec(codec),
      m_compression(compression) {
    setObjectName(QStringLiteral("textEntryEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("textEntryText"));
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_edit, 1);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("textEntryProblem"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    layout->addWidget(m_problem);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_apply->setObjectName(QStringLiteral("textEntryApply"));
    m_apply->setToolTip(QStringLiteral("Store the text in the archive (Ctrl+Enter)"));
    row->addWidget(m_apply);
    layout->addLayout(row);
    // The document becomes the highlighter's parent and deletes it.
    m_highlighter = new GameTextHighlighter(m_edit->document(), m_edit->palette());
    connect(m_apply, &QPushButton::clicked, this, &TextEntryEditor::Apply);
    // Qt calls the main key Return and the keypad one Enter, so each needs its own shortcut.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        // The focus is normally in m_edit, a child, which a plain widget shortcut would not cover;
        // the default window context would also fire from other panes.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &TextEntryEditor::Apply);
    }
    // The signal comes when the flag flips, not on each keystroke. It also comes when undo returns
    // to the state last marked unmodified, which disables the button again.
    connect(m_edit->document(), &QTextDocument::modificationChanged, this, &TextEntryEditor::UpdateState);
    UpdateState();
}

bool TextEntryEditor::Open(const PakFile* file, std::span<const std::uint8_t> bytes, std::string* reason) {
    // Decoding comes before any assignment, so a refusal leaves the previous entry and its text in
    // place. A success replaces unapplied text without asking, so Leave has to come first.
    std::optional<EditableText> text = DecodeTextEntry(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), m_codec, reason);
    if (!text) return false;
    m_file = file;
    m_original = std::move(*text);
    // This also empties the undo history, so undo cannot bring back the previous entry's text.
    m_edit->setPlainText(Utf8(m_original.utf8));
    m_edit->document()->setModified(false);
    m_problem->hide();
    // Called directly because modificationChanged stays silent when the flag was already clear.
    UpdateState();
    return true;
}

// Without an entry the typed text has nowhere to go, so it does not count as a change.
bool TextEntryEditor::HasUnappliedChanges() const { return m_file && m_edit->document()->isModified(); }

QString TextEntryEditor::GetProblem() const { return m_problem->isVisible() ? m_problem->text() : QString(); }

void TextEntryEditor::UpdateState() { m_apply->setEnabled(HasUnappliedChanges()); }

bool TextEntryEditor::Apply() {
    // Having nothing to store counts as success and adds no history step.
    if (!HasUnappliedChanges()) return true;
    // The list hands out the archive's live records; the preview keeps them as const.
    auto* file = const_cast<PakFile*>(m_file);
    // The entry may have been removed while its text was open, so this is checked before the
    // record is handed on to be changed.
    if (!m_archive.IsLiveFile(file)) {
        m_problem->setText(QStringLiteral("The file is no longer in the archive."));
        m_problem->show();
        return false;
    }
    const EncodedText encoded = EncodeTextEntry(m_edit->toPlainText().toStdString(), m_original, m_codec);
    if (!encoded.bytes) {
        m_problem->setText(Utf8(DescribeUnwritable(encoded, m_codec)));
        m_problem->show();
        const QTextBlock block = m_edit->document()->findBlockByNumber(int(encoded.line) - 1);
        if (block.isValid()) {
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, int(encoded.column) - 1);
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
            m_edit->setTextCursor(cursor);
        }
        return false;
    }
    std::string reason;
    if (!ApplyTextEntry(m_archive, m_history, file, *encoded.bytes, m_compression.GetLevel(), &reason)) {
        m_problem->setText(Utf8(reason));
        m_problem->show();
        return false;
    }
    // The text now stands for what is stored: its line ends are the stored ones.
    if (std::optional<EditableText> stored = DecodeTextEntry(*encoded.bytes, m_codec, nullptr))
        m_original = std::move(*stored);
    // Clearing the flag keeps the text, cursor and undo steps, so undoing past this point marks
    // the document changed and enables Apply again.
    m_edit->document()->setModified(false);
    m_problem->hide();
    UpdateState();
    // Emitted last, so a slot that asks the editor finds no unapplied changes.
    emit applied(file);
    return true;
}

// The result says whether a question was asked, not whether the changes were stored: No and a
// failed Apply return true as well.
bool TextEntryEditor::OfferToApply(const char* question) {
    if (!HasUnappliedChanges()) return false;
    // The name is read only from a live record; a removed entry gets a neutral wording instead.
    const std::string name = m_archive.IsLiveFile(m_file) ? m_codec.ToUtf8(m_file->GetName()) : "The file";
    const PromptAnswer answer = m_prompter.Ask(name + " has changes that are not applied. " + question,
                                               PromptButtons::YesNo, PromptIcon::Question);
    if (answer == PromptAnswer::Yes && !Apply())
        m_prompter.Ask("The changes could not be applied: " + GetProblem().toStdString(), PromptButtons::Ok,
                       PromptIcon::Exclamation);
    return true;
}

void TextEntryEditor::Leave() {
    // The result is ignored: whatever the answer, the editor lets go of the entry below. Clearing
    // m_file before the flag means that a slot run by the flag change already sees no entry.
    OfferToApply("Apply them?");
    m_file = nullptr;
    m_edit->document()->setModified(false);
    UpdateState();
}

// Unlike Leave, this keeps m_file and the modified flag, so a No leaves Apply enabled.
void TextEntryEditor::OfferToApplyBeforeSave() { OfferToApply("Apply them before saving?"); }
