// Name rules shared by import and export: the names kept below a target and their disk paths.
#pragma once

#include <string>
#include <string_view>

// True when a name from an archive may become part of a disk path below a target: split at
// "\" and "/" it has no empty part and no ".." part, and it holds no ":". A leading
// separator gives an empty first part, so it fails too.
bool IsNameBelowTarget(std::string_view name);

// An archive name (folder path with "\" between levels, or an entry name) as a relative disk
// path: every "\" becomes "/".
std::string ToDiskRelativePath(std::string_view name);
