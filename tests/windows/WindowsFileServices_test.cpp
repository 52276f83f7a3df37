// The Windows file services on their own: every file whole or absent, the save's temporary file
// gone with its handle, a held archive told apart from one the program itself holds, and a pak
// killed in the middle of its work leaving nothing behind.
#include "archive/FileServices.h"
#include "tests/windows/WindowsSupport.h"

#include <cerrno>

namespace {

class WindowsFileServicesTest : public ::testing::Test {
protected:
    void TearDown() override { FileFaults::Get().Reset(); }
    ScratchDir scratch;
};

TEST_F(WindowsFileServicesTest, AFileIsWholeOrAbsent) {
    const FileHandle directory = OpenDirectory(scratch.path());
    ASSERT_TRUE(directory.IsOpen());
    const std::string data(100000, 'x');
    // A write that fails leaves neither the file nor its temporary.
    FileFaults::Get().Arm(FileOperation::Write, 1);
    EXPECT_FALSE(WriteWholeFile(directory, "a.bin", data.data(), data.size(), true));
    EXPECT_FALSE(Exists(scratch / L"a.bin"));
    EXPECT_TRUE(Leftovers(scratch.path()).empty());
    // A name that exists is kept unless it is to be replaced.
    ASSERT_TRUE(WriteWholeFile(directory, "a.bin", data.data(), data.size(), true));
    EXPECT_FALSE(WriteWholeFile(directory, "a.bin", "new", 3, false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFileBytes(scratch / L"a.bin"), data);
    ASSERT_TRUE(WriteWholeFile(directory, "a.bin", "new", 3, true));
    EXPECT_EQ(ReadFileBytes(scratch / L"a.bin"), "new");
    EXPECT_TRUE(Leftovers(scratch.path()).empty());
}

TEST_F(WindowsFileServicesTest, AFileWrittenInPiecesHasItsNameOnlyWhenWhole) {
    const FileHandle directory = OpenDirectory(scratch.path());
    ASSERT_TRUE(directory.IsOpen());
    {
        // Dropped before it is named: nothing at the name, nothing beside it.
        NewFileWriter writer;
        ASSERT_TRUE(writer.Open(directory, "a.bin"));
        ASSERT_TRUE(writer.Append("part", 4));
        EXPECT_FALSE(Exists(scratch / L"a.bin"));
    }
    EXPECT_TRUE(fs::is_empty(scratch.path()));
    NewFileWriter writer;
    ASSERT_TRUE(writer.Open(directory, "a.bin"));
    ASSERT_TRUE(writer.Append("one ", 4));
    ASSERT_TRUE(writer.Append("two", 3));
    ASSERT_TRUE(writer.Commit(false));
    EXPECT_EQ(ReadFileBytes(scratch / L"a.bin"), "one two");
    // A name that exists is kept unless it is to be replaced.
    ASSERT_TRUE(writer.Open(directory, "a.bin"));
    ASSERT_TRUE(writer.Append("new", 3));
    EXPECT_FALSE(writer.Commit(false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFileBytes(scratch / L"a.bin"), "one two");
    ASSERT_TRUE(writer.Open(directory, "a.bin"));
    ASSERT_TRUE(writer.Append("new", 3));
    ASSERT_TRUE(writer.Commit(true));
    EXPECT_EQ(ReadFileBytes(scratch / L"a.bin"), "new");
    // A failed rename leaves the old file as it was.
    ASSERT_TRUE(writer.Open(directory, "a.bin"));
    ASSERT_TRUE(writer.Append("lost", 4));
    FileFaults::Get().Arm(FileOperation::Rename, 1);
    EXPECT_FALSE(writer.Commit(true));
    EXPECT_EQ(ReadFileBytes(scratch / L"a.bin"), "new");
    // A read-only file is one the user meant to keep, even when replacing.
    EXPECT_FALSE(IsWriteProtectedIn(directory, "a.bin"));
    ASSERT_TRUE(::SetFileAttributesW((scratch / L"a.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(IsWriteProtectedIn(directory, "a.bin"));
    ASSERT_TRUE(writer.Open(directory, "a.bin"));
    ASSERT_TRUE(writer.Append("over", 4));
    EXPECT_FALSE(writer.Commit(true));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadFileBytes(scratch / L"a.bin"), "new");
    ::SetFileAttributesW((scratch / L"a.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    // A name Windows cannot hold is refused before anything is made.
    EXPECT_FALSE(writer.Open(directory, "con"));
    EXPECT_EQ(ListTree(scratch.path()), std::vector<std::string>{"a.bin"});
}

TEST_F(WindowsFileServicesTest, TheSavesTemporaryFileGoesWithItsHandleUntilItIsNamed) {
    std::filesystem::path named;
    {
        FileHandle temporary = CreateTemporaryFile(scratch.path(), ".Pak", named);
        ASSERT_TRUE(temporary.IsOpen());
        EXPECT_TRUE(named.empty());
        ASSERT_TRUE(temporary.WriteAt("data", 4, 0));
    }
    EXPECT_TRUE(fs::is_empty(scratch.path()));
    FileHandle temporary = CreateTemporaryFile(scratch.path(), ".Pak", named);
    ASSERT_TRUE(temporary.WriteAt("data", 4, 0));
    ASSERT_TRUE(LinkUnnamedFile(temporary, scratch.path(), ".Pak", named));
    temporary.Close();
    EXPECT_EQ(ReadFileBytes(named), "data");
}

TEST_F(WindowsFileServicesTest, OnlyAnotherHoldersWantOfSharingCountsAsHeld) {
    const fs::path archive = scratch / L"held.pak";
    WriteFileBytes(archive, "archive");
    // The program's own handles, for reading and for the lock, share deletion.
    const FileHandle reading = OpenForReading(archive);
    const FileHandle locking = OpenForLocking(archive);
    ASSERT_TRUE(reading.IsOpen() && locking.IsOpen());
    EXPECT_EQ(locking.TryLockExclusive(), LockResult::Locked);
    EXPECT_FALSE(IsHeldByAnotherProgram(archive));
    // A second lock through another handle waits, as another program's would.
    const FileHandle second = OpenForLocking(archive);
    EXPECT_EQ(second.TryLockExclusive(), LockResult::Busy);
    HANDLE game = ::CreateFileW(archive.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(game, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(IsHeldByAnotherProgram(archive));
    ::CloseHandle(game);
    EXPECT_FALSE(IsHeldByAnotherProgram(archive));
}

TEST_F(WindowsFileServicesTest, APakEndedInTheMiddleOfItsWorkLeavesNothingBehind) {
    // An archive large enough that its extraction and its save take a while.
    std::string noise;
    std::mt19937 random(3);
    for (int i = 0; i < (48 << 20); ++i) noise.push_back(static_cast<char>(random() & 0x0F));
    WriteFileBytes(scratch / L"src" / L"big.bin", noise);
    const fs::path archive = scratch / L"big.pak";
    ASSERT_EQ(RunPak(scratch, {"create", "--level", "0", Arg(archive), Arg(scratch / L"src" / L"big.bin")})
                  .exitCode,
              0u);
    const std::string before = ReadFileBytes(archive);
    fs::create_directories(scratch / L"out");
    for (const std::vector<std::string>& work :
         {std::vector<std::string>{"extract", Arg(archive), "-C", Arg(scratch / L"out")},
          std::vector<std::string>{"repack", Arg(archive)}}) {
        SCOPED_TRACE(work[0]);
        std::wstring commandLine = QuoteArgument((ProgramDirectory() / L"pak.exe").native());
        for (const std::string& argument : work) commandLine += L" " + QuoteArgument(Wide(argument));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &process));
        // Ended while its temporary file is there, as a closed console window ends it at the
        // last: at once, by the system.
        bool working = false;
        for (int waited = 0; waited < 2000 && !working; ++waited) {
            working = !Leftovers(scratch.path()).empty() || !Leftovers(scratch / L"out").empty();
            if (!working) ::Sleep(10);
        }
        ::TerminateProcess(process.hProcess, 1);
        EXPECT_TRUE(working) << "pak ended before its temporary file was seen";
        ::WaitForSingleObject(process.hProcess, 30000);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        // The system closes the ended process's handles, and the files marked for deletion go
        // with them; wine does so a moment after the process is reported ended.
        const auto leftovers = [&] {
            std::vector<std::string> found = Leftovers(scratch.path());
            for (const std::string& name : Leftovers(scratch / L"out")) found.push_back("out/" + name);
            return found;
        };
        for (int waited = 0; waited < 500 && !leftovers().empty(); ++waited) ::Sleep(10);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        const std::vector<std::string> out = ListTree(scratch / L"out");
        // Whole or absent.
        if (!out.empty()) {
            EXPECT_EQ(ReadFileBytes(scratch / L"out" / L"big.bin"), noise);
        }
        EXPECT_EQ(ReadFileBytes(archive), before);
    }
}

}  // namespace
