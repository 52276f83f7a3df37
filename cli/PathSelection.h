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
};

struct SelectionRules {
    bool literal = false;
    // Whether a path may name or match folders (list, extract) or entries only (cat, rm).
    bool folders = false;
    // cat's habit: a bare name that is no root entry is looked up in every folder.
    bool bareNameAnywhere = false;
};

// Each typed path is taken as an entry's exact path first ("folder\name", or a name in the
// root), then as a folder's (the folder and every folder below it) when folders count, then,
// unless literal, as a pattern matched against every entry's path and, when folders count,
// every folder level's path. Throws for the first path that picks nothing.
PathSelection SelectPaths(const PakArchive& archive, const NameCodec& codec,
                          const std::vector<std::string>& typed, const SelectionRules& rules);

// The entries picked directly or through their folders, in archive order.
std::vector<const PakFile*> GetSelectedEntries(const PakArchive& archive, const PathSelection& selection);
