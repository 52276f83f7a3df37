// Large files in an import: stored piece by piece on the workers, cancelled and changed midway.
#include "transfer/ImportEngine.h"

#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "document/NameCodec.h"
#include "tests/TestSupport.h"
#include "tests/core/Fakes.h"
#include "tests/core/TransferFixtures.h"
#include "ui/DesktopTransfer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Files from this size on take the piecewise path in these tests; the text file spans three
// pieces of the default size.
constexpr std::uint64_t kLarge = 20000;

std::string TextBytes(std::size_t count) {
    std::string bytes;
    for (unsigned i = 0; bytes.size() < count; ++i)
        bytes += "line " + std::to_string(i * 7919 % 100003) + "\n";
    bytes.resize(count);
    return bytes;
}

std::string RandomBytes(std::size_t count) {
    std::mt19937 random(5);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Runs `onPump` at every Pump, with its number counted from 1.
class PumpingProgress : public FakeProgressSink {
public:
    std::function<void(int)> onPump;
    int Pump() override {
        const int result = FakeProgressSink::Pump();
        if (onPump) onPump(pumps);
        return result;
    }
};

class ImportLargeFileTest : public ::testing::Test {
protected:
    TempDir temp;
    const std::string text = TextBytes(700000);
    const std::string noise = RandomBytes(kLarge + 1);

    void SetUp() override {
        WriteBytes(temp / "src/small.txt", "small");
        WriteBytes(temp / "src/big.txt", text);
        WriteBytes(temp / "src/noise.bin", noise);
    }
    std::string Disk(const std::string& relative) const { return (temp.path() / relative).string(); }
};

TEST_F(ImportLargeFileTest, LargeFilesComeInWholeAtEveryLevelAndKind) {
    const struct {
        const char* kind;
        int level;
        bool compressed;  // the text file's entry
    } cases[] = {{"DOCP", 6, true},  {"DOCP", -1, true}, {"DOCP", 1, true}, {"DOCP", 9, true},
                 {"DOCP", 0, false}, {"NORK", 6, false}, {"LSDP", 9, false}};
    for (const auto& c : cases) {
        for (const unsigned workers : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.kind) + " level " + std::to_string(c.level) + ", workers " +
                         std::to_string(workers));
            PakArchive archive;
            ASSERT_TRUE(archive.SetKind(ArchiveKind::FromTag(c.kind)));
            FakeProgressSink progress;
            PresetTransferDecisions decisions;
            NameCodec codec;
            ImportEngine engine(archive, progress, decisions, codec);
            engine.SetWorkerCount(workers);
            engine.SetLargeFileSize(kLarge);
            ImportRequest request;
            request.sources = {Disk("src")};
            request.level = c.level;
            const ImportReport report = engine.RunImport(request, nullptr, "");
            EXPECT_EQ(report.imported, 3u);
            EXPECT_TRUE(report.failures.empty());
            const PakFile* big = archive.FindFileByPath("src\\big.txt");
            const PakFile* random = archive.FindFileByPath("src\\noise.bin");
            const PakFile* small = archive.FindFileByPath("src\\small.txt");
            ASSERT_TRUE(big && random && small);
            EXPECT_TRUE(EntryBytes(archive, big) == text);
            EXPECT_EQ(big->GetStoredSize() < big->GetUnpackedSize(), c.compressed);
            // Random bytes do not shrink, so they are stored as they are.
            EXPECT_TRUE(EntryBytes(archive, random) == noise);
            EXPECT_EQ(random->GetStoredSize(), noise.size());
            EXPECT_EQ(EntryBytes(archive, small), "small");
        }
    }
}

TEST_F(ImportLargeFileTest, CancelInsideALargeFileKeepsWhatTheEntryHadBefore) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing an entry" : "a new entry");
        PakArchive archive;
        if (existing) AddEntry(archive, nullptr, "big.txt", "old");
        FakeProgressSink progress;
        // The run's first Pump, the file's, then the first piece's: the cancel comes inside the file.
        progress.cancelFromPump = 3;
        PresetTransferDecisions decisions;
        NameCodec codec;
        ImportEngine engine(archive, progress, decisions, codec);
        engine.SetLargeFileSize(kLarge);
        ImportRequest request;
        request.sources = {Disk("src/big.txt")};
        request.replaceExisting = true;
        const ImportReport report = engine.RunImport(request, nullptr, "");
        EXPECT_TRUE(report.cancelled);
        EXPECT_EQ(report.imported, 0u);
        EXPECT_EQ(progress.pumps, 3);
        const PakFile* big = archive.FindFile("big.txt");
        if (existing) {
            ASSERT_NE(big, nullptr);
            EXPECT_EQ(EntryBytes(archive, big), "old");
        } else {
            EXPECT_EQ(big, nullptr);
        }
        EXPECT_EQ(archive.GetFileCount(), existing ? 1u : 0u);
    }
}

TEST_F(ImportLargeFileTest, AFileThatChangesWhileReadIsReportedAndTheRunGoesOn) {
    PakArchive archive;
    PumpingProgress progress;
    // Grows the file inside its first piece: pumps count from the start of the import pass, as
    // the listing before it pumps too.
    progress.countPumpsFrom = "Start Importing 2";
    progress.onPump = [&](int pump) {
        if (pump == 3) WriteBytes(temp / "src/big.txt", text + "more");
    };
    FakePrompter prompter;
    DesktopTransferDecisions decisions(prompter);
    NameCodec codec;
    ImportEngine engine(archive, progress, decisions, codec);
    engine.SetLargeFileSize(kLarge);
    ImportRequest request;
    request.sources = {Disk("src/big.txt"), Disk("src/small.txt")};
    const ImportReport report = engine.RunImport(request, nullptr, "");
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].kind, ImportProblemKind::ChangedWhileRead);
    EXPECT_EQ(report.failures[0].stage, ImportStage::Read);
    EXPECT_EQ(report.failures[0].path, Disk("src/big.txt"));
    EXPECT_EQ(report.failures[0].entryPath, "big.txt");
    // The desktop asks as for any file that did not load; OK goes on.
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, kImportLoadFailedText);
    EXPECT_EQ(archive.FindFile("big.txt"), nullptr);
    EXPECT_EQ(report.imported, 1u);
    ASSERT_NE(archive.FindFile("small.txt"), nullptr);
}

TEST_F(ImportLargeFileTest, AStoreThatFailsMidwayIsToldAsTheStoresProblem) {
    PakArchive archive;
    FakeProgressSink progress;
    PresetTransferDecisions decisions(true);
    NameCodec codec;
    ImportEngine engine(archive, progress, decisions, codec);
    engine.SetLargeFileSize(kLarge);
    ImportRequest request;
    request.sources = {Disk("src/big.txt")};
    // The header and the first piece go in; the second piece's write fails.
    FileFaults::Get().Arm(FileOperation::Write, 3);
    const ImportReport report = engine.RunImport(request, nullptr, "");
    FileFaults::Get().Reset();
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].stage, ImportStage::Store);
    EXPECT_EQ(report.failures[0].kind, ImportProblemKind::StoreFailed);
    EXPECT_FALSE(report.failures[0].storeDirectory.empty());
    EXPECT_EQ(archive.GetFileCount(), 0u);
}

}  // namespace
