// Archive paths typed on the command line: "/" or "\" between levels, wildcards, --literal.
#pragma once

#include <string>
#include <vector>

class NameCodec;
class PakArchive;
class PakFile;
class PakFolder;

// A path typed as UTF-8 turned into archive bytes with "\" between levels ("/" is one too unless
// `literal`); throws, naming what it was for, when the code page cannot hold it.
std::string ToTypedPath(const NameCodec& codec, const std::string& utf8, bool literal, const char* what);

// What the typed paths of one command picked.
struct PathSelection {
    // Entries named or matched, in the order the paths gave them, each once.
    std::vector<PakFile*> files;
    // Folder records in the subtrees named or matched, in archive order, each once.
    std::vector<PakFolder*> folders;
    // For each typed path that picked nothing, in the order typed, why: "x: no such entry", or
    // the entries a bare name could mean.
    std::vector<std::string> misses;
};

struct SelectionRules {
    bool literal = false;
    // Whether a path may name or match folders (list, extract) or entries only (cat, rm).
    bool folders = false;
};

// Each typed path is taken as an entry's exact path first ("folder\name", or a name in the
// root), then as a folder's (the folder and every folder below it) when folders count, then,
// for a bare name (no separator), as the one entry of that name in any folder, then, unless
// literal, as a pattern matched against every entry's path and, when folders count, every folder
// level's path. A bare name that several entries carry picks none of them: which one was meant
// is the user's to say. Each path that picks nothing is told in `misses`.
PathSelection SelectPaths(const PakArchive& archive, const NameCodec& codec,
                          const std::vector<std::string>& typed, const SelectionRules& rules);

// The entries picked directly or through their folders, in archive order.
std::vector<const PakFile*> GetSelectedEntries(const PakArchive& archive, const PathSelection& selection);

// The one entry that `path` (typed as `shown`) names: its exact path, else for a bare name the
// one entry of that name in any folder. Null when there is none; throws, naming them, when
// several entries carry the bare name.
PakFile* FindOneEntry(const PakArchive& archive, const NameCodec& codec, const std::string& shown,
                      const std::string& path, bool literal);

// For list, cat and extract, which act on what the other paths picked: names each miss on
// standard error and gives 1 when there was one, 0 otherwise.
int ReportMisses(const PathSelection& selection);
// For the editing commands, which change nothing unless every path picked something: names
// each miss and throws with the last.
void ThrowOnMisses(const PathSelection& selection);
