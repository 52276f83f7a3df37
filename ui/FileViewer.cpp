/*
 * Expands one archive entry into a scratch directory and hands the copy to the desktop.
 * ViewArchiveFile reads and expands the data before it touches the disk, so a failure up to that
 * point leaves an earlier copy in place. It then writes the copy under the name from
 * MakeScratchFileName and tries the default program, offering the chooser when there is no
 * association.
 */
#include "ui/FileViewer.h"

#include "archive/PakArchive.h"
#include "document/NameCodec.h"
#include "document/Prompter.h"
#include "ui/FileOpener.h"
#include "ui/FileTypes.h"

#include <system_error>

std::string MakeScratchFileName(std::string_view archiveName, const NameCodec& codec) {
    std::string name = codec.ToUtf8(archiveName);
    // Works on the UTF-8 text, where the bytes of multi-byte characters are 0x80 or above and so
    // never match: "a\b:c.txt" becomes "a_b_c.txt".
    for (char& c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    // Also rules out "." and ".." and keeps the copy visible; the extension stays at the end.
    if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
    return name;
}

ViewFileResult ViewArchiveFile(PakArchive* archive, const PakFile* file,
                               const std::filesystem::path& scratchDirectory, const NameCodec& codec,
                               FileOpener& opener, Prompter& prompter) {
    ViewFileResult result;
    if (!archive || !file) return result;
    PakBufferHandle buffer(archive->GetFileData(file));
    if (!buffer) return result;
    const char* name = archive->GetFileName(file);
    if (!name || !buffer->Uncompress()) return result;

    std::filesystem::path target = scratchDirectory / MakeScratchFileName(name, codec);
    // A copy of the same name from an earlier view is replaced, never written through.
    std::error_code ignored;
    // The error_code form keeps a missing earlier copy from throwing; whether the view goes on
    // depends on SaveToFile.
    std::filesystem::remove(target, ignored);
    if (!buffer->SaveToFile(target)) return result;
    // Set before a program is tried, so the caller learns of the copy even when nothing opened it.
    result.copyPath = target;

    // The table's kind wins over the desktop's guess from the name.
    const std::string contentType = GetKnownContentType(file->GetExtension());
    switch (opener.OpenWithDefault(target, contentType)) {
        case FileOpenResult::Opened:
            result.outcome = ViewFileOutcome::Opened;
            break;
        case FileOpenResult::Failed:
            result.outcome = ViewFileOutcome::NotOpened;
            break;
        case FileOpenResult::NoAssociation:
            if (prompter.Ask(kNoAssociationQuestion, PromptButtons::YesNo, PromptIcon::Question) ==
                PromptAnswer::Yes) {
                opener.ChooseProgram(target, contentType);
                result.outcome = ViewFileOutcome::ChooserShown;
            } else {
                result.outcome = ViewFileOutcome::NoProgramDeclined;
            }
            break;
    }
    return result;
}
