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
    if (!buffer) throw DiffTrouble(archivePath + ": cannot read the data of " + entry.path);
    return buffer;
}

bool SameBytes(const PakBuffer& a, const PakBuffer& b) {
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
    const bool storedAlike = a.file->GetStoredSize() == b.file->GetStoredSize() &&
                             a.file->IsCompressed() == b.file->IsCompressed();
    if (storedAlike && SameBytes(*bytesA, *bytesB)) return true;
    if (!a.file->IsCompressed() && !b.file->IsCompressed()) return false;
    if (!bytesA->Uncompress()) throw DiffTrouble(pathA + ": the data of " + a.path + " cannot be expanded");
    if (!bytesB->Uncompress()) throw DiffTrouble(pathB + ": the data of " + b.path + " cannot be expanded");
    return SameBytes(*bytesA, *bytesB);
}

struct Changed {
    std::string path;
    std::string pathB;  // the same but for letter case
    std::uint32_t sizeA;
    std::uint32_t sizeB;
};

// An entry of A found under another path in B with the same bytes.
struct Renamed {
    std::string from;
    std::string to;
};

struct Differences {
    std::vector<std::string> onlyInA;
    std::vector<std::string> onlyInB;
    std::vector<Changed> changed;
    std::vector<Renamed> renamed;
    std::size_t same = 0;
    // Every line of the human listing in A's path order, as archive bytes: the label, the path
    // and, for a rename, the path in B.
    struct Line {
        const char* label;
        std::string path;
        std::string other;
    };
    std::vector<Line> lines;
};

// The expanded bytes of an entry, for pairing renames by content.
std::string ReadExpanded(PakArchive& archive, const Entry& entry, const std::string& archivePath) {
    PakBufferHandle buffer = ReadStored(archive, entry, archivePath);
    if (!buffer->Uncompress())
        throw DiffTrouble(archivePath + ": the data of " + entry.path + " cannot be expanded");
    return std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize());
}

// A digest of an entry's expanded bytes, so that candidates for a rename are told apart without
// holding their data.
std::size_t DigestOf(const std::string& bytes) { return std::hash<std::string>{}(bytes); }

// Pairs each entry only in A with an entry only in B that holds the same bytes, in path order.
// Only entries of the same size are read; B's candidates are kept as digests, and a pairing is
// confirmed by comparing the bytes. Empty entries are never paired: any two of them are alike,
// so a pairing would tell nothing.
std::vector<std::pair<std::size_t, std::size_t>> PairRenames(PakArchive& archiveA, const std::string& pathA,
                                                             const std::vector<Entry>& onlyA,
                                                             PakArchive& archiveB, const std::string& pathB,
                                                             const std::vector<Entry>& onlyB) {
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> bySize;
    for (std::size_t j = 0; j < onlyB.size(); ++j)
        if (onlyB[j].file->GetUnpackedSize() > 0) bySize[onlyB[j].file->GetUnpackedSize()].push_back(j);
    std::unordered_map<std::size_t, std::size_t> digestsB;
    std::vector<bool> taken(onlyB.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < onlyA.size(); ++i) {
        const auto candidates = bySize.find(onlyA[i].file->GetUnpackedSize());
        if (onlyA[i].file->GetUnpackedSize() == 0 || candidates == bySize.end()) continue;
        const std::string bytesA = ReadExpanded(archiveA, onlyA[i], pathA);
        const std::size_t digestA = DigestOf(bytesA);
        for (const std::size_t j : candidates->second) {
            if (taken[j]) continue;
            auto known = digestsB.find(j);
            if (known == digestsB.end())
                known = digestsB.emplace(j, DigestOf(ReadExpanded(archiveB, onlyB[j], pathB))).first;
            if (known->second != digestA || ReadExpanded(archiveB, onlyB[j], pathB) != bytesA) continue;
            taken[j] = true;
            pairs.emplace_back(i, j);
            break;
        }
    }
    return pairs;
}

Differences Compare(PakArchive& archiveA, const std::string& pathA, PakArchive& archiveB,
                    const std::string& pathB) {
    const std::vector<Entry> a = SortedEntries(archiveA);
    const std::vector<Entry> b = SortedEntries(archiveB);
    Differences result;
    std::vector<Entry> onlyA;
    std::vector<Entry> onlyB;
    // Where each entry only in A stands among the lines, so that a rename can take its place.
    std::vector<std::size_t> onlyALine;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        const int order = i == a.size() ? 1 : j == b.size() ? -1 : CompareNoCase(a[i].path, b[j].path);
        if (order < 0) {
            onlyALine.push_back(result.lines.size());
            result.lines.push_back({"only in A: ", a[i].path, {}});
            onlyA.push_back(a[i++]);
        } else if (order > 0) {
            result.lines.push_back({"only in B: ", b[j].path, {}});
            onlyB.push_back(b[j++]);
        } else {
            const bool sameCase = a[i].path == b[j].path;
            if (!SameContent(archiveA, a[i], pathA, archiveB, b[j], pathB)) {
                result.changed.push_back(
                    {a[i].path, b[j].path, a[i].file->GetUnpackedSize(), b[j].file->GetUnpackedSize()});
                result.lines.push_back({"changed: ", a[i].path, sameCase ? std::string() : b[j].path});
            } else if (!sameCase) {
                // The archives look names up without regard to case, but a rename that changes
                // only case still changes what is shown and extracted.
                result.lines.push_back({"renamed: ", a[i].path, b[j].path});
            } else {
                ++result.same;
            }
            ++i;
            ++j;
        }
    }
    std::vector<bool> pairedA(onlyA.size(), false);
    std::vector<bool> pairedB(onlyB.size(), false);
    for (const auto& [from, to] : PairRenames(archiveA, pathA, onlyA, archiveB, pathB, onlyB)) {
        pairedA[from] = true;
        pairedB[to] = true;
        result.lines[onlyALine[from]] = {"renamed: ", onlyA[from].path, onlyB[to].path};
    }
    // The lines of B's entries that were paired go; the rest keep their order.
    std::vector<Differences::Line> lines;
    std::size_t nextB = 0;
    for (Differences::Line& line : result.lines) {
        if (std::strcmp(line.label, "only in B: ") == 0 && pairedB[nextB++]) continue;
        lines.push_back(std::move(line));
    }
    result.lines = std::move(lines);
    for (std::size_t k = 0; k < onlyA.size(); ++k)
        if (!pairedA[k]) result.onlyInA.push_back(onlyA[k].path);
    for (std::size_t k = 0; k < onlyB.size(); ++k)
        if (!pairedB[k]) result.onlyInB.push_back(onlyB[k].path);
    // The renames in the order of A's paths, whichever way they were found.
    for (const Differences::Line& line : result.lines)
        if (std::strcmp(line.label, "renamed: ") == 0) result.renamed.push_back({line.path, line.other});
    return result;
}

void Print(const Differences& d, const DiffOptions& options, const CommonOptions& common) {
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
            out["onlyInA"] = nlohmann::json::array();
            out["onlyInB"] = nlohmann::json::array();
            out["changed"] = nlohmann::json::array();
            out["renamed"] = nlohmann::json::array();
            for (const std::string& path : d.onlyInA) out["onlyInA"].push_back(codec.ToUtf8(path));
            for (const std::string& path : d.onlyInB) out["onlyInB"].push_back(codec.ToUtf8(path));
            for (const Changed& c : d.changed)
                out["changed"].push_back({{"path", codec.ToUtf8(c.path)},
                                          {"pathB", codec.ToUtf8(c.pathB)},
                                          {"unpackedSizeA", c.sizeA},
                                          {"unpackedSizeB", c.sizeB}});
            for (const Renamed& r : d.renamed)
                out["renamed"].push_back({{"from", codec.ToUtf8(r.from)}, {"to", codec.ToUtf8(r.to)}});
        }
        text = out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } else if (options.stat) {
        text = std::to_string(d.onlyInA.size()) + " only in A, " + std::to_string(d.onlyInB.size()) +
               " only in B, " + std::to_string(d.changed.size()) + " changed, " +
               std::to_string(d.renamed.size()) + " renamed, " + std::to_string(d.same) + " the same\n";
    } else {
        for (const Differences::Line& line : d.lines) {
            text += line.label;
            text += EscapeControlCharacters(ShowEntryPath(codec, line.path, common.literal));
            if (!line.other.empty())
                text += " -> " + EscapeControlCharacters(ShowEntryPath(codec, line.other, common.literal));
            text += '\n';
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

int RunDiff(const CommonOptions& common, const DiffOptions& options) {
    try {
        PakArchive archiveA;
        PakArchive archiveB;
        OpenArchiveOrThrow(archiveA, options.first);
        OpenArchiveOrThrow(archiveB, options.second);
        const Differences d = Compare(archiveA, options.first, archiveB, options.second);
        Print(d, options, common);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            // Reported here, so that the run's own check of standard output stays quiet.
            std::clearerr(stdout);
            std::fprintf(stderr, "pak: cannot write to standard output\n");
            return kTrouble;
        }
        const bool differ =
            !d.onlyInA.empty() || !d.onlyInB.empty() || !d.changed.empty() || !d.renamed.empty();
        return differ ? kDiffer : kSame;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "pak: out of memory\n");
    } catch (const std::exception& e) {
        PrintMessage(e.what());
    }
    return kTrouble;
}

}  // namespace

void AddDiffCommand(CLI::App& app, std::function<int()>& run, const CommonOptions& common) {
    auto options = std::make_shared<DiffOptions>();
    CLI::App* command = app.add_subcommand(
        "diff", "compare two archives' entries: exit 0 when the same, 1 when they differ, 2 on trouble");
    command->add_option("A", options->first, "the first archive")->required();
    command->add_option("B", options->second, "the second archive")->required();
    command->add_flag("--json", options->asJson, "print a JSON object");
    command->add_flag("--stat", options->stat, "print only the counts");
    command->callback(
        [&run, &common, options] { run = [&common, options] { return RunDiff(common, *options); }; });
}
