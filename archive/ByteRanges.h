// Which bytes of an archive file its header, tables and records refer to, and which they do not.
#pragma once

#include <cstdint>
#include <vector>

// A span of bytes of a file, from `begin` up to but not including `end`.
struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// The bytes of a file of `fileSize` bytes that none of `ranges` covers, and in how many runs;
// the ranges are clipped to the file and may overlap. Sorts `ranges`.
struct UnreferencedSpace {
    std::uint64_t bytes = 0;
    std::uint64_t runs = 0;
};
UnreferencedSpace MeasureUnreferenced(std::vector<ByteRange>& ranges, std::uint64_t fileSize);
