/*
 * Checks how archive entries become small pictures: which entries qualify, in what order waiting
 * requests are taken, how an entry's bytes are unpacked, decoded and scaled, and how finished
 * pictures are held within a byte budget. Cache and queue tests use made-up keys numbered by file,
 * while the decoding tests build whole TGA entries in memory. No state passes between tests, but
 * within one the steps build on each other, so their order in a table matters.
 */
#include "ui/ThumbnailCache.h"

#include "archive/PakBuffer.h"
#include "ui/PreviewJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The pointer is a made-up address that tells files apart and points at nothing. The offset is 100
// times the number, so file 3 gets 300; Drain relies on that to turn a key back into its number.
ThumbnailKey KeyOf(int file) {
    ThumbnailKey key;
    key.file = reinterpret_cast<const void*>(std::uintptr_t(0x1000 + file * 16));
    key.offset = std::uint32_t(file) * 100;
    key.storedSize = 50;
    key.unpackedSize = 50;
    return key;
}

Thumbnail OfBytes(std::size_t bytes) {
    Thumbnail thumbnail;
    thumbnail.width = 1;
    thumbnail.height = int(bytes / 4);
    thumbnail.rgba.assign(bytes, 7);
    return thumbnail;
}

TEST(ThumbnailCacheTest, KeepsWithinItsBudgetDroppingTheLeastRecentlyUsed) {
    struct Step {
        char action;  // 'i' insert file with bytes, 'f' find file
        int file;
        std::size_t bytes;
        std::vector<int> kept;  // the files held afterwards
        std::size_t heldBytes;
    };
    // The later steps in numbers: replacing 3 takes 900 to 900 - 200 + 500 = 1200, so 1, by then
    // the least recently used, goes and 800 remain. Refusing 1001 bytes for 4 still frees its old
    // 300 and leaves 500.
    const Step steps[] = {
        {'i', 1, 400, {1}, 400},
        {'i', 2, 400, {1, 2}, 800},
        {'i', 3, 200, {1, 2, 3}, 1000},
        // 1 is found, so 2 is now the least recently used and goes for 4.
        {'f', 1, 0, {1, 2, 3}, 1000},
        {'i', 4, 300, {1, 3, 4}, 900},
        // Replacing 3 with a larger picture counts the new size only.
        {'i', 3, 500, {3, 4}, 800},
        // A picture larger than the whole budget is refused and drops what it replaced.
        {'i', 4, 1001, {3}, 500},
        // Exactly the budget fits, alone.
        {'i', 5, 1000, {5}, 1000},
    };
    ThumbnailCache cache(1000);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.action << step.file);
        if (step.action == 'i')
            EXPECT_EQ(cache.Insert(KeyOf(step.file), OfBytes(step.bytes)), step.bytes <= 1000);
        else
            ASSERT_NE(cache.Find(KeyOf(step.file)), nullptr);
        // Contains must not count as a use. If it did, this loop would refresh the files in number
        // order, and 1 would be dropped for 4 instead of 2.
        for (int file = 1; file <= 5; ++file) {
            const bool expected = std::find(step.kept.begin(), step.kept.end(), file) != step.kept.end();
            EXPECT_EQ(cache.Contains(KeyOf(file)), expected) << file;
        }
        EXPECT_EQ(cache.GetBytes(), step.heldBytes);
        EXPECT_EQ(cache.GetCount(), step.kept.size());
        EXPECT_LE(cache.GetBytes(), cache.GetBudget());
    }
}

TEST(ThumbnailCacheTest, NewDataForTheSameRecordIsAnotherPicture) {
    ThumbnailCache cache;
    ThumbnailKey key = KeyOf(1);
    ASSERT_TRUE(cache.Insert(key, OfBytes(16)));
    // Each of the three keys differs from the stored one in a single field, so a match on the file
    // pointer alone would wrongly return the old picture.
    ThumbnailKey moved = key;
    moved.offset += 4;
    ThumbnailKey resized = key;
    resized.unpackedSize += 1;
    ThumbnailKey otherArchive = key;
    otherArchive.archive = 1;
    for (const ThumbnailKey& other : {moved, resized, otherArchive}) EXPECT_EQ(cache.Find(other), nullptr);
    const Thumbnail* found = cache.Find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->rgba.size(), 16u);
}

TEST(ThumbnailCacheTest, ManyFullSizedThumbnailsStayWithinTheProgramsBudget) {
    ThumbnailCache cache;
    const std::size_t full = std::size_t(kThumbnailSide) * kThumbnailSide * 4;
    for (int file = 0; file < 10000; ++file) ASSERT_TRUE(cache.Insert(KeyOf(file), OfBytes(full)));
    EXPECT_EQ(cache.GetCount(), kThumbnailCacheBudget / full);
    EXPECT_EQ(cache.GetBytes(), cache.GetCount() * full);
    // The newest ones are those kept.
    EXPECT_TRUE(cache.Contains(KeyOf(9999)));
    // With n pictures kept, files 10000 - n to 9999 remain, so 9999 - n is the last one dropped.
    EXPECT_FALSE(cache.Contains(KeyOf(9999 - int(cache.GetCount()))));
}

TEST(ThumbnailCandidateTest, ImagesWithinTheBoundsOnly) {
    struct Case {
        const char* name;
        std::uint32_t stored, unpacked;
        bool candidate;
    };
    // The type comes from the ending of the last path part, in upper or lower case: a bare tga and
    // a file inside dir.tga do not qualify. Stored and unpacked sizes have limits of their own,
    // both inclusive, so a small stored size does not help bomb.tga past the unpacked one. An
    // unpacked size of 0 is refused even when bytes are stored.
    const Case cases[] = {
        {"camo.tga", 100, 100, true},
        {"CAMO.TGA", 100, 400, true},
        {"logo.png", 100, 100, true},
        {"logo.jpeg", 100, 100, true},
        {"readme.txt", 100, 100, false},
        {"tank.msh", 100, 100, false},
        {"tga", 100, 100, false},
        {"dir.tga\\file", 100, 100, false},
        {"empty.tga", 0, 0, false},
        {"claims.tga", 10, 0, false},
        {"big.tga", kThumbnailMostStoredBytes, kThumbnailMostStoredBytes, true},
        {"big.tga", kThumbnailMostStoredBytes + 1, kThumbnailMostStoredBytes + 1, false},
        {"bomb.tga", 1000, kThumbnailMostUnpackedBytes, true},
        {"bomb.tga", 1000, kThumbnailMostUnpackedBytes + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsThumbnailCandidate(c.name, c.stored, c.unpacked), c.candidate)
            << c.name << " " << c.unpacked;
}

std::vector<int> Drain(ThumbnailQueue& queue) {
    std::vector<int> taken;
    while (auto key = queue.TakeNext()) taken.push_back(int((key->offset) / 100));
    return taken;
}

std::vector<ThumbnailKey> KeysOf(std::initializer_list<int> files) {
    std::vector<ThumbnailKey> keys;
    for (int file : files) keys.push_back(KeyOf(file));
    return keys;
}

TEST(ThumbnailQueueTest, MakesOnlyItemsInViewTheNewestRequestFirst) {
    struct Case {
        const char* what;
        std::initializer_list<int> firstView;
        std::initializer_list<int> requests;
        std::initializer_list<int> laterView;  // empty: the view stays
        std::initializer_list<int> expected;
    };
    // Asking for 1 again after 1, 2, 3 moves it to the front and adds no second entry, giving 1,
    // 3, 2. With the view changed to 3, 4, 5, the waiting 1 and 2 are dropped and 4 comes before
    // 3; 5 is in view but was not asked for, so it is not taken.
    const Case cases[] = {
        {"newest first", {1, 2, 3}, {1, 2, 3}, {}, {3, 2, 1}},
        {"asked again becomes newest", {1, 2, 3}, {1, 2, 3, 1}, {}, {1, 3, 2}},
        {"not in view is never queued", {1, 2}, {1, 5, 2, 6}, {}, {2, 1}},
        {"scrolled away drops waiting requests", {1, 2, 3, 4}, {1, 2, 3, 4}, {3, 4, 5}, {4, 3}},
        {"scrolled away from everything", {1, 2}, {1, 2}, {7, 8}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThumbnailQueue queue;
        // The view has to be set first, because Request refuses a key that is not in it.
        queue.SetInView(KeysOf(c.firstView));
        for (int file : c.requests) {
            const bool inView = std::find(c.firstView.begin(), c.firstView.end(), file) != c.firstView.end();
            EXPECT_EQ(queue.Request(KeyOf(file)), inView) << file;
        }
        if (c.laterView.size()) queue.SetInView(KeysOf(c.laterView));
        EXPECT_EQ(Drain(queue), std::vector<int>(c.expected));
        EXPECT_EQ(queue.GetCount(), 0u);
    }
}

TEST(ThumbnailQueueTest, ATakenRequestCanBeAskedForAgain) {
    ThumbnailQueue queue;
    queue.SetInView(KeysOf({1, 2}));
    queue.Request(KeyOf(1));
    // Taking a request removes it from the waiting ones but not from the view, so the same key can
    // be queued again without another SetInView.
    ASSERT_TRUE(queue.TakeNext().has_value());
    EXPECT_FALSE(queue.IsWaiting(KeyOf(1)));
    EXPECT_TRUE(queue.Request(KeyOf(1)));
    EXPECT_TRUE(queue.IsWaiting(KeyOf(1)));
    EXPECT_EQ(Drain(queue), std::vector<int>({1}));
}

std::vector<std::uint8_t> Pixels(int width, int height, std::uint8_t (*colour)(int x, int y, int c)) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) pixels.push_back(colour(x, y, c));
    return pixels;
}

TEST(MakeThumbnailTest, FitsTheSquareKeepingTheShape) {
    struct Case {
        int width, height, side;
        int outWidth, outHeight;
    };
    // The longer side shrinks to the limit and the other follows in proportion: 128 x 32 at 32
    // gives 32 x 8. At 1000 x 1 the short side would come to 0.032 and is kept at 1. Smaller
    // pictures such as 20 x 10 are not enlarged.
    const Case cases[] = {
        {64, 64, 32, 32, 32}, {128, 32, 32, 32, 8}, {32, 128, 32, 8, 32}, {20, 10, 32, 20, 10},
        {1000, 1, 32, 32, 1}, {1, 1000, 32, 1, 32}, {33, 33, 32, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const auto pixels = Pixels(c.width, c.height, [](int, int, int) { return std::uint8_t(9); });
        const Thumbnail thumbnail = MakeThumbnail(pixels, c.width, c.height, c.side);
        EXPECT_EQ(thumbnail.width, c.outWidth);
        EXPECT_EQ(thumbnail.height, c.outHeight);
        EXPECT_EQ(thumbnail.rgba.size(), std::size_t(c.outWidth) * c.outHeight * 4);
    }
}

TEST(MakeThumbnailTest, AveragesEachAreaAndKeepsTheTopRowFirst) {
    // 4x2: the left half black, the right half white, alpha 255 on the top row and 0 below.
    const auto pixels = Pixels(4, 2, [](int x, int y, int c) {
        if (c == 3) return std::uint8_t(y == 0 ? 255 : 0);
        return std::uint8_t(x < 2 ? 0 : 255);
    });
    // Each output pixel averages a block of 2 x 2. The blocks lie within one colour half, so
    // colour stays 0 or 255, while alpha is (255 + 255 + 0 + 0) / 4 = 127.5, rounded to 128.
    const Thumbnail halved = MakeThumbnail(pixels, 4, 2, 2);
    ASSERT_EQ(halved.width, 2);
    ASSERT_EQ(halved.height, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(halved.rgba.begin(), halved.rgba.end()),
              std::vector<std::uint8_t>({0, 0, 0, 128, 255, 255, 255, 128}));
    const Thumbnail whole = MakeThumbnail(pixels, 4, 2, 4);
    EXPECT_EQ(whole.rgba, pixels);
}

TEST(MakeThumbnailTest, RefusesSizesThePixelsDoNotHold) {
    // Forty bytes hold ten pixels, so 4 x 3 and 11 x 1 ask for too many and 10 x 1 just fits. The
    // product of 1 << 30 with itself would wrap to 0 in 32 bits and seem to fit.
    const std::vector<std::uint8_t> pixels(4 * 10, 1);
    struct Case {
        int width, height;
    };
    for (const Case c :
         {Case{0, 10}, Case{10, 0}, Case{-1, 10}, Case{4, 3}, Case{11, 1}, Case{1 << 30, 1 << 30}}) {
        const Thumbnail thumbnail = MakeThumbnail(pixels, c.width, c.height);
        EXPECT_TRUE(thumbnail.rgba.empty()) << c.width << "x" << c.height;
        EXPECT_EQ(thumbnail.width, 0);
    }
    EXPECT_FALSE(MakeThumbnail(pixels, 10, 1).rgba.empty());
}

// A true-colour TGA of one colour, top row first; run-length coded as runs of 128 when asked.
std::vector<std::uint8_t> Tga(int width, int height, bool runs) {
    std::vector<std::uint8_t> tga(18, 0);
    tga[2] = runs ? 10 : 2;
    tga[12] = std::uint8_t(width & 0xFF), tga[13] = std::uint8_t(width >> 8);
    tga[14] = std::uint8_t(height & 0xFF), tga[15] = std::uint8_t(height >> 8);
    tga[16] = 24;
    tga[17] = 0x20;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (runs) {
        // The last run may pass the end: 20 x 20 is 400 pixels but takes four runs, 512 pixels,
        // and the decoder cuts the rest.
        for (std::size_t done = 0; done < pixels; done += 128) tga.insert(tga.end(), {0xFF, 10, 20, 200});
    } else {
        for (std::size_t k = 0; k < pixels; ++k) tga.insert(tga.end(), {10, 20, 200});
    }
    return tga;
}

PreviewSource SourceOf(std::vector<std::uint8_t> bytes, bool compress) {
    PreviewSource source;
    source.name = "t.tga";
    // The unpacked size is taken before compression replaces bytes, the stored size after it;
    // without compression the two are equal.
    source.unpackedSize = std::uint32_t(bytes.size());
    if (compress) {
        PakBuffer buffer;
        EXPECT_TRUE(buffer.Allocate(std::uint32_t(bytes.size()), false));
        std::copy(bytes.begin(), bytes.end(), buffer.GetData());
        buffer.SetUnpackedSize(std::uint32_t(bytes.size()));
        EXPECT_TRUE(buffer.Compress(6));
        bytes.assign(buffer.GetData(), buffer.GetData() + buffer.GetSize());
        source.compressed = true;
    }
    source.storedSize = std::uint32_t(bytes.size());
    source.bytes = std::move(bytes);
    return source;
}

TEST(MakeTgaThumbnailTest, DecodesWithinItsBoundsOnly) {
    struct Case {
        const char* what;
        PreviewSource source;
        int width;  // 0: no thumbnail
    };
    std::vector<std::uint8_t> damaged = SourceOf(Tga(64, 64, false), true).bytes;
    damaged[damaged.size() / 2] ^= 0xFF;
    PreviewSource broken = SourceOf(Tga(64, 64, false), false);
    // Stored raw but said to be compressed and to expand to more.
    broken.compressed = true;
    broken.unpackedSize += 100;
    PreviewSource truncated = SourceOf(Tga(64, 64, false), false);
    truncated.truncated = true;
    PreviewSource refused = SourceOf(Tga(8, 8, false), false);
    refused.error = "The file's data cannot be read from the archive.";
    // The damaged bytes have the length of the intact ones, so the recorded sizes still match and
    // only the content is wrong.
    PreviewSource damagedSource = SourceOf(Tga(64, 64, false), true);
    damagedSource.bytes = damaged;
    std::vector<std::uint8_t> headerOnly = Tga(4, 4, false);
    headerOnly.resize(18);
    // Not const, because the loop moves each source out. The huge claim carries enough runs for
    // its size, so it is refused for being too large and not for missing data; header only has 18
    // bytes and none of the 48 its pixels need.
    Case cases[] = {
        {"raw", SourceOf(Tga(64, 32, false), false), 32},
        {"compressed", SourceOf(Tga(64, 32, false), true), 32},
        {"runs", SourceOf(Tga(20, 20, true), false), 20},
        // 2048 x 2048 is the most decoded; one row more is refused before decoding.
        {"largest", SourceOf(Tga(2048, 2048, true), true), 32},
        {"too large", SourceOf(Tga(2048, 2049, true), true), 0},
        {"huge claim", SourceOf(Tga(16384, 16384, true), true), 0},
        {"damaged stream", std::move(damagedSource), 0},
        {"not compressed", std::move(broken), 0},
        {"truncated", std::move(truncated), 0},
        {"read error", std::move(refused), 0},
        {"header only", SourceOf(headerOnly, false), 0},
    };
    for (Case& c : cases) {
        const Thumbnail thumbnail = MakeTgaThumbnail(std::move(c.source));
        EXPECT_EQ(thumbnail.width, c.width) << c.what;
        if (c.width) {
            ASSERT_GE(thumbnail.rgba.size(), 4u) << c.what;
            EXPECT_EQ(thumbnail.rgba[0], 200) << c.what;  // red, from blue-green-red
            EXPECT_EQ(thumbnail.rgba[2], 10) << c.what;
        }
    }
}

}  // namespace
