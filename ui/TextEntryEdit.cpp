/*
 * Carries an entry's text to an editor and back while keeping the bytes the user did not touch.
 * DecodeTextEntry folds each CR LF to a line feed, remembers which breaks were which, and accepts
 * the text only if it converts back to the same bytes. EncodeTextEntry needs that same record to
 * restore the line ends, and ApplyTextEntry stores the bytes, verifies them and records an undo
 * step. ClassifyTextLine stands apart and only splits a line into spans to colour.
 */
#include "ui/TextEntryEdit.h"

#include "archive/PakArchive.h"
#include "document/EditHistory.h"
#include "document/EntrySearch.h"
#include "document/NameCodec.h"
#include "transfer/ImportRequest.h"

#include <algorithm>
#include <cstring>

namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
    // A continuation byte also counts as 1, so the walk in EncodeTextEntry moves forward whatever
    // it meets.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

bool IsEditableTextEntry(std::string_view extension, std::span<const std::uint8_t> head,
                         std::uint32_t unpackedSize) {
    // Size comes first: even a known text type is refused above the limit.
    if (unpackedSize > kMostEditedTextBytes) return false;
    return IsTextTypeExtension(extension) || HoldsOnlyTextBytes(head);
}

std::optional<EditableText> DecodeTextEntry(std::string_view bytes, const NameCodec& codec,
                                            std::string* reason) {
    EditableText text;
    std::string joined;
    joined.reserve(bytes.size());
    std::size_t crlfCount = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before an LF is folded; a lone CR stays in the text. "a\r\nb\nc"
        // becomes "a\nb\nc" with the record {true, false}.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            text.crlf.push_back(true);
            ++crlfCount;
            joined.push_back('\n');
            ++i;
        } else {
            if (bytes[i] == '\n') text.crlf.push_back(false);
            joined.push_back(bytes[i]);
        }
    }
    // Needs a strict majority: one CR LF among two breaks gives 2 > 2, false, and so does a text
    // without breaks.
    text.crlfForNew = crlfCount * 2 > text.crlf.size();
    // Running text, not a name: no stand-ins for undecodable bytes, which must stop the edit.
    text.utf8 = codec.TextToUtf8(joined);
    // Compared with the folded text, since that is what was converted. This catches a failed
    // conversion as well as a byte that comes back as another one.
    const std::optional<std::string> back = codec.TextFromUtf8(text.utf8);
    if (!back || *back != joined) {
        if (reason)
            *reason = "It holds bytes the code page " + codec.GetCodePage() +
                      " does not map to characters; editing it could change them.";
        return std::nullopt;
    }
    return text;
}

EncodedText EncodeTextEntry(std::string_view utf8, const EditableText& original, const NameCodec& codec) {
    EncodedText encoded;
    std::string bytes;
    bytes.reserve(utf8.size() + original.crlf.size());
    std::size_t breaks = 0;
    std::uint64_t line = 1;
    std::size_t lineStart = 0;
    while (lineStart <= utf8.size()) {
        // Without a further break, npos is clipped to the size and the last line runs to the end
        // of the text.
        const std::size_t end = std::min(utf8.find('\n', lineStart), utf8.size());
        const std::string_view lineText = utf8.substr(lineStart, end - lineStart);
        // Converted line by line, so that a failure already has its line number.
        const std::optional<std::string> lineBytes = codec.TextFromUtf8(lineText);
        if (!lineBytes) {
            // The first character that does not convert, by itself.
            std::uint64_t column = 1;
            // Columns count characters, not bytes: in "aé一" the last one is column 3 though it
            // starts at byte offset 3, after one byte and two. The length is clipped so that a
            // sequence cut short stays inside the line.
            for (std::size_t at = 0; at < lineText.size(); ++column) {
                const std::size_t length =
                    std::min(SequenceLength(static_cast<unsigned char>(lineText[at])), lineText.size() - at);
                const std::string_view character = lineText.substr(at, length);
                if (!codec.TextFromUtf8(character)) {
                    encoded.line = line;
                    encoded.column = column;
                    encoded.character = std::string(character);
                    return encoded;
                }
                at += length;
            }
            // Each character converts alone but the line does not: the empty character tells
            // DescribeUnwritable to say "the text" instead.
            encoded.line = line;
            encoded.column = 1;
            return encoded;
        }
        bytes += *lineBytes;
        if (end == utf8.size()) break;
        // Breaks are matched by their number. With the record {true, false}, a text of three
        // breaks gets CR LF, LF and then crlfForNew, here LF.
        const bool crlf = breaks < original.crlf.size() ? original.crlf[breaks] : original.crlfForNew;
        bytes += crlf ? "\r\n" : "\n";
        ++breaks;
        ++line;
        lineStart = end + 1;
    }
    // Set only here, so a caller can tell success by whether the bytes are present.
    encoded.bytes = std::move(bytes);
    return encoded;
}

std::string DescribeUnwritable(const EncodedText& encoded, const NameCodec& codec) {
    std::string text =
        "Line " + std::to_string(encoded.line) + ", column " + std::to_string(encoded.column) + ": ";
    text += encoded.character.empty() ? std::string("the text") : encoded.character;
    return text + " cannot be written in the code page " + codec.GetCodePage() + ".";
}

bool ApplyTextEntry(PakArchive& archive, EditHistory& history, PakFile* file, std::string_view bytes,
                    int compressionLevel, std::string* reason) {
    const auto fail = [reason](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    // Must precede every use of the pointer, as the entry may have been removed since it was
    // opened for editing.
    if (!archive.IsLiveFile(file)) return fail("The file is no longer in the archive.");
    if (bytes.empty() && file->GetUnpackedSize() != 0)
        return fail("The text is empty; delete the file instead of emptying it.");
    if (bytes.size() > kMostEditedTextBytes) return fail("The text is larger than 1 MiB.");
    // Read before the data is replaced, so that the entry's former state decides.
    const bool compress = file->IsCompressed();
    PakBufferHandle buffer(archive.CreateBuffer());
    if (!buffer) return fail("Out of memory.");
    // An empty text leaves the buffer unallocated, and it is neither copied nor compressed.
    if (!bytes.empty()) {
        if (!buffer->Allocate(static_cast<std::uint32_t>(bytes.size()), false)) return fail("Out of memory.");
        std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
        buffer->SetUnpackedSize(static_cast<std::uint32_t>(bytes.size()));
        if (compress && !buffer->Compress(compressionLevel)) return fail("The text could not be compressed.");
    }
    // Taken before SetFileData changes it: both the rollback below and the undo step need the old
    // location.
    const PakDataLocation oldData = archive.GetFileDataLocation(file);
    if (!archive.SetFileData(file, buffer.get()))
        return fail("The text could not be stored in the scratch data file.");
    // What was stored is read back before it counts: the entry is never left with other bytes.
    PakBufferHandle stored(archive.GetFileData(file));
    // Sizes are compared before contents, so memcmp stays within both buffers; an empty text skips
    // it, as its pointer may be null.
    const bool same = stored && stored->Uncompress() && stored->GetSize() == bytes.size() &&
                      (bytes.empty() || std::memcmp(stored->GetData(), bytes.data(), bytes.size()) == 0);
    if (!same) {
        archive.SetFileDataLocation(file, oldData);
        return fail("The text could not be read back from the scratch data file; the file keeps its data.");
    }
    // Comes last, so no failure above leaves a step in the history.
    history.RecordDataReplaced(file, oldData);
    return true;
}

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

// Where a "//" comment starts outside double quotes, at or after `from`; npos for none.
std::size_t FindTrailingComment(std::u16string_view line, std::size_t from) {
    // Each quote toggles the state and there is no escape character, so an unclosed quote hides
    // any "//" after it.
    bool quoted = false;
    for (std::size_t i = from; i < line.size(); ++i) {
        if (line[i] == u'"') quoted = !quoted;
        if (!quoted && line[i] == u'/' && i + 1 < line.size() && line[i + 1] == u'/') return i;
    }
    return std::u16string_view::npos;
}

// The span [start, end) without the spaces at both ends, or nothing when only spaces remain.
void AddTrimmed(std::vector<TextSpan>& spans, std::u16string_view line, std::size_t start, std::size_t end,
                TextRole role) {
    while (start < end && IsSpace(line[start])) ++start;
    while (end > start && IsSpace(line[end - 1])) --end;
    if (end > start) spans.push_back({start, end - start, role});
}

}  // namespace

// For `name = "a//b" // note` the spans are the key at 0 (length 4), the value at 7 (length 6,
// quotes included) and the comment at 14 (length 7). Spans come in line order without overlap, and
// whatever fits no role gets none.
std::vector<TextSpan> ClassifyTextLine(std::u16string_view line) {
    std::vector<TextSpan> spans;
    std::size_t first = 0;
    while (first < line.size() && IsSpace(line[first])) ++first;
    if (first == line.size()) return spans;
    const std::u16string_view rest = line.substr(first);
    if (rest.starts_with(u"//") || rest[0] == u';' || rest[0] == u'#') {
        AddTrimmed(spans, line, first, line.size(), TextRole::Comment);
        return spans;
    }
    std::size_t comment = FindTrailingComment(line, first);
    const std::size_t codeEnd = std::min(comment, line.size());
    if (rest[0] == u'[') {
        const std::size_t close = line.find(u']', first);
        // A "]" inside the comment does not close the section; an unclosed one runs up to the
        // comment or the end of the line.
        const std::size_t end = close != std::u16string_view::npos && close < codeEnd ? close + 1 : codeEnd;
        spans.push_back({first, end - first, TextRole::Section});
    } else if (const std::size_t equals = line.find(u'=');
               equals != std::u16string_view::npos && equals < codeEnd) {
        // The first "=" divides the line and later ones belong to the value. A key or value of
        // spaces alone adds no span.
        AddTrimmed(spans, line, first, equals, TextRole::Key);
        AddTrimmed(spans, line, equals + 1, codeEnd, TextRole::Value);
    }
    if (comment != std::u16string_view::npos)
        AddTrimmed(spans, line, comment, line.size(), TextRole::Comment);
    return spans;
}
