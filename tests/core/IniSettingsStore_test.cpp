// The settings store over an INI file: Windows profile semantics and atomic rewrites.
#include "app/IniSettingsStore.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <climits>

namespace {

// Reading must leave the disk alone, so the file's absence is checked after two reads and before
// the first write. The defaults differ from what is written later: a stored 0 read with default 1
// proves that the value was found.
TEST(IniSettingsStore, MissingFileReadsDefaultsAndWritingCreatesIt) {
    TempDir dir;
    IniSettingsStore store(dir / "tolvane.cfg");
    EXPECT_EQ(store.GetProfileInt("Settings", "ShowTip", 1), 1);
    EXPECT_EQ(store.GetProfileString("Settings.Export", "TargetPath", "none"), "none");
    EXPECT_FALSE(std::filesystem::exists(dir / "tolvane.cfg"));

    ASSERT_TRUE(store.WriteProfileInt("Settings", "ShowTip", 0));
    // The whole file is compared, so a blank line, a space around the equals sign or an extra
    // header would fail here.
    EXPECT_EQ(ReadBytes(dir / "tolvane.cfg"), "[Settings]\nShowTip=0\n");
    EXPECT_EQ(store.GetProfileInt("Settings", "ShowTip", 1), 0);
    EXPECT_EQ(store.GetProfileInt("Settings", "Other", 7), 7);
}

// An empty path still has to report a write as failed. The working directory moves to an empty
// temporary one so that a stray file written relative to it would be noticed.
TEST(IniSettingsStore, EmptyPathReadsDefaultsAndWritesNothing) {
    TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Braces are needed: with parentheses this line would declare a function instead of a store.
    IniSettingsStore store{std::filesystem::path()};
    EXPECT_EQ(store.GetProfileInt("Settings", "ShowTip", 1), 1);
    EXPECT_FALSE(store.WriteProfileInt("Settings", "ShowTip", 0));
    const bool wroteSomething = !std::filesystem::is_empty(dir.path());
    // The working directory belongs to the whole process, so it is put back before the test ends;
    // otherwise later tests would run with it changed.
    std::filesystem::current_path(before);
    EXPECT_FALSE(wroteSomething);
}

TEST(IniSettingsStore, SectionAndKeyNamesIgnoreCase) {
    TempDir dir;
    WriteBytes(dir / "a.cfg", "[settings]\nopenlastarchive=0\n");
    IniSettingsStore store(dir / "a.cfg");
    EXPECT_EQ(store.GetProfileInt("Settings", "OpenLastArchive", 1), 0);
    EXPECT_EQ(store.GetProfileInt("SETTINGS", "OPENLASTARCHIVE", 1), 0);

    // Written under one spelling, read under another: one section, one key.
    ASSERT_TRUE(store.WriteProfileString("settings.Export", "FileType", "tga"));
    ASSERT_TRUE(store.WriteProfileString("Settings.Export", "filetype", "dds"));
    EXPECT_EQ(store.GetProfileString("Settings.Export", "FileType", ""), "dds");
    const std::string text = ReadBytes(dir / "a.cfg");
    // The header keeps the spelling of the first write. With "tga" gone as well, the second write
    // replaced the value instead of adding another section or key.
    EXPECT_EQ(text.find("[Settings.Export]"), std::string::npos);
    EXPECT_NE(text.find("[settings.Export]"), std::string::npos);
    EXPECT_EQ(text.find("tga"), std::string::npos);
}

// The doubled backslashes are only C++ spelling; the file holds single ones. A store that escaped
// them on writing could still read its own value back, so the raw text is searched too.
TEST(IniSettingsStore, BackslashesAndKeysWithSpacesStayAsTheyAre) {
    TempDir dir;
    IniSettingsStore store(dir / "a.cfg");
    ASSERT_TRUE(store.WriteProfileString("Recent File List", "File1", "C:\\games\\data\\maps.pak"));
    ASSERT_TRUE(store.WriteProfileInt("Settings", "View Style", 3));
    EXPECT_EQ(store.GetProfileString("recent file list", "file1", ""), "C:\\games\\data\\maps.pak");
    EXPECT_EQ(store.GetProfileInt("Settings", "view style", 1), 3);
    const std::string text = ReadBytes(dir / "a.cfg");
    EXPECT_NE(text.find("[Recent File List]\nFile1=C:\\games\\data\\maps.pak\n"), std::string::npos);
    EXPECT_NE(text.find("View Style=3\n"), std::string::npos);
}

TEST(IniSettingsStore, ReadsIntegersAsTheProfileCallsDo) {
    struct Case {
        const char* stored;
        int expected;
    };
    // The default 99 comes back only for the empty value; text without leading digits, such as
    // "abc", gives 0. Digits count up to the first other character, so "7x" gives 7, and numbers
    // beyond the range of int stop at its limits.
    const Case cases[] = {
        {"5", 5},
        {"-3", -3},
        {"  12  ", 12},
        {"+4", 4},
        {"abc", 0},
        {"7x", 7},
        {"", 99},
        {"\"8\"", 8},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteBytes(dir / "a.cfg", std::string("[Settings]\nValue=") + c.stored + "\n");
        IniSettingsStore store(dir / "a.cfg");
        EXPECT_EQ(store.GetProfileInt("Settings", "Value", 99), c.expected) << "stored: " << c.stored;
    }
}

TEST(IniSettingsStore, ReadsStringsTrimmedAndUnquotedAndTheFirstOfDuplicateKeys) {
    TempDir dir;
    // Covers CRLF line ends, a space before the equals sign and a space inside a value, which has
    // to stay. Quotes go only as a matching pair, so Half keeps its single one, and the later
    // FileType=second loses to the first.
    WriteBytes(dir / "a.cfg",
               "; a comment\r\n[Settings.Export]\r\nTargetPath =  /tmp/out dir  \r\nFileType=\"a b\"\r\n"
               "Quote='x'\r\nHalf=\"y\r\nFileType=second\r\n");
    IniSettingsStore store(dir / "a.cfg");
    EXPECT_EQ(store.GetProfileString("Settings.Export", "TargetPath", ""), "/tmp/out dir");
    EXPECT_EQ(store.GetProfileString("Settings.Export", "FileType", ""), "a b");
    EXPECT_EQ(store.GetProfileString("Settings.Export", "Quote", ""), "x");
    EXPECT_EQ(store.GetProfileString("Settings.Export", "Half", ""), "\"y");
}

// The key is written as "nexttip" while the file says NextTip, so the old line must be found
// regardless of case. Had the store added a second line instead, NextTip=4 would still be in the
// text.
TEST(IniSettingsStore, WriteChangesOnlyItsKeyAndKeepsTheRest) {
    TempDir dir;
    WriteBytes(dir / "a.cfg", "[Settings]\nShowTip=1\nNextTip=4\n\n[Other]\n; kept\nName=x\n");
    IniSettingsStore store(dir / "a.cfg");
    ASSERT_TRUE(store.WriteProfileInt("settings", "nexttip", 5));
    EXPECT_EQ(store.GetProfileInt("Settings", "NextTip", 0), 5);
    EXPECT_EQ(store.GetProfileInt("Settings", "ShowTip", 0), 1);
    EXPECT_EQ(store.GetProfileString("Other", "Name", ""), "x");
    const std::string text = ReadBytes(dir / "a.cfg");
    EXPECT_NE(text.find("; kept"), std::string::npos);
    EXPECT_EQ(text.find("NextTip=4"), std::string::npos);
}

TEST(IniSettingsStore, WriteReplacesTheFileByRenameAndKeepsItsPermissions) {
    TempDir dir;
    const auto path = dir / "a.cfg";
    WriteBytes(path, "[Settings]\nShowTip=1\n");
    // Under the common umask 022 a newly created file would not get 0640, so finding this mode
    // later shows that it was carried over to the replacement.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // A second name for the old file shows whether the write went into it or replaced it.
    ASSERT_EQ(::link(path.c_str(), (dir / "old.cfg").c_str()), 0);

    IniSettingsStore store(path);
    ASSERT_TRUE(store.WriteProfileInt("Settings", "ShowTip", 0));
    // The hard link still names the old file, so it keeps ShowTip=1 after a rename. A write in
    // place would show ShowTip=0 under both names.
    EXPECT_EQ(ReadBytes(dir / "old.cfg"), "[Settings]\nShowTip=1\n");
    EXPECT_EQ(store.GetProfileInt("Settings", "ShowTip", 1), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.cfg", "old.cfg"}));
}

// Two directory levels are missing here, so creating just the last one would not be enough.
TEST(IniSettingsStore, WriteCreatesMissingDirectories) {
    TempDir dir;
    IniSettingsStore store(dir / "config" / "tolvane" / "tolvane.cfg");
    ASSERT_TRUE(store.WriteProfileString("Settings", "CodePage", "windows-1252"));
    EXPECT_EQ(store.GetProfileString("Settings", "CodePage", ""), "windows-1252");
}

// The write has to fail instead of taking an unreadable file for an empty one, since a rewrite
// from nothing would lose the settings it holds.
TEST(IniSettingsStore, UnreadableFileReadsDefaultsAndIsNeverOverwritten) {
    TempDir dir;
    // A directory in the file's place cannot be read as a file, not even by root.
    std::filesystem::create_directories(dir / "a.cfg");
    IniSettingsStore store(dir / "a.cfg");
    EXPECT_EQ(store.GetProfileInt("Settings", "ShowTip", 1), 1);
    EXPECT_FALSE(store.WriteProfileInt("Settings", "ShowTip", 0));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a.cfg"));
}

TEST(IniSettingsStore, WriteFailsWhenTheDirectoryCannotBeMade) {
    TempDir dir;
    // A regular file stands where the parent directory would have to be, so creating the directory
    // fails, and the file must keep its content.
    WriteBytes(dir / "file", "x");
    IniSettingsStore store(dir / "file" / "a.cfg");
    EXPECT_FALSE(store.WriteProfileInt("Settings", "ShowTip", 0));
    EXPECT_EQ(ReadBytes(dir / "file"), "x");
}

TEST(IniSettingsStore, RefusesLineBreaksThatWouldForgeOtherKeys) {
    TempDir dir;
    const auto path = dir / "a.cfg";
    WriteBytes(path, "[Settings]\nShowTip=1\n");
    IniSettingsStore store(path);
    // Written raw, this value would spill onto new lines and add a [Settings] section with
    // ShowTip=0.
    EXPECT_FALSE(store.WriteProfileString("Recent File List", "File1", "/tmp/a\n[Settings]\nShowTip=0"));
    // Here the break is in the key: the output would be a line "Key" followed by "ShowTip=0".
    EXPECT_FALSE(store.WriteProfileString("Settings", "Key\nShowTip", "0"));
    EXPECT_FALSE(store.WriteProfileString("Settings]x", "Key", "0"));
    // Written as "Key=ShowTip=0", this would split at the first equals sign and read back as Key
    // with the value "ShowTip=0".
    EXPECT_FALSE(store.WriteProfileString("Settings", "Key=ShowTip", "0"));
    EXPECT_EQ(ReadBytes(path), "[Settings]\nShowTip=1\n");
}

// ShowTip is stored as 0 and read with default 1, so a section lost by mistake would show. File2
// is searched for in the raw text to prove that the lines after the first key went too.
TEST(IniSettingsStore, DeleteSectionRemovesOnlyThatSection) {
    TempDir dir;
    WriteBytes(dir / "a.cfg", "[Recent File List]\nFile1=/a.pak\nFile2=/b.pak\n[Settings]\nShowTip=0\n");
    IniSettingsStore store(dir / "a.cfg");
    ASSERT_TRUE(store.DeleteProfileSection("recent file list"));
    EXPECT_EQ(store.GetProfileString("Recent File List", "File1", "gone"), "gone");
    EXPECT_EQ(store.GetProfileInt("Settings", "ShowTip", 1), 0);
    EXPECT_EQ(ReadBytes(dir / "a.cfg").find("File2"), std::string::npos);
    // Deleting a section that is not there changes nothing and is no failure.
    EXPECT_TRUE(store.DeleteProfileSection("Missing"));
}

}  // namespace
