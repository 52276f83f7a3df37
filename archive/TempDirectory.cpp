/*
 * Picks the scratch directory, without checking that it exists or is writable.
 */
#include "archive/TempDirectory.h"

#include <cstdlib>

std::filesystem::path GetTempDirectory() {
    const char* value = std::getenv("TMPDIR");
    if (value && *value) return std::filesystem::path(value);
    return std::filesystem::path("/tmp");
}
