// What a save does to the file it replaces: keeps its owner, group and permissions, refuses a
// write-protected file unless told and a file with other hard links always, stays below 4 GiB
// counting its tables, and gives its temporary file a name only for the rename.
#include "archive/FileServices.h"
#include "archive/PakArchive.h"
#include "tests/OtherUser.h"
#include "tests/TestSupport.h"
#include "tests/archive/ArchiveImages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <array>
#include <initializer_list>
#include <optional>

namespace {

using ::testing::HasSubstr;

// Saves over targets prepared with a certain owner, mode, link count or attribute set, then checks
// the refusal, the error or warning text, and what is left on disk. Most tests start from
// SaveFixture, which supplies an archive with one entry and a target path in a directory of its
// own. Where the save must run as another user, the work happens inside RunAsUser, and its
// callback returns 0 or the number of the step that failed. Settings made in FileFaults last until
// Reset, so each test that uses them resets right after the save, before an assertion can end the
// test. StatOf throws on failure, so no check runs on an unfilled struct.
struct stat StatOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
    return info;
}

// An archive with one entry of its own, ready to be saved over something.
struct SaveFixture {
    TempDir dir;
    // Declared after dir, whose path it uses, and before archive, so that the archive is created
    // with this scratch directory already in place.
    ScopedTempDirectory scratch{dir / "scratch"};
    std::filesystem::path target = dir / "work" / "game.pak";
    PakArchive archive;
    // Creates the target's directory but not the target itself; a test that needs an old file
    // there writes its own.
    SaveFixture() {
        std::filesystem::create_directories(target.parent_path());
        SetEntryBytes(archive, archive.AddFile("new.txt", nullptr), "new bytes");
    }
    bool Save(const PakSaveOptions& options = {}) {
        return archive.Save(target.c_str(), nullptr, nullptr, options);
    }
};

TEST(ArchiveSaveTarget, KeepsTheOwnerGroupAndPermissionsOfTheReplacedFile) {
    if (!CanSwitchUser()) GTEST_SKIP() << "giving a file to another owner needs root";
    SaveFixture f;
    WriteBytes(f.target, "the user's old archive");
    ASSERT_EQ(::chown(f.target.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(f.target.c_str(), 0600), 0);
    ASSERT_TRUE(f.Save()) << f.archive.GetLastError();
    const struct stat info = StatOf(f.target);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
    // The mask 07777 keeps the permission, set-id and sticky bits and drops the file type that
    // st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // An empty warning means that nothing of the old file was reported as lost.
    EXPECT_EQ(f.archive.GetLastWarning(), "");
    EXPECT_EQ(ReadBytes(f.target).substr(0, 4), "DOCP");
}

TEST(ArchiveSaveTarget, AnOwnerThatCannotBeKeptIsReportedAndTheGroupAndModeStay) {
    if (!CanSwitchUser()) GTEST_SKIP() << "needs root to act as two other users";
    SaveFixture f;
    // A directory shared by a group: another member's file, writable by the group.
    ASSERT_EQ(::chmod(f.dir.path().c_str(), 0777), 0);
    // The other user has to create and rename files here, which depends on the directory's
    // permissions, not on those of the file replaced.
    ASSERT_EQ(::chmod(f.target.parent_path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((f.dir / "scratch").c_str(), 0777), 0);
    WriteBytes(f.target, "another member's archive");
    // User 2000 is neither the owner nor root and reaches this file only through group 3000, which
    // is in the supplementary groups given to RunAsUser.
    ASSERT_EQ(::chown(f.target.c_str(), 1234, 3000), 0);
    ASSERT_EQ(::chmod(f.target.c_str(), 0664), 0);

    std::string warning;
    // Each non-zero result marks one step: 1 setting the data, 2 the save, 3 a warning that does
    // not mention the owner, 4 a warning without the path.
    const int result = RunAsUser({2000, 2000, {3000}}, [&] {
        PakArchive archive;
        if (!SetEntryBytes(archive, archive.AddFile("mine.txt", nullptr), "mine")) return 1;
        if (!archive.Save(f.target.c_str(), nullptr, nullptr)) return 2;
        const std::string& text = archive.GetLastWarning();
        if (text.find("the owner could not be kept") == std::string::npos) return 3;
        if (text.find(f.target.string()) == std::string::npos) return 4;
        return 0;
    });
    ASSERT_EQ(result, 0);
    const struct stat info = StatOf(f.target);
    // Only a privileged process may give a file away, so the new file belongs to the user who
    // saved. A file's owner may set a group they are a member of, so 3000 can be kept.
    EXPECT_EQ(info.st_uid, 2000u);
    EXPECT_EQ(info.st_gid, 3000u);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}

TEST(ArchiveSaveTarget, AWriteProtectedFileIsSavedOverOnlyWhenTold) {
    SaveFixture f;
    WriteBytes(f.target, "protected");
    // Root can open a file of mode 0444 for writing, so when the tests run as root, the refusal
    // has to come from the mode bits rather than from an attempt to write.
    ASSERT_EQ(::chmod(f.target.c_str(), 0444), 0);
    EXPECT_EQ(CheckSaveTarget(f.target.c_str()), PakSaveRefusal::WriteProtected);
    EXPECT_FALSE(f.Save());
    EXPECT_EQ(f.archive.GetLastSaveRefusal(), PakSaveRefusal::WriteProtected);
    EXPECT_THAT(f.archive.GetLastError(), HasSubstr("write-protected"));
    EXPECT_EQ(ReadBytes(f.target), "protected");
    // The refused save has left no temporary file beside the target.
    EXPECT_EQ(ListDirectory(f.target.parent_path()), std::vector<std::string>{"game.pak"});

    ASSERT_TRUE(f.Save({.overrideWriteProtection = true})) << f.archive.GetLastError();
    // A save that succeeds clears the refusal left by the one before it.
    EXPECT_EQ(f.archive.GetLastSaveRefusal(), PakSaveRefusal::None);
    EXPECT_EQ(ReadBytes(f.target).substr(0, 4), "DOCP");
    // The old mode is carried over to the new file, so the archive is write-protected again and
    // the next save needs the override once more.
    EXPECT_EQ(StatOf(f.target).st_mode & 07777, 0444u);
}

TEST(ArchiveSaveTarget, AFileThisUserMayNotWriteIsWriteProtected) {
    if (!CanSwitchUser()) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    // User 2000 could create and rename files in this directory, so only the state of the target
    // itself can be the cause of the refusal.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const auto target = dir / "theirs.pak";
    WriteBytes(target, "someone else's");
    ASSERT_EQ(::chown(target.c_str(), 1234, 1234), 0);
    // The owner's write bit is set, so looking for missing write bits is not enough: user 2000
    // falls under "other", which may only read.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const int result = RunAsUser({2000, 2000, {}}, [&] {
        // Points temporary files at a directory that user 2000 can write to.
        setenv("TMPDIR", dir.path().c_str(), 1);
        if (CheckSaveTarget(target.c_str()) != PakSaveRefusal::WriteProtected) return 1;
        PakArchive archive;
        if (archive.Save(target.c_str(), nullptr, nullptr)) return 2;
        return archive.GetLastSaveRefusal() == PakSaveRefusal::WriteProtected ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(target), "someone else's");
}

TEST(ArchiveSaveTarget, AFileWithOtherHardLinksIsNeverSavedOver) {
    SaveFixture f;
    WriteBytes(f.target, "shared");
    const auto other = f.dir / "other-name.pak";
    // A save ends in a rename, which would move only one of the two names to the new file and
    // leave the other with the old contents.
    ASSERT_EQ(::link(f.target.c_str(), other.c_str()), 0);
    EXPECT_EQ(CheckSaveTarget(f.target.c_str()), PakSaveRefusal::MultipleLinks);
    // The override lifts write protection only; with it set, the outcome here stays the same.
    for (bool force : {false, true}) {
        EXPECT_FALSE(f.Save({.overrideWriteProtection = force}));
        EXPECT_EQ(f.archive.GetLastSaveRefusal(), PakSaveRefusal::MultipleLinks);
        EXPECT_THAT(f.archive.GetLastError(), HasSubstr("2 hard links"));
        EXPECT_THAT(f.archive.GetLastError(), HasSubstr("another name"));
    }
    EXPECT_EQ(ReadBytes(f.target), "shared");
    // Equal inode numbers show that both names still lead to one file.
    EXPECT_EQ(StatOf(other).st_ino, StatOf(f.target).st_ino);
    EXPECT_EQ(ListDirectory(f.target.parent_path()), std::vector<std::string>{"game.pak"});
    // Once the other name is gone, the file is saved over as usual.
    std::filesystem::remove(other);
    EXPECT_EQ(CheckSaveTarget(f.target.c_str()), PakSaveRefusal::None);
    EXPECT_TRUE(f.Save()) << f.archive.GetLastError();
}

TEST(ArchiveSaveTarget, OnlyARegularFileIsReplaced) {
    SaveFixture f;
    // Creating the inner directory makes game.pak itself a directory, and a non-empty one.
    std::filesystem::create_directories(f.target / "inside");
    // A directory counts as neither write-protected nor multiply linked, although directories
    // often have a link count above 1. The only sign of the problem is the error text of the save.
    EXPECT_EQ(CheckSaveTarget(f.target.c_str()), PakSaveRefusal::None);
    EXPECT_FALSE(f.Save());
    EXPECT_EQ(f.archive.GetLastError(), "the target is not a regular file");
    EXPECT_EQ(f.archive.GetLastSaveRefusal(), PakSaveRefusal::None);
    EXPECT_EQ(ListDirectory(f.target), std::vector<std::string>{"inside"});
}

TEST(ArchiveSaveTarget, TheFourGibLimitCountsTheTables) {
    // An archive whose data alone fits below 4 GiB, sparse on disk so that it costs no space.
    SaveFixture f;
    // Leaves room for the 56-byte header and 200 more bytes: 4294967295 - 56 - 200 = 4294967039.
    // The file table then starts at 4294967095, exactly 200 below the largest 32-bit value.
    const std::uint32_t dataSize = 0xFFFFFFFFu - 56 - 200;
    const std::uint32_t fileTableOffset = 56 + dataSize;
    const std::string record = FileRecord({0, "big.bin", 56, dataSize, dataSize}, true);
    const auto source = f.dir / "big.pak";
    {
        // With no folders the folder table is empty, so both tables can start at the same offset.
        WriteBytes(source, HeaderBytes("DOCP", 2, 0, fileTableOffset, 1, fileTableOffset));
        const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Writing the record far past the 56 bytes present leaves a hole between them, which reads
        // as zeros and takes no disk blocks on file systems that support sparse files.
        const bool written = ::pwrite(fd, record.data(), record.size(), fileTableOffset) ==
                             static_cast<ssize_t>(record.size());
        ::close(fd);
        if (!written) GTEST_SKIP() << "the temporary file system holds no 4 GiB file";
    }
    PakArchive archive;
    ASSERT_TRUE(archive.Open(source.c_str())) << archive.GetLastError();
    // 200 bytes were left; a second record with a long name needs more than that.
    ASSERT_NE(archive.AddFile(std::string(200, 'n').c_str(), nullptr), nullptr);
    // The new record takes 4 + 1 + 200 + 12 = 217 bytes, over the 200 left even before the first
    // record is counted. The leading 56ull makes the sum 64 bits wide; in 32 bits it would wrap to
    // a small number.
    const std::uint64_t expected = 56ull + dataSize + record.size() + (4 + 1 + 200 + 12);
    EXPECT_FALSE(archive.Save(f.target.c_str(), nullptr, nullptr));
    EXPECT_EQ(archive.GetLastError(),
              "the archive would grow past 4 GiB (" + std::to_string(expected) + " bytes)");
    EXPECT_FALSE(std::filesystem::exists(f.target));
    // The size is refused without leaving a temporary file in the target's directory either.
    EXPECT_TRUE(ListDirectory(f.target.parent_path()).empty());
}

struct DirectoryWatch {
    std::filesystem::path directory;
    std::vector<std::vector<std::string>> seen;  // the directory's names at each stage
};

// Runs inside the save, once per progress report; returning 0 lets the save go on.
int WatchDirectory(int, const char*, void* user) {
    auto* watch = static_cast<DirectoryWatch*>(user);
    watch->seen.push_back(ListDirectory(watch->directory));
    return 0;
}

TEST(ArchiveSaveTarget, TheTemporaryFileHasNoNameUntilItReplacesTheTarget) {
    SaveFixture f;
    WriteBytes(f.target, "old");
    DirectoryWatch watch{f.target.parent_path(), {}};
    ASSERT_TRUE(f.archive.Save(f.target.c_str(), WatchDirectory, &watch)) << f.archive.GetLastError();
    // One entry gives five reports, one for each of the stages 1 to 5, so the index into seen is
    // the stage less one.
    ASSERT_EQ(watch.seen.size(), 5u);
    for (const auto& names : watch.seen) EXPECT_EQ(names, std::vector<std::string>{"game.pak"});
}

TEST(ArchiveSaveTarget, WhereUnnamedFilesCannotBeMadeANamedOneServesAndGoes) {
    SaveFixture f;
    WriteBytes(f.target, "old");
    // Stays in force until Reset, which also clears armed faults; that is why it is set again for
    // the second half of this test.
    FileFaults::Get().ForceNamedTemporary(true);
    DirectoryWatch watch{f.target.parent_path(), {}};
    const bool saved = f.archive.Save(f.target.c_str(), WatchDirectory, &watch);
    FileFaults::Get().Reset();
    ASSERT_TRUE(saved) << f.archive.GetLastError();
    // Made after stage 1, there while the data and tables were written, gone by stage 5.
    ASSERT_EQ(watch.seen.size(), 5u);
    EXPECT_EQ(watch.seen[0], std::vector<std::string>{"game.pak"});
    // The two names are the target and the temporary file.
    for (int stage = 2; stage <= 4; ++stage) EXPECT_EQ(watch.seen[stage - 1].size(), 2u) << "stage " << stage;
    EXPECT_EQ(watch.seen[4], std::vector<std::string>{"game.pak"});
    EXPECT_EQ(ReadBytes(f.target).substr(0, 4), "DOCP");

    // A named temporary file that fails goes as well.
    FileFaults::Get().ForceNamedTemporary(true);
    // The rename is the step that puts the finished temporary file in place, so at this failure
    // the file is fully written and still has its name.
    FileFaults::Get().Arm(FileOperation::Rename, 1);
    const std::string before = ReadBytes(f.target);
    EXPECT_FALSE(f.Save());
    FileFaults::Get().Reset();
    EXPECT_EQ(ReadBytes(f.target), before);
    EXPECT_EQ(ListDirectory(f.target.parent_path()), std::vector<std::string>{"game.pak"});
}

// An access ACL as the kernel stores it: version 2, then (tag, permissions, id) entries.
std::string AclBytes(std::initializer_list<std::array<unsigned, 3>> entries) {
    std::string bytes;
    // Writes the low byte first: put(2, 4) gives 02 00 00 00. An entry takes 2 + 2 + 4 = 8 bytes,
    // so a list of five comes to 4 + 5 * 8 = 44.
    auto put = [&](unsigned value, int width) {
        for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return bytes;
}

// Gives nullopt whenever the call fails, be it for a missing attribute, a file system without
// support or a value longer than 4096 bytes.
std::optional<std::string> AttributeOf(const std::filesystem::path& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t length = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (length < 0) return std::nullopt;
    // The value comes with a length and no terminator; without the cut, the padding would make
    // each comparison fail.
    value.resize(static_cast<std::size_t>(length));
    return value;
}

// Fills the id field of entries that name no particular user or group. In the list below only the
// second entry carries a real id, 1.
constexpr unsigned kUndefinedId = 0xFFFFFFFF;
// user::rw- user:daemon:rw- group::r-- mask::rw- other::---: the group bits show the mask.
const std::string kDaemonMayWrite = AclBytes({{0x01, 6, kUndefinedId},
                                              {0x02, 6, 1},
                                              {0x04, 4, kUndefinedId},
                                              {0x10, 6, kUndefinedId},
                                              {0x20, 0, kUndefinedId}});

// Writes the old archive with the ACL above and a user attribute; false where the file system
// takes neither.
bool WriteTargetWithAcl(const SaveFixture& f, bool withNote) {
    WriteBytes(f.target, "the user's old archive");
    // The ACL set next changes these bits: its mask entry takes the place of the group bits and
    // turns 0600 into 0660.
    if (::chmod(f.target.c_str(), 0600) != 0) return false;
    if (::setxattr(f.target.c_str(), "system.posix_acl_access", kDaemonMayWrite.data(),
                   kDaemonMayWrite.size(), 0) != 0)
        return false;
    // The length 7 covers "keep me" without its terminator, and AttributeOf returns those same 7
    // bytes.
    return !withNote || ::setxattr(f.target.c_str(), "user.note", "keep me", 7, 0) == 0;
}

TEST(ArchiveSaveTarget, KeepsTheAccessControlListAndExtendedAttributes) {
    SaveFixture f;
    if (!WriteTargetWithAcl(f, true))
        GTEST_SKIP() << "the temporary file system keeps no ACL or user attribute";
    // Confirms the setup: the 6 in the middle is the mask, while the group's own entry grants only
    // 4.
    ASSERT_EQ(StatOf(f.target).st_mode & 07777, 0660u);
    ASSERT_TRUE(f.Save()) << f.archive.GetLastError();
    EXPECT_EQ(ReadBytes(f.target).substr(0, 4), "DOCP");
    EXPECT_EQ(AttributeOf(f.target, "system.posix_acl_access"), kDaemonMayWrite);
    EXPECT_EQ(AttributeOf(f.target, "user.note"), "keep me");
    // The group's own entry stays read-only; the group bits show the mask as before.
    EXPECT_EQ(StatOf(f.target).st_mode & 07777, 0660u);
    EXPECT_EQ(f.archive.GetLastWarning(), "");
}

TEST(ArchiveSaveTarget, AnAclThatCannotBeKeptNeverLeavesTheGroupMoreAccess) {
    SaveFixture f;
    if (!WriteTargetWithAcl(f, false)) GTEST_SKIP() << "the temporary file system keeps no ACL";
    FileFaults::Get().Reset();
    // The target was made without the note, so the first attribute the save sets is the ACL.
    FileFaults::Get().Arm(FileOperation::SetAttribute, 1);
    const bool saved = f.Save();
    FileFaults::Get().Reset();
    ASSERT_TRUE(saved) << f.archive.GetLastError();
    // The save still succeeds when the ACL is lost; the loss shows up as a warning, not as an
    // error.
    EXPECT_EQ(AttributeOf(f.target, "system.posix_acl_access"), std::nullopt);
    // Without the ACL the group keeps only its own entry's read access, not the mask's write.
    EXPECT_EQ(StatOf(f.target).st_mode & 07777, 0640u);
    EXPECT_THAT(f.archive.GetLastWarning(), HasSubstr("access control list could not be kept"));
    EXPECT_THAT(f.archive.GetLastWarning(), HasSubstr(f.target.string()));
}

TEST(ArchiveSaveTarget, AnAttributeThatCannotBeKeptIsNamed) {
    SaveFixture f;
    WriteBytes(f.target, "the user's old archive");
    if (::setxattr(f.target.c_str(), "user.note", "keep me", 7, 0) != 0)
        GTEST_SKIP() << "the temporary file system keeps no user attribute";
    FileFaults::Get().Reset();
    // No ACL was set on this target, so the fault hits user.note.
    FileFaults::Get().Arm(FileOperation::SetAttribute, 1);
    const bool saved = f.Save();
    FileFaults::Get().Reset();
    ASSERT_TRUE(saved) << f.archive.GetLastError();
    EXPECT_THAT(f.archive.GetLastWarning(), HasSubstr("extended attributes not kept: user.note"));
}

}  // namespace
