// Entry data buffers: sizes, disk files, zlib in place, and moving bytes in and out of entries.
#include "archive/PakBuffer.h"
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks PakBuffer, a byte block that carries its stored size and its unpacked size, and its use
// as the carrier of entry data in PakArchive. Tests put raw bytes in with Fill and read them back
// with Contents, which gives an empty string for an empty buffer instead of touching its data
// pointer. A buffer counts as compressed when its two sizes differ, so the order matters:
// allocating sets both sizes alike, and a differing unpacked size has to be set afterwards. Disk
// tests work in a temporary directory of their own, and zlib itself serves as the outside judge of
// compressed streams.
std::string Contents(const PakBuffer& buffer) {
    return buffer.IsEmpty() ? std::string()
                            : std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// The bytes must not be empty, because Allocate refuses a size of 0. A failed ASSERT in here
// leaves this helper and not the calling test, which then runs on with an unfilled buffer. After
// the call both sizes equal the byte count, so the buffer counts as raw.
void Fill(PakBuffer& buffer, const std::string& bytes) {
    ASSERT_TRUE(buffer.Allocate(static_cast<std::uint32_t>(bytes.size()), true));
    std::copy(bytes.begin(), bytes.end(), buffer.GetData());
}

// The fixed seed gives the same bytes in every run, so a failure can be repeated. Each 32-bit
// number from the generator is cut down to its low byte.
std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

TEST(PakBuffer, AllocateFreeAndSizes) {
    PakBuffer buffer;
    EXPECT_TRUE(buffer.IsEmpty());
    // A size of 0 is reported as a failure, yet the buffer is still usable, as the next allocation
    // shows.
    EXPECT_FALSE(buffer.Allocate(0, true));
    EXPECT_TRUE(buffer.IsEmpty());
    ASSERT_TRUE(buffer.Allocate(16, true));
    EXPECT_EQ(Contents(buffer), std::string(16, '\0'));
    EXPECT_EQ(buffer.GetUnpackedSize(), 16u);
    EXPECT_FALSE(buffer.IsCompressed());
    // No zlib runs here: 16 stored bytes with an unpacked size of 20 are enough for the buffer to
    // count as compressed.
    buffer.SetUnpackedSize(20);
    EXPECT_TRUE(buffer.IsCompressed());
    buffer.Free();
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_EQ(buffer.GetSize(), 0u);
    // The size of 20 set by hand has to go as well, or an empty buffer would still claim unpacked
    // data.
    EXPECT_EQ(buffer.GetUnpackedSize(), 0u);
}

TEST(PakBuffer, RatioRoundsToTheNearestPercent) {
    struct Case {
        // Worked values: 2 of 3 is 66.7 and gives 67, 1 of 200 is exactly 0.5 and rounds up to 1,
        // 1 of 201 is just under 0.5 and gives 0. An unpacked size of 0 would mean dividing by
        // zero, and is answered with -1.
        std::uint32_t size, unpacked;
        int ratio;
    } cases[] = {{50, 200, 25}, {1, 3, 33}, {2, 3, 67}, {1, 200, 1}, {1, 201, 0}, {7, 7, 100}, {5, 0, -1}};
    for (const Case& c : cases) {
        PakBuffer buffer;
        if (c.size) {
            ASSERT_TRUE(buffer.Allocate(c.size, true));
        }
        // This has to come after Allocate, which sets the unpacked size to the stored size and
        // would undo it.
        buffer.SetUnpackedSize(c.unpacked);
        EXPECT_EQ(buffer.GetRatio(), c.ratio) << c.size << "/" << c.unpacked;
    }
}

TEST(PakBuffer, AttachTakesABlockOnlyWithEverySizeSet) {
    PakBuffer buffer;
    Fill(buffer, "old");
    // Allocated with new[] because the test itself releases the block with delete[] at the end.
    auto* block = new std::uint8_t[4]{'n', 'e', 'w', '!'};
    buffer.Attach(block, 4, 9);
    EXPECT_EQ(Contents(buffer), "new!");
    EXPECT_EQ(buffer.GetUnpackedSize(), 9u);
    // Detach hands back the very pointer that was attached, without a copy, and ownership goes
    // with it.
    std::uint8_t* detached = buffer.Detach();
    EXPECT_EQ(detached, block);
    EXPECT_TRUE(buffer.IsEmpty());
    buffer.Attach(detached, 4, 0);  // refused: the caller keeps the block
    EXPECT_TRUE(buffer.IsEmpty());
    // Right only because the second Attach was refused. Had the buffer taken the block, it would
    // be freed twice.
    delete[] detached;
}

TEST(PakBuffer, LoadAndSaveDiskFiles) {
    TempDir dir;
    PakBuffer buffer;
    WriteBytes(dir / "in.bin", "disk bytes");
    ASSERT_TRUE(buffer.LoadFromFile(dir / "in.bin"));
    EXPECT_EQ(Contents(buffer), "disk bytes");
    // Bytes from disk count as raw, so the unpacked size follows the file's length.
    EXPECT_EQ(buffer.GetUnpackedSize(), 10u);
    ASSERT_TRUE(buffer.SaveToFile(dir / "out.bin"));
    EXPECT_EQ(ReadBytes(dir / "out.bin"), "disk bytes");

    WriteBytes(dir / "empty.bin", "");
    EXPECT_TRUE(buffer.LoadFromFile(dir / "empty.bin"));  // an empty file is an empty buffer
    // The buffer held 10 bytes before this load, so an empty file has to clear them and not just
    // succeed.
    EXPECT_TRUE(buffer.IsEmpty());
    EXPECT_FALSE(buffer.LoadFromFile(dir / "missing.bin"));
    EXPECT_FALSE(buffer.LoadFromFile(""));
    EXPECT_FALSE(buffer.LoadFromFile(dir.path()));  // a directory has no bytes to read

    // An empty buffer writes an empty file, replacing what was there.
    ASSERT_TRUE(buffer.SaveToFile(dir / "out.bin"));
    // Rests on the buffer still being empty after the refused loads above. The file held 10 bytes
    // from the earlier save.
    EXPECT_EQ(ReadBytes(dir / "out.bin"), "");
    EXPECT_FALSE(buffer.SaveToFile(""));
    // Missing parent directories are not created on the way.
    EXPECT_FALSE(buffer.SaveToFile(dir / "no" / "such" / "dir.bin"));
}

TEST(PakBuffer, SaveToFileWritesOnlyRegularFilesAtThePath) {
    TempDir dir;
    PakBuffer buffer;
    Fill(buffer, "entry bytes");

    // A link at the path is replaced by a file of its own; the file it pointed to keeps its bytes.
    WriteBytes(dir / "outside.txt", "outside");
    std::filesystem::create_symlink(dir / "outside.txt", dir / "link.txt");
    ASSERT_TRUE(buffer.SaveToFile(dir / "link.txt"));
    // is_symlink looks at the name itself and does not follow it, so this shows that the link is
    // gone and not merely that its target is a regular file.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadBytes(dir / "link.txt"), "entry bytes");
    EXPECT_EQ(ReadBytes(dir / "outside.txt"), "outside");

    // A pipe nobody reads is replaced too, without blocking.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // Opening a pipe for writing normally waits for a reader, so a save that opened this path
    // directly would hang the test here.
    ASSERT_TRUE(buffer.SaveToFile(dir / "pipe"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "pipe"));

    // So is a file with a second hard link, which keeps the old bytes.
    WriteBytes(dir / "old.txt", "older and longer");
    // Both names now share one file. Writing into it in place would change the bytes under both,
    // while putting a new file under one name leaves the other alone.
    std::filesystem::create_hard_link(dir / "old.txt", dir / "other-name.txt");
    ASSERT_TRUE(buffer.SaveToFile(dir / "old.txt"));
    // The new 11 bytes are shorter than the old 16, so a leftover tail would show up here.
    EXPECT_EQ(ReadBytes(dir / "old.txt"), "entry bytes");
    EXPECT_EQ(ReadBytes(dir / "other-name.txt"), "older and longer");

    // A directory at the path is not replaced.
    std::filesystem::create_directory(dir / "sub");
    EXPECT_FALSE(buffer.SaveToFile(dir / "sub"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
}

TEST(PakBuffer, AFailedSaveLeavesNeitherTheFileNorAPartOfIt) {
    TempDir dir;
    PakBuffer buffer;
    Fill(buffer, "entry bytes");
    WriteBytes(dir / "old.txt", "old bytes");
    // Breaks the save at three different steps, each tried once for a path that does not exist yet
    // and once for a file that does.
    for (const FileOperation operation : {FileOperation::Open, FileOperation::Write, FileOperation::Rename}) {
        FileFaults::Get().Reset();
        FileFaults::Get().Arm(operation, 1);
        EXPECT_FALSE(buffer.SaveToFile(dir / "new.txt"));
        // Armed again so that the second save meets a fault of its own.
        FileFaults::Get().Arm(operation, 1);
        EXPECT_FALSE(buffer.SaveToFile(dir / "old.txt"));
    }
    FileFaults::Get().Reset();
    // The file that was there keeps its bytes, and no temporary file stays beside it.
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
        names.push_back(item.path().filename().string());
    // Directory order is unspecified, which does not matter with a single expected name. A
    // leftover new.txt or temporary file makes the list longer and fails the comparison.
    EXPECT_EQ(names, std::vector<std::string>{"old.txt"});
    EXPECT_EQ(ReadBytes(dir / "old.txt"), "old bytes");
}

TEST(PakBuffer, CompressShrinksAndUncompressRestores) {
    PakBuffer buffer;
    Fill(buffer, std::string(10000, '\0'));
    ASSERT_TRUE(buffer.Compress(-1));
    EXPECT_TRUE(buffer.IsCompressed());
    EXPECT_EQ(buffer.GetUnpackedSize(), 10000u);
    // Deflate shrinks a long run of one byte by roughly a thousand to one, so 100 bytes leaves a
    // wide margin for 10000 zeros.
    EXPECT_LT(buffer.GetSize(), 100u);
    // The stored form is a zlib stream that zlib itself expands.
    std::string check(10000, 'x');
    // zlib reads this as the room available and overwrites it with the length it produced.
    uLongf checkLength = check.size();
    ASSERT_EQ(
        uncompress(reinterpret_cast<Bytef*>(check.data()), &checkLength, buffer.GetData(), buffer.GetSize()),
        Z_OK);
    EXPECT_EQ(checkLength, 10000u);
    // Kept so that the next call, at another level, can be shown to leave the stream alone byte
    // for byte.
    const std::string packed = Contents(buffer);
    ASSERT_TRUE(buffer.Compress(9));  // already compressed: nothing happens
    EXPECT_EQ(Contents(buffer), packed);
    ASSERT_TRUE(buffer.Uncompress());
    EXPECT_FALSE(buffer.IsCompressed());
    EXPECT_EQ(Contents(buffer), std::string(10000, '\0'));
    ASSERT_TRUE(buffer.Uncompress());  // raw bytes: nothing happens
    EXPECT_EQ(buffer.GetSize(), 10000u);
}

TEST(PakBuffer, CompressKeepsBytesThatDoNotShrink) {
    // Level 0 stores without shrinking, so its stream is longer than the input through its headers
    // and checksum. The other levels gain nothing on noise either. Success here means that the
    // buffer is valid, not that it became smaller.
    for (int level : {0, 1, 5, 9, -1}) {
        PakBuffer buffer;
        const std::string noise = RandomBytes(4096, 7);
        Fill(buffer, noise);
        ASSERT_TRUE(buffer.Compress(level)) << level;
        EXPECT_FALSE(buffer.IsCompressed()) << level;
        EXPECT_EQ(Contents(buffer), noise);
    }
    PakBuffer empty;
    EXPECT_TRUE(empty.Compress(6));
    EXPECT_TRUE(empty.IsEmpty());
    PakBuffer badLevel;
    // These bytes would shrink well at a working level, so finding them unchanged points to the
    // refused level and not to a lack of gain.
    Fill(badLevel, std::string(1000, 'a'));
    EXPECT_FALSE(badLevel.Compress(42));
    EXPECT_EQ(Contents(badLevel), std::string(1000, 'a'));
}

// Text with repeats, so that every level finds something to shrink.
std::string TextLikeBytes(std::size_t count) {
    std::string text;
    // The numbers run 0, 497, 994, 254 and so on, and repeat after 1237 lines, about 12 KB. That
    // lies within deflate's 32 KB window, so later rounds can refer back to earlier ones.
    for (std::size_t i = 0; text.size() < count; ++i)
        text += "line " + std::to_string(i * 7919 % 1237) + ";\n";
    // The last line usually runs past the wanted count and is cut, so the length is exact.
    text.resize(count);
    return text;
}

TEST(PakBuffer, EveryLevelGivesAZlibStreamAndOthersAreRefused) {
    const std::string text = TextLikeBytes(200000);
    // Level 0 is left out because it does not shrink, and the buffer would stay raw.
    for (int level : {1, 2, 3, 4, 5, 6, 7, 8, 9, -1}) {
        PakBuffer buffer;
        Fill(buffer, text);
        ASSERT_TRUE(buffer.Compress(level)) << level;
        ASSERT_TRUE(buffer.IsCompressed()) << level;
        std::string check(text.size(), '\0');
        uLongf checkLength = check.size();
        // Expanded by zlib and not by PakBuffer's own Uncompress, so that a mistake shared by both
        // directions cannot hide.
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(check.data()), &checkLength, buffer.GetData(),
                             buffer.GetSize()),
                  Z_OK)
            << level;
        EXPECT_EQ(check, text) << level;
    }
    // -1 is level 6 itself, not a level of its own.
    PakBuffer six, byDefault;
    Fill(six, text);
    Fill(byDefault, text);
    ASSERT_TRUE(six.Compress(6));
    ASSERT_TRUE(byDefault.Compress(-1));
    EXPECT_EQ(Contents(byDefault), Contents(six));
    for (int level : {10, 12, -2, 42}) {
        PakBuffer buffer;
        Fill(buffer, text);
        EXPECT_FALSE(buffer.Compress(level)) << level;
        EXPECT_FALSE(buffer.IsCompressed()) << level;
        EXPECT_EQ(Contents(buffer), text) << level;
    }
}

TEST(PakBuffer, ThreadsCompressAndExpandAlikeAtTheSameTime) {
    const std::string text = TextLikeBytes(300000);
    PakBuffer reference;
    Fill(reference, text);
    ASSERT_TRUE(reference.Compress(6));
    const std::string packed = Contents(reference);
    // One slot for each thread, sized before the threads start. A worker writes just its own slot,
    // so no lock is needed, and a slot left empty means that its worker gave up early.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // t is captured by value because the loop changes it while threads run. The rest is
        // captured by reference and outlives the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                PakBuffer buffer;
                if (!buffer.Allocate(static_cast<std::uint32_t>(text.size()), false)) return;
                std::copy(text.begin(), text.end(), buffer.GetData());
                // Odd rounds use level 6 and must match the reference stream. Even rounds use
                // level 1 for thread 0 up to level 8 for thread 7, so different levels run side by
                // side.
                if (!buffer.Compress(round % 2 ? 6 : 1 + static_cast<int>(t))) return;
                if (round % 2 && Contents(buffer) != packed) return;
                if (!buffer.Uncompress() || Contents(buffer) != text) return;
            }
            results[t] = "same";
        });
    }
    // The results may be read only after the joins, which also make the workers' writes visible
    // here.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, "same");
}

TEST(PakBuffer, UncompressRefusesDamagedStreamsAndKeepsTheirBytes) {
    PakBuffer source;
    Fill(source, std::string(5000, 'q'));
    ASSERT_TRUE(source.Compress(6));
    const std::string packed = Contents(source);
    // A whole stream that holds 4 bytes, for a record that claims 5000.
    std::string shortStream(64, '\0');
    uLongf shortLength = static_cast<uLongf>(shortStream.size());
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(shortStream.data()), &shortLength,
                       reinterpret_cast<const Bytef*>("four"), 4),
              Z_OK);
    // compress replaced the capacity of 64 with the true length, and the unused zeros behind the
    // stream are dropped.
    shortStream.resize(shortLength);
    struct Case {
        const char* what;
        std::string bytes;
        // The size the buffer will claim. The last case claims about four billion bytes from a
        // tiny stream, while deflate reaches about 1032 to 1 at best, so it can be refused from
        // the sizes alone.
        std::uint32_t unpacked;
    } cases[] = {
        {"garbage", "definitely not a zlib stream", 5000},
        {"truncated", packed.substr(0, packed.size() / 2), 5000},
        {"expands past its unpacked size", packed, 4000},
        {"expands short of its unpacked size", shortStream, 5000},
        {"unpacked size beyond any deflate ratio", packed, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        PakBuffer buffer;
        Fill(buffer, c.bytes);
        buffer.SetUnpackedSize(c.unpacked);
        EXPECT_FALSE(buffer.Uncompress()) << c.what;
        // A failed expansion has to leave both the bytes and the claimed size alone, so that the
        // caller still holds the entry as it was stored.
        EXPECT_EQ(Contents(buffer), c.bytes) << c.what;
        EXPECT_EQ(buffer.GetUnpackedSize(), c.unpacked) << c.what;
    }
}

TEST(PakBuffer, EntriesTakeAndGiveBackBothSizes) {
    TempDir dir;
    ScopedTempDirectory scratchHere(dir / "scratch");
    PakArchive archive;
    PakFile* file = archive.AddFile("level.dat", nullptr);
    PakBufferHandle buffer(archive.CreateBuffer());
    EXPECT_TRUE(archive.ReadFileData(file, buffer.get()));  // no data yet: an empty entry
    EXPECT_TRUE(buffer->IsEmpty());
    EXPECT_EQ(archive.GetFileData(nullptr), nullptr);
    EXPECT_FALSE(archive.ReadFileData(file, nullptr));
    EXPECT_FALSE(archive.SetFileData(file, nullptr));

    Fill(*buffer, std::string(3000, 'L'));
    ASSERT_TRUE(buffer->Compress(9));
    const std::uint32_t packedSize = buffer->GetSize();
    // The compressed bytes go into the entry as they are, and the two sizes travel with them.
    ASSERT_TRUE(archive.SetFileData(file, buffer.get()));
    EXPECT_EQ(file->GetStoredSize(), packedSize);
    EXPECT_EQ(file->GetUnpackedSize(), 3000u);
    EXPECT_TRUE(file->IsCompressed());

    // GetFileData makes a new buffer, which the handle holds, while ReadFileData fills one that
    // the caller already has.
    PakBufferHandle read(archive.GetFileData(file));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetSize(), packedSize);
    EXPECT_TRUE(read->IsCompressed());
    ASSERT_TRUE(read->Uncompress());
    EXPECT_EQ(Contents(*read), std::string(3000, 'L'));

    // An empty buffer makes the entry empty, and it reads back empty.
    buffer->Free();
    ASSERT_TRUE(archive.SetFileData(file, buffer.get()));
    EXPECT_EQ(file->GetStoredSize(), 0u);
    EXPECT_EQ(file->GetUnpackedSize(), 0u);
    // read still holds 3000 expanded bytes, so this also shows that reading an empty entry clears
    // what the buffer had.
    EXPECT_TRUE(archive.ReadFileData(file, read.get()));
    EXPECT_TRUE(read->IsEmpty());
}

TEST(PakBuffer, CompressedEntriesExistOnlyInLayoutsThatDescribeThem) {
    for (ArchiveKind kind : {ArchiveKind::Nork(), ArchiveKind::Lsdp()}) {
        PakArchive archive;
        ASSERT_TRUE(archive.SetKind(kind));
        PakFile* file = archive.AddFile("a", nullptr);
        PakBufferHandle buffer(archive.CreateBuffer());
        Fill(*buffer, std::string(3000, 'L'));
        ASSERT_TRUE(buffer->Compress(9));
        // Records in these layouts have no field for an unpacked size, so compressed bytes could
        // not be told from raw ones later.
        EXPECT_FALSE(archive.SetFileData(file, buffer.get())) << kind.ToString();
        EXPECT_EQ(file->GetStoredSize(), 0u);
        // The same buffer is accepted once it is raw, which ties the refusal to the compression
        // and not to the entry or the buffer.
        ASSERT_TRUE(buffer->Uncompress());
        EXPECT_TRUE(archive.SetFileData(file, buffer.get())) << kind.ToString();
    }
}

TEST(PakBuffer, ReadingAnEntryWhoseBytesAreGoneFails) {
    TempDir dir;
    // The record claims 4 bytes at 56, but the file was cut after loading.
    const std::string image = BuildArchive(ArchiveKind::Docp(), {}, {{0, "a", "AAAA"}}).bytes;
    WriteBytes(dir / "in.pak", image);
    PakArchive archive;
    ASSERT_TRUE(archive.Open((dir / "in.pak").c_str()));
    // Cut after Open, so the record is already loaded and the shortfall first shows when the data
    // is read. Length 57 leaves one of the four bytes at 56 to 59.
    std::filesystem::resize_file(dir / "in.pak", 57);
    PakBufferHandle buffer(archive.CreateBuffer());
    EXPECT_FALSE(archive.ReadFileData(archive.GetFirstFile(), buffer.get()));
    // The one byte that could still be read is not handed out as a partial result.
    EXPECT_TRUE(buffer->IsEmpty());
}

}  // namespace
