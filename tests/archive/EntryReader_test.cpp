// Reading ranges of an entry's unpacked bytes straight from the archive file.
#include "archive/EntryReader.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Text that compresses well but never repeats exactly, so every deflate block holds new matches.
std::string MakeText(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += "line " + std::to_string(random() % 100000) + " of the entry\n";
    text.resize(size);
    return text;
}

// An archive file holding `prefix` junk and then the stored bytes, as entries sit after a header.
struct EntryFile {
    TempDir dir;
    FileHandle file;
    EntryExtent extent;

    EntryFile(const std::string& stored, std::uint32_t unpackedSize) {
        const std::string prefix(56, 'H');
        WriteBytes(dir / "a.pak", prefix + stored + "TRAILER");
        file = OpenForReading(dir / "a.pak");
        extent = EntryExtent{prefix.size(), static_cast<std::uint32_t>(stored.size()), unpackedSize};
    }
};

std::string ReadRange(EntryReader& reader, std::uint64_t offset, std::size_t count, bool& failed) {
    std::string out(count, '\0');
    std::size_t done = 0;
    failed = false;
    while (done < count) {
        const std::optional<std::size_t> got = reader.Read(out.data() + done, count - done, offset + done);
        if (!got) {
            failed = true;
            return {};
        }
        if (*got == 0) break;
        done += *got;
    }
    out.resize(done);
    return out;
}

struct ReadCase {
    const char* name;
    std::size_t size;
    int level;  // -2: stored as it is
};

class EntryReaderRanges : public ::testing::TestWithParam<ReadCase> {};

// Reads in many ranges, forward, backward and at random, always give the entry's own bytes, and
// nothing past its end.
TEST_P(EntryReaderRanges, EveryRangeGivesTheEntrysBytes) {
    const ReadCase& c = GetParam();
    const std::string raw = MakeText(c.size, 7);
    const std::string stored = c.level == -2 ? raw : Zlib(raw, c.level);
    EntryFile entry(stored, static_cast<std::uint32_t>(raw.size()));
    EntryReader reader(entry.file, entry.extent);
    bool failed = false;

    EXPECT_EQ(ReadRange(reader, 0, raw.size() + 100, failed), raw);
    EXPECT_FALSE(failed);
    EXPECT_EQ(ReadRange(reader, raw.size(), 10, failed), "");
    EXPECT_FALSE(failed);

    std::mt19937 random(3);
    for (int i = 0; i < 60; ++i) {
        const std::uint64_t offset = raw.empty() ? 0 : random() % raw.size();
        const std::size_t count = 1 + random() % 200000;
        ASSERT_EQ(ReadRange(reader, offset, count, failed), raw.substr(offset, count)) << "at " << offset;
        ASSERT_FALSE(failed);
    }
    // Backwards through the entry in small steps, which restarts from access points.
    for (std::uint64_t end = raw.size(); end > 0;) {
        const std::uint64_t start = end > 1500000 ? end - 1500000 : 0;
        ASSERT_EQ(ReadRange(reader, start, 4096, failed), raw.substr(start, 4096));
        end = start;
    }
    // The end again, from the latest access point, where the sum of the whole entry is checked.
    const std::size_t tail = std::min<std::size_t>(raw.size(), 4096);
    EXPECT_EQ(ReadRange(reader, raw.size() - tail, tail, failed), raw.substr(raw.size() - tail));
    EXPECT_FALSE(failed);
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryReaderRanges,
                         ::testing::Values(ReadCase{"Stored", 300000, -2}, ReadCase{"Level1", 300000, 1},
                                           ReadCase{"Level9", 300000, 9}, ReadCase{"LevelZero", 200000, 0},
                                           // Past several access points, which lie 4 MiB apart.
                                           ReadCase{"Large", 21u << 20, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DamageCase {
    const char* name;
    // What the record claims against the real stream.
    int storedSizeChange;
    int unpackedSizeChange;
    bool corruptMiddle;
    bool corruptSum;  // the adler32 after the stream
};

class EntryReaderDamage : public ::testing::TestWithParam<DamageCase> {};

// Data that does not expand to exactly the size its record gives fails; it never gives zeros or
// another entry's bytes in place of data.
TEST_P(EntryReaderDamage, ReadingTheWholeEntryFails) {
    const DamageCase& c = GetParam();
    const std::string raw = MakeText(500000, 11);
    std::string stored = Zlib(raw, 6);
    if (c.corruptMiddle)
        for (std::size_t i = stored.size() / 2; i < stored.size() / 2 + 64; ++i) stored[i] = '\xff';
    if (c.corruptSum) stored.back() = static_cast<char>(stored.back() ^ 1);
    EntryFile entry(stored, static_cast<std::uint32_t>(raw.size() + c.unpackedSizeChange));
    entry.extent.storedSize = static_cast<std::uint32_t>(stored.size() + c.storedSizeChange);
    EntryReader reader(entry.file, entry.extent);
    bool failed = false;
    const std::string got = ReadRange(reader, 0, entry.extent.unpackedSize, failed);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(reader.LastFailureWasMemory());
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryReaderDamage,
                         ::testing::Values(DamageCase{"StreamCutShort", -100, 0, false, false},
                                           DamageCase{"ClaimsMoreBytes", 0, 1000, false, false},
                                           DamageCase{"ClaimsFewerBytes", 0, -1000, false, false},
                                           DamageCase{"CorruptBlock", 0, 0, true, false},
                                           DamageCase{"WrongSum", 0, 0, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sum is checked at the entry's end however the expansion got there: from the start, or
// restarted from an access point by a read behind it.
TEST(EntryReader, AWrongSumFailsTheEndFromAnAccessPointToo) {
    const std::string raw = MakeText(21u << 20, 5);
    std::string stored = Zlib(raw, 6);
    stored.back() = static_cast<char>(stored.back() ^ 1);
    EntryFile entry(stored, static_cast<std::uint32_t>(raw.size()));
    EntryReader reader(entry.file, entry.extent);
    bool failed = false;
    ReadRange(reader, 0, raw.size(), failed);
    EXPECT_TRUE(failed);
    // Behind the end: the expansion restarts from the latest access point.
    EXPECT_EQ(ReadRange(reader, 10u << 20, 4096, failed), raw.substr(10u << 20, 4096));
    EXPECT_FALSE(failed);
    ReadRange(reader, raw.size() - 4096, 4096, failed);
    EXPECT_TRUE(failed);
}

// Stored bytes that run past the end of the file cannot be read.
TEST(EntryReader, StoredBytesPastTheFileFail) {
    EntryFile entry("abcdef", 6);
    entry.extent.storedSize = entry.extent.unpackedSize = 100000;
    EntryReader reader(entry.file, entry.extent);
    char buffer[64];
    EXPECT_FALSE(reader.Read(buffer, sizeof buffer, 99000).has_value());
}

}  // namespace
