/*
 * Decodes a TGA file held in memory into RGBA pixels of four bytes, top row first and left to
 * right. DecodeTga resets the outputs and runs a Decoder, whose Run checks header, sizes and
 * amount of data before it allocates the pixels, then decodes plain or run-length coded values,
 * and last corrects alpha and orientation. ValueReader turns a stored colour into RGBA for direct
 * pixels and for colour-map entries alike. The Decoder writes straight into the caller's image and
 * error, so a failed run may leave a partial image, which DecodeTga clears.
 */
#include "ui/TgaDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::size_t kHeaderSize = 18;
// Two 32-bit file offsets, the extension area's first, and the signature: 4 + 4 + 18.
constexpr std::size_t kFooterSize = 26;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";  // with its terminating NUL: 18 bytes
constexpr std::size_t kExtensionSize = 495;
constexpr std::size_t kAttributesTypeOffset = 494;

// Put together byte by byte, so neither the machine's byte order nor the alignment of p matters.
std::uint16_t ReadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

using Rgba = std::array<std::uint8_t, 4>;

// Repeats the top three bits at the bottom so that the range is filled: 31 gives 255, where a
// shift alone would stop at 248, and 16 gives 128 + 4 = 132.
std::uint8_t Expand5(unsigned value) { return static_cast<std::uint8_t>((value << 3) | (value >> 2)); }

// One stored colour value of bits 15, 16, 24 or 32 (true colour and colour-map entries), 8 or 16
// (grey) as RGBA.
struct ValueReader {
    TgaColour colour;
    int bits;
    // Whether the bits beyond the colour count as alpha; when false, every value comes out opaque.
    bool alpha;

    Rgba operator()(const std::uint8_t* p) const {
        if (colour == TgaColour::Grey)
            return {p[0], p[0], p[0], bits == 16 && alpha ? p[1] : std::uint8_t{255}};
        switch (bits) {
            case 15:
            case 16: {
                const unsigned v = ReadLe16(p);
                // The top bit is heeded only when the file declares alpha. Files without it may
                // leave the bit 0, and their pixels would otherwise vanish.
                const bool opaque = bits == 15 || !alpha || (v & 0x8000u);
                return {Expand5((v >> 10) & 31u), Expand5((v >> 5) & 31u), Expand5(v & 31u),
                        opaque ? std::uint8_t{255} : std::uint8_t{0}};
            }
            case 24:
                // Stored as blue, green, red, hence the reversed order.
                return {p[2], p[1], p[0], 255};
            default:
                return {p[2], p[1], p[0], alpha ? p[3] : std::uint8_t{255}};
        }
    }
};

// Made for a single Run. It refers to the caller's data, image and error, which must outlive it.
class Decoder {
public:
    Decoder(std::span<const std::uint8_t> data, TgaImage& image, std::string& error)
        : m_data(data), m_image(image), m_error(error) {}

    bool Run();

private:
    bool Fail(const char* reason) {
        m_error = reason;
        return false;
    }
    void ReadColourMap(std::size_t at, std::size_t length, std::size_t entryBytes);
    // The pixel value at p as RGBA; false when a colour-map index is out of range.
    bool Convert(const std::uint8_t* p, Rgba& out) const;
    bool DecodePlain(std::size_t at, std::size_t end);
    bool DecodeRunLength(std::size_t at, std::size_t end);
    void Orient();
    void Unpremultiply();

    std::span<const std::uint8_t> m_data;
    TgaImage& m_image;
    std::string& m_error;
    // Bytes of one value in the file, such as 1 for an 8-bit index, not the four of an output
    // pixel.
    std::size_t m_pixelBytes = 0;
    std::size_t m_pixelCount = 0;
    ValueReader m_reader{TgaColour::TrueColour, 0, false};
    std::vector<Rgba> m_palette;
    // The pixel value that stands for the first entry of the palette.
    unsigned m_firstIndex = 0;
    bool m_topFirst = false;
    bool m_rightToLeft = false;
    bool m_premultiplied = false;
};

bool Decoder::Run() {
    const std::size_t size = m_data.size();
    const std::uint8_t* h = m_data.data();
    if (size < kHeaderSize) return Fail("The file is shorter than a TGA header.");
    const std::size_t idLength = h[0];
    const unsigned mapType = h[1];
    const unsigned imageType = h[2];
    m_firstIndex = ReadLe16(h + 3);
    const std::size_t mapLength = ReadLe16(h + 5);
    const unsigned mapBits = h[7];
    const int width = ReadLe16(h + 12);
    const int height = ReadLe16(h + 14);
    const int bits = h[16];
    const unsigned descriptor = h[17];

    std::size_t end = size;
    int attributes = -1;  // the extension area's attributes type, when there is one
    // The size test keeps the signature's position inside the data. The comparison includes the
    // terminating NUL, which is part of the footer.
    if (size >= kHeaderSize + kFooterSize &&
        std::memcmp(h + size - sizeof kFooterSignature, kFooterSignature, sizeof kFooterSignature) == 0) {
        m_image.hasFooter = true;
        // Pixel data may not reach into the footer, so every later bound uses this end instead of
        // the file's size.
        end = size - kFooterSize;
        const std::size_t extension = ReadLe32(h + size - kFooterSize);
        // The range is proved before the area is read. An offset of 0, meaning no extension area,
        // fails the first test; a bad offset is ignored rather than refused.
        if (extension >= kHeaderSize && extension <= end && end - extension >= kExtensionSize &&
            ReadLe16(h + extension) == kExtensionSize)
            attributes = h[extension + kAttributesTypeOffset];
    }

    switch (imageType) {
        case 1:
        case 9:
            m_image.colour = TgaColour::Mapped;
            break;
        case 2:
        case 10:
            m_image.colour = TgaColour::TrueColour;
            break;
        case 3:
        case 11:
            m_image.colour = TgaColour::Grey;
            break;
        case 0:
            return Fail("The TGA file holds no image.");
        default:
            return Fail("The TGA image type is not supported.");
    }
    // The run-length coded types are the plain ones plus 8; the switch has already refused
    // everything except 1 to 3 and 9 to 11.
    m_image.runLengthCoded = imageType >= 9;
    if (mapType > 1) return Fail("The TGA colour map type is not supported.");
    if (width == 0 || height == 0) return Fail("The TGA image has no pixels.");
    if (width > kTgaMaxSide || height > kTgaMaxSide) return Fail("The TGA image is too large to show.");

    const bool mapped = m_image.colour == TgaColour::Mapped;
    // For a colour-mapped image this depth is the size of an index, not of a colour; the map's
    // entry size is checked separately.
    const bool depthFits = m_image.colour == TgaColour::TrueColour
                               ? bits == 15 || bits == 16 || bits == 24 || bits == 32
                               : bits == 8 || bits == 16;
    if (!depthFits) return Fail("The TGA pixel depth does not suit its image type.");
    if (mapped && mapType != 1) return Fail("The colour-mapped TGA image has no colour map.");
    if (mapped && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
        return Fail("The TGA colour map's entry size is not supported.");

    const unsigned alphaBits = descriptor & 0x0Fu;
    bool alpha = alphaBits > 0;
    // The extension area overrules the header's count of alpha bits: types 3 and 4 mean usable
    // alpha, 4 with the colours already multiplied by it, and any other type means none.
    if (attributes >= 0) alpha = attributes == 3 || attributes == 4;
    m_premultiplied = alpha && attributes == 4;
    m_topFirst = (descriptor & 0x20u) != 0;
    m_rightToLeft = (descriptor & 0x10u) != 0;

    m_image.width = width;
    m_image.height = height;
    m_image.bitsPerPixel = bits;
    m_image.colourMapBits = mapped ? static_cast<int>(mapBits) : 0;
    // Only 16- and 32-bit colour values and 16-bit grey have room for alpha.
    const int valueBits = mapped ? static_cast<int>(mapBits) : bits;
    const bool valueHasAlpha =
        m_image.colour == TgaColour::Grey ? bits == 16 : valueBits == 16 || valueBits == 32;
    m_image.hasAlpha = alpha && valueHasAlpha;

    std::size_t at = kHeaderSize + idLength;
    // From here on `at` does not pass `end`, which keeps the unsigned subtractions below from
    // wrapping.
    if (at > end) return Fail("The TGA image ID runs past the end of the file.");
    // A colour map before a true-colour or grey image is skipped.
    const std::size_t entryBytes = mapType == 1 ? (mapBits + 7u) / 8u : 0;
    const std::size_t mapBytes = mapLength * entryBytes;
    if (mapBytes > end - at) return Fail("The TGA colour map runs past the end of the file.");
    if (mapped) {
        if (mapLength == 0) return Fail("The colour-mapped TGA image has no colour map.");
        // Needs colourMapBits and hasAlpha, which were set in the image above.
        ReadColourMap(at, mapLength, entryBytes);
        m_reader = {TgaColour::Mapped, bits, false};
    } else {
        m_reader = {m_image.colour, bits, m_image.hasAlpha};
    }
    at += mapBytes;

    m_pixelBytes = (static_cast<std::size_t>(bits) + 7) / 8;
    m_pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Refused before anything is allocated: data too short to hold the pixels it claims, even
    // coded as runs of 128.
    const std::size_t available = end - at;
    // The least that could suffice: 1000 pixels of 24 bits need 3000 bytes plain, but as runs only
    // 8 packets of 1 + 3 bytes, 32 in all. Passing this does not prove that coded data is
    // complete, so DecodeRunLength checks each packet.
    const std::size_t needed = m_image.runLengthCoded ? (m_pixelCount + 127) / 128 * (1 + m_pixelBytes)
                                                      : m_pixelCount * m_pixelBytes;
    if (available < needed) return Fail("The TGA image data ends early.");
    // A separate limit on the output, because a small run-length coded file can rightly claim a
    // very large image.
    if (m_pixelCount * 4 > kTgaMostPixelBytes) return Fail("The TGA image is too large to show.");

    m_image.pixels.assign(m_pixelCount * 4, 0);
    const bool decoded = m_image.runLengthCoded ? DecodeRunLength(at, end) : DecodePlain(at, end);
    if (!decoded) return false;
    if (m_premultiplied) Unpremultiply();
    Orient();
    return true;
}

void Decoder::ReadColourMap(std::size_t at, std::size_t length, std::size_t entryBytes) {
    // Map entries are read as true colour at the map's own depth, so pixels can later be copied
    // from the palette as finished RGBA.
    const ValueReader entry{TgaColour::TrueColour, m_image.colourMapBits, m_image.hasAlpha};
    m_palette.resize(length);
    for (std::size_t i = 0; i < length; ++i) m_palette[i] = entry(m_data.data() + at + i * entryBytes);
}

bool Decoder::Convert(const std::uint8_t* p, Rgba& out) const {
    if (m_image.colour != TgaColour::Mapped) {
        out = m_reader(p);
        return true;
    }
    const unsigned value = m_pixelBytes == 1 ? p[0] : ReadLe16(p);
    // The first test keeps the subtraction from wrapping. With a first index of 16 and 240
    // entries, the values 16 to 255 are valid and 5 is refused.
    if (value < m_firstIndex || value - m_firstIndex >= m_palette.size()) return false;
    out = m_palette[value - m_firstIndex];
    return true;
}

// Reads without bounds checks: Run has made sure that m_pixelCount values lie between `at` and the
// end.
bool Decoder::DecodePlain(std::size_t at, std::size_t /*end*/) {
    std::uint8_t* out = m_image.pixels.data();
    const std::uint8_t* in = m_data.data() + at;
    Rgba pixel;
    for (std::size_t i = 0; i < m_pixelCount; ++i, in += m_pixelBytes, out += 4) {
        if (!Convert(in, pixel)) return Fail("A TGA colour-map index is out of range.");
        std::memcpy(out, pixel.data(), 4);
    }
    return true;
}

// A packet is a count byte and either one value repeated (high bit set) or that many values;
// the count is the low seven bits plus one. Packets may run from one row into the next.
bool Decoder::DecodeRunLength(std::size_t at, std::size_t end) {
    std::uint8_t* out = m_image.pixels.data();
    std::size_t done = 0;
    Rgba pixel;
    while (done < m_pixelCount) {
        if (at >= end) return Fail("The TGA image data ends early.");
        const unsigned packet = m_data[at++];
        // Clipped to the pixels still missing, so a last packet that claims too many cannot write
        // past the image: 0xFF means a run of 128, but with 10 pixels left it fills 10.
        const std::size_t count = std::min<std::size_t>((packet & 0x7Fu) + 1, m_pixelCount - done);
        if (packet & 0x80u) {
            if (end - at < m_pixelBytes) return Fail("The TGA image data ends early.");
            if (!Convert(m_data.data() + at, pixel)) return Fail("A TGA colour-map index is out of range.");
            at += m_pixelBytes;
            for (std::size_t i = 0; i < count; ++i, out += 4) std::memcpy(out, pixel.data(), 4);
        } else {
            // Dividing the bytes left avoids a product that could overflow. The clipped count is
            // used, so only values that are really needed must be present.
            if ((end - at) / m_pixelBytes < count) return Fail("The TGA image data ends early.");
            for (std::size_t i = 0; i < count; ++i, at += m_pixelBytes, out += 4) {
                if (!Convert(m_data.data() + at, pixel))
                    return Fail("A TGA colour-map index is out of range.");
                std::memcpy(out, pixel.data(), 4);
            }
        }
        done += count;
    }
    return true;
}

void Decoder::Unpremultiply() {
    std::uint8_t* p = m_image.pixels.data();
    for (std::size_t i = 0; i < m_pixelCount; ++i, p += 4) {
        const unsigned a = p[3];
        // Alpha 0 would divide by zero and 255 changes nothing. Images whose values have no room
        // for alpha hold 255 throughout and pass unchanged.
        if (a == 0 || a == 255) continue;
        // Half of alpha is added to round to nearest: colour 64 at alpha 128 gives (16320 + 64) /
        // 128 = 128. The cap handles a stored colour greater than its alpha, which would not fit a
        // byte.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
}

// The pixels were written in file order; the descriptor says where that order starts.
void Decoder::Orient() {
    const std::size_t rowBytes = static_cast<std::size_t>(m_image.width) * 4;
    std::uint8_t* pixels = m_image.pixels.data();
    const auto height = static_cast<std::size_t>(m_image.height);
    // Without the descriptor's bit the file starts at the bottom row. Rows are swapped in place,
    // the middle one of an odd height stays, and Run has refused height 0, so height - 1 cannot
    // wrap.
    if (!m_topFirst) {
        for (std::size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(pixels + top * rowBytes, pixels + (top + 1) * rowBytes,
                             pixels + bottom * rowBytes);
    }
    if (m_rightToLeft) {
        for (std::size_t row = 0; row < height; ++row) {
            std::uint8_t* left = pixels + row * rowBytes;
            // The last pixel of the row; the two pointers move inwards by whole pixels, so the
            // channel order within each is kept.
            std::uint8_t* right = left + rowBytes - 4;
            for (; left < right; left += 4, right -= 4) std::swap_ranges(left, left + 4, right);
        }
    }
}

}  // namespace

// The image is emptied before the data is read, so `data` must not be a view of the image's own
// pixels. On failure the image is back to its defaults and only the error carries information.
bool DecodeTga(std::span<const std::uint8_t> data, TgaImage& image, std::string& error) {
    image = TgaImage{};
    error.clear();
    if (Decoder(data, image, error).Run()) return true;
    image = TgaImage{};
    return false;
}
