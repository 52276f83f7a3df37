// pak grep: the lines of an archive's entries that match a pattern, the way grep -rn prints them,
// over the search the desktop's Find in Archive uses.
#include "archive/PakArchive.h"
#include "cli/PathSelection.h"
#include "cli/ToolCommands.h"
#include "document/EntrySearch.h"
#include "document/VisibleText.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// grep's statuses: a line was found, none was, or something went wrong (even when lines were found).
constexpr int kExitFound = 0;
constexpr int kExitNoneFound = 1;
constexpr int kExitTrouble = 2;

// Filled by the parser and read when the command runs. An empty `paths` means the whole archive.
struct GrepOptions {
    std::string pattern;
    std::string archive;
    std::vector<std::string> paths;
    bool ignoreCase = false;
    bool fixed = false;
};

// Control characters made visible, except the tabs that indent a line of a configuration file:
// a tab moves no cursor back and fakes no line.
std::string ShowLineText(const std::string& utf8) {
    std::string shown;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = utf8.find('\t', start);
        // When no tab is left, `tab` is npos and the huge count is cut by substr to the rest of
        // the text. After a final tab `start` equals the size, which substr still accepts, giving
        // an empty last piece.
        shown += EscapeControlCharacters(std::string_view(utf8).substr(start, tab - start));
        if (tab == std::string::npos) return shown;
        shown += '\t';
        start = tab + 1;
    }
}

// Receives the search's results by entry index, so `shownPaths` must be in the same order as the
// entries given to SearchEntries. Matching lines are written as they arrive; warnings and failures
// are kept for PrintProblems.
class GrepPrinter final : public EntrySearchSink {
public:
    GrepPrinter(const NameCodec& codec, std::vector<std::string> shownPaths)
        : m_codec(codec), m_shownPaths(std::move(shownPaths)) {}

    void OnLines(std::size_t index, std::span<const FoundLine> lines) override {
        const std::string prefix = EscapeControlCharacters(m_shownPaths[index]) + ":";
        std::string out;
        for (const FoundLine& line : lines) {
            out += prefix;
            out += std::to_string(line.number);
            out += ':';
            // Converted from the archive's code page first, because ShowLineText expects UTF-8.
            out += ShowLineText(m_codec.TextToUtf8(line.text));
            out += '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    // The outcomes are tested independently, so one entry can report a binary match, a cut line
    // and a failed read together. The exit status comes from the search's summary, not from the
    // lists filled here.
    void OnEntryDone(std::size_t index, const EntrySearchOutcome& outcome) override {
        if (outcome.binaryMatch) PrintLine("Binary entry " + m_shownPaths[index] + " matches");
        if (outcome.linesCut)
            m_notes.push_back(m_shownPaths[index] +
                              ": lines longer than 1 MiB were searched in pieces of 1 MiB");
        if (outcome.readFailed)
            m_problems.push_back(m_shownPaths[index] +
                                 (outcome.outOfMemory
                                      ? ": out of memory while expanding the entry"
                                      : ": the entry's data is damaged: it cannot be read or expanded"));
    }

    // Said once the lines are out, so that they do not break into the listing.
    void PrintProblems() const {
        // Pushes buffered result lines out ahead of the messages.
        std::fflush(stdout);
        for (const std::string& note : m_notes) PrintMessage("warning: " + note);
        for (const std::string& problem : m_problems) PrintMessage(problem);
    }

private:
    // Held by reference: the codec must outlive the printer.
    const NameCodec& m_codec;
    std::vector<std::string> m_shownPaths;
    std::vector<std::string> m_notes;
    std::vector<std::string> m_problems;
};

int SearchArchive(const CommonOptions& common, const GrepOptions& options) {
    const NameCodec codec(common.codePage);
    // The search compares bytes as stored, so the pattern is converted to the archive's code page.
    // In windows-1252 an é typed as two UTF-8 bytes becomes the single byte E9.
    const std::optional<std::string> patternBytes = codec.FromUtf8(options.pattern);
    if (!patternBytes) throw UsageFailure("the pattern " + DescribeUnwritableName(codec, options.pattern));
    SearchPattern pattern{*patternBytes, options.fixed, options.ignoreCase};
    std::string reason;
    // Compiled here only to learn whether the pattern is valid, before the archive is opened;
    // SearchEntries is given the pattern itself.
    if (!LineMatcher::Compile(pattern, &reason)) throw UsageFailure("bad pattern: " + reason);

    PakArchive archive;
    OpenArchiveOrThrow(archive, options.archive);
    std::vector<const PakFile*> files;
    bool trouble = false;
    if (options.paths.empty()) {
        for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file))
            files.push_back(file);
    } else {
        SelectionRules rules;
        rules.literal = common.literal;
        rules.folders = true;
        const PathSelection selection = SelectPaths(archive, codec, options.paths, rules);
        files = GetSelectedEntries(archive, selection);
        // Unlike in rm, a path that matches nothing does not stop the command: the others are
        // still searched, but the status becomes 2.
        trouble = ReportMisses(selection) != 0;
    }

    // An archive opened from a file has every entry in that file.
    const FileHandle archiveFile = archive.DuplicateDataFile(PakDataSource::ArchiveFile);
    // With no entries to search the handle is not needed, so an empty archive ends as "none found"
    // instead of failing.
    if (!files.empty() && !archiveFile.IsOpen()) throw CommandFailure("cannot read " + options.archive);
    std::vector<SearchEntry> entries;
    std::vector<std::string> shownPaths;
    entries.reserve(files.size());
    shownPaths.reserve(files.size());
    for (const PakFile* file : files) {
        // Each entry points at `archiveFile`, which therefore has to stay open and in place until
        // the search returns.
        entries.push_back({&archiveFile,
                           EntryExtent{file->GetOffset(), file->GetStoredSize(), file->GetUnpackedSize()},
                           IsTextTypeExtension(file->GetExtension())});
        // Pushed in the same pass as the entry, which keeps both lists aligned by index.
        shownPaths.push_back(ShowEntryPath(codec, GetEntryPath(file), common.literal));
    }

    GrepPrinter printer(codec, std::move(shownPaths));
    // The search takes a flag to watch; nothing sets this one, so it runs to the end.
    const std::atomic<bool> never{false};
    const EntrySearchSummary summary = SearchEntries(entries, pattern, printer, never);
    printer.PrintProblems();
    // Trouble outranks success: three matching entries and one unreadable entry give 2, not 0.
    if (trouble || summary.failedEntries > 0) return kExitTrouble;
    return summary.matchedEntries > 0 ? kExitFound : kExitNoneFound;
}

// Every failure is grep's trouble, status 2, never the "nothing found" of status 1.
int RunGrep(const CommonOptions& common, const GrepOptions& options) {
    try {
        return SearchArchive(common, options);
    } catch (const CommandFailure& e) {
        // Lines found before the failure are flushed so that they precede its message.
        std::fflush(stdout);
        PrintMessage(e.what());
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        PrintMessage("out of memory");
    }
    return kExitTrouble;
}

}  // namespace

void AddGrepCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common) {
    // Shared because the parser writes into it after this function has returned; the copies held
    // by the callbacks keep it alive.
    auto options = std::make_shared<GrepOptions>();
    CLI::App* command = app.add_subcommand(
        "grep",
        "print the lines of entries that match PATTERN as ENTRY:LINE:TEXT (exit 0 found, 1 none, 2 trouble)");
    command->add_flag("-i,--ignore-case", options->ignoreCase, "ASCII letters match either case");
    command->add_flag("-F,--fixed-strings", options->fixed,
                      "PATTERN is plain text, not a POSIX extended regular expression");
    command
        ->add_option("PATTERN", options->pattern,
                     "a POSIX extended regular expression (regcomp's REG_EXTENDED, each byte one character)")
        ->required();
    command->add_option("ARCHIVE", options->archive, "the .pak archive")->required();
    command->add_option("PATH", options->paths, "only these entries or folders (patterns allowed)");
    // Choosing the command only stores the run. `common` is captured by reference, so a code page
    // that main takes from the environment after parsing still reaches the search. Both `run` and
    // `common` must outlive the parser.
    command->callback(
        [&run, &common, options] { run = [&common, options] { return RunGrep(common, *options); }; });
}
