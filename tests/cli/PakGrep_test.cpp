// pak grep: its lines, its choice of entries and its exit statuses, run on archives built from bytes.
#include "tests/cli/PakTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// Runs pak grep on small archives and checks the lines it prints, its error text and its exit
// status. The fixture writes mod.pak before each test, and Grep adds the command name and runs it;
// tests that need damaged data or control characters write further archives to the same directory.
class PakGrepTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds \xE9, the code page's byte for the letter that the tests type and
        // expect as the UTF-8 bytes C3 A9. scout.odf is compressed, so its lines are found only
        // after expanding. The length 19 is given for sound.wav because a plain literal would end
        // at its first zero byte: 4 + 4 + 4 + 7.
        WriteBytes(
            m_archive,
            BuildArchive("DOCP", {"odf", "odf\\caf\xE9"},
                         {{1, "tank.odf", "[GameObjectClass]\r\nmaxHealth = 4000\r\n\tarmorClass = H\r\n"},
                          CompressedEntry(2, "scout.odf", "[GameObjectClass]\r\nMaxHealth = 900\r\n"),
                          {0, "readme.txt", "health comes back\nline two"},
                          {0, "sound.wav", std::string("RIFF\0\0\0\0WAVE health", 19)},
                          {0, "empty.des", ""}})
                .bytes);
    }

    PakResult Grep(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "grep");
        return RunPak(m_dir, arguments);
    }

    TempDir m_dir;
    std::filesystem::path m_archive = m_dir / "mod.pak";
};

TEST_F(PakGrepTest, PrintsEntryLineAndTextInArchiveOrder) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    const std::string archive = m_archive.string();
    // "H$" matches only if the CR is dropped before the search, as the line is stored with CRLF.
    // With -F the brackets are plain text; as a regular expression they would be a set of
    // characters. A folder path picks the entries in it, and the binary entry gets one notice in
    // place of its text.
    const Case cases[] = {
        // Case-sensitive by default; the CR of CRLF is not shown; tabs stay tabs.
        {{"Health", archive},
         "odf/tank.odf:2:maxHealth = 4000\nodf/caf\xC3\xA9/scout.odf:2:MaxHealth = 900\n"},
        {{"-i", "^maxhealth", archive},
         "odf/tank.odf:2:maxHealth = 4000\nodf/caf\xC3\xA9/scout.odf:2:MaxHealth = 900\n"},
        {{"armorClass = H$", archive}, "odf/tank.odf:3:\tarmorClass = H\n"},
        // The pattern is typed as UTF-8 and searched in the code page's bytes.
        {{"-F", "[GameObjectClass]", archive, "odf/caf\xC3\xA9"},
         "odf/caf\xC3\xA9/scout.odf:1:[GameObjectClass]\n"},
        {{"-i", "health", archive, "*.txt", "*.wav"},
         "readme.txt:1:health comes back\nBinary entry sound.wav matches\n"},
    };
    for (const Case& c : cases) {
        const PakResult result = Grep(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.arguments[0] << result.err;
        EXPECT_EQ(result.out, c.out) << c.arguments[0];
        EXPECT_EQ(result.err, "") << c.arguments[0];
    }
}

TEST_F(PakGrepTest, ExitStatusSaysFoundNoneOrTrouble) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    };
    const std::string archive = m_archive.string();
    // b.txt claims to expand to 500 bytes but holds no zlib stream, so reading it fails after
    // a.txt has given a match.
    WriteBytes(
        m_dir / "bad.pak",
        BuildArchive("DOCP", {}, {{0, "a.txt", "health"}, {0, "b.txt", "not a zlib stream", 500}}).bytes);
    WriteBytes(m_dir / "junk.pak", "not an archive at all");
    // Trouble outranks a match: status 2 is expected even where another entry matched.
    const Case cases[] = {
        {{"health", archive}, 0, ""},
        {{"mana", archive}, 1, ""},
        {{"(", archive}, 2, "bad pattern"},
        {{"health", (m_dir / "missing.pak").string()}, 2, "cannot open"},
        {{"health", (m_dir / "junk.pak").string()}, 2, "cannot open"},
        // A path that picks nothing is trouble even though other lines matched.
        {{"health", archive, "readme.txt", "nothing.txt"}, 2, "nothing.txt"},
        {{"health", (m_dir / "bad.pak").string()}, 2, "b.txt: the entry's data is damaged"},
        // The code page cannot hold the pattern.
        {{"\xE2\x82\xAC\xE4\xB8\x80", archive}, 2, "pattern"},
        {{"health"}, 2, ""},
    };
    for (const Case& c : cases) {
        const PakResult result = Grep(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0] << " " << result.err;
        // An empty expected text is found in any output, so those rows check the exit status only.
        EXPECT_THAT(result.err, HasSubstr(c.err)) << c.arguments[0];
    }
    // Lines found before the trouble are still printed.
    EXPECT_EQ(Grep({"health", (m_dir / "bad.pak").string()}).out, "a.txt:1:health\n");
}

TEST_F(PakGrepTest, ControlCharactersInLinesAreMadeVisible) {
    // The length 11 keeps the final zero byte in the entry: six letters, ESC, three characters and
    // NUL.
    WriteBytes(m_dir / "ctl.pak",
               BuildArchive("DOCP", {}, {{0, "x.txt", std::string("health\x1B[2J\0", 11)}}).bytes);
    const PakResult result = Grep({"health", (m_dir / "ctl.pak").string()});
    EXPECT_EQ(result.exitCode, 0);
    // ESC and NUL appear as U+241B and U+2400, the control pictures at U+2400 plus the character's
    // code, so ESC, 0x1B, gives 241B. The entry is still printed as a text line and not reported
    // as binary.
    EXPECT_EQ(result.out, "x.txt:1:health\xE2\x90\x9B[2J\xE2\x90\x80\n");
}

}  // namespace
