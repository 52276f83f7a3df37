// Decodes TGA images (colour-mapped, true-colour and grey, plain or run-length coded) into RGBA
// pixels for the preview; every size, run and index in the file is checked before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Wider or taller images are refused: 16384 x 16384 RGBA is already 1 GiB.
inline constexpr int kTgaMaxSide = 16384;
// Decoded pixels (four bytes each) beyond this are refused before anything is allocated: the
// preview pane holds no more than this much of any one file.
inline constexpr std::size_t kTgaMostPixelBytes = std::size_t{64} << 20;

enum class TgaColour { Mapped, TrueColour, Grey };

struct TgaImage {
    int width = 0;
    int height = 0;
    // The file's pixel depth: 8 or 16 for colour-mapped (the index) and grey (16 is grey and
    // alpha), 15, 16, 24 or 32 for true colour.
    int bitsPerPixel = 0;
    // The colour map's entry size (15, 16, 24 or 32) for a colour-mapped image, otherwise 0.
    int colourMapBits = 0;
    TgaColour colour = TgaColour::TrueColour;
    bool runLengthCoded = false;
    // The file ends in the "TRUEVISION-XFILE" footer.
    bool hasFooter = false;
    // Whether the alpha the pixels carry was taken from the file (otherwise every pixel is opaque).
    bool hasAlpha = false;
    // width x height pixels of 4 bytes (red, green, blue, alpha), the top row first and each row
    // from left to right, whatever origin the file stores.
    std::vector<std::uint8_t> pixels;
};

// Image types 1, 2, 3 and their run-length coded forms 9, 10, 11; the image ID is skipped, the
// footer optional. Alpha is read when the image descriptor declares attribute bits, unless the
// footer's extension area says the image has none (or says it has, when the descriptor does
// not); 15-bit colour never has alpha. Premultiplied alpha comes out straight.
// True with the image filled in; false with the reason in error (image is then left empty).
// Data past the image (and past a run that overshoots the last pixel) is ignored.
bool DecodeTga(std::span<const std::uint8_t> data, TgaImage& image, std::string& error);
