// pak diff: which entries two archives hold in common, which only one holds, and which differ.
// Like diff and cmp it exits with 0 when they hold the same, 1 when they differ, 2 on trouble.
#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "cli/ToolCommands.h"
#include "document/ArchiveComparison.h"
#include "document/VisibleText.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int kSame = 0;
constexpr int kDiffer = 1;
constexpr int kTrouble = 2;

// Both flags may be set together: the JSON object then holds the counts alone.
struct DiffOptions {
    std::string first;
    std::string second;
    bool asJson = false;
    bool stat = false;
};

const char* LabelOf(ComparisonKind kind) {
    switch (kind) {
        case ComparisonKind::OnlyInA:
            return "only in A: ";
        case ComparisonKind::OnlyInB:
            return "only in B: ";
        case ComparisonKind::Changed:
            return "changed: ";
        case ComparisonKind::Renamed:
            return "renamed: ";
    }
    // Reached only by a value outside the cases above. The line is then printed without a label.
    return "";
}

// The whole report is built in memory and written once, so a failure while building it leaves
// standard output untouched.
void Print(const ArchiveComparison& d, const DiffOptions& options, const CommonOptions& common) {
    const NameCodec codec(common.codePage);
    std::string text;
    if (options.asJson) {
        // The lists and the counts under keys of their own, so that every key holds one type of
        // value whether --stat was given or not.
        nlohmann::json out = {{"counts",
                               {{"onlyInA", d.onlyInA.size()},
                                {"onlyInB", d.onlyInB.size()},
                                {"changed", d.changed.size()},
                                {"renamed", d.renamed.size()},
                                {"same", d.same}}}};
        if (!options.stat) {
            // The arrays are made before they are filled, so a list without entries appears as []
            // instead of its key being absent.
            out["onlyInA"] = nlohmann::json::array();
            out["onlyInB"] = nlohmann::json::array();
            out["changed"] = nlohmann::json::array();
            out["renamed"] = nlohmann::json::array();
            // Paths in JSON are converted whole and ignore --literal, unlike the text lines below,
            // which go through ShowEntryPath.
            for (const std::string& path : d.onlyInA) out["onlyInA"].push_back(codec.ToUtf8(path));
            for (const std::string& path : d.onlyInB) out["onlyInB"].push_back(codec.ToUtf8(path));
            for (const ComparedChange& c : d.changed)
                out["changed"].push_back({{"path", codec.ToUtf8(c.path)},
                                          {"pathB", codec.ToUtf8(c.pathB)},
                                          {"unpackedSizeA", c.sizeA},
                                          {"unpackedSizeB", c.sizeB}});
            for (const ComparedRename& r : d.renamed)
                out["renamed"].push_back({{"from", codec.ToUtf8(r.from)}, {"to", codec.ToUtf8(r.to)}});
        }
        // Indents by two and leaves non-ASCII characters as UTF-8. The replace handler puts U+FFFD
        // in place of invalid bytes, where the default would throw and lose the report.
        text = out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } else if (options.stat) {
        text = std::to_string(d.onlyInA.size()) + " only in A, " + std::to_string(d.onlyInB.size()) +
               " only in B, " + std::to_string(d.changed.size()) + " changed, " +
               std::to_string(d.renamed.size()) + " renamed, " + std::to_string(d.same) + " the same\n";
    } else {
        for (const ComparisonLine& line : d.lines) {
            text += LabelOf(line.kind);
            // Escaping comes after the conversion and covers each path separately, so a line break
            // inside a name cannot split the report's line.
            text += EscapeControlCharacters(ShowEntryPath(codec, line.path, common.literal));
            // The second path is printed only when there is one, as in "renamed: a.txt -> b.txt".
            if (!line.other.empty())
                text += " -> " + EscapeControlCharacters(ShowEntryPath(codec, line.other, common.literal));
            text += '\n';
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int RunDiff(const CommonOptions& common, const DiffOptions& options) {
    // Main would turn a CommandFailure into exit status 1, which here means that the archives
    // differ. Failures are therefore caught in this function and become 2.
    try {
        PakArchive archiveA;
        PakArchive archiveB;
        OpenArchiveOrThrow(archiveA, options.first);
        OpenArchiveOrThrow(archiveB, options.second);
        const ArchiveComparison d = CompareArchives(archiveA, options.first, archiveB, options.second);
        Print(d, options, common);
        // The write may only have filled the stream's buffer, so a full disk can first show at the
        // flush. The error flag also covers a write that failed earlier.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            // Reported here, so that the run's own check of standard output stays quiet.
            std::clearerr(stdout);
            std::fprintf(stderr, "pak: cannot write to standard output\n");
            return kTrouble;
        }
        // A rename alone counts as a difference: ten equal entries and one renamed give 1. Two
        // empty archives leave all four lists empty and give 0.
        const bool differ =
            !d.onlyInA.empty() || !d.onlyInB.empty() || !d.changed.empty() || !d.renamed.empty();
        return differ ? kDiffer : kSame;
    } catch (const std::bad_alloc&) {
        // Printed without PrintMessage, which builds strings and could run out of memory again.
        // This handler must stand before the general one, which would otherwise take bad_alloc
        // too.
        std::fprintf(stderr, "pak: out of memory\n");
    } catch (const std::exception& e) {
        PrintMessage(e.what());
    }
    // Only the handlers lead here, as the try block returns on every path that does not throw.
    return kTrouble;
}

}  // namespace

void AddDiffCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common) {
    // Shared because the parser writes into these fields after this function has returned. The
    // copies held by the lambdas keep them alive until the command has run.
    auto options = std::make_shared<DiffOptions>();
    CLI::App* command = app.add_subcommand(
        "diff", "compare two archives' entries: exit 0 when the same, 1 when they differ, 2 on trouble");
    command->add_option("A", options->first, "the first archive")->required();
    command->add_option("B", options->second, "the second archive")->required();
    command->add_flag("--json", options->asJson, "print a JSON object");
    command->add_flag("--stat", options->stat, "print only the counts");
    // Parsing only stores the work in run, and the comparison starts when the caller invokes it.
    // Both run and common are held by reference, so they must outlive the parse, and common the
    // command as well.
    command->callback(
        [&run, &common, options] { run = [&common, options] { return RunDiff(common, *options); }; });
}
