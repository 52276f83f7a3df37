// Name rules shared by import and export: the names kept below a target and their disk paths.
#pragma once

#include <string>
#include <string_view>

// True when a name from an archive may become part of a disk path below a target: it is not
// empty, does not begin with "\" or "/", holds no ":" and, split at "\" and "/", has no ".."
// part. Empty parts ("maps\", "a\\b") lead nowhere and are left out of the disk path.
bool IsNameBelowTarget(std::string_view name);
// Why IsNameBelowTarget refuses a name, to follow "its name": "holds \":\", which ..." or "would
// lead outside the target directory"; empty for a name it takes.
std::string WhyNotBelowTarget(std::string_view name);

// An archive name (folder path with "\" between levels, or an entry name) as a relative disk
// path: every "\" becomes "/".
std::string ToDiskRelativePath(std::string_view name);
