// The file services under the engine: copies between files in both ways they can go, the
// temporary directory, unique files created exclusively, and writing below a directory.
#include "archive/FileServices.h"
#include "archive/TempDirectory.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <cerrno>
#include <filesystem>

namespace {

// Runs the same copy twice, with the parameter saying whether the buffered way is forced. The
// switch lives in an object shared by the whole process, so TearDown must reset it or later tests
// would copy the forced way too.
class FileServicesCopy : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { FileFaults::Get().ForceBufferedCopy(GetParam()); }
    void TearDown() override { FileFaults::Get().Reset(); }
};

TEST_P(FileServicesCopy, CopiesRangesLargerThanOneStep) {
    TempDir dir;
    // The 123 bytes beyond 3 MiB keep the length from being a whole number of large blocks, so the
    // copy has to handle a short tail.
    std::string source(3 * 1024 * 1024 + 123, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 1000 shifts the pattern slowly, so a block
    // taken from the wrong offset is noticed. Byte 0 is 0, and byte 1024 is 7168 + 1, which is 1
    // in a char.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7 + i / 1000);
    WriteBytes(dir / "source", source);
    FileHandle from = OpenForReading(dir / "source");
    std::filesystem::path made;
    FileHandle to = CreateUniqueFile(dir.path(), "copy", made);
    ASSERT_TRUE(from.IsOpen());
    ASSERT_TRUE(to.IsOpen());
    // The four bytes written here fill offsets 0 to 3, and the copy then goes from source offset 5
    // to target offset 4. Different offsets on the two sides catch a copy that mixes them up or
    // starts at the beginning of either file.
    ASSERT_TRUE(to.WriteAt("head", 4, 0));
    ASSERT_TRUE(to.CopyFrom(from, 5, source.size() - 5, 4));
    EXPECT_EQ(ReadWhole(made), "head" + source.substr(5));
    // A source that ends before the range does is a failure, not a short copy.
    EXPECT_FALSE(to.CopyFrom(from, source.size() - 10, 20, 0));
}

INSTANTIATE_TEST_SUITE_P(KernelAndBuffered, FileServicesCopy, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Buffered" : "Kernel"; });

TEST(FileServices, TemporaryDirectoryFollowsTmpdirAtEachCall) {
    TempDir dir;
    {
        ScopedTempDirectory here(dir / "one");
        EXPECT_EQ(GetTempDirectory(), dir / "one");
    }
    {
        ScopedTempDirectory here(dir / "two");
        EXPECT_EQ(GetTempDirectory(), dir / "two");
        // An empty TMPDIR counts the same as none: both give /tmp. The variable is changed between
        // calls to show that no earlier answer is kept.
        setenv("TMPDIR", "", 1);
        EXPECT_EQ(GetTempDirectory(), "/tmp");
        unsetenv("TMPDIR");
        EXPECT_EQ(GetTempDirectory(), "/tmp");
    }
}

TEST(FileServices, UniqueFilesAreNewOwnerOnlyAndDistinct) {
    TempDir dir;
    std::filesystem::path first;
    std::filesystem::path second;
    // Both calls use the same directory and prefix, so only the part the function adds itself can
    // keep the two names apart.
    FileHandle a = CreateUniqueFile(dir.path(), "Pak", first);
    FileHandle b = CreateUniqueFile(dir.path(), "Pak", second);
    ASSERT_TRUE(a.IsOpen());
    ASSERT_TRUE(b.IsOpen());
    EXPECT_NE(first, second);
    // rfind with position 0 can match only at the start, so this checks that the name begins with
    // the prefix.
    EXPECT_EQ(first.filename().string().rfind("Pak", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    // The mask drops the file type that st_mode also carries. 0600 lets the owner read and write
    // and gives nobody else access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::filesystem::path none;
    // On failure the handle is closed and the path argument stays empty, so a caller is not left
    // with the name of a file that was never made.
    EXPECT_FALSE(CreateUniqueFile(dir / "missing", "Pak", none).IsOpen());
    EXPECT_TRUE(none.empty());
}

TEST(FileServices, LinksResolveToTheFileTheyFinallyName) {
    TempDir dir;
    // The link text is relative, so it counts from the directory holding the link: a leads to b, b
    // leads to sub/c, and the answer is sub/c below `dir`.
    std::filesystem::create_symlink("b", dir / "a");
    std::filesystem::create_symlink("sub/c", dir / "b");  // dangling: sub/c does not exist yet
    EXPECT_EQ(ResolveLinks(dir / "a"), dir / "sub/c");
    // A name that is no link comes back as it was, even though no such file exists.
    EXPECT_EQ(ResolveLinks(dir / "plain"), dir / "plain");
    std::filesystem::create_symlink("loop2", dir / "loop1");
    std::filesystem::create_symlink("loop1", dir / "loop2");
    // Two links that name each other have no final file, so the result is empty instead of the
    // walk going round without end.
    EXPECT_FALSE(ResolveLinks(dir / "loop1").has_value());
}

TEST(FileServices, DirectoryWalksStayBelowTheirBaseAndFollowNoLink) {
    TempDir dir;
    std::filesystem::create_directories(dir / "base/real/deeper");
    std::filesystem::create_directories(dir / "outside");
    // The link sits below the base but leads out of it. A walk that followed it while creating
    // would make `x` inside `outside`, which the last check of this test would find.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "base/real/link");
    WriteBytes(dir / "base/file", "x");
    const FileHandle base = OpenDirectory(dir / "base");
    ASSERT_TRUE(base.IsOpen());
    // With `baseMade` the walk makes each level before it looks for it: what is there already
    // must come out as it does without.
    const struct {
        const char* relative;
        bool create;
        bool baseMade;
        DirectoryWalkFailure failure;
        // The path from the base down to the level that stopped the walk, not the whole request:
        // "real/link/x" stops at "real/link". It is empty when the walk succeeds.
        const char* failedLevel;
        // True when the walk had to create something, false when every level was there already.
        bool made;
    } cases[] = {
        {"", false, false, DirectoryWalkFailure::None, "", false},
        {"real//deeper/", false, false, DirectoryWalkFailure::None, "", false},
        {"real/./deeper", false, false, DirectoryWalkFailure::None, "", false},
        {"made/on/the/way", true, false, DirectoryWalkFailure::None, "", true},
        {"made/on/the/way", true, false, DirectoryWalkFailure::None, "", false},
        {"fresh/below", true, true, DirectoryWalkFailure::None, "", true},
        {"real/deeper", true, true, DirectoryWalkFailure::None, "", false},
        {"real/link", false, false, DirectoryWalkFailure::SymbolicLink, "real/link", false},
        {"real/link/x", true, false, DirectoryWalkFailure::SymbolicLink, "real/link", false},
        {"real/link/x", true, true, DirectoryWalkFailure::SymbolicLink, "real/link", false},
        {"file/x", true, false, DirectoryWalkFailure::NotDirectory, "file", false},
        {"file/x", true, true, DirectoryWalkFailure::NotDirectory, "file", false},
        {"missing/x", false, false, DirectoryWalkFailure::Other, "missing", false},
        {"real/../real", false, false, DirectoryWalkFailure::Other, "real/..", false},
    };
    // The cases share one directory tree and depend on their order: the first "made/on/the/way"
    // creates the levels, and the second must find them and report nothing made. Empty and "."
    // components are passed over, but ".." is refused even where the path would end up below the
    // base again.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.relative) + (c.baseMade ? " below a new base" : ""));
        const DirectoryWalk walk = OpenDirectoryBelow(base, c.relative, c.create, c.baseMade);
        EXPECT_EQ(walk.failure, c.failure);
        EXPECT_EQ(walk.failedLevel, c.failedLevel);
        // A directory handle comes back only from a walk that reached its end; no failure hands
        // out the last level that did open.
        EXPECT_EQ(walk.directory.IsOpen(), c.failure == DirectoryWalkFailure::None);
        EXPECT_EQ(walk.made, c.made);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "base/fresh/below"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "base/made/on/the/way"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
}

// A name the caller believed free (`nameFree`) that is taken after all is kept or replaced as
// any other.
TEST(FileServices, AWholeFileWriteKeepsAnExistingNameUnlessToldToReplaceIt) {
    for (const bool nameFree : {false, true}) {
        SCOPED_TRACE(nameFree ? "believed free" : "looked at");
        // Each round gets its own directory, so old.txt starts again with its old contents and the
        // other names are really free.
        TempDir dir;
        const FileHandle directory = OpenDirectory(dir.path());
        WriteBytes(dir / "old.txt", "old");
        EXPECT_FALSE(WriteWholeFile(directory, "old.txt", "new", 3, false, nullptr, nameFree));
        // errno tells the caller why the write was refused, and it has to be read before another
        // call can change it. EEXIST means the name is taken and replacing was not allowed.
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(ReadBytes(dir / "old.txt"), "old");
        ASSERT_TRUE(WriteWholeFile(directory, "old.txt", "new", 3, true, nullptr, nameFree));
        EXPECT_EQ(ReadBytes(dir / "old.txt"), "new");
        // Zero bytes is a valid write that makes an empty file, not a failure.
        ASSERT_TRUE(WriteWholeFile(directory, "fresh.txt", "", 0, false, nullptr, nameFree));
        EXPECT_EQ(ReadBytes(dir / "fresh.txt"), "");
        // Permission to replace does not require that there is something to replace.
        ASSERT_TRUE(WriteWholeFile(directory, "replacing.txt", "r", 1, true, nullptr, nameFree));
        EXPECT_EQ(ReadBytes(dir / "replacing.txt"), "r");
        EXPECT_FALSE(WriteWholeFile(directory, "a/b", "x", 1, true));  // one name, not a path
        // Nothing but the named files: no temporary file stays.
        EXPECT_EQ(ListDirectory(dir.path()),
                  (std::vector<std::string>{"fresh.txt", "old.txt", "replacing.txt"}));
    }
}

TEST(FileServices, AWholeFileWriteNeverReplacesAWriteProtectedFile) {
    for (const bool nameFree : {false, true}) {
        SCOPED_TRACE(nameFree ? "believed free" : "looked at");
        TempDir dir;
        const FileHandle directory = OpenDirectory(dir.path());
        WriteBytes(dir / "kept.txt", "old");
        // rename() asks for write permission on the directory, not on the file it replaces, so the
        // kernel alone would let this file go. Its mode has to be looked at to keep it.
        ASSERT_EQ(::chmod((dir / "kept.txt").c_str(), 0444), 0);
        EXPECT_FALSE(WriteWholeFile(directory, "kept.txt", "new", 3, true, nullptr, nameFree));
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(ReadBytes(dir / "kept.txt"), "old");
        struct stat info {};
        // Contents and mode are both checked, since a refused write must not leave the file with
        // changed permissions either.
        ASSERT_EQ(::stat((dir / "kept.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0444u);
        // A link to it is replaced itself, and the file it names is left alone.
        std::filesystem::create_symlink("kept.txt", dir / "link.txt");
        // What counts is the entry under the name, not the file it leads to: the link may go
        // although its target is write-protected.
        ASSERT_TRUE(WriteWholeFile(directory, "link.txt", "new", 3, true, nullptr, nameFree));
        EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.txt"));
        EXPECT_EQ(ReadBytes(dir / "link.txt"), "new");
        EXPECT_EQ(ReadBytes(dir / "kept.txt"), "old");
        EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"kept.txt", "link.txt"}));
    }
}

// The mode bits alone let root replace a file with a write bit; an immutable one refuses the
// rename all the same, and is kept as a write-protected file is.
TEST(FileServices, AnImmutableFileIsKeptAsAWriteProtectedOne) {
    TempDir dir;
    const FileHandle directory = OpenDirectory(dir.path());
    WriteBytes(dir / "fixed.txt", "old");
    {
        const FileHandle file = OpenForUpdate(dir / "fixed.txt");
        int flags = 0;
        if (!file.IsOpen() || ::ioctl(file.GetDescriptor(), FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP();
        // The flags are read first and only one bit is added, so whatever else the file system has
        // set on the file is kept.
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(file.GetDescriptor(), FS_IOC_SETFLAGS, &flags) != 0)
            GTEST_SKIP() << "no immutable files here (not root, or not this file system)";
    }
    // The result and errno are put aside and checked only after the flag is cleared. The ioctl
    // calls below could overwrite errno, and the file cannot be deleted with its directory while
    // it is immutable.
    const bool kept = !WriteWholeFile(directory, "fixed.txt", "new", 3, true);
    const int error = errno;
    {
        // Linux refuses to open an immutable file for writing, even for root, so the flag is
        // cleared through a handle opened for reading.
        const FileHandle file = OpenForReading(dir / "fixed.txt");
        int flags = 0;
        ASSERT_EQ(::ioctl(file.GetDescriptor(), FS_IOC_GETFLAGS, &flags), 0);
        flags &= ~FS_IMMUTABLE_FL;
        ASSERT_EQ(::ioctl(file.GetDescriptor(), FS_IOC_SETFLAGS, &flags), 0);
    }
    EXPECT_TRUE(kept);
    // Linux reports EPERM for a rename over an immutable file. The caller is to see EACCES, the
    // same error as for a file without write bits.
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(ReadBytes(dir / "fixed.txt"), "old");
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"fixed.txt"});
}

TEST(FileServices, AFileBeingWrittenHasNoNameUntilItIsWhole) {
    TempDir dir;
    const FileHandle directory = OpenDirectory(dir.path());
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "over an existing file" : "a new name");
        if (replacing) WriteBytes(dir / "out.bin", "old");
        NewFileWriter writer;
        ASSERT_TRUE(writer.Open(directory, "out.bin"));
        // Open succeeds either way, by falling back to a temporary name where no unnamed file can
        // be made. The listing below would then show that name, so the test has nothing to check
        // there.
        if (!writer.IsUnnamed()) GTEST_SKIP() << "the temporary file system makes no unnamed files";
        ASSERT_TRUE(writer.Append("first ", 6));
        ASSERT_TRUE(writer.Append("second", 6));
        // Nothing a SIGKILL could leave: the directory shows no file of the write.
        EXPECT_EQ(ListDirectory(dir.path()),
                  replacing ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{});
        // Only Commit gives the data its name. Its argument allows replacing, so the first round
        // also shows that a free name needs no such permission.
        ASSERT_TRUE(writer.Commit(replacing));
        EXPECT_EQ(ReadBytes(dir / "out.bin"), "first second");
        EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"out.bin"});
        std::filesystem::remove(dir / "out.bin");
    }
}

TEST(FileServices, WhereNoUnnamedFileCanBeMadeTheTemporaryNameGoesOnEveryPath) {
    TempDir dir;
    const FileHandle directory = OpenDirectory(dir.path());
    // The switch must be set before the writer opens, since Open is where the file is made, named
    // or unnamed.
    FileFaults::Get().ForceNamedTemporary(true);
    {
        NewFileWriter writer;
        ASSERT_TRUE(writer.Open(directory, "out.bin"));
        EXPECT_FALSE(writer.IsUnnamed());
        ASSERT_TRUE(writer.Append("data", 4));
        const std::vector<std::string> during = ListDirectory(dir.path());
        // Exactly one entry, with the temporary prefix: out.bin itself must not appear before
        // Commit, even when the data needs a name meanwhile.
        ASSERT_EQ(during.size(), 1u);
        EXPECT_EQ(during[0].rfind(".part-", 0), 0u);
    }  // dropped before Commit
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
    WriteBytes(dir / "kept.txt", "old");
    // A refused write and a successful one both go through a temporary name here, and the final
    // listing shows that neither leaves it behind.
    EXPECT_FALSE(WriteWholeFile(directory, "kept.txt", "new", 3, false));
    ASSERT_TRUE(WriteWholeFile(directory, "fresh.txt", "new", 3, false));
    FileFaults::Get().Reset();
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"fresh.txt", "kept.txt"}));
}

}  // namespace
