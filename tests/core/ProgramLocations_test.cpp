// Where the settings file and the tip file are found, beside the program or installed.
#include "app/ProgramLocations.h"

#include "tests/TestSupport.h"
#include "tests/core/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

using ProgramLocations::SettingsFileBesideProgram;
using ProgramLocations::SettingsFilePath;
using ProgramLocations::TipFilePath;

// These tests pin down how paths for the settings and tip files are derived from the program's
// path, the environment and what exists on disk. Most of them pass an invented program path, since
// the functions work on the path and the program file need not exist. A file beside the program
// wins when it is there; otherwise the answer is a path in the user's configuration or the data
// directory, whether or not anything exists at it. Tests that depend on files or variables build
// them in a temporary directory, so the order of writing and asking matters.
TEST(ProgramLocations, SettingsFileIsNamedAfterTheProgramFile) {
    struct Case {
        const char* program;
        const char* expected;
    };
    // Just the last extension is replaced, so "tolvane.1.3" keeps its ".1", and a leading dot
    // starts a name, not an extension.
    const Case cases[] = {
        {"/home/u/build/tolvane", "/home/u/build/tolvane.cfg"},
        {"/opt/Tolvane/Tolvane.exe", "/opt/Tolvane/Tolvane.cfg"},
        {"/opt/Tolvane/paktool", "/opt/Tolvane/paktool.cfg"},
        // A "." in a directory name is no extension of the program file.
        {"/home/u/my.apps/tolvane", "/home/u/my.apps/tolvane.cfg"},
        {"/x/tolvane.1.3", "/x/tolvane.1.cfg"},
        {"/x/.tolvane", "/x/.tolvane.cfg"},
    };
    for (const Case& c : cases) EXPECT_EQ(SettingsFileBesideProgram(c.program), c.expected) << c.program;
}

TEST(ProgramLocations, SettingsLiveInTheUserConfigurationUnlessAPortableCopyExists) {
    TempDir dir;
    ScopedEnvironment config("XDG_CONFIG_HOME", (dir / "config").string());
    const std::filesystem::path program = dir / "bin" / "tolvane";
    std::filesystem::create_directories(dir / "bin");

    // A writable program directory is no reason to write there.
    EXPECT_EQ(SettingsFilePath(program), dir / "config" / "tolvane" / "tolvane.cfg");
    // Asking for the path must not create a file, or the next call would take the program for a
    // portable copy.
    EXPECT_FALSE(std::filesystem::exists(dir / "bin" / "tolvane.cfg"));

    // A settings file that is already there makes a portable copy.
    WriteBytes(dir / "bin" / "tolvane.cfg", "[Settings]\n");
    EXPECT_EQ(SettingsFilePath(program), dir / "bin" / "tolvane.cfg");
    // A directory of that name is no settings file.
    std::filesystem::create_directories(dir / "other" / "tolvane.cfg");
    // The portable file in "bin" does not count here either, because the lookup is for the
    // directory of the program that was passed.
    EXPECT_EQ(SettingsFilePath(dir / "other" / "tolvane"), dir / "config" / "tolvane" / "tolvane.cfg");
}

TEST(ProgramLocations, ProgramsUnderASystemPrefixHaveNoPortableSettings) {
    struct Case {
        const char* program;
        bool system;
    };
    // Whole path components are compared from the root after ".." is resolved: "/usrx" is not
    // "/usr", a "usr" further down does not count, and a relative path is under no prefix.
    const Case cases[] = {
        {"/usr/bin/tolvane", true},         {"/usr/local/bin/tolvane", true},
        {"/opt/tolvane/bin/tolvane", true}, {"/usr/../usr/bin/tolvane", true},
        {"/home/u/build/tolvane", false},   {"/usrx/bin/tolvane", false},
        {"/home/u/usr/bin/tolvane", false}, {"/tmp/opt/tolvane", false},
        {"usr/bin/tolvane", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramLocations::IsUnderSystemPrefix(c.program), c.system) << c.program;
}

TEST(ProgramLocations, UserConfigurationComesFromTheEnvironmentElseTheHomeDirectory) {
    TempDir dir;
    // Nothing is ever written beside this program, so a portable settings file cannot hide the
    // result of the environment.
    const std::filesystem::path program = dir / "bin" / "tolvane";
    {
        // The inner blocks end the lifetime of these two objects before the next pair sets the
        // same variables.
        ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnvironment home("HOME", (dir / "home").string());
        EXPECT_EQ(SettingsFilePath(program), dir / "home" / ".config" / "tolvane" / "tolvane.cfg");
    }
    {
        // A relative XDG_CONFIG_HOME is ignored.
        ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
        // HOME has a known value here, so the expected path shows that the fallback was taken and
        // the relative value was not joined to anything.
        ScopedEnvironment home("HOME", (dir / "home").string());
        EXPECT_EQ(SettingsFilePath(program), dir / "home" / ".config" / "tolvane" / "tolvane.cfg");
    }
    {
        // Without either variable the password file names the home directory.
        ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnvironment home("HOME", std::nullopt);
        const passwd* user = ::getpwuid(::getuid());
        // The lookup gives null for a user id without an entry, and pw_dir is read right below.
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(SettingsFilePath(program),
                  std::filesystem::path(user->pw_dir) / ".config" / "tolvane" / "tolvane.cfg");
    }
}

TEST(ProgramLocations, TipFileIsBesideTheProgramWhenThereElseInTheDataDirectory) {
    TempDir dir;
    const std::filesystem::path program = dir / "bin" / "tolvane";
    // No tip file exists yet in either place, and the data directory's path is returned all the
    // same.
    EXPECT_EQ(TipFilePath(program, dir / "share" / "tolvane"), dir / "share" / "tolvane" / "Tolvane.tip");
    WriteBytes(dir / "bin" / "Tolvane.tip", "A tip\n");
    // The same call now gives the other answer, so the check is made anew on each call and not
    // remembered.
    EXPECT_EQ(TipFilePath(program, dir / "share" / "tolvane"), dir / "bin" / "Tolvane.tip");
}

TEST(ProgramLocations, InstalledTipFileIsFoundFromWhereTheProgramIs) {
    TempDir dir;
    // A relative data directory starts at the program's directory, not the working directory.
    // Paths compare component by component, so "bin/.." must also be folded away for this to be
    // equal.
    EXPECT_EQ(TipFilePath(dir / "bin" / "tolvane", "../share/tolvane"),
              dir / "share" / "tolvane" / "Tolvane.tip");
    // Without a second argument the built-in data directory applies: from "/usr/bin" one level up
    // and into "share/tolvane".
    EXPECT_EQ(TipFilePath("/usr/bin/tolvane"), "/usr/share/tolvane/Tolvane.tip");
    EXPECT_EQ(TipFilePath("/opt/tolvane/bin/tolvane"), "/opt/tolvane/share/tolvane/Tolvane.tip");
}

TEST(ProgramLocations, ProgramFileIsTheRunningExecutable) {
    const std::filesystem::path program = ProgramLocations::GetProgramFilePath();
    // An empty path would make the two checks below fail without saying why, so the test stops
    // here.
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(program.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(program));
}

}  // namespace
