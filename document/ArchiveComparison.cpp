#include "document/ArchiveComparison.h"

#include "archive/AsciiCase.h"
#include "archive/PakArchive.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

namespace {

std::string EntryPathOf(const PakFile* file) {
    std::string path;
    if (const PakFolder* folder = file->GetFolder()) {
        path = folder->GetName();
        path += '\\';
    }
    path += file->GetName();
    return path;
}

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
        entries.push_back({file, EntryPathOf(file)});
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return CompareNoCase(a.path, b.path) < 0; });
    return entries;
}

PakBufferHandle ReadStored(PakArchive& archive, const Entry& entry, const std::string& archivePath) {
    PakBufferHandle buffer(archive.GetFileData(entry.file));
    if (!buffer) throw ComparisonTrouble(archivePath + ": cannot read the data of " + entry.path);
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
    if (!bytesA->Uncompress())
        throw ComparisonTrouble(pathA + ": the data of " + a.path + " cannot be expanded");
    if (!bytesB->Uncompress())
        throw ComparisonTrouble(pathB + ": the data of " + b.path + " cannot be expanded");
    return SameBytes(*bytesA, *bytesB);
}

// The expanded bytes of an entry, for pairing renames by content.
std::string ReadExpanded(PakArchive& archive, const Entry& entry, const std::string& archivePath) {
    PakBufferHandle buffer = ReadStored(archive, entry, archivePath);
    if (!buffer->Uncompress())
        throw ComparisonTrouble(archivePath + ": the data of " + entry.path + " cannot be expanded");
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
                                                             const std::vector<Entry>& onlyB,
                                                             const std::function<void()>& report) {
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> bySize;
    for (std::size_t j = 0; j < onlyB.size(); ++j)
        if (onlyB[j].file->GetUnpackedSize() > 0) bySize[onlyB[j].file->GetUnpackedSize()].push_back(j);
    std::unordered_map<std::size_t, std::size_t> digestsB;
    std::vector<bool> taken(onlyB.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < onlyA.size(); ++i) {
        report();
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

}  // namespace

ArchiveComparison CompareArchives(PakArchive& archiveA, const std::string& pathA, PakArchive& archiveB,
                                  const std::string& pathB, const ComparisonProgress& progress) {
    const std::vector<Entry> a = SortedEntries(archiveA);
    const std::vector<Entry> b = SortedEntries(archiveB);
    ArchiveComparison result;
    const std::size_t total = a.size() + b.size();
    std::size_t handled = 0;
    const auto report = [&] {
        if (progress && !progress(handled, total)) throw ComparisonCancelled();
    };
    report();
    std::vector<Entry> onlyA;
    std::vector<Entry> onlyB;
    // Where each entry only in A stands among the lines, so that a rename can take its place.
    std::vector<std::size_t> onlyALine;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        report();
        const int order = i == a.size() ? 1 : j == b.size() ? -1 : CompareNoCase(a[i].path, b[j].path);
        if (order < 0) {
            onlyALine.push_back(result.lines.size());
            result.lines.push_back({ComparisonKind::OnlyInA, a[i].path, {}});
            onlyA.push_back(a[i++]);
        } else if (order > 0) {
            result.lines.push_back({ComparisonKind::OnlyInB, b[j].path, {}});
            onlyB.push_back(b[j++]);
        } else {
            const bool sameCase = a[i].path == b[j].path;
            if (!SameContent(archiveA, a[i], pathA, archiveB, b[j], pathB)) {
                result.changed.push_back(
                    {a[i].path, b[j].path, a[i].file->GetUnpackedSize(), b[j].file->GetUnpackedSize()});
                result.lines.push_back(
                    {ComparisonKind::Changed, a[i].path, sameCase ? std::string() : b[j].path});
            } else if (!sameCase) {
                // The archives look names up without regard to case, but a rename that changes
                // only case still changes what is shown and extracted.
                result.lines.push_back({ComparisonKind::Renamed, a[i].path, b[j].path});
            } else {
                ++result.same;
            }
            ++i;
            ++j;
            ++handled;
        }
        ++handled;
    }
    std::vector<bool> pairedA(onlyA.size(), false);
    std::vector<bool> pairedB(onlyB.size(), false);
    report();
    for (const auto& [from, to] : PairRenames(archiveA, pathA, onlyA, archiveB, pathB, onlyB, report)) {
        pairedA[from] = true;
        pairedB[to] = true;
        result.lines[onlyALine[from]] = {ComparisonKind::Renamed, onlyA[from].path, onlyB[to].path};
    }
    // The lines of B's entries that were paired go; the rest keep their order.
    std::vector<ComparisonLine> lines;
    std::size_t nextB = 0;
    for (ComparisonLine& line : result.lines) {
        if (line.kind == ComparisonKind::OnlyInB && pairedB[nextB++]) continue;
        lines.push_back(std::move(line));
    }
    result.lines = std::move(lines);
    for (std::size_t k = 0; k < onlyA.size(); ++k)
        if (!pairedA[k]) result.onlyInA.push_back(onlyA[k].path);
    for (std::size_t k = 0; k < onlyB.size(); ++k)
        if (!pairedB[k]) result.onlyInB.push_back(onlyB[k].path);
    // The renames in the order of A's paths, whichever way they were found.
    for (const ComparisonLine& line : result.lines)
        if (line.kind == ComparisonKind::Renamed) result.renamed.push_back({line.path, line.other});
    return result;
}
