// The preview's TGA decoder on small images written byte by byte here.
#include "ui/TgaDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Describes one TGA file for Write. The defaults give a 2 x 2 uncompressed true-colour image of 24
// bits with its origin at the bottom left, so a case names only what differs. Designated
// initialisers must follow the order of the members here, so moving a member breaks the cases.
// Nothing checks that the fields agree, which lets the refusal cases describe contradictory files.
struct TgaFile {
    std::uint8_t imageType = 2;
    std::uint8_t mapType = 0;
    std::uint16_t firstIndex = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapBits = 0;
    std::uint16_t width = 2;
    std::uint16_t height = 2;
    std::uint8_t bits = 24;
    std::uint8_t descriptor = 0;
    Bytes id{};
    Bytes map{};
    Bytes data{};
    bool footer = false;
    // With a footer: an extension area with this attributes type.
    std::optional<std::uint8_t> attributes{};
};

void PutLe16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Lays the file out in the order a decoder reads it: 18 header bytes, the image ID, the colour
// map, the pixel data, then on request an extension area and the footer. Sizes in the header come
// from the fields and not from map or data, except the ID length, so a case can claim more than it
// holds.
Bytes Write(const TgaFile& f) {
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(f.id.size()));
    out.push_back(f.mapType);
    out.push_back(f.imageType);
    PutLe16(out, f.firstIndex);
    PutLe16(out, f.mapLength);
    out.push_back(f.mapBits);
    // The two zero words are the image's x and y position on the screen; which corner the rows
    // start from is set in the descriptor.
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, f.width);
    PutLe16(out, f.height);
    out.push_back(f.bits);
    out.push_back(f.descriptor);
    out.insert(out.end(), f.id.begin(), f.id.end());
    out.insert(out.end(), f.map.begin(), f.map.end());
    out.insert(out.end(), f.data.begin(), f.data.end());
    if (!f.footer) return out;
    std::size_t extension = 0;
    // Without attributes the footer's extension offset stays 0, which means no extension area.
    // That differs from attributes of 0, which writes an area saying there is no alpha. The offset
    // counts from the start of the file, so it is taken before the area is appended.
    if (f.attributes) {
        extension = out.size();
        // The area is 495 bytes and begins with its own size, 0x01EF, as 0xEF, 0x01. Its last
        // byte, at 494, is the attributes type.
        Bytes area(495, 0);
        area[0] = 495 & 0xFF;
        area[1] = 495 >> 8;
        area[494] = *f.attributes;
        out.insert(out.end(), area.begin(), area.end());
    }
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(extension >> shift));
    // The developer directory offset, 0 for none. The footer is 26 bytes: two offsets of four
    // bytes and the 18 of the signature, whose closing NUL is part of it and comes in through
    // sizeof.
    for (int i = 0; i < 4; ++i) out.push_back(0);
    const char signature[] = "TRUEVISION-XFILE.";
    out.insert(out.end(), signature, signature + sizeof signature);
    return out;
}

// A braced number such as {0x81} becomes one part holding that byte, not 0x81 zero bytes, because
// a vector prefers its list constructor. That is how packet headers are mixed with pixel values in
// the cases.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Stored values of red, green, blue and white in the layouts the files use.
const Bytes kBgr[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
// Red opaque, green half transparent, blue transparent, white opaque.
const Bytes kBgra[] = {{0, 0, 255, 255}, {0, 255, 0, 128}, {255, 0, 0, 0}, {255, 255, 255, 255}};
// A1R5G5B5: red and white with the attribute bit, green and blue without.
const Bytes k16[] = {{0x00, 0xFC}, {0xE0, 0x03}, {0x1F, 0x00}, {0xFF, 0xFF}};

using Rgba = std::vector<std::uint8_t>;
// Decoded pixels are red, green, blue, alpha, whereas the stored values begin with blue: {0, 0,
// 255} in the file is kRed here.
const Rgba kRed = {255, 0, 0, 255};
const Rgba kGreen = {0, 255, 0, 255};
const Rgba kBlue = {0, 0, 255, 255};
const Rgba kWhite = {255, 255, 255, 255};

Rgba Pixels(std::initializer_list<Rgba> rows) {
    Rgba out;
    for (const Rgba& pixel : rows) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

struct DecodeCase {
    const char* what;
    TgaFile file;
    // The depth of the stored value, so a colour-mapped image with one-byte indexes has 8 here
    // even when its map entries have 24 bits.
    int bitsPerPixel;
    Rgba expected;  // top row first
    // Whether the decoder should report alpha. When false, the expected pixels are opaque even if
    // the file's fourth byte is not 255.
    bool hasAlpha = false;
};

// Compares the full pixels of each decoded file, so a wrong row order, channel order or alpha rule
// shows up. In run-length data the high bit of a packet's first byte marks a run and the low seven
// bits hold the count less one: 0x81 repeats one value twice, 0x01 is followed by two raw values.
// Packets may cross rows, and a count past the last pixel is cut.
TEST(TgaDecoderTest, DecodesEveryTypeDepthAndOrigin) {
    const Bytes rgbw = Cat({kBgr[0], kBgr[1], kBgr[2], kBgr[3]});
    // The file stores red, green (bottom row), blue, white (top row) unless its origin is at the top.
    const Rgba bottomLeft = Pixels({kBlue, kWhite, kRed, kGreen});
    const Rgba topLeft = Pixels({kRed, kGreen, kBlue, kWhite});
    // In the descriptor the low four bits count alpha bits, 0x10 means right to left and 0x20 top
    // first, so 0x28 is top first with 8 alpha bits. Five bits widen so that 31 becomes 255:
    // 0x4210 holds 16 three times, and 16 * 255 / 31 rounds to 132. Attributes type 4 means
    // premultiplied colour, undone by dividing by alpha: red 32 * 255 / 128 gives 64. An index has
    // the first index taken off, so 13 less 10 picks entry 3, white.
    const DecodeCase cases[] = {
        {"true colour 24, bottom left", {.data = rgbw}, 24, bottomLeft},
        {"true colour 24, top left", {.descriptor = 0x20, .data = rgbw}, 24, topLeft},
        {"true colour 24, bottom right",
         {.descriptor = 0x10, .data = rgbw},
         24,
         Pixels({kWhite, kBlue, kGreen, kRed})},
        {"true colour 24, top right",
         {.descriptor = 0x30, .data = rgbw},
         24,
         Pixels({kGreen, kRed, kWhite, kBlue})},
        {"a 3 x 1 image keeps its row",
         {.width = 3, .height = 1, .data = Cat({kBgr[0], kBgr[1], kBgr[2]})},
         24,
         Pixels({kRed, kGreen, kBlue})},
        {"true colour 32 with declared alpha",
         {.bits = 32, .descriptor = 0x28, .data = Cat({kBgra[0], kBgra[1], kBgra[2], kBgra[3]})},
         32,
         Pixels({kRed, {0, 255, 0, 128}, {0, 0, 255, 0}, kWhite}),
         true},
        {"true colour 32 without declared alpha is opaque",
         {.bits = 32, .descriptor = 0x20, .data = Cat({kBgra[0], kBgra[1], kBgra[2], kBgra[3]})},
         32,
         topLeft},
        {"true colour 16 with an attribute bit",
         {.bits = 16, .descriptor = 0x21, .data = Cat({k16[0], k16[1], k16[2], k16[3]})},
         16,
         Pixels({kRed, {0, 255, 0, 0}, {0, 0, 255, 0}, kWhite}),
         true},
        {"true colour 16 without one is opaque",
         {.bits = 16, .descriptor = 0x20, .data = Cat({k16[0], k16[1], k16[2], k16[3]})},
         16,
         topLeft},
        {"true colour 15 never has alpha",
         {.bits = 15, .descriptor = 0x21, .data = Cat({k16[0], k16[1], k16[2], k16[3]})},
         15,
         topLeft},
        {"five bits widen to eight",
         {.width = 1, .height = 1, .bits = 15, .data = {0x10, 0x42}},
         15,
         Pixels({{132, 132, 132, 255}})},
        {"grey 8",
         {.imageType = 3, .bits = 8, .descriptor = 0x20, .data = {0, 64, 128, 255}},
         8,
         Pixels({{0, 0, 0, 255}, {64, 64, 64, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}})},
        {"grey 16 with alpha",
         {.imageType = 3, .width = 2, .height = 1, .bits = 16, .descriptor = 0x08, .data = {10, 0, 200, 255}},
         16,
         Pixels({{10, 10, 10, 0}, {200, 200, 200, 255}}),
         true},
        {"colour-mapped 8 with 24-bit entries",
         {.imageType = 1,
          .mapType = 1,
          .mapLength = 4,
          .mapBits = 24,
          .bits = 8,
          .map = rgbw,
          .data = {0, 1, 2, 3}},
         8,
         bottomLeft},
        {"colour-mapped indexes start at the first index",
         {.imageType = 1,
          .mapType = 1,
          .firstIndex = 10,
          .mapLength = 4,
          .mapBits = 24,
          .bits = 8,
          .descriptor = 0x20,
          .map = rgbw,
          .data = {13, 12, 11, 10}},
         8,
         Pixels({kWhite, kBlue, kGreen, kRed})},
        {"colour-mapped 16-bit indexes",
         {.imageType = 1,
          .mapType = 1,
          .mapLength = 4,
          .mapBits = 24,
          .bits = 16,
          .descriptor = 0x20,
          .map = rgbw,
          .data = {3, 0, 2, 0, 1, 0, 0, 0}},
         16,
         Pixels({kWhite, kBlue, kGreen, kRed})},
        {"colour map of 32-bit entries with declared alpha",
         {.imageType = 1,
          .mapType = 1,
          .mapLength = 4,
          .mapBits = 32,
          .bits = 8,
          .descriptor = 0x28,
          .map = Cat({kBgra[0], kBgra[1], kBgra[2], kBgra[3]}),
          .data = {0, 1, 2, 3}},
         8,
         Pixels({kRed, {0, 255, 0, 128}, {0, 0, 255, 0}, kWhite}),
         true},
        {"colour map of 16-bit entries",
         {.imageType = 1,
          .mapType = 1,
          .mapLength = 4,
          .mapBits = 16,
          .bits = 8,
          .descriptor = 0x20,
          .map = Cat({k16[0], k16[1], k16[2], k16[3]}),
          .data = {0, 1, 2, 3}},
         8,
         topLeft},
        {"colour map of 15-bit entries",
         {.imageType = 1,
          .mapType = 1,
          .mapLength = 2,
          .mapBits = 15,
          .width = 2,
          .height = 1,
          .bits = 8,
          .map = Cat({k16[2], k16[3]}),
          .data = {1, 0}},
         8,
         Pixels({kWhite, kBlue})},
        {"a colour map before a true-colour image is skipped",
         {.mapType = 1,
          .mapLength = 2,
          .mapBits = 24,
          .descriptor = 0x20,
          .map = Cat({kBgr[3], kBgr[3]}),
          .data = rgbw},
         24,
         topLeft},
        {"the image ID is skipped",
         {.descriptor = 0x20, .id = {'t', 'a', 'n', 'k', 0}, .data = rgbw},
         24,
         topLeft},
        // Run-length coded: a run of one value, then raw values.
        {"run-length true colour 24",
         {.imageType = 10, .descriptor = 0x20, .data = Cat({{0x81}, kBgr[0], {0x01}, kBgr[2], kBgr[3]})},
         24,
         Pixels({kRed, kRed, kBlue, kWhite})},
        {"runs cross from one row into the next",
         {.imageType = 10,
          .width = 3,
          .descriptor = 0x20,
          .data = Cat({{0x83}, kBgr[1], {0x01}, kBgr[2], kBgr[0]})},
         24,
         Pixels({kGreen, kGreen, kGreen, kGreen, kBlue, kRed})},
        {"a run past the last pixel is cut",
         {.imageType = 10, .width = 1, .height = 2, .data = Cat({{0x00}, kBgr[0], {0xFF}, kBgr[1]})},
         24,
         Pixels({kGreen, kRed})},
        {"a raw packet past the last pixel needs only the pixels it covers",
         {.imageType = 10, .width = 1, .height = 1, .data = Cat({{0x7F}, kBgr[2]})},
         24,
         Pixels({kBlue})},
        {"run-length true colour 32",
         {.imageType = 10,
          .width = 2,
          .height = 1,
          .bits = 32,
          .descriptor = 0x08,
          .data = Cat({{0x81}, kBgra[1]})},
         32,
         Pixels({{0, 255, 0, 128}, {0, 255, 0, 128}}),
         true},
        {"run-length true colour 16",
         {.imageType = 10,
          .width = 2,
          .height = 1,
          .bits = 16,
          .data = Cat({{0x00}, k16[0], {0x80}, k16[2]})},
         16,
         Pixels({kRed, kBlue})},
        {"run-length grey",
         {.imageType = 11, .width = 3, .height = 1, .bits = 8, .data = {0x82, 77}},
         8,
         Pixels({{77, 77, 77, 255}, {77, 77, 77, 255}, {77, 77, 77, 255}})},
        {"run-length colour-mapped",
         {.imageType = 9,
          .mapType = 1,
          .mapLength = 4,
          .mapBits = 24,
          .bits = 8,
          .descriptor = 0x20,
          .map = rgbw,
          .data = {0x81, 3, 0x01, 0, 1}},
         8,
         Pixels({kWhite, kWhite, kRed, kGreen})},
        {"run-length with the right-to-left flag",
         {.imageType = 10,
          .width = 2,
          .height = 1,
          .descriptor = 0x10,
          .data = Cat({{0x01}, kBgr[0], kBgr[1]})},
         24,
         Pixels({kGreen, kRed})},
        // The footer: data before it is the image, its extension area may settle alpha.
        {"with the footer", {.descriptor = 0x20, .data = rgbw, .footer = true}, 24, topLeft},
        {"the extension area says there is no alpha",
         {.bits = 32,
          .descriptor = 0x28,
          .data = Cat({kBgra[0], kBgra[1], kBgra[2], kBgra[3]}),
          .footer = true,
          .attributes = 0},
         32,
         topLeft},
        {"the extension area says there is alpha",
         {.width = 1, .height = 1, .bits = 32, .data = kBgra[1], .footer = true, .attributes = 3},
         32,
         Pixels({{0, 255, 0, 128}}),
         true},
        {"premultiplied alpha comes out straight",
         {.width = 1, .height = 1, .bits = 32, .data = {0, 64, 32, 128}, .footer = true, .attributes = 4},
         32,
         Pixels({{64, 128, 0, 128}}),
         true},
        {"trailing bytes after the image are ignored",
         {.descriptor = 0x20, .data = Cat({rgbw, {1, 2, 3}})},
         24,
         topLeft},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = Write(c.file);
        TgaImage image;
        std::string error;
        ASSERT_TRUE(DecodeTga(bytes, image, error)) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(image.width, c.file.width);
        EXPECT_EQ(image.height, c.file.height);
        EXPECT_EQ(image.bitsPerPixel, c.bitsPerPixel);
        // Only image types 1 and 9 use their map, and both leave 1 when divided by 8. A
        // true-colour image with a map skips it and must report 0 map bits.
        EXPECT_EQ(image.colourMapBits, c.file.mapType == 1 && c.file.imageType % 8 == 1 ? c.file.mapBits : 0);
        EXPECT_EQ(image.runLengthCoded, c.file.imageType >= 9);
        EXPECT_EQ(image.hasFooter, c.file.footer);
        EXPECT_EQ(image.hasAlpha, c.hasAlpha);
        EXPECT_EQ(image.pixels, c.expected);
    }
}

// Holds finished bytes and not a TgaFile, since some cases are cut after writing. error is a
// fragment to be found in the message, so the wording around it may change.
struct RefuseCase {
    const char* what;
    Bytes bytes;
    const char* error;
};

// Takes its own copy to shorten. drop must not exceed the size, or the unsigned subtraction wraps
// to a huge length. The cut header case drops 20 of 18 + 12 bytes and leaves 10, fewer than a
// header needs.
Bytes Truncated(Bytes bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

// The message fragment shows which check refused the file, so the order of the checks matters. A
// picture of 16384 x 16384 with too little data ends early, while the same size with enough runs
// is too large, so the data length is judged before the pixel count. A side over the cap is
// refused even before that.
TEST(TgaDecoderTest, RefusesDamagedAndHostileFiles) {
    const Bytes rgbw = Cat({kBgr[0], kBgr[1], kBgr[2], kBgr[3]});
    // A valid header and a map of four entries for the cases below to change. It has no pixel
    // data, so cutting its last byte cuts the map.
    const TgaFile mapped{.imageType = 1, .mapType = 1, .mapLength = 4, .mapBits = 24, .bits = 8, .map = rgbw};
    auto with = [](TgaFile file, auto change) {
        change(file);
        return Write(file);
    };
    const RefuseCase cases[] = {
        {"nothing", {}, "shorter than a TGA header"},
        {"a cut header", Truncated(Write({.data = rgbw}), 20), "shorter than a TGA header"},
        {"no image", Write({.imageType = 0}), "holds no image"},
        {"an unknown image type", Write({.imageType = 32, .data = rgbw}), "not supported"},
        {"an unknown colour map type", Write({.mapType = 2, .data = rgbw}), "colour map type"},
        {"no width", Write({.width = 0, .data = rgbw}), "no pixels"},
        {"no height", Write({.height = 0, .data = rgbw}), "no pixels"},
        {"wider than the cap", Write({.width = 16385, .height = 1}), "too large"},
        {"taller than the cap", Write({.width = 1, .height = 65535}), "too large"},
        // Within the side cap but more pixels than the pane holds (1 GiB decoded), from a few
        // megabytes of runs: refused before the pixels are allocated.
        {"more pixels than the pane holds",
         Write({.imageType = 11,
                .width = 16384,
                .height = 16384,
                .bits = 8,
                .data = Bytes(16384 * 16384 / 128 * 2, 0xFF)}),
         "too large"},
        {"an 8-bit true-colour image", Write({.bits = 8, .data = {0, 1, 2, 3}}), "pixel depth"},
        {"a 24-bit grey image", Write({.imageType = 3, .bits = 24, .data = rgbw}), "pixel depth"},
        {"a 32-bit index", Write({.imageType = 1, .mapType = 1, .mapLength = 1, .mapBits = 24, .bits = 32}),
         "pixel depth"},
        {"a colour-mapped image without a map", Write({.imageType = 1, .bits = 8, .data = {0, 0, 0, 0}}),
         "no colour map"},
        {"an empty colour map",
         with(mapped,
              [](TgaFile& f) {
                  f.mapLength = 0;
                  f.map = {};
                  f.data = {0, 0, 0, 0};
              }),
         "no colour map"},
        {"8-bit colour map entries", with(mapped, [](TgaFile& f) { f.mapBits = 8; }), "entry size"},
        {"an index past the map",
         with(mapped,
              [](TgaFile& f) {
                  // Four entries from first index 0 allow 0 to 3, so 4 is the first value past the
                  // end.
                  f.data = {0, 1, 2, 4};
              }),
         "out of range"},
        {"an index before the first",
         with(mapped,
              [](TgaFile& f) {
                  // The map now covers 1 to 4, so the 0 lies before it; subtracting the first
                  // index without a check would wrap or go negative.
                  f.firstIndex = 1;
                  f.data = {1, 2, 0, 3};
              }),
         "out of range"},
        {"a run of an index past the map",
         with(mapped,
              [](TgaFile& f) {
                  f.imageType = 9;
                  f.data = {0x83, 200};
              }),
         "out of range"},
        {"the image ID past the end", Truncated(Write({.id = Bytes(40, 'x')}), 30), "image ID"},
        {"the colour map past the end", Truncated(Write(mapped), 1), "colour map runs past"},
        {"the pixels one byte short", Truncated(Write({.data = rgbw}), 1), "ends early"},
        // The footer is not image data: pixels that would need its bytes are missing.
        {"the pixels short before a footer", Write({.data = Truncated(rgbw, 1), .footer = true}),
         "ends early"},
        {"a run without its value", Write({.imageType = 10, .width = 1, .height = 1, .data = {0x80, 0}}),
         "ends early"},
        {"raw values cut short",
         Write({.imageType = 10, .width = 2, .height = 1, .data = Cat({{0x01}, kBgr[0]})}), "ends early"},
        {"runs that stop before the last pixel",
         Write({.imageType = 10, .width = 2, .height = 2, .data = Cat({{0x80}, kBgr[0], {0x81}, kBgr[1]})}),
         "ends early"},
        // Claims of a huge image from a few bytes are refused before anything is allocated.
        {"a huge run-length image from a few bytes",
         Write({.imageType = 10, .width = 16384, .height = 16384, .bits = 32, .data = {0xFF, 1, 2, 3, 4}}),
         "ends early"},
        {"a huge plain image from a few bytes", Write({.width = 16384, .height = 16384, .data = rgbw}),
         "ends early"},
    };
    for (const RefuseCase& c : cases) {
        SCOPED_TRACE(c.what);
        TgaImage image;
        // Starts from a width that is not zero, so the check below proves that a refusal resets
        // the image and does not merely leave it alone.
        image.width = 5;
        std::string error;
        EXPECT_FALSE(DecodeTga(c.bytes, image, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(image.width, 0);
        EXPECT_TRUE(image.pixels.empty());
    }
}

// The largest image the cap allows decodes from a file of run packets.
TEST(TgaDecoderTest, DecodesAnImageAtTheSizeCap) {
    // Four rows keep the total small while the width is at the cap: a side of 16384 gives 65536
    // pixels, or 512 runs taking 1024 bytes.
    const std::size_t pixels = std::size_t{kTgaMaxSide} * 4;
    Bytes data{};
    // 0xFF is a run of 127 + 1 pixels, each grey 7. The loop covers the image exactly only while
    // the pixel total is a multiple of 128.
    for (std::size_t i = 0; i < pixels / 128; ++i) data.insert(data.end(), {0xFF, 7});
    const Bytes bytes = Write({.imageType = 11, .width = kTgaMaxSide, .height = 4, .bits = 8, .data = data});
    TgaImage image;
    std::string error;
    ASSERT_TRUE(DecodeTga(bytes, image, error)) << error;
    ASSERT_EQ(image.pixels.size(), pixels * 4);
    EXPECT_EQ(image.pixels[0], 7);
    // The last byte is the alpha of the last pixel: 8-bit grey has none in the file and decodes as
    // opaque.
    EXPECT_EQ(image.pixels[pixels * 4 - 1], 255);
}

}  // namespace
