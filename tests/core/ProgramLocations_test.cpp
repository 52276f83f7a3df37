// Where the settings file and the tip file are found, beside the program or installed.
#include "app/ProgramLocations.h"

#include "tests/TestSupport.h"
#include "tests/core/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

using ProgramLocations::SettingsFileBesideProgram;
using ProgramLocations::SettingsFilePath;
using ProgramLocations::TipFilePath;

// Only what follows the last dot of the file name is replaced, so tolvane.1.3 becomes
// tolvane.1.cfg. A leading dot starts no extension, and .tolvane keeps its whole name.
TEST(ProgramLocations, SettingsFileIsNamedAfterTheProgramFile) {
    struct Case {
        const char* program;
        const char* expected;
    };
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

TEST(ProgramLocations, SettingsFileStaysBesideAProgramWhoseDirectoryIsWritable) {
    TempDir dir;
    // Set to a different place on purpose: a lookup that preferred the user configuration would
    // return a path there and fail the test.
    ScopedEnvironment config("XDG_CONFIG_HOME", (dir / "config").string());
    // The program file itself is never created; being able to write to its directory is what
    // counts.
    EXPECT_EQ(SettingsFilePath(dir / "tolvane"), dir / "tolvane.cfg");
}

// The blocks follow the order of choice: XDG_CONFIG_HOME, then .config under HOME, then beside the
// program. Each block restores both variables at its end, so none sees the values of another.
TEST(ProgramLocations, SettingsFileMovesToTheUserConfigurationWhenTheProgramDirectoryCannotBeWritten) {
    TempDir dir;
    // A directory that does not exist cannot be written, whoever runs the test.
    const std::filesystem::path program = dir / "missing" / "bin" / "tolvane";
    {
        // Both variables are set, which shows that XDG_CONFIG_HOME wins over HOME.
        ScopedEnvironment config("XDG_CONFIG_HOME", (dir / "config").string());
        ScopedEnvironment home("HOME", (dir / "home").string());
        EXPECT_EQ(SettingsFilePath(program), dir / "config" / "tolvane" / "tolvane.cfg");
    }
    {
        // std::nullopt removes the variable, which is not the same as setting it to an empty
        // string.
        ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnvironment home("HOME", (dir / "home").string());
        EXPECT_EQ(SettingsFilePath(program), dir / "home" / ".config" / "tolvane" / "tolvane.cfg");
    }
    {
        // A relative XDG_CONFIG_HOME is ignored.
        ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
        ScopedEnvironment home("HOME", (dir / "home").string());
        EXPECT_EQ(SettingsFilePath(program), dir / "home" / ".config" / "tolvane" / "tolvane.cfg");
    }
    {
        // With neither variable there is nowhere else to go, so the path beside the program comes
        // back even though that directory cannot be written.
        ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnvironment home("HOME", std::nullopt);
        EXPECT_EQ(SettingsFilePath(program), dir / "missing" / "bin" / "tolvane.cfg");
    }
}

TEST(ProgramLocations, TipFileIsBesideTheProgramWhenThereElseInTheDataDirectory) {
    TempDir dir;
    const std::filesystem::path program = dir / "bin" / "tolvane";
    // Neither tip file exists yet. The path in the data directory is returned all the same, so a
    // caller cannot take the result as proof that the file is there.
    EXPECT_EQ(TipFilePath(program, dir / "share" / "tolvane"), dir / "share" / "tolvane" / "Tolvane.tip");
    // Once this file exists it takes precedence, with the same arguments as before.
    WriteBytes(dir / "bin" / "Tolvane.tip", "A tip\n");
    EXPECT_EQ(TipFilePath(program, dir / "share" / "tolvane"), dir / "bin" / "Tolvane.tip");
}

TEST(ProgramLocations, ProgramFileIsTheRunningExecutable) {
    // The path depends on where the test was built, so only its properties are checked.
    const std::filesystem::path program = ProgramLocations::GetProgramFilePath();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(program.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(program));
}

}  // namespace
