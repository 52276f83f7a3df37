// Where the engine's scratch files go: the process's temporary directory.
#pragma once

#include <filesystem>

// The environment's TMPDIR at the moment of the call when it is set and not empty, else "/tmp".
// The desktop program points TMPDIR at its per-run scratch directory at start-up.
std::filesystem::path GetTempDirectory();
