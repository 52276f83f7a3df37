// Name rules shared by import and export: case-insensitive comparison and the names kept below a target.
#pragma once

#include <string>
#include <string_view>

// ASCII letter case is ignored; other bytes compare as they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
// Negative, zero or positive, as strcmp, after folding ASCII letters to lower case.
int CompareIgnoringCase(std::string_view a, std::string_view b);

// True when a name from an archive may become part of a disk path below a target: split at
// "\" and "/" it has no empty part and no ".." part, and it holds no ":". A leading
// separator gives an empty first part, so it fails too.
bool IsNameBelowTarget(std::string_view name);

// An archive name (folder path with "\" between levels, or an entry name) as a relative disk
// path: every "\" becomes "/".
std::string ToDiskRelativePath(std::string_view name);
