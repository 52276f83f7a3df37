// Fuzz target: arbitrary bytes decoded as a TGA image. A decoded image must have the size it
// reports and pixels for all of it; a refused one a reason and nothing else. Built as a
// libFuzzer target and, with ReplayMain.cpp, as a program that runs a corpus in ordinary builds.
#include "ui/TgaDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool IsDepth(const TgaImage& image) {
    const int bits = image.bitsPerPixel;
    if (image.colour == TgaColour::TrueColour) return bits == 15 || bits == 16 || bits == 24 || bits == 32;
    return bits == 8 || bits == 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    TgaImage image;
    std::string error;
    if (!DecodeTga(bytes, image, error)) {
        Require(!error.empty() && image.pixels.empty() && image.width == 0 && image.height == 0);
        return 0;
    }
    Require(error.empty());
    Require(image.width >= 1 && image.width <= kTgaMaxSide && image.height >= 1 &&
            image.height <= kTgaMaxSide);
    Require(image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4);
    Require(IsDepth(image));
    Require((image.colour == TgaColour::Mapped) == (image.colourMapBits != 0));
    if (!image.hasAlpha)
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) Require(image.pixels[i] == 255);
    // The same bytes decode to the same pixels.
    TgaImage again;
    Require(DecodeTga(bytes, again, error) && again.pixels == image.pixels);
    return 0;
}
