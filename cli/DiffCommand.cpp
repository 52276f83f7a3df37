// pak diff: which entries two archives hold in common, which only one holds, and which differ.
// Like diff and cmp it exits with 0 when they hold the same, 1 when they differ, 2 on trouble.
#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"
#include "cli/ToolCommands.h"
#include "document/VisibleText.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Compares two archives by sorting the entries of each by path and merging the two lists. Entries
// that meet under the same path are compared by content, from the cheapest test to the dearest,
// and the outcome is gathered in a Differences that Print turns into JSON, counts or a listing.
// RunDiff catches what the steps throw and turns it into the trouble status. AddDiffCommand only
// registers the options and stores the call, which the owner of `run` makes later.
constexpr int kSame = 0;
constexpr int kDiffer = 1;
constexpr int kTrouble = 2;

struct DiffOptions {
    std::string first;
    std::string second;
    bool asJson = false;
    bool stat = false;
};

// A failure to read either archive: the run stops with exit status 2.
class DiffTrouble : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Holds a plain pointer obtained from the archive, so the archive has to stay open as long as its
// entries are in use; RunDiff keeps both until the comparison is printed.
struct Entry {
    const PakFile* file;
    std::string path;  // "folder\name" as archive bytes
};

// The archive's file entries ordered by path without regard to case; entries whose paths
// compare equal keep their list order, so the n-th of them in one archive meets the n-th in the other.
std::vector<Entry> SortedEntries(const PakArchive& archive) {
    std::vector<Entry> entries;
    entries.reserve(archive.GetFileCount());
    for (const PakFile* file = archive.GetFirstFile(); file; file = archive.GetNextFile(file))
        entries.push_back({file, GetEntryPath(file)});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return CompareNoCase(a.path, b.path) < 0; });
    return entries;
}

PakBufferHandle ReadStored(PakArchive& archive, const Entry& entry, const std::string& archivePath) {
    PakBufferHandle buffer(archive.GetFileData(entry.file));
    // Unreadable data stops the run, because it proves neither that the entries match nor that
    // they differ.
    if (!buffer) throw DiffTrouble(archivePath + ": cannot read the data of " + entry.path);
    return buffer;
}

bool SameBytes(const PakBuffer& a, const PakBuffer& b) {
    // The sizes are compared first, so memcmp never reads past the shorter buffer.
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetData(), b.GetData(), a.GetSize()) == 0;
}

// Whether two entries hold the same expanded bytes: by size first, then by the stored bytes when
// both are stored alike, and only then by expanding both.
bool SameContent(PakArchive& archiveA, const Entry& a, const std::string& pathA, PakArchive& archiveB,
                 const Entry& b, const std::string& pathB) {
    if (a.file->GetUnpackedSize() != b.file->GetUnpackedSize()) return false;
    // Both expand to nothing, whatever they store.
    if (a.file->GetUnpackedSize() == 0) return true;
    PakBufferHandle bytesA = ReadStored(archiveA, a, pathA);
    PakBufferHandle bytesB = ReadStored(archiveB, b, pathB);
    // Equal stored bytes prove equal content only when both entries are stored the same way; the
    // raw bytes of one could happen to equal the compressed bytes of the other.
    const bool storedAlike = a.file->GetStoredSize() == b.file->GetStoredSize() &&
                             a.file->IsCompressed() == b.file->IsCompressed();
    if (storedAlike && SameBytes(*bytesA, *bytesB)) return true;
    // With both stored raw, the bytes just compared are the content itself, so the mismatch is
    // final. Otherwise the same content may have been compressed differently, and only expanding
    // it can tell.
    if (!a.file->IsCompressed() && !b.file->IsCompressed()) return false;
    if (!bytesA->Uncompress()) throw DiffTrouble(pathA + ": the data of " + a.path + " cannot be expanded");
    if (!bytesB->Uncompress()) throw DiffTrouble(pathB + ": the data of " + b.path + " cannot be expanded");
    return SameBytes(*bytesA, *bytesB);
}

struct Changed {
    std::string path;
    std::uint32_t sizeA;
    std::uint32_t sizeB;
};

// The three lists feed the JSON output and the counts; `lines` repeats their paths because the
// merged order cannot be recovered from separate lists.
struct Differences {
    std::vector<std::string> onlyInA;
    std::vector<std::string> onlyInB;
    std::vector<Changed> changed;
    std::size_t same = 0;
    // Every line of the human listing in path order, as archive bytes.
    std::vector<std::pair<const char*, std::string>> lines;
};

// A merge that relies on both lists being sorted by the same CompareNoCase it uses here. For A =
// a.txt, c.txt and B = b.txt, C.TXT it finds a.txt only in A, b.txt only in B, and then compares
// c.txt with C.TXT. If a path occurs twice in A and once in B, the first pair is compared and the
// second copy counts as only in A.
Differences Compare(PakArchive& archiveA, const std::string& pathA, PakArchive& archiveB,
                    const std::string& pathB) {
    const std::vector<Entry> a = SortedEntries(archiveA);
    const std::vector<Entry> b = SortedEntries(archiveB);
    Differences result;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        // A list that has run out counts as the greater side, so the rest of the other is taken as
        // present only there, and neither index is read past its end.
        const int order = i == a.size() ? 1 : j == b.size() ? -1 : CompareNoCase(a[i].path, b[j].path);
        if (order < 0) {
            result.onlyInA.push_back(a[i].path);
            result.lines.emplace_back("only in A: ", a[i++].path);
        } else if (order > 0) {
            result.onlyInB.push_back(b[j].path);
            result.lines.emplace_back("only in B: ", b[j++].path);
        } else {
            if (SameContent(archiveA, a[i], pathA, archiveB, b[j], pathB)) {
                ++result.same;
            } else {
                result.changed.push_back(
                    {a[i].path, a[i].file->GetUnpackedSize(), b[j].file->GetUnpackedSize()});
                // The two spellings may differ in case; the one from A is shown.
                result.lines.emplace_back("changed: ", a[i].path);
            }
            ++i;
            ++j;
        }
    }
    return result;
}

void Print(const Differences& d, const DiffOptions& options, const NameCodec& codec) {
    std::string text;
    if (options.asJson) {
        nlohmann::json out;
        if (options.stat) {
            out = {{"onlyInA", d.onlyInA.size()},
                   {"onlyInB", d.onlyInB.size()},
                   {"changed", d.changed.size()},
                   {"same", d.same}};
        } else {
            // Created as arrays up front, so that an empty list is printed as [] and not left as
            // null.
            out = {{"onlyInA", nlohmann::json::array()},
                   {"onlyInB", nlohmann::json::array()},
                   {"changed", nlohmann::json::array()}};
            for (const std::string& path : d.onlyInA) out["onlyInA"].push_back(codec.ToUtf8(path));
            for (const std::string& path : d.onlyInB) out["onlyInB"].push_back(codec.ToUtf8(path));
            for (const Changed& c : d.changed)
                out["changed"].push_back(
                    {{"path", codec.ToUtf8(c.path)}, {"unpackedSizeA", c.sizeA}, {"unpackedSizeB", c.sizeB}});
        }
        // With `replace`, bytes that are not valid UTF-8 become replacement characters; the
        // default handler would throw.
        text = out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } else if (options.stat) {
        text = std::to_string(d.onlyInA.size()) + " only in A, " + std::to_string(d.onlyInB.size()) +
               " only in B, " + std::to_string(d.changed.size()) + " changed, " + std::to_string(d.same) +
               " the same\n";
    } else {
        for (const auto& [label, path] : d.lines) {
            text += label;
            // Only the listing needs this, as the JSON writer escapes control characters itself.
            text += EscapeControlCharacters(codec.ToUtf8(path));
            text += '\n';
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int RunDiff(const CommonOptions& common, const DiffOptions& options) {
    // Everything is caught here because a CommandFailure that reached Main would exit with 1,
    // which for this command means that the archives differ.
    try {
        PakArchive archiveA;
        PakArchive archiveB;
        OpenArchiveOrThrow(archiveA, options.first);
        OpenArchiveOrThrow(archiveB, options.second);
        const Differences d = Compare(archiveA, options.first, archiveB, options.second);
        Print(d, options, NameCodec(common.codePage));
        // Output may still sit in the buffer, so it is flushed now: a full disk then shows up
        // while the exit status can still report it.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            // Reported here, so that the run's own check of standard output stays quiet.
            std::clearerr(stdout);
            std::fprintf(stderr, "pak: cannot write to standard output\n");
            return kTrouble;
        }
        const bool differ = !d.onlyInA.empty() || !d.onlyInB.empty() || !d.changed.empty();
        return differ ? kDiffer : kSame;
    } catch (const std::bad_alloc&) {
        // A fixed text, since PrintMessage builds strings and could run out of memory again.
        std::fprintf(stderr, "pak: out of memory\n");
    } catch (const std::exception& e) {
        PrintMessage(e.what());
    }
    return kTrouble;
}

}  // namespace

void AddDiffCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common) {
    // Shared, because the parser writes into these options after this function has returned; the
    // callbacks hold copies of the pointer and keep them alive until the run.
    auto options = std::make_shared<DiffOptions>();
    CLI::App* command = app.add_subcommand(
        "diff", "compare two archives' entries: exit 0 when the same, 1 when they differ, 2 on trouble");
    command->add_option("A", options->first, "the first archive")->required();
    command->add_option("B", options->second, "the second archive")->required();
    command->add_flag("--json", options->asJson, "print a JSON object");
    command->add_flag("--stat", options->stat, "print only the counts");
    // Parsing the subcommand only stores the work in `run`. Both `run` and `common` are captured
    // by reference and must outlive the parser, and `common` is read when the work runs, with the
    // values it has by then.
    command->callback(
        [&run, &common, options] { run = [&common, options] { return RunDiff(common, *options); }; });
}
