// Joining raw deflate streams made apart into one: the last block of each but the last loses
// its final mark, and an empty stored block brings the end to a byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>

// Rewrites the whole raw deflate stream in data[0, length) so that it ends with an empty stored
// block instead of its final mark, as a sync flush leaves it: another stream's blocks may then
// follow directly and a reader goes on into them. Needs room for 5 bytes more than `length`,
// which it updates. False, leaving the bytes unusable, for anything that is not one whole stream.
bool EndWithoutFinalBlock(std::uint8_t* data, std::size_t& length, std::size_t capacity);
