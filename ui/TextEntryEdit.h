// Editing a text entry in the preview pane: which entries open for editing, the trip of their
// bytes through the code page to the editor's UTF-8 and back with their line ends kept, the
// refusal of characters the code page cannot hold, and storing the result as one undo step.
#pragma once

#include "transfer/ImportDialogModel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class EditHistory;
class NameCodec;
class PakArchive;
class PakFile;

// Entries up to this size are edited (the preview's text view shows no more).
inline constexpr std::uint32_t kMostEditedTextBytes = 1u << 20;

// A text type (odf, otf, des, ini, cfg, inf, txt) or an entry whose first 64 KiB hold no NUL and
// no control byte but tab, CR and LF; and no larger than kMostEditedTextBytes.
bool IsEditableTextEntry(std::string_view extension, std::span<const std::uint8_t> head,
                         std::uint32_t unpackedSize);

// An entry's text as the editor holds it.
struct EditableText {
    // UTF-8 with "\n" alone between lines.
    std::string utf8;
    // For each line break of the entry, in order, whether it was CR LF.
    std::vector<bool> crlf;
    // The line end of a line break the entry did not have: the one most of its breaks had.
    bool crlfForNew = false;
};

// None, with the reason, when the bytes do not come back unchanged from the code page (a byte
// it does not map), so that an edit cannot change what the user did not touch.
std::optional<EditableText> DecodeTextEntry(std::string_view bytes, const NameCodec& codec,
                                            std::string* reason);

struct EncodedText {
    // The entry's new bytes; none when a character cannot be written.
    std::optional<std::string> bytes;
    // The first such character, its line and column (from 1, in characters).
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string character;
};

// The editor's text (UTF-8, "\n" between lines) as the entry's bytes: each line break gets the
// line end the entry's break of the same number had, the others `original.crlfForNew`.
EncodedText EncodeTextEntry(std::string_view utf8, const EditableText& original, const NameCodec& codec);
// "Line 3, column 7: 一 cannot be written in the code page windows-1252."
std::string DescribeUnwritable(const EncodedText& encoded, const NameCodec& codec);

// The compression level an edited entry that was compressed is stored at again: the level chosen
// in the last import dialog accepted in this run of the program, and before any import the
// dialog's initial choice ("Default compression (Level 6)"). The main window keeps one.
class EditedTextCompression {
public:
    // After an import dialog's OK. A dialog that offered no choice of compression (the layout
    // holds no compressed data) tells nothing of what the user would choose.
    void RememberImportChoice(const ImportDialogModel& dialog) {
        if (dialog.IsCompressionChoiceEnabled()) m_choice = dialog.m_nCompression;
    }
    int GetLevel() const { return GetCompressionLevelForChoice(m_choice); }

private:
    int m_choice = kDefaultCompressionChoice;
};

// Stores `bytes` as the entry's data, raw when it was raw and compressed again at
// `compressionLevel` when it was, and records it as one step of the history. The data is read back and
// compared before the step is recorded: on any failure the entry keeps its old data and `reason` says why. An
// empty text is refused for an entry that was not empty (the file is deleted instead).
bool ApplyTextEntry(PakArchive& archive, EditHistory& history, PakFile* file, std::string_view bytes,
                    int compressionLevel, std::string* reason);

// The parts of a line of the game's text formats (object definitions, configuration files) that
// the editor colours: a [section], a key before "=", its value, and a comment ("//", ";" or "#"
// at the start, "//" after a key's value outside quotes).
enum class TextRole { Section, Key, Value, Comment };
struct TextSpan {
    std::size_t start = 0;  // in UTF-16 code units, as the editor counts
    std::size_t length = 0;
    TextRole role = TextRole::Comment;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};
std::vector<TextSpan> ClassifyTextLine(std::u16string_view line);
