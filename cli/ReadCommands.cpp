// pak list, info, cat, verify and repack: reading an archive, and saving it again unchanged.
#include "archive/EntryStream.h"
#include "archive/PakArchive.h"
#include "archive/PakVerifier.h"
#include "cli/Commands.h"
#include "cli/PathSelection.h"
#include "cli/ToolCommands.h"
#include "document/VisibleText.h"
#include "transfer/ExportWriter.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The desktop's Ratio column: the space saved, 100 - stored x 100 / unpacked rounded half up, or
// 0 when nothing is saved. None when nothing is unpacked (the column then shows 0).
std::optional<int> GetSavedPercent(std::uint64_t stored, std::uint64_t unpacked) {
    // A record that unpacks to nothing has no meaningful percentage, and this return also keeps
    // the division below from dividing by zero.
    if (unpacked == 0) return std::nullopt;
    // Half the divisor is added before the integer division, so the stored percentage goes to the
    // nearest whole number: 1 byte stored for 3 unpacked gives (100 + 1) / 3 = 33, and so 67
    // saved.
    const std::uint64_t storedPercent = (stored * 100 + unpacked / 2) / unpacked;
    // An entry stored larger than it unpacks would give a negative saving: 120 bytes stored for
    // 100 gives 120, which becomes 0. The test comes before the subtraction because that is
    // unsigned and would wrap.
    return storedPercent <= 100 ? static_cast<int>(100 - storedPercent) : 0;
}

// Turns the missing percentage into "0 %" for the plain listing. The JSON listing calls
// GetSavedPercent itself, since there a missing value has to stay null.
std::string FormatSavedPercent(std::uint64_t stored, std::uint64_t unpacked) {
    return std::to_string(GetSavedPercent(stored, unpacked).value_or(0)) + " %";
}

// Writes by length instead of up to a terminator, so a NUL inside the text goes out too;
// WriteListLine depends on that for --null.
void WriteOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void WriteJson(const nlohmann::json& value) {
    // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
    // character; the library's default handler would throw and end the command over one odd name.
    WriteOut(value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

// Builds the part of a listing row before the name, for entries and for the total alike. The
// widths 12, 12 and 5 and the spaces between them have to stay in step with kListHeader and
// kListRule.
std::string FormatSizeColumns(std::uint64_t stored, std::uint64_t unpacked) {
    // Two 64-bit numbers take at most 20 digits each and the ratio at most 5 characters ("100 %"),
    // so the longest row is 20 + 1 + 20 + 1 + 5 + 2 = 49 characters and its terminator.
    char columns[64];
    std::snprintf(columns, sizeof columns, "%12" PRIu64 " %12" PRIu64 " %5s  ", stored, unpacked,
                  FormatSavedPercent(stored, unpacked).c_str());
    return columns;
}

constexpr const char* kListHeader = "      Stored     Unpacked Ratio  Name";
constexpr const char* kListRule = "------------ ------------ -----  ----";

// Applies the same selection rules to the entry listing and the folder listing: RunList takes the
// entries from the result, ListFolders the folders. RunCat builds its own rules and leaves the
// folders rule at its default.
PathSelection SelectForListing(const PakArchive& archive, const NameCodec& codec, const CommonOptions& common,
                               const std::vector<std::string>& paths) {
    SelectionRules rules;
    rules.literal = common.literal;
    rules.folders = true;
    return SelectPaths(archive, codec, paths, rules);
}

// A listing line: made visible for a terminal, or, with --null, the name's own bytes ended by
// NUL so that any name survives the trip through xargs -0.
void WriteListLine(const ListOptions& options, const std::string& text) {
    // Adding the character '\0' makes the NUL part of the string's length, which is what lets
    // WriteOut send it.
    if (options.nullTerminated)
        WriteOut(text + '\0');
    else
        PrintLine(text);
}

// Lists folders in place of entries, all of them when no path is given. The result is the
// command's exit status: 0, or what ReportMisses returns for paths that were asked for. The
// pointers collected here belong to the archive, which has to stay open until the last name is
// written.
int ListFolders(const PakArchive& archive, const NameCodec& codec, const CommonOptions& common,
                const ListOptions& options) {
    std::vector<const PakFolder*> folders;
    int status = 0;
    if (options.paths.empty()) {
        for (const PakFolder* folder = archive.GetFirstFolder(); folder;
             folder = archive.GetNextFolder(folder))
            folders.push_back(folder);
    } else {
        const PathSelection selection = SelectForListing(archive, codec, common, options.paths);
        folders.assign(selection.folders.begin(), selection.folders.end());
        // The misses are reported here, before any folder is written, whereas RunList reports them
        // after its entries.
        status = ReportMisses(selection);
    }
    if (options.asJson) {
        // Starts as an explicit array, because a default JSON value is null and would be written
        // as "null" instead of "[]" when there are no folders.
        nlohmann::json names = nlohmann::json::array();
        for (const PakFolder* folder : folders)
            names.push_back({{"path", codec.ToUtf8(folder->GetName())},
                             {"slashPath", ShowEntryPath(codec, folder->GetName(), false)}});
        WriteJson(names);
        return status;
    }
    // Only the plain listing follows common.literal; the JSON above passes false, so its slashPath
    // has the same form with or without that option.
    for (const PakFolder* folder : folders)
        WriteListLine(options, ShowEntryPath(codec, folder->GetName(), common.literal));
    return status;
}

}  // namespace

int RunList(const CommonOptions& common, const ListOptions& options) {
    // With overlay set, the paths are not entries to look for but further archives. They follow
    // the first one in the order given, and RunOverlayList does all the rest.
    if (options.overlay) {
        std::vector<std::string> archives{options.archive};
        archives.insert(archives.end(), options.paths.begin(), options.paths.end());
        return RunOverlayList(common, archives);
    }
    // Declared before the file list and the selection, which hold pointers to its entries, so it
    // is destroyed after them.
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    const NameCodec codec(common.codePage);
    if (options.folders) return ListFolders(archive, codec, common, options);

    std::vector<const PakFile*> files;
    // Stays empty when no path was given. It is declared out here so that finish can be called on
    // every route below, whether or not a selection was made.
    PathSelection selection;
    if (options.paths.empty()) {
        for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file))
            files.push_back(file);
    } else {
        selection = SelectForListing(archive, codec, common, options.paths);
        files = GetSelectedEntries(archive, selection);
    }
    // The entries found are listed first; the paths that found nothing are named after them.
    const auto finish = [&selection] { return ReportMisses(selection); };

    if (options.asJson) {
        // Written entry by entry, as dump(2) would write the whole array, so that memory stays
        // like the plain listing's however many entries there are.
        if (files.empty()) {
            // The general form below would leave a blank line between the brackets of an empty
            // array, which dump(2) does not do.
            WriteOut("[]\n");
            return finish();
        }
        WriteOut("[\n");
        bool first = true;
        const auto writeItem = [&first](const nlohmann::json& item) {
            std::string text = item.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
            // The separator goes in front of an item, not behind it, so no item needs to know
            // whether it is the last: the first gets two spaces, each later one a comma, a line
            // break and two spaces.
            std::string indented = first ? "  " : ",\n  ";
            first = false;
            for (char c : text) {
                // Each line of the item moves two spaces further in, because it sits one level
                // down in the array. The line breaks found here are only those of the layout, as
                // dump writes a line break inside a string as an escape.
                indented.push_back(c);
                if (c == '\n') indented += "  ";
            }
            WriteOut(indented);
        };
        for (const PakFile* file : files) {
            // "path" is the stored name; "slashPath" the path as the plain listing shows it.
            nlohmann::json entry = {{"path", codec.ToUtf8(GetEntryPath(file))},
                                    {"slashPath", ShowEntryPath(codec, GetEntryPath(file), false)}};
            if (!options.showSizes) {
                writeItem(entry);
                continue;
            }
            // Both percentages start as null so that each sized item has the same keys; they are
            // filled in below only when the entry unpacks to something.
            entry.update({{"storedSize", file->GetStoredSize()},
                          {"unpackedSize", file->GetUnpackedSize()},
                          {"ratio", nullptr},
                          {"saved", nullptr}});
            // The stored size is widened to 64 bits before it is multiplied by 100. Unlike
            // "saved", this ratio has no limit at 100: 120 bytes stored for 100 unpacked gives a
            // ratio of 120 and a saving of 0.
            if (const std::uint64_t unpacked = file->GetUnpackedSize(); unpacked > 0)
                entry["ratio"] = (std::uint64_t{file->GetStoredSize()} * 100 + unpacked / 2) / unpacked;
            if (std::optional<int> saved = GetSavedPercent(file->GetStoredSize(), file->GetUnpackedSize()))
                entry["saved"] = *saved;
            writeItem(entry);
        }
        // The last item was written without a line break after it, so the closing bracket brings
        // its own.
        WriteOut("\n]\n");
        return finish();
    }

    if (!options.showSizes) {
        for (const PakFile* file : files)
            WriteListLine(options, ShowEntryPath(codec, GetEntryPath(file), common.literal));
        return finish();
    }
    WriteListLine(options, kListHeader);
    WriteListLine(options, kListRule);
    // Summed in 64 bits, as the total of many entries can pass what a single size field holds.
    std::uint64_t storedTotal = 0;
    std::uint64_t unpackedTotal = 0;
    for (const PakFile* file : files) {
        storedTotal += file->GetStoredSize();
        unpackedTotal += file->GetUnpackedSize();
        WriteListLine(options, FormatSizeColumns(file->GetStoredSize(), file->GetUnpackedSize()) +
                                   ShowEntryPath(codec, GetEntryPath(file), common.literal));
    }
    WriteListLine(options, kListRule);
    // The total's ratio comes from the two sums and is not an average of the rows. With 10 bytes
    // stored of 100 and 900 of 900, the sums are 910 of 1000, which is 9 % saved, while the rows
    // show 90 % and 0 %.
    WriteListLine(options,
                  FormatSizeColumns(storedTotal, unpackedTotal) + CountOf(files.size(), "entry", "entries"));
    return finish();
}

// Walks the entries once for the sums and takes the other figures from the archive itself. Both
// output forms print the same eight values, so a new figure has to be added to each.
int RunInfo(const CommonOptions&, const InfoOptions& options) {
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);

    std::uint64_t storedBytes = 0;
    std::uint64_t unpackedBytes = 0;
    std::uint64_t compressedCount = 0;
    for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file)) {
        storedBytes += file->GetStoredSize();
        unpackedBytes += file->GetUnpackedSize();
        if (file->IsCompressed()) ++compressedCount;
    }
    const ArchiveKind kind = archive.GetKind();
    // Left by saves in place: data they replaced or removed and the tables they superseded.
    const std::uint64_t unreferenced = archive.GetUnreferencedBytes().value_or(0);
    if (options.asJson) {
        // When the archive gives no count of unreferenced bytes, the value has already become 0,
        // so this field is a number in either case.
        WriteJson({{"layout", kind.ToString()},
                   {"version", kind.Version()},
                   {"folders", archive.GetFolderCount()},
                   {"files", archive.GetFileCount()},
                   {"storedBytes", storedBytes},
                   {"unpackedBytes", unpackedBytes},
                   {"compressedEntries", compressedCount},
                   {"unreferencedBytes", unreferenced}});
        return 0;
    }
    std::printf("Layout:             %s\n", kind.ToString().c_str());
    // The format macros have to match the width of the values: printf does not convert, so a
    // getter that changes from 32 to 64 bits needs its format changed with it.
    std::printf("Version:            %" PRIu32 "\n", kind.Version());
    std::printf("Folders:            %" PRIu32 "\n", archive.GetFolderCount());
    std::printf("Files:              %" PRIu32 "\n", archive.GetFileCount());
    std::printf("Stored bytes:       %" PRIu64 "\n", storedBytes);
    std::printf("Unpacked bytes:     %" PRIu64 "\n", unpackedBytes);
    std::printf("Compressed entries: %" PRIu64 "\n", compressedCount);
    std::printf("Unreferenced bytes: %" PRIu64 "\n", unreferenced);
    return 0;
}

namespace {

// Sends one entry's expanded data to standard output, by one of two routes chosen by size. A small
// entry is expanded completely before its first byte is written, so a damaged one prints nothing;
// a large one is streamed and can fail after some of its data has gone out. Failures are thrown as
// CommandFailure.
void WriteEntryData(PakArchive& archive, const NameCodec& codec, const PakFile* file) {
    const std::string shownPath = codec.ToUtf8(GetEntryPath(file));
    // An empty entry prints nothing; one whose record claims bytes it does not store is damaged.
    if (file->GetStoredSize() == 0 && file->GetUnpackedSize() != 0)
        throw CommandFailure(shownPath + ": the entry's record gives " +
                             std::to_string(file->GetUnpackedSize()) + " bytes but it stores none");

    // Both routes can end in these two failures, so the texts are made before the routes part.
    const std::string damaged = shownPath + ": the entry's data is damaged: it cannot be expanded to the " +
                                std::to_string(file->GetUnpackedSize()) + " bytes its record gives";
    const std::string noMemory = shownPath + ": not enough memory to expand the entry's data";
    // Large entries go out piece by piece, so memory stays bounded whatever the record claims.
    if (file->GetStoredSize() > kWholeExpansionLimit || file->GetUnpackedSize() > kWholeExpansionLimit) {
        // The callback returns false on a short write, which tells the stream to stop; the Stopped
        // result is then reported as an output failure and not as damage to the entry.
        const EntryStreamResult result = StreamEntryData(
            archive, file,
            [](const void* data, std::size_t count) { return std::fwrite(data, 1, count, stdout) == count; });
        // Each case leaves the function, by return or by throw. A new result without a case here
        // would fall through to the route below and load the large entry whole.
        switch (result) {
            case EntryStreamResult::Done:
                return;
            case EntryStreamResult::Unreadable:
                throw CommandFailure(shownPath + ": cannot read the entry's data");
            case EntryStreamResult::Damaged:
                throw CommandFailure(damaged);
            case EntryStreamResult::OutOfMemory:
                throw CommandFailure(noMemory);
            case EntryStreamResult::Stopped:
                throw CommandFailure("cannot write to standard output");
        }
    }
    // errno is cleared first because a call that succeeds need not reset it: an ENOMEM left from
    // earlier work would make an unreadable entry look like a lack of memory.
    errno = 0;
    PakBufferHandle buffer(archive.GetFileData(file));
    if (!buffer)
        throw CommandFailure(errno == ENOMEM ? noMemory : shownPath + ": cannot read the entry's data");
    // Cleared again so that the test after Uncompress sees only what Uncompress itself set, and
    // tells damaged data from a lack of memory.
    errno = 0;
    if (!buffer->Uncompress()) throw CommandFailure(errno == ENOMEM ? noMemory : damaged);
    if (buffer->GetSize() > 0 &&
        std::fwrite(buffer->GetData(), 1, buffer->GetSize(), stdout) != buffer->GetSize())
        throw CommandFailure("cannot write to standard output");
}

// The whole report as one object; the exit status still tells whether there were problems.
void WriteVerifyJson(const PakVerifyReport& report, const NameCodec& codec, const std::string& archivePath) {
    nlohmann::json findings = nlohmann::json::array();
    for (const PakFinding& finding : report.findings) {
        // Paths start as null and are replaced only when the finding has them, so each finding
        // carries the same four keys.
        nlohmann::json item = {{"kind", finding.kind == PakFindingKind::Note ? "note" : "problem"},
                               {"path", nullptr},
                               {"description", finding.description},
                               {"otherPath", nullptr}};
        if (!finding.entryPath.empty()) item["path"] = codec.ToUtf8(finding.entryPath);
        if (!finding.otherEntryPath.empty()) item["otherPath"] = codec.ToUtf8(finding.otherEntryPath);
        findings.push_back(std::move(item));
    }
    // The last field counts the findings that went past the verifier's limit: with 130 problems of
    // which 100 were kept, and 4 notes all kept, it is 130 + 4 - 100 - 4 = 30.
    WriteJson({{"archive", archivePath},
               {"problems", report.problemCount},
               {"notes", report.noteCount},
               {"findings", std::move(findings)},
               {"findingsLeftOut",
                report.problemCount + report.noteCount - report.keptProblems - report.keptNotes}});
}

}  // namespace

int RunCat(const CommonOptions& common, const CatOptions& options) {
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    const NameCodec codec(common.codePage);
    SelectionRules rules;
    rules.literal = common.literal;
    // Every path is looked up before the first byte is written.
    const PathSelection selection = SelectPaths(archive, codec, options.paths, rules);
    // The first entry that fails throws, so the entries after it are not written and the misses
    // are not reported. A path that found nothing does not stop the others; it only counts in the
    // status returned at the end.
    for (const PakFile* file : selection.files) WriteEntryData(archive, codec, file);
    // Flushed here so that the entries' data is out before any miss is named.
    std::fflush(stdout);
    return ReportMisses(selection);
}

int RunRepack(const CommonOptions& common, const RepackOptions& options) {
    std::error_code error;
    // The link itself is examined, not what it points to, so a symbolic link whose target is gone
    // still counts as an existing output.
    if (!options.output.empty() && fs::exists(fs::symlink_status(options.output, error)) &&
        !common.overrideWriteProtection)
        throw CommandFailure(options.output + " already exists (--force replaces it)");
    // Without an output the archive is saved over itself, and the check above does not apply.
    const std::string& target = options.output.empty() ? options.archive : options.output;
    // The lock is taken on the file to be written, and before the archive is opened: when saving
    // in place, what is read is then what the save replaces. It has to stay in scope until the
    // save is done.
    const ArchiveLock lock = LockArchiveOrThrow(target);
    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    SaveArchiveOrThrow(archive, target, common);
    return 0;
}

// Returns 0 when there are no problems, even if there are notes, and 1 otherwise, in text and JSON
// alike. An archive that cannot be opened is thrown as a failure and gets no report.
int RunVerify(const CommonOptions& common, const VerifyOptions& options) {
    constexpr std::size_t kShownFindings = 100;  // of each kind; the rest are only counted
    const PakVerifyReport report = PakVerifier(ResolveArchivePath(options.archive), kShownFindings).Run();
    if (!report.opened) throw CommandFailure("cannot open " + options.archive + ": " + report.openFailure);

    const NameCodec codec(common.codePage);
    if (options.asJson) {
        WriteVerifyJson(report, codec, options.archive);
        return report.problemCount == 0 ? 0 : 1;
    }
    for (const PakFinding& finding : report.findings) {
        // A finding about no single entry is put under the archive's name. A note on entry a.txt
        // reads "a.txt: note: ...", and a problem has no such word; a second entry's path, if
        // there is one, ends the line.
        std::string line = finding.entryPath.empty() ? options.archive : codec.ToUtf8(finding.entryPath);
        line += finding.kind == PakFindingKind::Note ? ": note: " : ": ";
        line += finding.description;
        if (!finding.otherEntryPath.empty()) line += " " + codec.ToUtf8(finding.otherEntryPath);
        // The line is escaped as a whole, after it is put together, because both names and the
        // description may carry control characters; the line break is added afterwards so that it
        // stays one.
        WriteOut(EscapeControlCharacters(line) + "\n");
    }
    // The total counts every problem and keptProblems only those in the list, so 130 found with
    // 100 kept gives "30 more problems". Notes are counted apart in the same way below.
    if (report.problemCount > report.keptProblems)
        WriteOut("\xE2\x80\xA6 and " +
                 CountOf(report.problemCount - report.keptProblems, "more problem", "more problems") + "\n");
    if (report.noteCount > report.keptNotes)
        WriteOut("\xE2\x80\xA6 and " +
                 CountOf(report.noteCount - report.keptNotes, "more note", "more notes") + "\n");
    if (report.problemCount == 0) {
        WriteOut(EscapeControlCharacters(options.archive) + ": no problems found\n");
        return 0;
    }
    // The findings are still in the buffer of standard output; flushing them first keeps them
    // ahead of the closing messages.
    std::fflush(stdout);
    PrintMessage(options.archive + ": " + CountOf(report.problemCount, "problem", "problems") + " found");
    PrintMessage("'pak salvage " + options.archive +
                 " -o GOOD.pak' copies out every entry that can still be read");
    return 1;
}
