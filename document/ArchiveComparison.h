// Which entries two archives hold in common, which only one holds, which differ and which were
// renamed (the same bytes under another path): what pak diff prints and the desktop's comparison
// lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class PakArchive;

// An entry of either archive whose data cannot be read or expanded; the comparison stops.
class ComparisonTrouble : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown when the progress callback asked to stop.
class ComparisonCancelled {};

enum class ComparisonKind { OnlyInA, OnlyInB, Changed, Renamed };

struct ComparedChange {
    std::string path;
    std::string pathB;  // the same but for letter case
    std::uint32_t sizeA;
    std::uint32_t sizeB;
};

// An entry of A found under another path in B with the same bytes (or the same path in
// another letter case).
struct ComparedRename {
    std::string from;
    std::string to;
};

// One line of the listing, as archive bytes: the path in A (in B for OnlyInB) and, for a
// rename or a change of letter case, the path in B.
struct ComparisonLine {
    ComparisonKind kind;
    std::string path;
    std::string other;
};

struct ArchiveComparison {
    std::vector<std::string> onlyInA;
    std::vector<std::string> onlyInB;
    std::vector<ComparedChange> changed;
    std::vector<ComparedRename> renamed;
    std::size_t same = 0;
    // Every difference in the order of A's paths (without regard to case).
    std::vector<ComparisonLine> lines;
};

// Told how many of the entries of both archives were gone through; false stops the comparison
// with ComparisonCancelled. Called on the comparing thread.
using ComparisonProgress = std::function<bool(std::size_t handled, std::size_t total)>;

// Compares the archives' entries by path without regard to case and by expanded bytes; entries
// only in one are paired as renames when their bytes are the same (empty entries never are).
// pathA and pathB name the archives in a ComparisonTrouble.
ArchiveComparison CompareArchives(PakArchive& archiveA, const std::string& pathA, PakArchive& archiveB,
                                  const std::string& pathB, const ComparisonProgress& progress = {});
