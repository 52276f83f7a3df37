/*
 * Turns a finished raw deflate stream into one that more deflate data can follow, without
 * recompressing it. EndWithoutFinalBlock walks the blocks from the first bit, since the end of a
 * Huffman-coded block is found only by decoding its symbols, and remembers where the final block's
 * header starts. It then clears that header's final bit and appends an empty stored block, which
 * ends the stream on a byte boundary. The skip functions share one BitReader and move its position
 * without producing output; a false from them ends the walk, as the next header's place is then
 * unknown.
 */
#include "archive/DeflateJoin.h"

#include <array>

namespace {

// Reads the stream's bits from the least significant end of each byte, as deflate packs them.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t length)
        : m_data(data), m_bits(std::uint64_t{length} * 8) {}

    std::uint64_t Position() const { return m_position; }
    // -1 past the end.
    int Bit() {
        if (m_position >= m_bits) return -1;
        const int bit = (m_data[m_position >> 3] >> (m_position & 7)) & 1;
        ++m_position;
        return bit;
    }
    // `count` bits (up to 16), the first one lowest; false past the end.
    bool Bits(int count, unsigned& value) {
        // Checked before any bit is read, so Bit cannot give -1 in the loop and a failed call
        // leaves the position unchanged.
        if (m_position + static_cast<std::uint64_t>(count) > m_bits) return false;
        value = 0;
        for (int i = 0; i < count; ++i) value |= static_cast<unsigned>(Bit()) << i;
        return true;
    }
    bool Skip(std::uint64_t count) {
        if (m_position + count > m_bits) return false;
        m_position += count;
        return true;
    }
    // Rounds up to a multiple of 8: position 3 becomes 8, and 8 stays 8.
    void AlignToByte() { m_position = (m_position + 7) & ~std::uint64_t{7}; }

private:
    const std::uint8_t* m_data;
    std::uint64_t m_bits;
    std::uint64_t m_position = 0;
};

constexpr int kMaxCodeLength = 15;

// A canonical Huffman code: how many codes of each length, and the symbols in code order.
struct Huffman {
    // count[0] holds the symbols that have no code; Decode starts at length 1 and so ignores it.
    std::array<unsigned short, kMaxCodeLength + 1> count{};
    std::array<unsigned short, 288> symbol{};

    // False for lengths that over-subscribe the code.
    bool Build(const unsigned char* lengths, int symbols) {
        count.fill(0);
        for (int i = 0; i < symbols; ++i) ++count[lengths[i]];
        // The codes still free at each length: doubled for each further bit, less the codes used.
        // Three codes of length 1 give 2 - 3 = -1, too many. Codes left over at the end are
        // accepted, which the fixed distance code, using 30 of 32, relies on.
        int left = 1;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            left = left * 2 - count[length];
            if (left < 0) return false;
        }
        std::array<unsigned short, kMaxCodeLength + 1> offset{};
        for (int length = 1; length < kMaxCodeLength; ++length)
            offset[length + 1] = static_cast<unsigned short>(offset[length] + count[length]);
        for (int i = 0; i < symbols; ++i)
            if (lengths[i] != 0) symbol[offset[lengths[i]]++] = static_cast<unsigned short>(i);
        return true;
    }

    // The next symbol, or -1 for a code that is not in the table or the end of the bits.
    int Decode(BitReader& bits) const {
        // Huffman codes arrive highest bit first, unlike the numbers Bits reads, so each new bit
        // enters at the bottom. Lengths {2, 1, 2} give the symbol order 1, 0, 2: bit 0 is symbol
        // 1, while bits 1, 0 reach length 2 with code 2, first 2 and index 1, giving symbol[1],
        // which is 0.
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            const int bit = bits.Bit();
            if (bit < 0) return -1;
            code |= bit;
            const int here = count[length];
            if (code - here < first) return symbol[index + (code - first)];
            index += here;
            first = (first + here) << 1;
            code <<= 1;
        }
        return -1;
    }
};

constexpr std::array<unsigned char, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<unsigned char, 30> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Walks the symbols of one Huffman-coded block up to its end-of-block code.
bool SkipCodes(BitReader& bits, const Huffman& literals, const Huffman& distances) {
    while (true) {
        const int symbol = literals.Decode(bits);
        if (symbol < 0) return false;
        if (symbol == 256) return true;
        if (symbol < 256) continue;
        const int length = symbol - 257;
        // The fixed code can yield 286 and 287, which have no entry here and are refused. Symbol
        // 265 gives index 8 and skips 1 extra bit.
        if (length >= static_cast<int>(kLengthExtra.size()) || !bits.Skip(kLengthExtra[length])) return false;
        const int distance = distances.Decode(bits);
        if (distance < 0 || distance >= static_cast<int>(kDistanceExtra.size()) ||
            !bits.Skip(kDistanceExtra[distance]))
            return false;
    }
}

bool SkipFixedBlock(BitReader& bits) {
    static const auto codes = [] {
        std::array<unsigned char, 288 + 30> lengths{};
        for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        for (int i = 0; i < 30; ++i) lengths[288 + i] = 5;
        std::array<Huffman, 2> built{};
        built[0].Build(lengths.data(), 288);
        built[1].Build(lengths.data() + 288, 30);
        return built;
    }();
    return SkipCodes(bits, codes[0], codes[1]);
}

bool SkipDynamicBlock(BitReader& bits) {
    unsigned literalCount = 0;
    unsigned distanceCount = 0;
    unsigned lengthCodeCount = 0;
    if (!bits.Bits(5, literalCount) || !bits.Bits(5, distanceCount) || !bits.Bits(4, lengthCodeCount))
        return false;
    literalCount += 257;
    distanceCount += 1;
    lengthCodeCount += 4;
    // The fields can reach 288 and 32; these limits keep both sets inside the 286 + 30 entries of
    // `lengths`.
    if (literalCount > 286 || distanceCount > 30) return false;
    static constexpr std::array<unsigned char, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<unsigned char, 19> codeLengths{};
    for (unsigned i = 0; i < lengthCodeCount; ++i) {
        unsigned length = 0;
        if (!bits.Bits(3, length)) return false;
        codeLengths[kOrder[i]] = static_cast<unsigned char>(length);
    }
    Huffman lengthCode;
    if (!lengthCode.Build(codeLengths.data(), 19)) return false;
    std::array<unsigned char, 286 + 30> lengths{};
    // Literal and distance lengths form one sequence, so a repeat may run from the first set into
    // the second.
    for (unsigned i = 0; i < literalCount + distanceCount;) {
        const int symbol = lengthCode.Decode(bits);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i++] = static_cast<unsigned char>(symbol);
            continue;
        }
        unsigned repeat = 0;
        unsigned char value = 0;
        if (symbol == 16) {
            if (i == 0 || !bits.Bits(2, repeat)) return false;
            value = lengths[i - 1];
            repeat += 3;
        } else if (symbol == 17) {
            if (!bits.Bits(3, repeat)) return false;
            repeat += 3;
        } else {
            if (!bits.Bits(7, repeat)) return false;
            repeat += 11;
        }
        if (i + repeat > literalCount + distanceCount) return false;
        while (repeat-- > 0) lengths[i++] = value;
    }
    Huffman literals;
    Huffman distances;
    // Without a code for symbol 256, SkipCodes could not reach a successful end.
    if (lengths[256] == 0 || !literals.Build(lengths.data(), static_cast<int>(literalCount)) ||
        !distances.Build(lengths.data() + literalCount, static_cast<int>(distanceCount)))
        return false;
    return SkipCodes(bits, literals, distances);
}

}  // namespace

bool EndWithoutFinalBlock(std::uint8_t* data, std::size_t& length, std::size_t capacity) {
    BitReader bits(data, length);
    std::uint64_t finalHeader = 0;
    while (true) {
        const std::uint64_t header = bits.Position();
        unsigned final = 0;
        unsigned type = 0;
        if (!bits.Bits(1, final) || !bits.Bits(2, type)) return false;
        bool walked = false;
        if (type == 0) {
            bits.AlignToByte();
            unsigned size = 0;
            unsigned check = 0;
            // The second number must be the complement of the first: a size of 5 needs 0xFFFA.
            walked = bits.Bits(16, size) && bits.Bits(16, check) && (size ^ check) == 0xFFFF &&
                     bits.Skip(std::uint64_t{size} * 8);
        } else if (type == 1) {
            walked = SkipFixedBlock(bits);
        } else if (type == 2) {
            walked = SkipDynamicBlock(bits);
        }
        if (!walked) return false;
        if (final) {
            finalHeader = header;
            break;
        }
    }
    // The final block must end in the stream's last byte: nothing may follow it.
    const std::uint64_t end = bits.Position();
    // For a length of 10, `end` must lie from 73 to 80.
    if ((end + 7) / 8 != length) return false;
    data[finalHeader >> 3] &= static_cast<std::uint8_t>(~(1u << (finalHeader & 7)));
    // An empty stored block: three zero bits (not final, stored) right after the last code, zero
    // bits up to the byte boundary, then a length of 0 and its complement.
    const std::uint64_t stored = end + 3;
    const std::size_t aligned = static_cast<std::size_t>((stored + 7) / 8);
    if (aligned + 4 > capacity) return false;
    // Clears the old padding, which need not be zero: for 77 the mask 0x1F keeps the low 5 bits.
    // On a byte boundary there is nothing to keep, and the loop below zeroes the next byte.
    if (end % 8 != 0) data[end >> 3] &= static_cast<std::uint8_t>((1u << (end & 7)) - 1);
    for (std::size_t i = static_cast<std::size_t>((end + 7) / 8); i < aligned; ++i) data[i] = 0;
    data[aligned] = 0x00;
    data[aligned + 1] = 0x00;
    data[aligned + 2] = 0xFF;
    data[aligned + 3] = 0xFF;
    length = aligned + 4;
    return true;
}
